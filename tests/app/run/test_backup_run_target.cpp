// SPDX-License-Identifier: GPL-3.0-or-later
// The backup run and the files in its target folder: links at the names it
// writes, files of split parts' names that the run did not make, a target
// that collides with its own parts, old archives that go only after a
// complete new one, what counts as an old archive, what "delete before
// backup" may delete, relative and nameless targets, and a medium that is
// not mounted.
#include "app/run/backup_target.h"
#include "app/run/split_parts.h"
#include "platform/file_system.h"
#include "tests/app/file_size_limit.h"
#include "tests/app/run_fixture.h"
#include "tests/support/scoped_env.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <unistd.h>

namespace {

using testing_support::ScopedEnv;

using namespace app;
using namespace app_testing;

class TargetRunTest : public RunFixture {
protected:
    // Turns on splitting into parts of kb kilobytes with compression level 0; the size goes into
    // the field as decimal text, so splitInto(2) stores "2".
    void splitInto(int kb)
    {
        fields().EdtCompression = 0;
        fields().ChkSplit = true;
        fields().EdtSplitSize = QString::number(kb);
    }
    // The text of the one error box the run showed.
    QString errorBox()
    {
        // Exactly one box is expected. Any other count is recorded as a test failure and an empty
        // text is returned, so the caller's contains or startsWith checks fail too instead of
        // indexing past the list.
        if (m_messages.shown().size() != 1) {
            ADD_FAILURE() << "messages shown: " << m_messages.shown().size();
            return {};
        }
        return m_messages.shown()[0].text;
    }
};

// For each name a run would write, a symbolic link to an unrelated file is planted in ziel/. The
// run must fail with an error naming that link, leave the linked file's text as it was, write
// nothing beside the link, leave tmp empty and count no entries.
TEST_F(TargetRunTest, ALinkAtANameTheRunWritesIsNeverFollowed)
{
    struct Case {
        const char* name;
        const char* link; // below ziel/
        bool split;
    };
    const Case cases[] = {
        {"the archive", "sicherung.zip", false},
        {"a part", "sicherung.002", true},
        {"the join script", "sicherung.sh", true},
        {"the checksum list", "sicherung.sha256", true},
    };
    standardProfile();
    // The standard profile is copied once so every case starts from the same fields; without the
    // reset, splitting switched on by one case would carry into the next.
    const ProfileFields base = fields();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The target folder is emptied and made again per case, so filesIn sees only this case's
        // link.
        QDir(path("ziel")).removeRecursively();
        QDir().mkpath(path("ziel"));
        write("anderswo/datei.txt", "gehört jemand anderem");
        // The link points outside ziel/, so a run that followed it would overwrite "gehört jemand
        // anderem".
        m_dir.link(std::string("ziel/") + c.link, m_dir.file("anderswo/datei.txt"));
        fields() = base;
        m_messages.clear();
        // Part, join script and checksum names only arise in split runs, so those cases switch
        // splitting on.
        if (c.split) {
            splitInto(2);
        }
        EXPECT_EQ(run(), RunOutcome::Failed);
        EXPECT_EQ(m_messages.captions(), QStringList{QStringLiteral("Fehler")});
        EXPECT_TRUE(errorBox().contains(path(std::string("ziel/") + c.link))) << errorBox().toStdString();
        EXPECT_EQ(fileText(path("anderswo/datei.txt")), "gehört jemand anderem");
        EXPECT_EQ(filesIn("ziel"), QStringList{QString::fromUtf8(c.link)}) << "nothing was written";
        EXPECT_TRUE(filesIn("tmp").isEmpty());
        EXPECT_EQ(fields().LblCount, QStringLiteral("0"));
    }
}

