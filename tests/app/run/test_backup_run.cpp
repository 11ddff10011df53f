// SPDX-License-Identifier: GPL-3.0-or-later
// The backup run, first half: the checks that stop a run, the archive's name
// (extension, program folder, date stamps), rotation, encryption, erasing a
// removable medium, what happens after a run, and the statistics.
#include "app/profile/ini_file.h"
#include "app/run/backup_target.h"
#include "app/run/medium_prompt.h"
#include "platform/file_system.h"
#include "tests/app/run_fixture.h"
#include "tests/support/scoped_env.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace {

using testing_support::ScopedEnv;

using namespace app;
using namespace app_testing;

// A saved report (UTF-16LE with a byte-order mark) as text.
QString reportText(const QString& file)
{
    // A missing or unreadable file yields an empty string, so checks of the form contains(...) are
    // false for a report that was never saved.
    QFile report(file);
    if (!report.open(QIODevice::ReadOnly)) {
        return QString();
    }
    const QByteArray bytes = report.readAll();
    // Every saved report must start with FF FE; a file without it fails the test.
    if (!bytes.startsWith("\xFF\xFE")) {
        ADD_FAILURE() << "no UTF-16LE byte-order mark";
        return QString();
    }
    QString text;
    // Bytes are taken in pairs after the 2-byte mark, low byte first. A trailing odd byte is
    // ignored.
    for (qsizetype i = 2; i + 1 < bytes.size(); i += 2) {
        text += QChar(static_cast<char16_t>(static_cast<std::uint8_t>(bytes[i]) |
                                            (static_cast<std::uint8_t>(bytes[i + 1]) << 8)));
    }
    return text;
}

class BackupRunTest : public RunFixture {};

// A .zip extension in any letter case is kept. Any other last extension is replaced (a.txt gives
// a.zip, x.zip.001 gives x.zip.zip), and a name without one gets .zip appended. Only the file name
// counts: a dot in a folder name, as in /z.d/a or /z.zip/a, is ignored.
TEST(ArchiveNames, ExtensionProgramFolderAndDateStamps)
{
    const struct {
        const char* target;
        const char* withZip;
    } extensions[] = {
        {"/z/sicherung", "/z/sicherung.zip"},
        {"/z/SICHER.ZIP", "/z/SICHER.ZIP"},
        {"/z/a.Zip", "/z/a.Zip"},
        {"/z/a.txt", "/z/a.zip"},
        {"/z.d/a", "/z.d/a.zip"},
        {"/z/notes.zip.txt", "/z/notes.zip.zip"},
        {"/z/x.zip.001", "/z/x.zip.zip"},
        {"/z/zip", "/z/zip.zip"},
        {"/z.zip/a", "/z.zip/a.zip"},
    };
    for (const auto& c : extensions) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(TargetWithZipExtension(QString::fromUtf8(c.target)), QString::fromUtf8(c.withZip));
    }
    const struct {
        const char* target;
        const char* profileFolder;
        const char* expanded;
    } expansions[] = {
        {"*/ziel/x.zip", "/profile/", "/prog/ziel/x.zip"},
        {"ziel/x.zip", "/profile/", "/profile/ziel/x.zip"},
        {"../x.zip", "/profile/", "/profile/../x.zip"},
        {"/abs/x.zip", "/profile/", "/abs/x.zip"},
        {"ziel/x.zip", "", "ziel/x.zip"}, // no profile file: stays relative (the run refuses it)
    };
    for (const auto& c : expansions) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(
            ExpandTarget(QString::fromUtf8(c.target), QStringLiteral("/prog/"), QString::fromUtf8(c.profileFolder)),
            QString::fromUtf8(c.expanded));
    }
    // A name counts as present when something other than blanks follows the last slash. A leading
    // space is part of the name, while "/z/  " and "/" have none.
    for (const char* named : {"/z/a.zip", "a", "/z/ a"}) {
        EXPECT_TRUE(TargetHasFileName(QString::fromUtf8(named))) << named;
    }
    for (const char* unnamed : {"/z/", "/z/  ", "/"}) {
        EXPECT_FALSE(TargetHasFileName(QString::fromUtf8(unnamed))) << unnamed;
    }

    // The stamp replaces the whole file name: yyyy-MM-dd, or yyyy-MM-dd_HH-mm with the seconds
    // dropped, giving 09-05 for 09:05:07. The prefix is the name up to its first dot plus "_", so
    // backup.daily becomes "backup_". Every case keeps the folder /z/. A self-extracting profile
    // still gets a .zip name here, but its rotation looks for .run and .exe. Only a stamped name
    // is marked as stamped.
    const QDateTime now(QDate(2010, 3, 15), QTime(9, 5, 7));
    const QString n = QStringLiteral("/z/backup.daily.zip");
    struct Case {
        const char* name;
        bool date, dateTime, addName, sfx;
        const char* archive;
        const char* prefix;
        const char* extensions;
    };
    const Case cases[] = {
        {"date with prefix", true, false, true, false, "/z/backup_2010-03-15.zip", "backup_", ".zip"},
        {"date", true, false, false, false, "/z/2010-03-15.zip", "", ".zip"},
        {"date and time with prefix", false, true, true, false, "/z/backup_2010-03-15_09-05.zip", "backup_", ".zip"},
        {"self-extracting", true, false, false, true, "/z/2010-03-15.zip", "", ".run .exe"},
        {"no stamp", false, false, true, false, "/z/backup.daily.zip", "backup_", ".zip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProfileFields f;
        f.ChkDate = c.date;
        f.ChkDateTime = c.dateTime;
        f.ChkAddName = c.addName;
        f.ChkSfx = c.sfx;
        EXPECT_EQ(ArchiveName(n, f, now), QString::fromUtf8(c.archive));
        const RotationSet set = RotationSetFor(n, f);
        EXPECT_EQ(set.folder, QStringLiteral("/z/"));
        EXPECT_EQ(set.prefix, QString::fromUtf8(c.prefix));
        EXPECT_EQ(set.extensions.join(QLatin1Char(' ')), QString::fromUtf8(c.extensions));
        EXPECT_EQ(set.stamped, c.date || c.dateTime);
    }
    // Spaces around the target are removed before the name is built.
    EXPECT_EQ(ArchiveName(QStringLiteral(" /z/a.zip "), ProfileFields{}, now), QStringLiteral("/z/a.zip"));
}

