// SPDX-License-Identifier: GPL-3.0-or-later
// The backup run, second half: what happens while writing and after it: an update
// run's counts, a file that cannot be read, missing source folders, the
// report policy, cancelling in the dialog and by a signal, splitting, the
// self-extracting archive and symbolic links.
#include "app/console/console_backup.h"
#include "app/run/split_parts.h"
#include "archive/reader/zip_reader.h"
#include "platform/cancel_signal.h"
#include "platform/file_system.h"
#include "tests/app/file_size_limit.h"
#include "tests/app/run_fixture.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace app;
using namespace app_testing;

// Fixture for runs that write an archive; it adds two helpers on top of the shared run fixture.
class WritingRunTest : public RunFixture {
protected:
    // Sets up a one-folder profile. Each name becomes a file under src whose content is "Inhalt
    // von " plus the name. The src folder is selected, and the target is ziel/sicherung.zip. The
    // ziel folder is created first so the target path can be written.
    void profileFor(const std::vector<std::string>& names)
    {
        for (const std::string& name : names) {
            source(name, "Inhalt von " + name);
        }
        select("src");
        QDir().mkpath(path("ziel"));
        target("ziel/sicherung.zip");
    }
    // Makes a source file look changed: its time moves forward.
    void touchLater(const std::string& name, int seconds)
    {
        const std::string file = m_dir.file("src/" + name);
        // The assertion stops the test if the time cannot be set. A change detected later then
        // rests on the shifted time and not on a test that went on silently.
        ASSERT_TRUE(platform::setFileTime(file, *platform::lastWriteTime(file) + seconds));
    }
};

TEST_F(WritingRunTest, UpdateRunCountsThreeAddedAndTwoUpdated)
{
    // The first run writes all five files, so every one counts as new.
    profileFor({"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"});
    // With this report setting, the second run's report is saved beside the archive, and the last
    // check reads that file.
    fields().CbxSaveProt = 1;
    EXPECT_EQ(run(), RunOutcome::Completed);
    EXPECT_EQ(m_runner.reportPage().LblFileNew, QStringLiteral("5"));

    // b.txt gets new content and a later time. d.txt keeps its content and only gets a later time,
    // so its counting as updated shows the time alone marks it as changed. f, g and h are added.
    // That makes 3 new plus 2 updated, which gives the total of 5 and the 5 lines in the OK list.
    source("b.txt", "b ist jetzt viel länger als vorher");
    touchLater("b.txt", 10);
    touchLater("d.txt", 10);
    source("f.txt", "neu");
    source("g.txt", "neu");
    source("h.txt", "neu");
    EXPECT_EQ(run(), RunOutcome::Completed);
    const ReportPage& page = m_runner.reportPage();
    EXPECT_EQ(page.LblFileNew, QStringLiteral("3"));
    EXPECT_EQ(page.LblFileUpdated, QStringLiteral("2"));
    EXPECT_EQ(page.LblFileAll, QStringLiteral("5"));
    EXPECT_EQ(page.EdtFilesOK.size(), 5);
    // Eight entries means the 5 old ones plus 3 new. The two updated files replace their entries
    // instead of adding more.
    EXPECT_EQ(entryNames(path("ziel/sicherung.zip")).size(), 8U);
    const std::string report = fileText(path("ziel/sicherung.TXT"));
    // The report begins with the UTF-16 little-endian byte order mark.
    EXPECT_EQ(report.substr(0, 2), "\xFF\xFE");
}

TEST_F(WritingRunTest, AnUnreadableFileIsReportedAndMissingFoldersFollow)
{
    profileFor({"a.txt"});
    // Drops the selection made by profileFor, so the source list below holds only the filtered src
    // folder and a folder that does not exist.
    fields().ListView.clear();
    // A named pipe is not a regular file and cannot be read like one. It stands in for a file the
    // run cannot open.
    ASSERT_EQ(::mkfifo(m_dir.file("src/rohr").c_str(), 0600), 0);
    select("src", QStringLiteral("a.txt;rohr"));
    select("fehlt");
    fields().CbxSaveProt = 2;
    EXPECT_EQ(run(), RunOutcome::CompletedWithErrors);
    const ReportPage& page = m_runner.reportPage();
    // The error list holds the pipe with its reason, then a blank line, then a heading, then the
    // missing folder with a trailing slash.
    EXPECT_EQ(page.EdtFilesError,
              (QStringList{path("src/rohr") + QStringLiteral(" - Datei offen/gesperrt"), QString(),
                           QStringLiteral("Ungültige Quellverzeichnisse:"), path("fehlt") + QLatin1Char('/')}));
    EXPECT_EQ(page.LblFileFail, QStringLiteral("3"));
    EXPECT_EQ(page.LblFileNew, QStringLiteral("1"));
    // "Nur bei Fehlern": saved beside the archive.
    EXPECT_EQ(m_runner.reportPath(), path("ziel/sicherung.TXT"));
    EXPECT_TRUE(exists(path("ziel/sicherung.TXT")));
}

