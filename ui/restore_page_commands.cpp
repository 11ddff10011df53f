// SPDX-License-Identifier: GPL-3.0-or-later
// The commands of the page "Wiederherstellen": restoring the selected
// entries, comparing them with their originals, testing the archive, and
// opening a copy of an entry with the desktop's program.
#include "ui/restore_page.h"

#include "app/app_error.h"
#include "app/engine_strings.h"
#include "app/message_service.h"
#include "app/restore/archive_tree_model.h"
#include "app/user_locale.h"
#include "ui/restore_dialogs.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSet>
#include <QTreeWidget>

namespace ui {

namespace {

// At most this many existing files are named before a restore to the original place.
constexpr int NamedExistingFiles = 15;

// The window's side of a restore or a test: questions as boxes, progress in
// the dialog, the window's events processed between blocks of work (at most
// every 50 ms) so the dialog paints and "Abbrechen" is heard.
class PageRestoreView final : public app::RestoreView {
public:
    PageRestoreView(app::MessageService& messages, RestoreProgressDialog& dialog,
                    std::function<std::optional<QString>(int)> password)
        : m_messages(messages), m_dialog(dialog), m_password(std::move(password))
    {
    }

    // The four-button box is mapped to the run's answer: Yes and All pass through, "No to all"
    // becomes None, and any other result counts as No for this one file.
    app::OverwriteAnswer askOverwrite(const QString& path) override
    {
        switch (m_messages.TaskMessageDlg(
            QStringLiteral("Datei ersetzen?"),
            QStringLiteral("%1 ist vorhanden. Soll die Datei durch die Datei aus der Sicherung ersetzt werden?")
                .arg(path),
            app::MessageKind::Confirmation, 0,
            app::MessageButton::Yes | app::MessageButton::No | app::MessageButton::All | app::MessageButton::NoToAll)) {
        case app::MessageResult::Yes:
            return app::OverwriteAnswer::Yes;
        case app::MessageResult::All:
            return app::OverwriteAnswer::All;
        case app::MessageResult::NoToAll:
            return app::OverwriteAnswer::None;
        default:
            return app::OverwriteAnswer::No;
        }
    }

    // The archive name the run passes is not used; the page's passwordFor asks about the shown
    // archive, passing on the attempt count so a retry can be told from the first question.
    std::optional<QString> askPassword(const QString&, int attempt) override { return m_password(attempt); }

    // The latest progress is kept so that pump, also called from cancelRequested, can repaint with
    // the last known numbers when no new progress has arrived.
    void showProgress(const app::RestoreProgress& progress) override
    {
        m_last = progress;
        pump();
    }

    // pump runs first, so a click on "Abbrechen" still waiting among the window's events reaches
    // the dialog before its flag is read.
    bool cancelRequested() override
    {
        pump();
        return m_dialog.cancelRequested();
    }

private:
    // Progress reports and cancel checks both end here; showBetweenBlocks is what processes the
    // events and limits how often this happens.
    void pump() { m_dialog.showBetweenBlocks(m_last); }