// The prefix is compared character for character and case-sensitively, so "?" and "*" are literal
// here. The stamp must be digits in either of the two forms ArchiveName writes, followed by
// exactly ".zip" in lowercase. A prefix with no stamp does not match.
TEST(ArchiveNames, OldArchivesAreTheBaseNameLiterallyWithAStampOfThisProgram)
{
    ProfileFields f;
    f.ChkDate = true;
    f.ChkAddName = true;
    const RotationSet set = RotationSetFor(QStringLiteral("/z/b?ck*.zip"), f);
    const struct {
        const char* name;
        bool matches;
    } cases[] = {
        {"b?ck*_2010-03-15.zip", true},
        {"b?ck*_2010-03-15_09-05.zip", true}, // the other stamp this program writes
        {"back*_2010-03-15.zip", false},      // "?" is no wildcard
        {"b?ckup_2010-03-15.zip", false},     // "*" is none either
        {"B?CK*_2010-03-15.zip", false},      // the name is taken as it is
        {"b?ck*_2010-03-1x.zip", false},      // a stamp has digits only
        {"b?ck*_2010-03-15.ZIP", false},
        {"b?ck*_2010-03-15.exe", false},
        {"b?ck*_2010-03-15.zip.txt", false},
        {"b?ck*_2010-3-15.zip", false},
        {"b?ck*_.zip", false},
        {"xb?ck*_2010-03-15.zip", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(set.matches(QString::fromUtf8(c.name)), c.matches);
    }
}

// SelfExtractingName replaces the last extension of the file name, in any case, with .run, or
// appends .run when there is none. A self-extracting profile's rotation matches lowercase .run and
// .exe and nothing else. A plain profile matches only .zip, and double extensions match neither.
TEST(ArchiveNames, SelfExtractingArchivesAreRunFilesAndOlderExeFilesCountAlike)
{
    EXPECT_EQ(SelfExtractingName(QStringLiteral("/z/Backup.zip")), QStringLiteral("/z/Backup.run"));
    EXPECT_EQ(SelfExtractingName(QStringLiteral("/z/2010-03-15.ZIP")), QStringLiteral("/z/2010-03-15.run"));
    EXPECT_EQ(SelfExtractingName(QStringLiteral("/z.d/Backup")), QStringLiteral("/z.d/Backup.run"));

    const struct {
        const char* name;
        bool sfx;   // the profile writes self-extracting archives
        bool plain; // the profile writes plain archives
    } cases[] = {
        {"backup_2010-03-15.run", true, false},
        {"backup_2010-03-15.exe", true, false}, // written by an earlier version
        {"backup_2010-03-15_09-05.run", true, false},
        {"backup_2010-03-15.zip", false, true},
        {"backup_2010-03-15.RUN", false, false},
        {"backup_2010-03-15.run.zip", false, false},
        {"backup_2010-03-15.zip.run", false, false},
        {"backup_2010-03-15.sh", false, false},
    };
    ProfileFields f;
    f.ChkDate = true;
    f.ChkAddName = true;
    const RotationSet plain = RotationSetFor(QStringLiteral("/z/backup.zip"), f);
    f.ChkSfx = true;
    const RotationSet sfx = RotationSetFor(QStringLiteral("/z/backup.zip"), f);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sfx.matches(QString::fromUtf8(c.name)), c.sfx);
        EXPECT_EQ(plain.matches(QString::fromUtf8(c.name)), c.plain);
    }
}

// An entry whose Auswahl is never set gives "*.*". Masks are split on ";" and stop at the first
// empty field, so "a;;b" gives only a, and ";x" or "" give nothing. Leading spaces stay in the
// mask, and each mask is appended to the entry's Pfad.
TEST(FilesList, OneLinePerMaskUpToTheFirstEmptyField)
{
    const auto row = [](const char* auswahl) {
        SelectionEntry e;
        e.Pfad = QStringLiteral("/d/");
        if (auswahl != nullptr) {
            e.Auswahl = QString::fromUtf8(auswahl);
        }
        return e;
    };
    EXPECT_EQ(BuildFilesList({row(nullptr), row("*.doc;*.xls"), row("a;;b"), row(";x"), row(""), row(" b.txt")}),
              (std::vector<std::string>{"/d/*.*", "/d/*.doc", "/d/*.xls", "/d/a", "/d/ b.txt"}));
}

