// SPDX-License-Identifier: GPL-3.0-or-later
// A whole archive restored into a folder the way the page "Wiederherstellen"
// restores it (the restore plan, the restore run with its questions and
// progress), for timing against kastello-zip x.
//
//   bench_restore_run ARCHIVE FOLDER
#include "app/restore/restore_run.h"

#include <QStringList>

#include <cstdio>

namespace {

// Answers like a user who lets everything happen; progress goes nowhere.
class QuietView final : public app::RestoreView {
public:
    app::OverwriteAnswer askOverwrite(const QString&) override { return app::OverwriteAnswer::All; }
    std::optional<QString> askPassword(const QString&, int) override { return std::nullopt; }
    void showProgress(const app::RestoreProgress&) override {}
    bool cancelRequested() override { return false; }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_restore_run ARCHIVE FOLDER\n");
        return 2;
    }
    archive::reader::TZEZIrUzo reader;
    reader.SetZipName(argv[1]);
    reader.ReadZip();
    QStringList names;
    for (int i = 0; i < reader.Count(); ++i) {
        names << QString::fromStdString(reader.FullName(i));
    }
    const app::RestorePlan plan =
        app::PlanRestore(names, {},
                         app::RestoreChoice{app::RestoreDestination::ChosenFolder, QString::fromLocal8Bit(argv[2]),
                                            app::RestorePaths::FullStored});
    QuietView view;
    const app::RestoreResult result = app::RunRestore(reader, plan, app::OverwritePolicy::Always, view);
    return result.failed.isEmpty() ? 0 : 1;
}