// A file with a split set's name that the run did not write (here the .sh script, then part .001)
// blocks the run and keeps its text; once it is gone, the run writes its own set and may replace
// it on later runs.
TEST_F(TargetRunTest, ASplitRunReplacesOnlyTheFilesOfItsEarlierSplits)
{
    standardProfile("ziel/deploy.zip");
    splitInto(2);
    write("ziel/deploy.sh", "#!/bin/sh\nrsync -a . server:\n");
    EXPECT_EQ(run(), RunOutcome::Failed);
    // The error text must equal what ForeignSplitFileText builds from the blocking file's full
    // path.
    EXPECT_EQ(errorBox(), ForeignSplitFileText(path("ziel/deploy.sh")));
    EXPECT_EQ(filesIn("ziel"), QStringList{QStringLiteral("deploy.sh")});
    EXPECT_EQ(fileText(path("ziel/deploy.sh")), "#!/bin/sh\nrsync -a . server:\n");

    QFile::remove(path("ziel/deploy.sh"));
    write("ziel/deploy.001", "nicht von Kastello");
    m_messages.clear();
    EXPECT_EQ(run(), RunOutcome::Failed);
    EXPECT_EQ(errorBox(), ForeignSplitFileText(path("ziel/deploy.001")));
    EXPECT_EQ(fileText(path("ziel/deploy.001")), "nicht von Kastello");

    // The run's own earlier set is replaced, again and again.
    QFile::remove(path("ziel/deploy.001"));
    m_messages.clear();
    // With no foreign file left, the first run writes the set including deploy.sh; the next run,
    // after c.txt is added, replaces that set without showing any message.
    EXPECT_EQ(run(), RunOutcome::Completed);
    const QStringList firstSet = filesIn("ziel");
    EXPECT_TRUE(firstSet.contains(QStringLiteral("deploy.sh")));
    source("c.txt", "noch eine Datei");
    EXPECT_EQ(run(), RunOutcome::Completed);
    EXPECT_TRUE(m_messages.shown().empty());
    // After a split run no plain deploy.zip remains in ziel/.
    EXPECT_FALSE(exists(path("ziel/deploy.zip")));
}

// Each target ends in a suffix that a split set's own files could take (.001, .1000, .bat, .wsp).
// With splitting on, the run is refused under the caption "Archivname", focus goes to EdtZiel, the
// field keeps the typed path and nothing is written.
TEST_F(TargetRunTest, ATargetThatIsANameOfItsOwnPartsIsRefused)
{
    standardProfile();
    const ProfileFields base = fields();
    for (const char* target : {"ziel/x.zip.001", "ziel/x.zip.1000", "ziel/x.zip.bat", "ziel/x.zip.wsp"}) {
        SCOPED_TRACE(target);
        fields() = base;
        fields().EdtZiel = path(target);
        splitInto(2);
        m_messages.clear();
        // The recording view is replaced so focused holds only this case's focus call.
        m_view = RecordingView{};
        EXPECT_EQ(run(), RunOutcome::Failed);
        EXPECT_EQ(m_messages.captions(), QStringList{QStringLiteral("Archivname")});
        EXPECT_TRUE(errorBox().startsWith(QStringLiteral("Der Archivname kollidiert mit den Namen der Teildateien")));
        EXPECT_EQ(m_view.focused, QStringList{QStringLiteral("EdtZiel")});
        EXPECT_EQ(fields().EdtZiel, path(target)) << "the field is left as it was";
        EXPECT_TRUE(filesIn("ziel").isEmpty());
    }
    // With a date stamp the typed name gives only the prefix: no collision.
    fields() = base;
    fields().EdtZiel = path("ziel/x.zip.001");
    // With the date stamp the archive is named by the run's date, so the parts carry that name and
    // cannot collide with the typed suffix.
    fields().ChkDate = true;
    splitInto(2);
    m_messages.clear();
    EXPECT_EQ(run(), RunOutcome::Completed);
    EXPECT_TRUE(exists(path("ziel/2010-03-15.001")));
    // Cleared so the unsplit run below is judged by its file alone.
    QDir(path("ziel")).removeRecursively();
    QDir().mkpath(path("ziel"));

    // Without splitting the name is only a name with the wrong extension.
    fields() = base;
    fields().EdtZiel = path("ziel/x.zip.001");
    m_messages.clear();
    // Unsplit, .zip is added to the typed name, turning x.zip.001 into x.zip.zip.
    EXPECT_EQ(run(), RunOutcome::Completed);
    EXPECT_EQ(filesIn("ziel"), QStringList{QStringLiteral("x.zip.zip")});
}