// The fixture's clock gives the 2010-03-15 stamp, and the prefix comes from "backup.daily".
TEST_F(BackupRunTest, DatedArchiveWithPrefix)
{
    standardProfile("ziel/backup.daily.zip");
    fields().ChkDate = true;
    fields().ChkAddName = true;
    EXPECT_EQ(run(), RunOutcome::Completed);
    EXPECT_EQ(m_runner.archivePath(), path("ziel/backup_2010-03-15.zip"));
    EXPECT_EQ(filesIn("ziel"), QStringList{QStringLiteral("backup_2010-03-15.zip")});
    std::vector<std::string> names = entryNames(path("ziel/backup_2010-03-15.zip"));
    std::sort(names.begin(), names.end());
    // The stored paths are the full paths without their leading "/".
    EXPECT_EQ(names,
              (std::vector<std::string>{m_dir.file("src/a.txt").substr(1), m_dir.file("src/unter/b.txt").substr(1)}));
    EXPECT_EQ(m_runner.reportPage().LblFileNew, QStringLiteral("2"));
}

// With keep = 3, the three newest old archives stay next to the new one. Five old ones (days 10 to
// 14) lose days 10 and 11, while three old ones all stay. "backup_2010-03.zip" has no full stamp,
// so rotation never touches it.
TEST_F(BackupRunTest, RotationKeepsTheNewestOldArchivesAndTheNewOne)
{
    struct Case {
        const char* name;
        int existing;
        QStringList remaining;
    };
    const Case cases[] = {
        {"five archives, keep 3",
         5,
         {QStringLiteral("backup_2010-03-12.zip"), QStringLiteral("backup_2010-03-13.zip"),
          QStringLiteral("backup_2010-03-14.zip"), QStringLiteral("backup_2010-03-15.zip"),
          QStringLiteral("backup_2010-03.zip")}},
        {"three archives, keep 3",
         3,
         {QStringLiteral("backup_2010-03-10.zip"), QStringLiteral("backup_2010-03-11.zip"),
          QStringLiteral("backup_2010-03-12.zip"), QStringLiteral("backup_2010-03-15.zip"),
          QStringLiteral("backup_2010-03.zip")}},
    };
    standardProfile("ziel/backup.zip");
    fields().ChkDate = true;
    fields().ChkAddName = true;
    fields().ChkDeleteOldArchives = true;
    fields().EdtDeleteOldArchives = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty target folder, so files from the case before do not
        // count.
        QDir(path("ziel")).removeRecursively();
        for (int day = 10; day < 10 + c.existing; ++day) {
            write("ziel/backup_2010-03-" + std::to_string(day) + ".zip", "alt");
        }
        write("ziel/backup_2010-03.zip", "passt nicht");
        QDir().mkpath(path("ziel/backup_2010-03-99.zip")); // a folder is never counted
        EXPECT_EQ(run(), RunOutcome::Completed);
        EXPECT_EQ(filesIn("ziel"), c.remaining);
    }
}

// The run writes the name with .zip back into the field, which marks the profile as modified. A
// target already ending in .ZIP is left unchanged.
TEST_F(BackupRunTest, TargetWithoutExtensionGetsZipInTheField)
{
    standardProfile("ziel/sicherung");
    EXPECT_EQ(run(), RunOutcome::Completed);
    EXPECT_EQ(fields().EdtZiel, path("ziel/sicherung.zip"));
    EXPECT_TRUE(m_controller.editor().FModified());
    EXPECT_TRUE(exists(path("ziel/sicherung.zip")));

    fields().EdtZiel = path("ziel/GROSS.ZIP");
    EXPECT_EQ(run(), RunOutcome::Completed);
    EXPECT_EQ(fields().EdtZiel, path("ziel/GROSS.ZIP"));
    EXPECT_TRUE(exists(path("ziel/GROSS.ZIP")));
}

// The target folder below the program folder is missing, so the user is asked and answers Yes; the
// question names the folder with a trailing slash. In the second run, keeping 0 old archives
// deletes the stamped 2009-12-31.zip. The unstamped x.zip does not match the rotation set and
// stays.
TEST_F(BackupRunTest, ProgramFolderTargetAndItsRotation)
{
    standardProfile();
    fields().EdtZiel = QStringLiteral("*/archiv/x.zip");
    m_messages.answer(MessageResult::Yes);
    EXPECT_EQ(run(), RunOutcome::Completed);
    ASSERT_EQ(m_messages.shown().size(), 1U);
    EXPECT_EQ(m_messages.shown()[0].caption, QStringLiteral("Zielverzeichnis erstellen"));
    EXPECT_EQ(m_messages.shown()[0].text,
              QStringLiteral("Das Zielverzeichnis \"%1/\" ist nicht vorhanden.\n\nSoll das Verzeichnis erstellt "
                             "werden?")
                  .arg(path("prog/archiv")));
    EXPECT_TRUE(exists(path("prog/archiv/x.zip")));

    write("prog/archiv/2009-12-31.zip", "alt");
    fields().ChkDate = true;
    fields().ChkDeleteOldArchives = true;
    fields().EdtDeleteOldArchives = 0;
    EXPECT_EQ(run(), RunOutcome::Completed);
    EXPECT_EQ(filesIn("prog/archiv"), (QStringList{QStringLiteral("2010-03-15.zip"), QStringLiteral("x.zip")}));
}