TEST_F(WritingRunTest, CancelInTheProgressDialogLeavesEverythingAsItWas)
{
    // The first run provides an archive to compare against. Its report is removed so the cancelled
    // run can be checked for writing none.
    profileFor({"a.txt", "b.txt"});
    fields().CbxSaveProt = 1;
    EXPECT_EQ(run(), RunOutcome::Completed);
    QFile::remove(path("ziel/sicherung.TXT"));
    const std::string before = fileText(path("ziel/sicherung.zip"));
    touchLater("a.txt", 10);
    source("c.txt", "neu");

    m_messages.clear();
    // The confirmation "Sicherung abbrechen?" is answered Yes. The hook presses Cancel every time
    // the run processes events, so the run stops at its first chance.
    m_messages.answer(MessageResult::Yes);
    m_processEvents = [this] { m_runner.progress().BtnCancelClick(); };
    const int reportsBefore = m_view.reports;
    EXPECT_EQ(run(), RunOutcome::Failed);
    // A cancel is no error: an information, and the page says so.
    EXPECT_EQ(m_messages.captions(), (QStringList{QStringLiteral("Sicherung abbrechen?"),
                                                  QStringLiteral("Die Sicherung wurde abgebrochen.")}));
    EXPECT_EQ(m_messages.shown()[1].kind, MessageKind::Information);
    EXPECT_EQ(m_messages.shown()[1].text, QString());
    EXPECT_TRUE(m_runner.wasCancelled());
    ASSERT_TRUE(m_runner.lastRun().has_value());
    EXPECT_EQ(m_runner.lastRun()->end, RunEnd::Cancelled);
    EXPECT_EQ(m_runner.reportPage().LblStatus, QStringLiteral("Die Sicherung wurde abgebrochen."));
    EXPECT_EQ(m_runner.reportPage().EdtFilesError, QStringList{QStringLiteral("Die Sicherung wurde abgebrochen.")});
    EXPECT_FALSE(m_runner.reportPage().start.isEmpty());
    EXPECT_TRUE(m_runner.reportPage().EdtFilesOK.isEmpty());
    // The report page is still shown once, even though it is not saved.
    EXPECT_EQ(m_view.reports, reportsBefore + 1);
    EXPECT_TRUE(m_runner.reportPath().isEmpty());
    // The earlier archive must be left byte for byte as it was, with no leftovers in tmp.
    EXPECT_EQ(fileText(path("ziel/sicherung.zip")), before);
    EXPECT_FALSE(exists(path("ziel/sicherung.TXT")));
    EXPECT_TRUE(filesIn("tmp").isEmpty());
    EXPECT_EQ(fields().LblCount, QStringLiteral("1"));
    EXPECT_EQ(m_upload.calls.size(), 0U);
    EXPECT_FALSE(m_session.blocked);
    EXPECT_FALSE(m_controller.FBackupInProgress);
    EXPECT_EQ(m_view.enabled.back(), true);
    EXPECT_FALSE(m_runner.progress().figures().exists);
}

TEST_F(WritingRunTest, ASignalCancelsWithoutAsking)
{
    profileFor({"a.txt", "b.txt"});
    // The object stays alive for the whole run. The raised SIGTERM then only marks a pending
    // cancel, which the run polls through m_cancelRequested, and the test process is not ended.
    const platform::CancelSignal cancelSignal;
    m_cancelRequested = &platform::CancelSignal::pending;
    bool raised = false;
    // The flag makes sure the signal is raised just once, on the first round of events.
    m_processEvents = [&raised] {
        if (!raised) {
            raised = true;
            std::raise(SIGTERM);
        }
    };
    EXPECT_EQ(run(), RunOutcome::Failed);
    EXPECT_TRUE(platform::CancelSignal::pending());
    // Only the final notice appears, because a signal cancels without the confirmation question.
    EXPECT_EQ(m_messages.captions(), QStringList{QStringLiteral("Die Sicherung wurde abgebrochen.")});
    EXPECT_TRUE(m_runner.wasCancelled());
    EXPECT_EQ(ResultLine(RunOutcome::Failed, m_runner), QStringLiteral("Sicherung abgebrochen."));
    EXPECT_FALSE(exists(path("ziel/sicherung.zip")));
    EXPECT_TRUE(filesIn("tmp").isEmpty());
}