TEST_F(TargetRunTest, OldArchivesGoOnlyAfterTheNewArchiveIsComplete)
{
    // Dated names with the profile name added, deletion of old archives with keep 1, and the
    // archive check; three older dated archives of this profile are seeded.
    standardProfile("ziel/backup.zip");
    fields().ChkDate = true;
    fields().ChkAddName = true;
    fields().ChkDeleteOldArchives = true;
    fields().EdtDeleteOldArchives = 1;
    fields().ChkCheckArchive = true;
    for (int day = 10; day <= 12; ++day) {
        write("ziel/backup_2010-03-" + std::to_string(day) + ".zip", "alt");
    }
    const QStringList old = filesIn("ziel");

    // A cancelled run keeps every old archive.
    m_cancelRequested = [] { return true; };
    EXPECT_EQ(run(), RunOutcome::Failed);
    EXPECT_EQ(filesIn("ziel"), old);

    // With keep 0, too.
    fields().EdtDeleteOldArchives = 0;
    m_messages.clear();
    EXPECT_EQ(run(), RunOutcome::Failed);
    EXPECT_EQ(filesIn("ziel"), old);

    // A complete, tested run: the newest kept old archive plus the new one.
    m_cancelRequested = nullptr;
    fields().EdtDeleteOldArchives = 1;
    m_messages.clear();
    // After a complete, checked run with keep 1, only the newest seeded archive stays beside the
    // new dated one; the two older ones are deleted.
    EXPECT_EQ(run(), RunOutcome::Completed);
    EXPECT_EQ(filesIn("ziel"),
              (QStringList{QStringLiteral("backup_2010-03-12.zip"), QStringLiteral("backup_2010-03-15.zip")}));
    // A second run the same day updates the new archive and keeps the one before.
    EXPECT_EQ(run(), RunOutcome::Completed);
    EXPECT_EQ(filesIn("ziel"),
              (QStringList{QStringLiteral("backup_2010-03-12.zip"), QStringLiteral("backup_2010-03-15.zip")}));
}

TEST_F(TargetRunTest, ARunThatLeavesNoCompleteArchiveIsNoSuccess)
{
    standardProfile("ziel/backup.zip");
    fields().ChkDate = true;
    fields().ChkAddName = true;
    fields().ChkDeleteOldArchives = true;
    fields().EdtDeleteOldArchives = 0;
    fields().ChkCheckArchive = true;
    write("ziel/backup_2010-03-10.zip", "alt");
    // The new archive disappears once written (a medium pulled, another program).
    m_processEvents = [this] { QFile::remove(path("ziel/backup_2010-03-15.zip")); };
    EXPECT_EQ(run(), RunOutcome::CompletedWithErrors); // the unattended exit code 1
    EXPECT_TRUE(m_runner.reportPage().EdtFilesError.contains(
        QStringLiteral("Die Sicherung hat keine vollständige Archivdatei hinterlassen (\"%1\" fehlt).")
            .arg(path("ziel/backup_2010-03-15.zip"))))
        << m_runner.reportPage().EdtFilesError.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(filesIn("ziel"), QStringList{QStringLiteral("backup_2010-03-10.zip")}) << "the old archive stays";
}

TEST_F(TargetRunTest, OldArchivesAreCollectedByTheLiteralBaseName)
{
    // The base name holds ? and *. Only seeded files whose name is exactly that base, an
    // underscore and a well-formed date, with or without a time, are deleted (the 10th and the
    // 14th with 08-00). Other letters in place of ? or *, or a malformed date such as 1x, keep the
    // file.
    standardProfile("ziel/b?ck*.zip");
    fields().ChkDate = true;
    fields().ChkAddName = true;
    fields().ChkDeleteOldArchives = true;
    fields().EdtDeleteOldArchives = 0;
    for (const char* name : {"b?ck*_2010-03-10.zip", "back*_2010-03-11.zip", "bXck*_2010-03-12.zip",
                             "b?ckup_2010-03-13.zip", "b?ck*_2010-03-1x.zip", "b?ck*_2010-03-14_08-00.zip"}) {
        write(std::string("ziel/") + name, "alt");
    }
    EXPECT_EQ(run(), RunOutcome::Completed);
    EXPECT_EQ(filesIn("ziel"),
              (QStringList{QStringLiteral("b?ck*_2010-03-15.zip"), QStringLiteral("b?ck*_2010-03-1x.zip"),
                           QStringLiteral("b?ckup_2010-03-13.zip"), QStringLiteral("bXck*_2010-03-12.zip"),
                           QStringLiteral("back*_2010-03-11.zip")}));
}