// Every case starts from the same fields, messages and view, and must fail before anything is
// written. The window is never disabled, no session reason is set, no folder is created, and the
// run count stays "0". An empty selection and a cancelled target dialog fail without a message.
// The other cases name their message, the page shown and the field focused; the password outside
// Windows-1252 shows only "Fehler".
TEST_F(BackupRunTest, ChecksThatStopTheRunBeforeAnythingIsWritten)
{
    struct Case {
        const char* name;
        std::function<void()> setUp;
        QStringList captions;
        std::vector<MainPage> pages;
        QStringList focused;
    };
    const Case cases[] = {
        {"empty selection", [this] { fields().ListView.clear(); }, {}, {}, {}},
        {"password and repeat differ",
         [this] {
             fields().ChkEncrypt = true;
             fields().EdtPsw = QStringLiteral("geheim");
             fields().EdtPsw2 = QStringLiteral("Geheim");
         },
         {QStringLiteral("Passwort und Wiederholung abweichend")},
         {MainPage::Profileinstellungen},
         {QStringLiteral("EdtPsw")}},
        {"password stored under another key",
         [this] {
             fields().ChkEncrypt = true;
             fields().EdtPswSealed = QStringLiteral("enc1:AAAA");
         },
         {QStringLiteral("Passwort nicht verfügbar")},
         {MainPage::Profileinstellungen},
         {QStringLiteral("EdtPsw")}},
        {"password outside Windows-1252",
         [this] {
             fields().ChkEncrypt = true;
             fields().EdtPsw = fields().EdtPsw2 = QStringLiteral("Пароль");
         },
         {QStringLiteral("Fehler")},
         {},
         {}},
        {"no target, dialog cancelled",
         [this] {
             fields().EdtZiel.clear();
             m_dialogs.choose(std::nullopt);
         },
         {},
         {},
         {}},
        {"split without a size",
         [this] {
             fields().ChkSplit = true;
             fields().EdtSplitSize = QStringLiteral("0");
         },
         {QStringLiteral("Dateigröße fehlt")},
         {MainPage::ErweiterteEinstellungen},
         {QStringLiteral("EdtSplitSize")}},
        {"target folder missing, not created",
         [this] {
             fields().EdtZiel = path("neu/x.zip");
             m_messages.answer(MessageResult::No);
         },
         {QStringLiteral("Zielverzeichnis erstellen")},
         {MainPage::Profileinstellungen},
         {QStringLiteral("EdtZiel")}},
    };
    standardProfile();
    const ProfileFields base = fields();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fields() = base;
        m_messages.clear();
        m_view = RecordingView{};
        c.setUp();
        EXPECT_EQ(run(), RunOutcome::Failed);
        EXPECT_EQ(m_messages.captions(), c.captions);
        EXPECT_EQ(m_view.pages, c.pages);
        EXPECT_EQ(m_view.focused, c.focused);
        EXPECT_TRUE(m_view.enabled.empty()); // the window was never disabled
        EXPECT_TRUE(m_session.reasons.isEmpty());
        EXPECT_TRUE(filesIn("ziel").isEmpty());
        EXPECT_FALSE(QDir(path("neu")).exists());
        EXPECT_EQ(fields().LblCount, QStringLiteral("0"));
    }
}

// The mounts file lists only the root file system, so there is no removable medium and the dialog
// starts in the home folder. The chosen path is written into the field and marks the profile as
// modified.
TEST_F(BackupRunTest, TargetChosenInTheDialog)
{
    // No medium but the system disk is mounted.
    const ScopedEnv mounts("KASTELLO_MOUNTS", write("mounts", "/dev/sda1 / ext4 rw 0 0\n").toStdString());
    standardProfile();
    fields().EdtZiel.clear();
    m_dialogs.choose(path("ziel/gewaehlt.zip"));
    EXPECT_EQ(run(), RunOutcome::Completed);
    ASSERT_EQ(m_dialogs.shown().size(), 1U);
    EXPECT_EQ(m_dialogs.shown()[0].title, QStringLiteral("Zieldatei wählen"));
    EXPECT_EQ(m_dialogs.shown()[0].defaultSuffix, QStringLiteral("zip"));
    EXPECT_EQ(m_dialogs.shown()[0].folder, QDir::homePath()) << "not the program's working folder";
    EXPECT_EQ(fields().EdtZiel, path("ziel/gewaehlt.zip"));
    EXPECT_TRUE(m_controller.editor().FModified());
    EXPECT_TRUE(exists(path("ziel/gewaehlt.zip")));

    // With a removable medium plugged in, the dialog starts on it.
    write("stick/.volume-label", "URLAUB\n");
    const ScopedEnv removable("KASTELLO_REMOVABLE_ROOTS", m_dir.file("stick"));
    fields().EdtZiel.clear();
    m_dialogs.choose(path("ziel/gewaehlt.zip"));
    EXPECT_EQ(run(), RunOutcome::Completed);
    ASSERT_EQ(m_dialogs.shown().size(), 2U);
    EXPECT_EQ(m_dialogs.shown()[1].folder, path("stick"));
}