    app::MessageService& m_messages;
    RestoreProgressDialog& m_dialog;
    std::function<std::optional<QString>(int)> m_password;
    app::RestoreProgress m_last;
};

} // namespace

// The question always names archivePath(). It goes through the replaceable askPassword member, so
// tests can answer without a box.
std::optional<QString> RestorePage::passwordFor(int attempt)
{
    return askPassword(archivePath(), attempt);
}

// The steps are: the dialog's choice, the plan, the free-space check, the confirmation of replaced
// files, then the run. Every early return happens before the progress dialog opens and before
// setBusy, so there is nothing to undo. An empty selection restores everything.
void RestorePage::restoreSelection()
{
    if (!m_shown) {
        return;
    }
    const QStringList selection = selectedNames();
    // The dialog is told whether the archive's stored paths allow the original place and whether
    // there is a selection to limit the restore to; nullopt means the user cancelled.
    const std::optional<RestoreDialogChoice> chosen = chooseRestore(originalPlaceKnown(), !selection.isEmpty());
    if (!chosen) {
        return;
    }
    app::RestorePlan plan;
    // A choice that PlanRestore rejects throws AppError; its text is shown as a warning and
    // nothing is written.
    try {
        plan = app::PlanRestore(storedNames(), selection, chosen->choice);
    } catch (const app::AppError& error) {
        m_messages.TaskMessageDlg(error.text(), {}, app::MessageKind::Warning, 0, app::MessageButton::Ok);
        return;
    }
    // The free space is checked against the plan before any file is written; a returned reason
    // stops the restore.
    if (const std::optional<QString> problem = app::FreeSpaceProblem(m_reader, plan)) {
        m_messages.TaskMessageDlg(QStringLiteral("Nicht genug Platz für die Wiederherstellung."), *problem,
                                  app::MessageKind::Error, 0, app::MessageButton::Ok);
        return;
    }
    // Only a restore to the original place with a policy other than Never can replace files, so
    // only then are existing targets listed. With 40 existing files the box names the first 15 and
    // adds "… und 25 weitere". Any answer but Yes stops the restore.
    if (chosen->choice.destination == app::RestoreDestination::OriginalPlace &&
        chosen->policy != app::OverwritePolicy::Never) {
        const QStringList existing = app::ExistingTargets(plan);
        if (!existing.isEmpty()) {
            QString text = existing.mid(0, NamedExistingFiles).join(QLatin1Char('\n'));
            if (existing.size() > NamedExistingFiles) {
                text += QStringLiteral("\n… und %1 weitere").arg(existing.size() - NamedExistingFiles);
            }
            if (m_messages.TaskMessageDlg(
                    QStringLiteral("%1 vorhandene Dateien können ersetzt werden. Fortfahren?").arg(existing.size()),
                    text, app::MessageKind::Confirmation, 0,
                    app::MessageButton::Yes | app::MessageButton::No) != app::MessageResult::Yes) {
                return;
            }
        }
    }

    // The dialog and the view below live on the stack, and the view refers to the dialog, so both
    // end with this method. start and end bracket only the run, for the report's times.
    RestoreProgressDialog dialog(QStringLiteral("Wiederherstellung"), window());
    dialog.show();
    setBusy(true);
    PageRestoreView view(m_messages, dialog, [this](int attempt) { return passwordFor(attempt); });
    const QDateTime start = QDateTime::currentDateTime();
    // RunRestore blocks this thread until it ends; the view keeps the dialog painted and hears
    // cancel. Whether owners are restored comes from the dialog.
    const app::RestoreResult result = app::RunRestore(m_reader, plan, chosen->policy, view, chosen->restoreOwners);
    const QDateTime end = QDateTime::currentDateTime();
    dialog.hide();
    setBusy(false);
    emit reportReady(app::RestoreReportPage(result, start, end, app::UserLocale()));
    // The box says whether the run was cancelled or ended and gives the counts. It becomes a
    // warning as soon as one file failed, even after a cancel.
    m_messages.TaskMessageDlg(result.cancelled ? QStringLiteral("Die Wiederherstellung wurde abgebrochen.")
                                               : QStringLiteral("Die Wiederherstellung ist beendet."),
                              QStringLiteral("Wiederhergestellt: %1, übersprungen: %2, fehlgeschlagen: %3")
                                  .arg(result.restored.size())
                                  .arg(result.skipped.size())
                                  .arg(result.failed.size()),
                              result.failed.isEmpty() ? app::MessageKind::Information : app::MessageKind::Warning, 0,
                              app::MessageButton::Ok);
}

// Files are compared with those on disk. With full stored paths the root is "/", so a stored
// "home/a/x.txt" is looked for at "/home/a/x.txt". Otherwise the user picks a folder: with "/data"
// and the stored "docs/x.txt" the file looked for is "/data/docs/x.txt".
void RestorePage::compareWithSource()
{
    if (!m_shown) {
        return;
    }
    QString root = QStringLiteral("/");
    if (!originalPlaceKnown()) {
        // An archive without full paths is compared with a folder the user names.
        const std::optional<QString> folder = m_dialogs.getExistingDirectory(app::FolderDialogOptions(
            QStringLiteral("Mit welchem Ordner soll die Sicherung verglichen werden?"), QDir::homePath()));
        if (!folder) {
            return;
        }
        root = *folder + QLatin1Char('/');
    }
    const QStringList selection = selectedNames();
    QList<app::BackedUpFile> files;
    // The plan serves only to turn the selection into stored names; of its targets just storedName
    // is read.
    const app::RestorePlan picked = app::PlanRestore(
        storedNames(), selection,
        app::RestoreChoice{app::RestoreDestination::ChosenFolder, root, app::RestorePaths::FullStored});
    QSet<QString> wanted;
    for (const app::RestoreTarget& target : picked.targets) {
        wanted.insert(target.storedName);
    }
    // Every entry of the archive is visited. Entries with an empty file name or outside the wanted
    // set are skipped; the others give their name, uncompressed size, date and CRC for the
    // comparison.
    for (int i = 0; i < m_reader.Count(); ++i) {
        const archive::format::TZipHeaderInfo& entry = m_reader.Entry(i);
        const QString name = app::fromBytes(entry.FullName());
        if (entry.filename().empty() || !wanted.contains(name)) {
            continue;
        }
        files << app::BackedUpFile{name, static_cast<qint64>(entry.uncompressed_size()), m_reader.DateTime(i),
                                   entry.crc32};
    }
    app::CompareOptions options;
    options.checkContent = m_checkContent->isChecked();
    // The profile's backed-up folders are passed only when the whole archive is compared at its
    // original place.
    if (selection.isEmpty() && originalPlaceKnown()) {
        options.backedUpFolders = m_backedUpFolders;
    }
    RestoreProgressDialog dialog(QStringLiteral("Vergleich mit dem Original"), window());
    dialog.show();
    setBusy(true);
    // The sum of the uncompressed sizes is the total against which the byte progress is shown.
    qint64 total = 0;
    for (const app::BackedUpFile& file : files) {
        total += file.size;
    }
    QElapsedTimer sinceEvents;
    sinceEvents.start();
    // The dialog is repainted and events are processed at most every 50 ms, but the cancel flag is
    // read on every call; returning false asks the comparison to stop. The file count stays at 0
    // of files.size(), and only the bytes advance.
    options.progress = [&](qint64 bytes) {
        if (sinceEvents.elapsed() >= 50) {
            dialog.showProgress(app::RestoreProgress{0, static_cast<int>(files.size()), bytes, total, {}});
            QCoreApplication::processEvents();
            sinceEvents.restart();
        }
        return !dialog.cancelRequested();
    };
    // The comparison turns a stored name into a path on disk by putting root, which ends in '/',
    // in front of it.
    m_lastComparison = app::CompareWithSource(
        files, [&root](const QString& name) { return root + name; }, options);
    dialog.hide();
    setBusy(false);
    // The result is kept for lastComparison() before showComparison displays it.
    showComparison(m_lastComparison);
}

// The whole archive is tested with the same view as a restore, so password questions and cancel
// work the same way.
void RestorePage::testArchive()
{
    if (!m_shown) {
        return;
    }
    RestoreProgressDialog dialog(QStringLiteral("Sicherung prüfen"), window());
    dialog.show();
    setBusy(true);
    PageRestoreView view(m_messages, dialog, [this](int attempt) { return passwordFor(attempt); });
    const QDateTime start = QDateTime::currentDateTime();
    const app::RestoreResult result = app::RunTest(m_reader, view);
    const QDateTime end = QDateTime::currentDateTime();
    dialog.hide();
    setBusy(false);
    const bool good = !result.cancelled && result.failed.isEmpty();
    // A cancelled test records nothing. Otherwise the outcome is stored per path, and testText
    // takes it over the run's test from setTestedArchives. It is also written into column 4 of the
    // matching local row; rows from targets carry -1 in BackupIndexRole and are skipped.
    if (!result.cancelled) {
        m_testOutcome.insert(m_shown->path, good ? QStringLiteral("fehlerfrei") : QStringLiteral("fehlerhaft"));
        for (int i = 0; i < m_backups->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = m_backups->topLevelItem(i);
            if (const int local = item->data(0, BackupIndexRole).toInt();
                local >= 0 && m_profileBackups[local].path == m_shown->path) {
                item->setText(4, m_testOutcome.value(m_shown->path));
            }
        }
    }
    emit reportReady(app::RestoreReportPage(result, start, end, app::UserLocale()));
    // The number of checked entries is restored plus failed.
    m_messages.TaskMessageDlg(result.cancelled ? QStringLiteral("Die Prüfung wurde abgebrochen.")
                              : good           ? QStringLiteral("Die Sicherung ist fehlerfrei.")
                                               : QStringLiteral("Die Sicherung ist fehlerhaft."),
                              QStringLiteral("Geprüft: %1 Einträge, fehlerhaft: %2")
                                  .arg(result.restored.size() + result.failed.size())
                                  .arg(result.failed.size()),
                              good ? app::MessageKind::Information : app::MessageKind::Warning, 0,
                              app::MessageButton::Ok);
}

// A double click on a folder row, or on a row without an entry (index below 0), does nothing.
void RestorePage::openEntry(const QModelIndex& index)
{
    const int entry = m_model->entryIndex(index);
    if (entry < 0 || index.data(app::ArchiveTreeModel::FolderRole).toBool()) {
        return;
    }
    // The folder is made on the first open and reused afterwards. If it cannot be made it is
    // dropped, so the next double click tries again.
    if (!m_openedCopies) {
        // A private folder (mode 0700) removed with the page when the program ends.
        m_openedCopies = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kastello-XXXXXX"));
        if (!m_openedCopies->isValid()) {
            m_openedCopies.reset();
            m_messages.TaskMessageDlg(QStringLiteral("Kein temporärer Ordner zum Öffnen der Datei."), {},
                                      app::MessageKind::Error, 0, app::MessageButton::Ok);
            return;
        }
    }
    // Each open extracts into its own numbered subfolder (1, 2, …), so two entries with the same
    // file name get separate copies.
    const QString folder = m_openedCopies->filePath(QString::number(++m_openedCount));
    const QString name = m_model->storedName(index);
    RestoreProgressDialog dialog(QStringLiteral("Datei öffnen"), window());
    PageRestoreView view(m_messages, dialog, [this](int attempt) { return passwordFor(attempt); });
    // A plan with this one entry, placed below the selection in the subfolder; the policy Always
    // means no overwrite question is asked.
    const app::RestoreResult result =
        app::RunRestore(m_reader,
                        app::PlanRestore({name}, {name},
                                         app::RestoreChoice{app::RestoreDestination::ChosenFolder, folder,
                                                            app::RestorePaths::BelowSelection}),
                        app::OverwritePolicy::Always, view);
    // When nothing was restored, the reason of the first failure is shown, if there is one.
    if (result.restored.isEmpty()) {
        m_messages.TaskMessageDlg(QStringLiteral("Die Datei %1 konnte nicht entpackt werden.").arg(name),
                                  result.failed.isEmpty() ? QString() : result.failed.constFirst().reason,
                                  app::MessageKind::Error, 0, app::MessageButton::Ok);
        return;
    }
    // The first restored path is the copy. It is remembered for lastOpenedCopy even when no
    // program opens it.
    m_lastOpened = result.restored.constFirst();
    if (!openFile(m_lastOpened)) {
        m_messages.TaskMessageDlg(
            QStringLiteral("Für %1 ist kein Programm zum Öffnen eingerichtet.").arg(QFileInfo(name).fileName()), {},
            app::MessageKind::Warning, 0, app::MessageButton::Ok);
    }
}

} // namespace ui