TEST_F(WritingRunTest, SplitIntoPartsWithoutUpload)
{
    // 5000 pseudo-random bytes from a fixed seed give the same data on every run. With compression
    // at 0 the archive is at least that large.
    std::string noise(5000, '\0');
    std::srand(7);
    for (char& c : noise) {
        c = static_cast<char>(std::rand());
    }
    source("rauschen.bin", noise);
    select("src");
    QDir().mkpath(path("ziel"));
    target("ziel/sicherung.zip");
    fields().EdtCompression = 0;
    fields().ChkSplit = true;
    fields().EdtSplitSize = QStringLiteral("2");
    fields().ChkFTP = true; // not available together with splitting
    EXPECT_EQ(run(), RunOutcome::Completed);
    // Three numbered parts come out of the split size of 2. Besides the parts, the target folder
    // holds helper files, and the whole archive is gone.
    EXPECT_EQ(filesIn("ziel"), (QStringList{QStringLiteral("sicherung.001"), QStringLiteral("sicherung.002"),
                                            QStringLiteral("sicherung.003"), QStringLiteral("sicherung.bat"),
                                            QStringLiteral("sicherung.sh"), QStringLiteral("sicherung.sha256"),
                                            QStringLiteral("sicherung.wsp")}));
    // Joining the parts in order must rebuild a readable archive with the one entry.
    std::string joined;
    for (int n = 1; n <= 3; ++n) {
        joined += fileText(PartName(path("ziel/sicherung.zip"), n));
    }
    write("joined.zip", joined);
    EXPECT_EQ(entryNames(path("joined.zip")).size(), 1U);
    // The size is the joined byte count divided by 1024 with the rest dropped. For example, 5200
    // bytes shows as "5 KB".
    EXPECT_EQ(m_runner.reportPage().LblZipSize, QString::number(joined.size() / 1024) + QStringLiteral(" KB"));
    EXPECT_TRUE(m_upload.calls.empty());
}

TEST_F(WritingRunTest, ASplitThatCannotBeCompletedKeepsTheArchive)
{
    source("gross.txt", std::string(5000, 'x'));
    select("src");
    QDir().mkpath(path("ziel"));
    target("ziel/sicherung.zip");
    fields().EdtCompression = 0;
    fields().ChkSplit = true;
    fields().EdtSplitSize = QStringLiteral("2");
    fields().ChkCheckArchive = true;
    // The medium fills up once the archive is complete: no part fits.
    std::optional<FileSizeLimit> full;
    m_processEvents = [&] {
        if (!full && exists(path("ziel/sicherung.zip"))) {
            full.emplace(1024);
        }
    };
    EXPECT_EQ(run(), RunOutcome::CompletedWithErrors);
    // This check proves the limit was really set. Without it, a run that failed earlier would pass
    // the checks below for the wrong reason.
    ASSERT_TRUE(full.has_value()) << "the run never got past writing the archive";
    // The limit is lifted before the checks, so the rest of the test can write files again.
    full.reset();
    // The unfinished parts are removed, and the complete archive stays with its one entry.
    EXPECT_EQ(filesIn("ziel"), QStringList{QStringLiteral("sicherung.zip")});
    EXPECT_EQ(entryNames(path("ziel/sicherung.zip")).size(), 1U);
    ASSERT_EQ(m_runner.reportPage().EdtFilesError.size(), 1);
    EXPECT_TRUE(m_runner.reportPage().EdtFilesError[0].startsWith(
        QStringLiteral("Die Archivdatei konnte nicht vollständig in Teile aufgeteilt werden")));
}