// With encryption on and both password fields empty, the run writes a plain archive and ends with
// errors rather than stopping. Encryption strength 3 maps to AES-256. The password is handed on as
// Windows-1252 bytes.
TEST_F(BackupRunTest, Encryption)
{
    standardProfile();
    fields().ChkEncrypt = true;
    fields().ChkCheckArchive = true;
    // Both fields empty: the archive is written without encryption, never
    // silently (see EncryptionWithoutPasswordIsAnError).
    EXPECT_EQ(run(), RunOutcome::CompletedWithErrors);
    EXPECT_FALSE(anyEncrypted(path("ziel/sicherung.zip")));

    // The archive is started anew, so this run rewrites it instead of updating the plain archive
    // from the first run.
    fields().ChkDeleteBeforeZIP = true;
    fields().EdtPsw = fields().EdtPsw2 = QStringLiteral("Größe€");
    fields().CbxEncryptStrength = 3;
    EXPECT_EQ(run(), RunOutcome::Completed) // the integrity test decrypts with the password
        << m_runner.reportPage().EdtFilesError.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(anyEncrypted(path("ziel/sicherung.zip")));
    EXPECT_EQ(m_runner.ZIP().EncryptStrength, archive::format::esAES256);
    EXPECT_EQ(m_runner.ZIP().Password, "Gr\xF6\xDF"
                                       "e\x80");
}