TEST_F(TargetRunTest, DeleteBeforeBackupDeletesOnlyAZipArchive)
{
    // IsZipArchive is first checked on its own: a text file, an empty file, a missing path and a
    // folder, all ending in .zip, are each rejected.
    write("kein.zip", "nur Text");
    write("leer.zip", "");
    QDir().mkpath(path("ordner.zip"));
    const struct {
        const char* name;
        QString file;
        bool zip;
    } kinds[] = {
        {"text", path("kein.zip"), false},
        {"empty", path("leer.zip"), false},
        {"missing", path("fehlt.zip"), false},
        {"a folder", path("ordner.zip"), false},
    };
    for (const auto& c : kinds) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsZipArchive(c.file), c.zip);
    }

    standardProfile();
    fields().ChkDeleteBeforeZIP = true;
    EXPECT_EQ(run(), RunOutcome::Completed);
    EXPECT_TRUE(IsZipArchive(path("ziel/sicherung.zip")));
    // A symbolic link to a real archive is not accepted as a ZIP archive either.
    m_dir.link("verweis.zip", m_dir.file("ziel/sicherung.zip"));
    EXPECT_FALSE(IsZipArchive(path("verweis.zip")));
    // With a real archive in place, delete-before-backup removes it and the run writes it again.
    EXPECT_EQ(run(), RunOutcome::Completed); // an archive is deleted and written anew

    // The user's file is never deleted.
    write("ziel/sicherung.zip", "Notizen, keine Sicherung");
    m_messages.clear();
    EXPECT_EQ(run(), RunOutcome::Failed);
    EXPECT_EQ(m_messages.captions(), QStringList{QStringLiteral("Fehler")});
    EXPECT_TRUE(errorBox().contains(QStringLiteral("ist kein ZIP-Archiv"))) << errorBox().toStdString();
    EXPECT_EQ(fileText(path("ziel/sicherung.zip")), "Notizen, keine Sicherung");

    // ".zip" inside a name is no extension: notes.zip.txt stays the user's.
    write("ziel/notes.zip.txt", "Notizen");
    // The .txt extension is replaced by .zip, and the field is rewritten to notes.zip.zip, while
    // the user's .txt file keeps its text.
    fields().EdtZiel = path("ziel/notes.zip.txt");
    m_messages.clear();
    EXPECT_EQ(run(), RunOutcome::Completed);
    EXPECT_EQ(fields().EdtZiel, path("ziel/notes.zip.zip"));
    EXPECT_EQ(fileText(path("ziel/notes.zip.txt")), "Notizen");
    EXPECT_TRUE(IsZipArchive(path("ziel/notes.zip.zip")));
}