TEST_F(WritingRunTest, SelfExtractingRun)
{
    profileFor({"a.txt", "b.txt"});
    fields().ChkSfx = true;
    fields().ChkCheckArchive = true;
    // Without the stub in the program folder nothing is written.
    EXPECT_EQ(run(), RunOutcome::Failed);
    ASSERT_EQ(m_messages.captions(), QStringList{QStringLiteral("Fehler")});
    EXPECT_TRUE(m_messages.shown()[0].text.contains(path("prog/sfx32pro.bin")));
    EXPECT_TRUE(filesIn("ziel").isEmpty());

    // The stub is copied from a path given at build time.
    ASSERT_TRUE(QFile::copy(QStringLiteral(KASTELLO_SFX_STUB), path("prog/sfx32pro.bin")));
    // Both names already exist. The run overwrites the .run file and leaves the .exe file alone.
    write("ziel/sicherung.run", "an older self-extracting archive");
    write("ziel/sicherung.exe", "one of an earlier version");
    EXPECT_EQ(run(), RunOutcome::Completed);
    // The archive takes the .run extension even though the target names .zip.
    EXPECT_EQ(m_runner.archivePath(), path("ziel/sicherung.run"));
    EXPECT_EQ(filesIn("ziel"), (QStringList{QStringLiteral("sicherung.exe"), QStringLiteral("sicherung.run")}))
        << "the run replaces its own file only";
    EXPECT_EQ(entryNames(path("ziel/sicherung.run")).size(), 2U);
    EXPECT_EQ(m_runner.reportPage().LblFileNew, QStringLiteral("2"));
}

TEST_F(WritingRunTest, OldSelfExtractingArchivesCountAsRunAndExeAlike)
{
    profileFor({"a.txt"});
    fields().ChkSfx = true;
    fields().ChkDate = true;
    fields().ChkDeleteOldArchives = true;
    // Keeps one older archive besides the new one. The date-named .exe and .run files are one set,
    // so only the newest of them stays, while the .zip file belongs to another set.
    fields().EdtDeleteOldArchives = 1;
    ASSERT_TRUE(QFile::copy(QStringLiteral(KASTELLO_SFX_STUB), path("prog/sfx32pro.bin")));
    for (const char* name : {"2010-03-10.exe", "2010-03-11.run", "2010-03-12.exe", "2010-03-12.zip"}) {
        write(std::string("ziel/") + name, "alt");
    }
    EXPECT_EQ(run(), RunOutcome::Completed);
    EXPECT_EQ(m_runner.archivePath(), path("ziel/2010-03-15.run"));
    EXPECT_EQ(filesIn("ziel"), (QStringList{QStringLiteral("2010-03-12.exe"), QStringLiteral("2010-03-12.zip"),
                                            QStringLiteral("2010-03-15.run")}))
        << "the newest older one is kept, whatever its extension; plain archives are another set";
}

} // namespace

TEST_F(WritingRunTest, LinksTheWalkLeavesOutAreNamedInTheReport)
{
    profileFor({"a.txt"});
    // One link points to a folder, the other to a name that does not exist. A default run stores
    // neither and lists both as errors.
    m_dir.link("src/ordner-link", "../ziel");
    m_dir.link("src/tot.txt", "fehlt");
    EXPECT_EQ(run(), RunOutcome::CompletedWithErrors);
    const ReportPage& page = m_runner.reportPage();
    // True if any error line ends with the given text. Lines are matched on their ending because
    // they begin with the full temp path.
    const auto named = [&page](const QString& ending) {
        return std::any_of(page.EdtFilesError.begin(), page.EdtFilesError.end(),
                           [&ending](const QString& line) { return line.endsWith(ending); });
    };
    EXPECT_TRUE(named(QStringLiteral("src/ordner-link - Verknüpfung auf einen Ordner, nicht gesichert")))
        << page.EdtFilesError.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(named(QStringLiteral("src/tot.txt - Verknüpfung ohne Ziel, nicht gesichert")));
    EXPECT_EQ(page.LblFileNew, QStringLiteral("1"));

    // "Symbolische Links als Links sichern": both links are entries of their
    // own, and the run has nothing to report.
    fields().ChkStoreLinks = true;
    fields().ChkDeleteBeforeZIP = true;
    EXPECT_EQ(run(), RunOutcome::Completed)
        << m_runner.reportPage().EdtFilesError.join(QLatin1Char('\n')).toStdString();
    // Opens the new archive and collects the names of entries flagged as symbolic links. They are
    // sorted because the entry order is not part of what is checked.
    archive::reader::TZEZIrUzo reader;
    reader.SetZipName(m_dir.file("ziel/sicherung.zip"));
    reader.ReadZip();
    std::vector<std::string> links;
    for (int i = 0; i < reader.Count(); ++i) {
        if (reader.Entry(i).IsSymbolicLink()) {
            links.push_back(reader.Entry(i).filename());
        }
    }
    std::sort(links.begin(), links.end());
    EXPECT_EQ(links, (std::vector<std::string>{"ordner-link", "tot.txt"}));
}