// Saving the report (CbxSaveProt 1) lets each case check the unencrypted line in the saved file as
// well as on the page. The question is asked only when encryption is on and the password is empty.
// A No stops the run before writing and leads to the password field.
TEST_F(BackupRunTest, EncryptionWithoutPasswordIsAnError)
{
    struct Case {
        const char* name;
        bool encrypt;
        const char* password;
        bool userGoesOn;
        RunOutcome outcome;
        int questions;
        bool unencryptedLine;
    };
    const Case cases[] = {
        {"the user goes on: written, listed", true, "", true, RunOutcome::CompletedWithErrors, 1, true},
        {"the user stops: nothing written", true, "", false, RunOutcome::Failed, 1, false},
        {"with a password nothing is asked", true, "geheim", false, RunOutcome::Completed, 0, false},
        {"without encryption nothing is asked", false, "", false, RunOutcome::Completed, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(path("ziel")).removeRecursively();
        fields().ListView.clear();
        standardProfile();
        fields().ChkEncrypt = c.encrypt;
        fields().EdtPsw = fields().EdtPsw2 = QString::fromUtf8(c.password);
        fields().CbxSaveProt = 1;
        m_view = RecordingView{};
        m_view.goOnUnencrypted = c.userGoesOn;

        EXPECT_EQ(run(), c.outcome);
        EXPECT_EQ(m_view.unencryptedQuestions, c.questions);
        EXPECT_EQ(exists(path("ziel/sicherung.zip")), c.outcome != RunOutcome::Failed);
        if (c.outcome == RunOutcome::Failed) {
            EXPECT_EQ(m_view.pages, std::vector<MainPage>{MainPage::Profileinstellungen});
            EXPECT_EQ(m_view.focused, QStringList{QStringLiteral("EdtPsw")});
            EXPECT_TRUE(m_view.enabled.empty()) << "stopped before the writing began";
            continue;
        }
        EXPECT_EQ(anyEncrypted(path("ziel/sicherung.zip")), c.encrypt && !c.unencryptedLine);
        EXPECT_EQ(m_runner.reportPage().EdtFilesError.contains(UnencryptedArchiveReportLine()), c.unencryptedLine);
        EXPECT_EQ(reportText(path("ziel/sicherung.TXT")).contains(UnencryptedArchiveReportLine()), c.unencryptedLine);
    }
}

// The profile turns encryption on without a password. Started with /S, the run neither asks nor
// stops. It writes the plain archive, ends with errors, lists the line in the saved report, and
// leaves auto-run mode afterwards.
TEST_F(BackupRunTest, AutomaticRunWithoutPasswordIsNotHeldUp)
{
    source("a.txt", "Inhalt A");
    QDir().mkpath(path("ziel"));
    write("profil.kst", "[Options]\nBackupDir=" + m_dir.file("ziel/sicherung.zip") +
                            "\nEncrypt=1\nCbxSaveProt=1\n[Backup]\n0=" + m_dir.file("src/") + "*.*|Quelle\n");
    m_view.goOnUnencrypted = false; // a window would stop a run started by hand
    // Wires the controller's automatic run to this runner, so FormCreate with /S performs a real
    // backup.
    m_controller.setBackupRunner([this](MainController& controller) { return m_runner.BtnBackupClick(controller); });

    ASSERT_TRUE(m_controller.FormCreate({QStringLiteral("/P:") + path("profil.kst"), QStringLiteral("/S")}));

    EXPECT_EQ(m_controller.autoRunOutcome(), RunOutcome::CompletedWithErrors);
    EXPECT_EQ(m_view.unencryptedQuestions, 0);
    EXPECT_FALSE(m_controller.isAutoRun());
    EXPECT_FALSE(anyEncrypted(path("ziel/sicherung.zip")));
    EXPECT_TRUE(reportText(path("ziel/sicherung.TXT")).contains(UnencryptedArchiveReportLine()));
}

// A failed upload is appended as the last error line and adds one to the fail count (2 when a
// missing source already counted). The page is then shown a second time. Policy 2 saves the report
// because the failure counts as an error, while policy 0 saves nothing. A saved report equals the
// final page's text.
TEST_F(BackupRunTest, FailedUploadIsARunErrorInTheShownAndSavedReport)
{
    const QString failure = QStringLiteral("Der FTP-Server hat die Anmeldung abgelehnt. Antwort des Servers: 530");
    const QString line = QStringLiteral("Der Upload auf den FTP-Server ist fehlgeschlagen: ") + failure;
    struct Case {
        const char* name;
        int saveProt; // CbxSaveProt
        bool uploadFails;
        bool missingSource; // an earlier error entry
        RunOutcome outcome;
        bool reportSaved;
        int reportsShown;
    };
    const Case cases[] = {
        {"success", 1, false, false, RunOutcome::Completed, true, 1},
        {"report always saved", 1, true, false, RunOutcome::CompletedWithErrors, true, 2},
        {"report only with errors: saved after the failure", 2, true, false, RunOutcome::CompletedWithErrors, true, 2},
        {"report never saved", 0, true, false, RunOutcome::CompletedWithErrors, false, 2},
        {"after an earlier error", 1, true, true, RunOutcome::CompletedWithErrors, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(path("ziel")).removeRecursively();
        fields().ListView.clear();
        standardProfile();
        if (c.missingSource) {
            select("fehlt");
        }
        fields().ChkFTP = true;
        fields().CbxSaveProt = c.saveProt;
        m_upload.failure = c.uploadFails ? failure : QString();
        m_view = RecordingView{};

        EXPECT_EQ(run(), c.outcome);
        EXPECT_EQ(m_view.reports, c.reportsShown);
        const QStringList& errors = m_runner.reportPage().EdtFilesError;
        EXPECT_EQ(errors.contains(line), c.uploadFails);
        if (c.uploadFails) {
            EXPECT_EQ(errors.back(), line);
            EXPECT_EQ(m_runner.reportPage().LblFileFail, c.missingSource ? QStringLiteral("2") : QStringLiteral("1"));
        }
        EXPECT_EQ(m_runner.reportPath(), c.reportSaved ? path("ziel/sicherung.TXT") : QString());
        EXPECT_EQ(exists(path("ziel/sicherung.TXT")), c.reportSaved);
        if (c.reportSaved) {
            EXPECT_EQ(reportText(path("ziel/sicherung.TXT")), BuildReport(m_runner.reportPage()));
        }
        EXPECT_TRUE(exists(path("ziel/sicherung.zip")));
        EXPECT_EQ(fields().LblCount, QStringLiteral("1")) << "the run still finishes";
        // The count is cleared so that every case expects "1" after its single run.
        fields().LblCount.clear();
    }
}

// No file matches the mask, so no archive is written. The run still completes with zero counts and
// saves its report under policy 1.
TEST_F(BackupRunTest, NoMatchingFileLeavesNoArchive)
{
    standardProfile();
    fields().ListView.clear();
    select("src", QStringLiteral("*.keine"));
    fields().CbxSaveProt = 1;
    EXPECT_EQ(run(), RunOutcome::Completed);
    EXPECT_FALSE(exists(path("ziel/sicherung.zip")));
    EXPECT_EQ(m_runner.reportPage().LblFileAll, QStringLiteral("0"));
    EXPECT_EQ(m_runner.reportPage().LblSizeAll, QStringLiteral("0 KB"));
    EXPECT_EQ(m_runner.reportPath(), path("ziel/sicherung.TXT"));
}

// An update keeps the entry of a source file that was deleted. Only starting the archive anew
// drops it.
TEST_F(BackupRunTest, DeleteBeforeWritingStartsAnew)
{
    standardProfile();
    EXPECT_EQ(run(), RunOutcome::Completed);
    QFile::remove(path("src/a.txt"));
    EXPECT_EQ(run(), RunOutcome::Completed);
    EXPECT_EQ(entryNames(path("ziel/sicherung.zip")).size(), 2U); // an update keeps the entry
    fields().ChkDeleteBeforeZIP = true;
    EXPECT_EQ(run(), RunOutcome::Completed);
    EXPECT_EQ(entryNames(path("ziel/sicherung.zip")).size(), 1U);
}

// Erasing needs both spanning and a target on a removable root. The queued answers are used in
// order: the erase question first, then the medium prompt.
TEST_F(BackupRunTest, EraseOnlyWithSpanningOnARemovableMedium)
{
    const ScopedEnv removable("KASTELLO_REMOVABLE_ROOTS", m_dir.file("stick"));
    standardProfile();
    fields().EdtZiel = path("stick/sicherung.zip");
    write("stick/alt.txt", "alt");
    write("stick/ordner/alt2.txt", "alt");
    write("ziel/bleibt.txt", "fest");
    // A link on the medium to a folder outside it is removed, never followed.
    m_dir.link("stick/verweis", m_dir.file("ziel"));

    // A ticked but greyed-out erase option (spanning off) erases nothing.
    fields().ChkDiskSpanErase = true;
    EXPECT_EQ(run(), RunOutcome::Completed);
    EXPECT_TRUE(exists(path("stick/alt.txt")));

    // Spanning onto a fixed drive: nothing to erase, nothing asked but the
    // first medium.
    fields().ChkDiskSpan = true;
    fields().EdtZiel = path("ziel/sicherung.zip");
    m_messages.clear();
    m_messages.answer(MessageResult::Ok);
    EXPECT_EQ(run(), RunOutcome::Completed);
    EXPECT_EQ(m_messages.captions(), QStringList{MediumPromptCaption()});
    EXPECT_TRUE(exists(path("ziel/bleibt.txt")));

    // Asked, and answered No.
    fields().EdtZiel = path("stick/sicherung.zip");
    m_messages.clear();
    m_messages.answer(MessageResult::No);
    m_messages.answer(MessageResult::Ok);
    EXPECT_EQ(run(), RunOutcome::Completed);
    ASSERT_FALSE(m_messages.shown().empty());
    EXPECT_EQ(m_messages.shown()[0].caption, QStringLiteral("Datenträger löschen?"));
    EXPECT_EQ(m_messages.shown()[0].text,
              QStringLiteral("Soll der Wechseldatenträger \"%1\" gelöscht werden?").arg(path("stick")));
    EXPECT_TRUE(exists(path("stick/alt.txt")));

    // Unattended with /L: erased without asking, only inside the medium.
    m_controller.FHideEraseConfirmation = true;
    m_messages.clear();
    m_messages.answer(MessageResult::Ok);
    EXPECT_EQ(run(), RunOutcome::Completed);
    EXPECT_EQ(m_messages.captions(), QStringList{MediumPromptCaption()});
    EXPECT_FALSE(exists(path("stick/alt.txt")));
    EXPECT_FALSE(QDir(path("stick/ordner")).exists());
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(m_dir.file("stick/verweis"))));
    EXPECT_TRUE(QDir(path("stick")).exists());
    EXPECT_TRUE(exists(path("ziel/bleibt.txt")));
    EXPECT_TRUE(exists(path("src/a.txt")));
}