TEST_F(TargetRunTest, RelativeTargetsLieBesideTheProfileFile)
{
    standardProfile();
    // A relative target is resolved against the folder of the profile file set in the editor, not
    // against the program folder "prog"; archivePath reports the resolved path.
    m_controller.editor().setFProfName(path("profile/taeglich.kst"));
    QDir().mkpath(path("profile/ziel"));
    fields().EdtZiel = QStringLiteral("ziel/relativ.zip");
    EXPECT_EQ(run(), RunOutcome::Completed);
    EXPECT_TRUE(exists(path("profile/ziel/relativ.zip")));
    EXPECT_FALSE(exists(path("prog/ziel/relativ.zip")));
    EXPECT_EQ(m_runner.archivePath(), path("profile/ziel/relativ.zip"));

    struct Case {
        const char* name;
        QString target;
        QString profile;
        QString caption;
    };
    // An empty file name, a file name of blanks, and a relative target while the profile has no
    // file name: each fails under its own caption, focuses EdtZiel, writes nothing and leaves the
    // field as typed.
    const Case cases[] = {
        {"a folder without a file name", path("ziel/"), path("profile/taeglich.kst"),
         QStringLiteral("Kein Archivname angegeben")},
        {"a blank file name", path("ziel/  "), path("profile/taeglich.kst"),
         QStringLiteral("Kein Archivname angegeben")},
        {"relative, the profile not saved", QStringLiteral("ziel/relativ.zip"), QString(),
         QStringLiteral("Ziel ohne Ordner")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fields().EdtZiel = c.target;
        m_controller.editor().setFProfName(c.profile);
        m_messages.clear();
        m_view = RecordingView{};
        EXPECT_EQ(run(), RunOutcome::Failed);
        EXPECT_EQ(m_messages.captions(), QStringList{c.caption});
        EXPECT_EQ(m_view.focused, QStringList{QStringLiteral("EdtZiel")});
        EXPECT_TRUE(filesIn("ziel").isEmpty()) << "no hidden .zip";
        EXPECT_EQ(fields().EdtZiel, c.target);
    }
}

TEST_F(TargetRunTest, AFolderOfAMediumThatIsNotMountedIsNeverCreated)
{
    // KASTELLO_FSTAB and KASTELLO_MOUNTS point the run at test tables. The fstab lists the usb
    // folder as a noauto vfat mount point, the first mount table lacks it and the second shows it
    // mounted.
    write("tabellen/fstab", "UUID=1 / ext4 defaults 0 1\nUUID=2 " + m_dir.file("usb") + " vfat noauto,user 0 0\n");
    write("tabellen/leer", "/dev/sda1 / ext4 rw 0 0\n");
    write("tabellen/eingehaengt", "/dev/sda1 / ext4 rw 0 0\n/dev/sdb1 " + m_dir.file("usb") + " vfat rw 0 0\n");
    const ScopedEnv fstab("KASTELLO_FSTAB", m_dir.file("tabellen/fstab"));
    // Held in an optional so the variable can be dropped and set again with the other table within
    // one test; reset comes before emplace so the first ScopedEnv is destroyed first.
    std::optional<ScopedEnv> mounts;
    mounts.emplace("KASTELLO_MOUNTS", m_dir.file("tabellen/leer"));
    standardProfile("usb/sicherungen/x.zip");
    EXPECT_EQ(run(), RunOutcome::Failed);
    EXPECT_EQ(m_messages.captions(), QStringList{QStringLiteral("Datenträger nicht eingehängt")});
    EXPECT_EQ(errorBox(), QStringLiteral("Der Datenträger für \"%1/\" ist nicht eingehängt. Bitte schließen Sie ihn "
                                         "an und starten Sie die Sicherung erneut.")
                              .arg(path("usb/sicherungen")));
    // The missing mount point's folder is not created by the refused run.
    EXPECT_FALSE(QDir(path("usb")).exists());

    // The empty mount point's folder exists on the system disk: nothing is written there either.
    QDir().mkpath(path("usb/sicherungen"));
    m_messages.clear();
    EXPECT_EQ(run(), RunOutcome::Failed);
    EXPECT_EQ(m_messages.captions(), QStringList{QStringLiteral("Datenträger nicht eingehängt")});
    EXPECT_TRUE(QDir(path("usb/sicherungen")).isEmpty());

    // Plugged in: the run goes ahead.
    mounts.reset();
    mounts.emplace("KASTELLO_MOUNTS", m_dir.file("tabellen/eingehaengt"));
    m_messages.clear();
    EXPECT_EQ(run(), RunOutcome::Completed);
    EXPECT_TRUE(exists(path("usb/sicherungen/x.zip")));
}

// An archive that cannot be written: the message names the archive the user
// chose (never the temporary file it is written as) and gives the reason in
// German.
TEST_F(TargetRunTest, AnArchiveThatCannotBeWrittenIsNamedWithAGermanReason)
{
    // The kernel's own folder refuses new files even to root.
    const bool sysRefuses =
        ::access("/sys/kernel", F_OK) == 0 && !QFile(QStringLiteral("/sys/kernel/x")).open(QIODevice::WriteOnly);
    struct Case {
        const char* name;
        std::string archive; // below the test folder unless absolute
        bool full;           // the medium fills up while the archive is written
        const char* shown;
    };
    const Case cases[] = {
        {"a folder without write permission", "/sys/kernel/sicherung.zip", false,
         "Die Datei „%1“ kann nicht erstellt werden: Zugriff verweigert"},
        {"a full medium", "ziel/sicherung.zip", true, "Fehler beim Schreiben von „%1“: Datei zu groß"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.archive.front() == '/' && !sysRefuses) {
            continue;
        }
        m_messages.clear();
        // For the absolute case the profile is first built with a test-folder target, and EdtZiel
        // is then overwritten with the absolute path.
        standardProfile(c.archive.front() == '/' ? "ziel/x.zip" : c.archive);
        if (c.full) {
            fields().EdtCompression = 0;
            // 64 KB of data at compression level 0 against a 16 KB file size limit makes writing
            // fail with "Datei zu groß".
            source("gross.bin", std::string(64 * 1024, 'g'));
        }
        const QString archive = c.archive.front() == '/' ? QString::fromStdString(c.archive) : path(c.archive);
        fields().EdtZiel = archive;
        std::optional<FileSizeLimit> full;
        if (c.full) {
            full.emplace(16 * 1024);
        }
        EXPECT_EQ(run(), RunOutcome::Failed);
        // The limit is lifted right after the run, so later file reads and checks are not held to
        // it.
        full.reset();
        const QString text = errorBox();
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.shown).arg(archive))) << text.toStdString();
        // None of these English or internal words may reach the user's message.
        for (const char* internal : {"KST", "Cannot", "Permission", "denied", "File too large", "error"}) {
            EXPECT_FALSE(text.contains(QLatin1String(internal))) << internal << ": " << text.toStdString();
        }
        // A failed write must leave neither the archive nor its temporary file in ziel.
        EXPECT_TRUE(filesIn("ziel").isEmpty()) << "no temporary file is left";
    }
}

} // namespace