// The view is asked before the shutdown (the window counts down); a view
// that keeps the computer on prevents the request. Without a window the
// run shuts down at once, as an unattended run always did.
TEST_F(BackupRunTest, TheShutdownWaitsForTheViewsAnswer)
{
    // A view that says no prevents the shutdown request, and one that says yes leads to exactly
    // one. A plain RunView agrees without asking.
    standardProfile();
    fields().ChkShutdown = true;
    struct Case {
        bool answer;
        int requests;
    };
    for (const Case c : {Case{false, 0}, Case{true, 1}}) {
        SCOPED_TRACE(c.answer);
        m_session.shutdownRequests = 0;
        m_view.shutDown = c.answer;
        EXPECT_EQ(run(), RunOutcome::Completed);
        EXPECT_EQ(m_session.shutdownRequests, c.requests);
    }
    RunView unattended;
    EXPECT_TRUE(unattended.confirmShutdown());
}

// An automatic run (/S) shuts down without asking the window: nobody may be
// there to answer the countdown.
TEST_F(BackupRunTest, AnAutomaticRunShutsDownWithoutACountdown)
{
    // The profile asks for shutdown, and with /S the request is made even though the recording
    // view would refuse.
    source("a.txt", "Inhalt A");
    QDir().mkpath(path("ziel"));
    write("profil.kst", "[Options]\nBackupDir=" + m_dir.file("ziel/sicherung.zip") +
                            "\nChkShutdown=1\n[Backup]\n0=" + m_dir.file("src/") + "*.*|Quelle\n");
    m_view.shutDown = false; // a window would keep the computer on
    m_controller.setBackupRunner([this](MainController& controller) { return m_runner.BtnBackupClick(controller); });

    ASSERT_TRUE(m_controller.FormCreate({QStringLiteral("/P:") + path("profil.kst"), QStringLiteral("/S")}));

    EXPECT_EQ(m_controller.autoRunOutcome(), RunOutcome::Completed);
    EXPECT_EQ(m_session.shutdownRequests, 1);
}

// During the run a session reason is held and the window is disabled, then enabled again; both are
// released afterwards. The report page is shown, and the upload gets the archive and the saved
// report. After the run no backup is marked in progress and the progress figures are cleared.
TEST_F(BackupRunTest, AfterTheRun)
{
    standardProfile();
    const QString sound = write("fertig.wav", "RIFF");
    m_controller.settings().EdtSoundFinish = sound;
    fields().ChkShutdown = true;
    fields().CbxShowProt = 1;
    fields().CbxSaveProt = 1;
    fields().ChkFTP = true;
    EXPECT_EQ(run(), RunOutcome::Completed);
    EXPECT_EQ(m_session.reasons, QStringList{QStringLiteral("Es wird eine Sicherung durchgeführt.")});
    EXPECT_FALSE(m_session.blocked);
    EXPECT_EQ(m_session.shutdownRequests, 1);
    EXPECT_EQ(m_view.shutdownQuestions, 1);
    EXPECT_EQ(m_sound.played, QStringList{sound});
    EXPECT_EQ(m_view.pages, std::vector<MainPage>{MainPage::Protokoll});
    EXPECT_EQ(m_view.enabled, (std::vector<bool>{false, true}));
    EXPECT_EQ(m_view.reports, 1);
    ASSERT_EQ(m_upload.calls.size(), 1U);
    EXPECT_EQ(m_upload.calls[0].first, path("ziel/sicherung.zip"));
    EXPECT_EQ(m_upload.calls[0].second, path("ziel/sicherung.TXT"));
    EXPECT_FALSE(m_controller.FBackupInProgress);
    EXPECT_FALSE(m_runner.progress().figures().exists);

    // "Nur bei Fehlern" without errors: no page, no report, the archive alone is uploaded;
    // with /X no page in any case; a missing sound file is not played.
    fields().CbxShowProt = 2;
    fields().CbxSaveProt = 2;
    fields().ChkShutdown = false;
    EXPECT_EQ(m_view.shutdownQuestions, 1) << "not asked without ChkShutdown";
    QFile::remove(sound);
    EXPECT_EQ(run(), RunOutcome::Completed);
    EXPECT_EQ(m_view.pages.size(), 1U);
    EXPECT_EQ(m_upload.calls.back().second, QString());
    EXPECT_EQ(m_runner.reportPath(), QString());
    EXPECT_EQ(m_sound.played.size(), 1);
    fields().CbxShowProt = 1;
    // With auto-close no page is shown, even with CbxShowProt 1. No further shutdown is requested
    // since ChkShutdown is off.
    m_controller.FAutoClose = true;
    EXPECT_EQ(run(), RunOutcome::Completed);
    EXPECT_EQ(m_view.pages.size(), 1U);
    EXPECT_EQ(m_session.shutdownRequests, 1);
}

// Each run raises the count by one and stores it with the last date in the profile's [Info]
// section. The last-success date moves only with a run that has no errors.
TEST_F(BackupRunTest, StatisticsAdvanceAndAreWrittenToTheProfile)
{
    standardProfile();
    fields().LblCount = QStringLiteral("4");
    EXPECT_EQ(run(), RunOutcome::Completed);
    EXPECT_EQ(fields().LblCount, QStringLiteral("5"));
    EXPECT_EQ(fields().LblLastDate, QStringLiteral("15.03.2010 10:20:30"));
    const TvelIniFile profile(path("profil.kst"), germanLocale());
    EXPECT_EQ(profile.readString(QStringLiteral("Info"), QStringLiteral("LblCount"), QString()), QStringLiteral("5"));
    EXPECT_EQ(profile.readString(QStringLiteral("Info"), QStringLiteral("LblLastDate"), QString()),
              QStringLiteral("15.03.2010 10:20:30"));
    EXPECT_EQ(fields().LblLastSuccessDate, QStringLiteral("15.03.2010 10:20:30"));
    EXPECT_EQ(profile.readString(QStringLiteral("Info"), QStringLiteral("LblLastSuccessDate"), QString()),
              QStringLiteral("15.03.2010 10:20:30"));

    // A run with errors is the last run, but not the last without errors.
    select("fehlt");
    m_now = m_now.addDays(1);
    EXPECT_EQ(run(), RunOutcome::CompletedWithErrors);
    EXPECT_EQ(fields().LblLastDate, QStringLiteral("16.03.2010 10:20:30"));
    EXPECT_EQ(fields().LblLastSuccessDate, QStringLiteral("15.03.2010 10:20:30"));
    const TvelIniFile again(path("profil.kst"), germanLocale());
    EXPECT_EQ(again.readString(QStringLiteral("Info"), QStringLiteral("LblLastSuccessDate"), QString()),
              QStringLiteral("15.03.2010 10:20:30"));
}

// Every run that starts ends with a result for the window and a page of its
// own; a run its checks refuse leaves both (its message said why).
TEST_F(BackupRunTest, EveryRunEndsWithAResultAndItsOwnPage)
{
    // The two source files of the standard profile, 8 and 5000 bytes, are what the result counts.
    standardProfile();
    EXPECT_EQ(run(), RunOutcome::Completed);
    ASSERT_TRUE(m_runner.lastRun().has_value());
    EXPECT_EQ(m_runner.lastRun()->end, RunEnd::Completed);
    EXPECT_EQ(m_runner.lastRun()->files, 2);
    EXPECT_EQ(m_runner.lastRun()->bytes, 8 + 5000);
    EXPECT_EQ(m_runner.lastRun()->errors, 0);
    EXPECT_TRUE(m_runner.reportPage().LblStatus.isEmpty());

    select("fehlt");
    EXPECT_EQ(run(), RunOutcome::CompletedWithErrors);
    EXPECT_EQ(m_runner.lastRun()->end, RunEnd::CompletedWithErrors);
    EXPECT_EQ(m_runner.lastRun()->errors, 1);
    EXPECT_EQ(OutcomeText(*m_runner.lastRun()), QStringLiteral("Sicherung mit 1 Fehler"));

    // An error ends the run: the page names it instead of showing the run before.
    fields().ListView.removeLast();
    fields().ChkDeleteBeforeZIP = true;
    write("ziel/sicherung.zip", "Notizen, keine Sicherung");
    m_view = RecordingView{};
    EXPECT_EQ(run(), RunOutcome::Failed);
    ASSERT_TRUE(m_runner.lastRun().has_value());
    EXPECT_EQ(m_runner.lastRun()->end, RunEnd::Failed);
    EXPECT_TRUE(m_runner.lastRun()->reason.contains(QStringLiteral("ist kein ZIP-Archiv")));
    EXPECT_EQ(m_runner.reportPage().LblStatus, FailedRunStatus(m_runner.lastRun()->reason));
    ASSERT_EQ(m_runner.reportPage().EdtFilesError.size(), 1);
    EXPECT_TRUE(m_runner.reportPage().EdtFilesError[0].contains(QStringLiteral("ist kein ZIP-Archiv")));
    EXPECT_TRUE(m_runner.reportPage().LblFileNew.isEmpty()) << "no figures of the run before";
    EXPECT_EQ(m_runner.reportPage().start, QStringLiteral("15.03.2010 10:20:30"));
    EXPECT_EQ(m_view.reports, 1);
    EXPECT_TRUE(m_runner.reportPath().isEmpty());

    // Refused by its checks (no target): no result, the page stays.
    const ReportPage failedPage = m_runner.reportPage();
    fields().EdtZiel.clear();
    m_view = RecordingView{};
    m_dialogs.choose(std::nullopt);
    EXPECT_EQ(run(), RunOutcome::Failed);
    EXPECT_FALSE(m_runner.lastRun().has_value());
    EXPECT_EQ(m_runner.reportPage(), failedPage);
    EXPECT_EQ(m_view.reports, 0);
}

} // namespace
