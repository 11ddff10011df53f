// SPDX-License-Identifier: GPL-3.0-or-later
// The profile file: selection entries, every field's round trip, the key
// encodings in the file, New, unknown keys, numbered sections and older keys.
#include "app/profile/profile_fields.h"
#include "app/profile/profile_io.h"
#include "app/profile/selection_entry.h"
#include "tests/app/app_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace app;
using namespace app_testing;

TEST(SelectionEntry, WrittenAndReadAsStored)
{
    struct Case {
        const char* stored;
        const char* pfad;
        const char* auswahl;
        const char* bemerkung;
    };
    // The entry is split at the last '/': the path keeps the slash, the rest up to the first '|'
    // is the selection, and the comment runs up to the next '|'. Anything after that is dropped.
    // Without a '/', the path is empty.
    const Case cases[] = {
        {"/home/anna/Daten/*.doc;*.xls|Briefe", "/home/anna/Daten/", "*.doc;*.xls", "Briefe"},
        {"/home/anna/Daten/*.*", "/home/anna/Daten/", "*.*", ""},
        {"/home/anna/Daten/", "/home/anna/Daten/", "", ""},
        {"/etc/fstab|System|mehr|noch", "/etc/", "fstab", "System"},
        {"relativ.txt|x", "", "relativ.txt", "x"},
        {"/a:b/c|", "/a:b/", "c", ""},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        const SelectionEntry entry = ReadSelectionEntry(QString::fromUtf8(c.stored));
        EXPECT_EQ(entry.Pfad, QString::fromUtf8(c.pfad));
        EXPECT_EQ(entry.Auswahl, QString::fromUtf8(c.auswahl));
        EXPECT_EQ(entry.Bemerkung, QString::fromUtf8(c.bemerkung));
    }
    // A std::nullopt selection is written as *.*, while an empty one is written as nothing. A
    // std::nullopt comment leaves out the '|', while an empty comment still writes it.
    EXPECT_EQ(WriteSelectionEntry({QStringLiteral("/d/"), QStringLiteral("*.doc"), QStringLiteral("Briefe")}),
              QStringLiteral("/d/*.doc|Briefe"));
    EXPECT_EQ(WriteSelectionEntry({QStringLiteral("/d/"), std::nullopt, std::nullopt}), QStringLiteral("/d/*.*"))
        << "a row without Auswahl column is written with *.*";
    EXPECT_EQ(WriteSelectionEntry({QStringLiteral("/d/"), std::nullopt, QStringLiteral("r")}),
              QStringLiteral("/d/*.*|r"));
    EXPECT_EQ(WriteSelectionEntry({QStringLiteral("/d/"), QString(), QString()}), QStringLiteral("/d/|"));
}

// Every field changed away from its New value.
ProfileFields everyFieldChanged()
{
    // Each value differs from that of a default ProfileFields, so a round trip that loses or mixes
    // up any key changes the result.
    ProfileFields f;
    f.EdtZiel = QStringLiteral("*/Sicherung/Daten.zip");
    f.ChkDate = true;
    f.ChkDateTime = true;
    f.ChkAddName = true;
    f.ChkSfx = true;
    f.ChkRecurseDirs = false;
    f.ChkDirNames = false;
    f.ChkIncludeSysFiles = false;
    f.ChkIncludeHiddenFiles = false;
    f.ChkStoreLinks = true;
    f.ChkAddDirEntriesOnRecurse = true;
    f.ChkEncrypt = true;
    // Leading and trailing spaces and quotes check that the password is neither trimmed nor quoted
    // on the way through the file.
    f.EdtPsw = QStringLiteral(" Geheim \"1\" ");
    f.EdtPsw2 = f.EdtPsw;
    f.CbxEncryptStrength = 1; // New gives AES 256
    f.CbxShowProt = 1;
    f.CbxSaveProt = 2;
    f.RadProtDstPath = false;
    f.RadProtUserPath = true;
    f.CbxProtPath = QStringLiteral("/var/log/kastello");
    f.ChkProtForCopiedFiles = false;
    f.ChkArchiveOnly = true;
    f.ChkResetArchive = true;
    f.ChkDiskSpan = true;
    f.ChkDeleteBeforeZIP = true;
    f.ChkDeleteOldArchives = true;
    f.EdtDeleteOldArchives = 42;
    f.ChkDiskSpanErase = true;
    f.ChkSplit = true;
    f.EdtSplitSize = QStringLiteral("650000");
    f.ChkFromDate = true;
    f.ChkToDate = true;
    f.ChkLastXDays = true;
    f.EdtLastXDays = QStringLiteral("14");
    f.EdtFromDate = QDate(2023, 1, 31);
    f.EdtToDate = QDate(2023, 12, 1);
    f.LastVisibleFolder = QStringLiteral("/home/anna");
    f.ChkShutdown = true;
    f.ChkNotOnBattery = true;
    f.ChkCheckArchive = true;
    f.EdtCompression = 4;
    f.ChkFTP = true;
    f.EdtFTPHost = QStringLiteral("ftp.example.org");
    f.EdtFTPPort = QStringLiteral("2121");
    f.EdtFTPUser = QStringLiteral("anna");
    f.EdtFTPPsw = QStringLiteral("ftp€pass");
    f.EdtFTPPath = QStringLiteral("/upload");
    f.ChkFTPNoAccess = true;
    f.ChkFTPDeleteLocal = true;
    f.ChkFTPTLS = true;
    f.ChkRemote = true;
    f.EdtRemoteURL = QStringLiteral("sftp://nas/sicherung/");
    f.EdtRemoteUser = QStringLiteral("anna");
    f.EdtRemotePsw = QStringLiteral("fern€geheim");
    f.EdtRemoteKeyFile = QStringLiteral("/home/anna/.ssh/id_ed25519");
    f.EdtRemoteAccessKey = QStringLiteral("AKIDEXAMPLE");
    f.EdtRemoteEndpoint = QStringLiteral("https://s3.example.org");
    f.EdtRemoteRegion = QStringLiteral("eu-central-1");
    f.EdtRemoteCAFile = QStringLiteral("/etc/ssl/nas.pem");
    f.ChkRemoteDeleteLocal = true;
    f.EdtRemoteKeep = 5;
    f.LblLastDate = QStringLiteral("17.05.2024 13:45:10 MESZ");
    f.LblCount = QStringLiteral("12");
    f.LblLastSuccessDate = QStringLiteral("16.05.2024 08:00:00 MESZ");
    f.PswHash = QStringLiteral("pbkdf2-sha256$1000$00$11");
    f.ChkPlugStart = true;
    f.CbxPlugInterval = 0;
    f.ListView = {
        {QStringLiteral("/home/anna/"), QStringLiteral("*.doc;*.xls"), QStringLiteral("Briefe")},
        {QStringLiteral("/etc/"), QStringLiteral("fstab"), QString()},
        {QStringLiteral("/srv/sehr lang/") + QString(300, QChar(u'ü')) + QLatin1Char('/'), QStringLiteral("*.*"),
         QStringLiteral("lang")},
    };
    // The empty middle entry checks that an empty value neither ends the list nor is dropped.
    f.EdtIgnore = {QStringLiteral("*.bak"), QString(), QStringLiteral("~*")};
    return f;
}

using ProfileFileTest = AppFixture;

TEST_F(ProfileFileTest, EveryFieldSurvivesSaveAndLoad)
{
    const ProfileFields saved = everyFieldChanged();
    TvelIniFile ini(path("p.kst"), germanLocale());
    WriteProfileFile(ini, saved, m_secrets);

    // The load starts from a different date, so a date that was not read from the file would show
    // up in the comparison.
    ProfileFields loaded = StartProfileFields(QDate(2000, 1, 1));
    ReadProfileFile(ini, loaded, m_secrets, m_messages);
    EXPECT_EQ(loaded, saved);
    EXPECT_TRUE(m_messages.shown().empty());
    // The target's password is stored protected, as the others.
    EXPECT_EQ(fileText(path("p.kst")).find("fern"), std::string::npos);

    // Every field of the table differs from New, so the test covers each key.
    const ProfileFields fresh;
    // For each table entry only that member is copied from saved into a fresh ProfileFields;
    // std::visit applies whichever member pointer type the entry holds. If the copy changes
    // nothing, everyFieldChanged has left that key at its New value and the round trip does not
    // prove it.
    for (const ProfileFieldInfo& info : profileFieldTable()) {
        SCOPED_TRACE(info.key);
        ProfileFields probe = fresh;
        std::visit([&](auto member) { probe.*member = saved.*member; }, info.member);
        EXPECT_FALSE(probe == fresh);
    }
}

TEST_F(ProfileFileTest, KeysAndValuesInTheFile)
{
    ProfileFields fields = everyFieldChanged();
    // The passwords are cleared so that Psw= is written empty and the fragments below stay fixed
    // text.
    fields.EdtPsw.clear();
    fields.EdtFTPPsw.clear();
    fields.EdtRemotePsw.clear();
    TvelIniFile ini(path("p.kst"), germanLocale());
    WriteProfileFile(ini, fields, m_secrets);
    const std::string text = fileText(path("p.kst"));
    // Each fragment pins the order of neighbouring keys and sections. Booleans are written as 0/1
    // and dates as dd.MM.yyyy under the German locale; list keys count from 0, and an empty
    // comment is still written with its '|' (1=/etc/fstab|).
    const char* lines[] = {
        "[Options]\nBackupDir=*/Sicherung/Daten.zip\nDate=1\nDateTime=1\nAddName=1\nSFX=1\nRecurseDirs=0\n",
        "\nEncrypt=1\nPsw=\nCbxEncryptStrength=1\nCbxShowProt=1\nCbxSaveProt=2\n",
        "\nChkDiskSpan=1\nChkDeleteBeforeZIP=1\n",
        "\nEdtFromDate=31.01.2023\nEdtToDate=01.12.2023\nLastVisibleFolder=/home/anna\n",
        "\nEdtCompression=4\n\n[FTP]\nChkFTP=1\nEdtFTPHost=ftp.example.org\nEdtFTPPort=2121\n",
        "\nChkFTPDeleteLocal=1\nChkFTPTLS=1\n\n[Remote]\nChkRemote=1\nEdtRemoteURL=sftp://nas/sicherung/\n",
        ("\nEdtRemoteCAFile=/etc/ssl/nas.pem\nChkRemoteDeleteLocal=1\nEdtRemoteKeep=5\n\n[Info]\n"
         "LblLastDate=17.05.2024 13:45:10 MESZ\nLblCount=12\nLblLastSuccessDate=16.05.2024 08:00:00 MESZ\n"),
        "\n[Backup]\n0=/home/anna/*.doc;*.xls|Briefe\n1=/etc/fstab|\n2=/srv/sehr lang/",
        "\n[Ignore]\n0=*.bak\n1=\n2=~*\n",
    };
    for (const char* expected : lines) {
        SCOPED_TRACE(expected);
        EXPECT_NE(text.find(expected), std::string::npos) << text;
    }
}

TEST_F(ProfileFileTest, NewSetsNewValuesButKeepsCompressionAndDiskErase)
{
    ProfileFields fields = everyFieldChanged();
    // New resets everything to the ProfileFields defaults except compression, disk erase and
    // LastVisibleFolder, and sets both date bounds to the given day.
    ApplyNewProfile(fields, QDate(2024, 5, 17));
    ProfileFields expected;
    expected.EdtCompression = 4;
    expected.ChkDiskSpanErase = true;
    expected.LastVisibleFolder = QStringLiteral("/home/anna");
    expected.EdtFromDate = QDate(2024, 5, 17);
    expected.EdtToDate = QDate(2024, 5, 17);
    EXPECT_EQ(fields, expected);

    // The start values differ from the defaults that New keeps: compression 9, disk erase off, no
    // protocol saving (-1), port 21 and "keine" as the last date.
    const ProfileFields start = StartProfileFields(QDate(2024, 5, 17));
    EXPECT_EQ(start.EdtCompression, 9);
    EXPECT_FALSE(start.ChkDiskSpanErase);
    EXPECT_EQ(start.CbxEncryptStrength, 3) << "AES 256 also before any profile";
    EXPECT_EQ(start.CbxSaveProt, -1);
    EXPECT_EQ(start.EdtFTPPort, QStringLiteral("21"));
    EXPECT_EQ(start.LblLastDate, QStringLiteral("keine"));
}

TEST_F(ProfileFileTest, NewProfilesUseAes256AndStoredProfilesKeepTheirMethod)
{
    EXPECT_EQ(ProfileFields().CbxEncryptStrength, 3);
    ProfileFields renewed = everyFieldChanged();
    ApplyNewProfile(renewed, QDate(2024, 5, 17));
    EXPECT_EQ(renewed.CbxEncryptStrength, 3) << "New chooses AES 256";

    struct Case {
        const char* options;
        int method;
    };
    // A missing key reads as 0 and not as the default 3, so a profile written before the key
    // existed keeps the traditional cipher.
    const Case cases[] = {
        {"", 0}, // written before the key existed: the traditional cipher
        {"CbxEncryptStrength=0\n", 0},
        {"CbxEncryptStrength=1\n", 1},
        {"CbxEncryptStrength=2\n", 2},
        {"CbxEncryptStrength=3\n", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        write("alt.kst", std::string("[Options]\nEncrypt=1\n") + c.options);
        TvelIniFile ini(path("alt.kst"), germanLocale());
        ProfileFields loaded;
        ReadProfileFile(ini, loaded, m_secrets, m_messages);
        EXPECT_EQ(loaded.CbxEncryptStrength, c.method);
        // Saving writes back the method that was loaded, also 0, and does not raise it to the
        // default.
        WriteProfileFile(ini, loaded, m_secrets);
        EXPECT_NE(fileText(path("alt.kst")).find("CbxEncryptStrength=" + std::to_string(c.method) + "\n"),
                  std::string::npos)
            << "saving keeps the stored method";
    }
}

TEST(EncryptionChoices, StrongestFirstWithTheStoredValuesOfOlderProfiles)
{
    const QList<EncryptionChoice> choices = EncryptionChoices();
    ASSERT_EQ(choices.size(), 4);
    // The list is ordered from strongest to weakest, and value 0 is still offered, so older
    // profiles keep a valid choice.
    const std::pair<int, const char*> expected[] = {
        {3, "AES 256"},
        {2, "AES 192"},
        {1, "AES 128"},
        {0, "Standard-PKZip (schwach, für ältere Programme)"},
    };
    for (qsizetype i = 0; i < choices.size(); ++i) {
        EXPECT_EQ(choices[i].value, expected[i].first);
        EXPECT_EQ(choices[i].caption, QString::fromUtf8(expected[i].second));
    }
}

TEST(PasswordHint, StrengthFromLengthAndKindsOfCharacters)
{
    struct Case {
        const char* password;
        PasswordStrength strength;
    };
    // The cases probe the boundaries at 7/8, 11/12, 19/20 and 15/16 characters with one to three
    // kinds of character. "Grüße-äöü-1" has 11 characters and reaches only Medium even with
    // umlauts counted as letters.
    const Case cases[] = {
        {"", PasswordStrength::None},
        {"Ab1!", PasswordStrength::Weak},               // short, whatever it holds
        {"Ab1!xyz", PasswordStrength::Weak},            // 7 characters
        {"abcdefgh", PasswordStrength::Weak},           // 8 lower-case letters
        {"12345678901", PasswordStrength::Weak},        // 11 digits
        {"abcdefg1", PasswordStrength::Medium},         // 8, two kinds
        {"abcdefghijkl", PasswordStrength::Medium},     // 12, one kind
        {"Abcdefghijk1", PasswordStrength::Strong},     // 12, three kinds
        {"abcdefghijklmno1", PasswordStrength::Strong}, // 16, two kinds
        {"abcdefghijklmnopqrs", PasswordStrength::Medium},
        {"abcdefghijklmnopqrst", PasswordStrength::Strong}, // a long passphrase
        {"Grüße-äöü-1", PasswordStrength::Medium},          // umlauts count as letters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        EXPECT_EQ(PasswordStrengthOf(QString::fromUtf8(c.password)), c.strength);
    }
    // An empty password gets no hint at all.
    EXPECT_EQ(PasswordHint(QString()), QString());
    for (const auto& [password, word] :
         {std::pair{"abc", "schwach"}, {"abcdefg1", "mittel"}, {"Abcdefghijk1", "stark"}}) {
        const QString hint = PasswordHint(QString::fromUtf8(password));
        // Every hint opens with the strength word and warns that a lost password cannot be
        // recovered.
        EXPECT_TRUE(hint.startsWith(QStringLiteral("Passwortstärke: ") + QString::fromUtf8(word) + QLatin1Char('.')))
            << hint.toStdString();
        EXPECT_TRUE(hint.contains(QStringLiteral("nicht wiederhergestellt"))) << "a lost password is lost";
    }
}

TEST_F(ProfileFileTest, SavingKeepsUnknownKeysAndReplacesTheLists)
{
    // The file holds a leading comment, an unknown key, a foreign section, and a gap in [Backup]
    // (0, 1, then 5).
    write("p.kst",
          "; written by hand\n[Options]\nUnknownOption=7\nDate=0\n[Backup]\n0=/alt/*.*|\n1=/alt2/*.*|\n5=/weit/*.*\n"
          "[Ignore]\n0=*.old\n[Fremd]\nSchluessel=Wert\n");
    ProfileFields fields;
    fields.ListView = {{QStringLiteral("/neu/"), QStringLiteral("*.txt"), QStringLiteral("r")}};
    TvelIniFile ini(path("p.kst"), germanLocale());
    WriteProfileFile(ini, fields, m_secrets);

    EXPECT_EQ(ini.readString(QStringLiteral("Options"), QStringLiteral("UnknownOption"), QString()),
              QStringLiteral("7"));
    EXPECT_EQ(ini.readString(QStringLiteral("Fremd"), QStringLiteral("Schluessel"), QString()), QStringLiteral("Wert"));
    // The list sections are replaced as a whole: key 5 after the gap is removed too, and an empty
    // ignore list leaves no key 0. Unknown keys, the foreign section and the leading comment line
    // stay.
    EXPECT_EQ(ini.readNumberedValues(QStringLiteral("Backup")), QStringList({QStringLiteral("/neu/*.txt|r")}));
    EXPECT_FALSE(ini.valueExists(QStringLiteral("Backup"), QStringLiteral("5")));
    EXPECT_FALSE(ini.sectionExists(QStringLiteral("Ignore")) &&
                 ini.valueExists(QStringLiteral("Ignore"), QStringLiteral("0")));
    EXPECT_EQ(fileText(path("p.kst")).rfind("; written by hand\n", 0), 0U);
}

TEST_F(ProfileFileTest, NumberedSectionsEndAtTheFirstMissingKey)
{
    // In [Backup] key 2 is missing, so reading stops after 1 and /d/ is never reached. In [Ignore]
    // the empty value at 1 does not stop the reading.
    write("p.kst", "[Backup]\n0=/a/*.*|eins\n1=/b/\n3=/d/*.*|drei\n[Ignore]\n0=*.bak\n1=\n2=~~~\n3=*.tmp\n");
    const TvelIniFile ini(path("p.kst"), germanLocale());
    ProfileFields fields;
    fields.ListView = {{QStringLiteral("/vorher/"), QStringLiteral("*.*"), QString()}};
    ReadProfileFile(ini, fields, m_secrets, m_messages);
    // The one row present before the read is kept, and the two rows from the file follow it.
    ASSERT_EQ(fields.ListView.size(), 3) << "the lists are appended to, not cleared";
    EXPECT_EQ(fields.ListView[1],
              (SelectionEntry{QStringLiteral("/a/"), QStringLiteral("*.*"), QStringLiteral("eins")}));
    // "/b/" has nothing after its slash and gives an empty selection, not *.*.
    EXPECT_EQ(fields.ListView[2], (SelectionEntry{QStringLiteral("/b/"), QString(), QString()}));
    EXPECT_EQ(fields.EdtIgnore,
              QStringList({QStringLiteral("*.bak"), QString(), QStringLiteral("~~~"), QStringLiteral("*.tmp")}))
        << "only a missing number ends a section";
}

TEST_F(ProfileFileTest, LongSelectionPathsAndTargetsLoadWhole)
{
    QString folder = QStringLiteral("/srv");
    // Grows the folder beyond 3000 characters so that a length limit on reading would cut the
    // target or the entry.
    while (folder.size() < 3000) {
        folder += QStringLiteral("/Ordner mit einem recht langen Namen");
    }
    const QString target = folder + QStringLiteral("/Sicherung.zip");
    write("p.kst", (QStringLiteral("[Options]\nBackupDir=") + target + QStringLiteral("\n[Backup]\n0=") + folder +
                    QStringLiteral("/*.doc|Bemerkung\n"))
                       .toStdString());
    const TvelIniFile ini(path("p.kst"), germanLocale());
    ProfileFields fields;
    ReadProfileFile(ini, fields, m_secrets, m_messages);
    EXPECT_EQ(fields.EdtZiel, target);
    ASSERT_EQ(fields.ListView.size(), 1);
    EXPECT_EQ(fields.ListView[0],
              (SelectionEntry{folder + QLatin1Char('/'), QStringLiteral("*.doc"), QStringLiteral("Bemerkung")}));
}

TEST_F(ProfileFileTest, ReadDefaultsOlderKeysAndMalformedValues)
{
    struct Case {
        const char* name;
        const char* options; // lines of [Options] and more
        std::function<void(const ProfileFields&)> check;
    };
    // Before each case the fields are set away from their defaults, so a missing or bad key that
    // keeps the current value can be told apart from one that is reset.
    const Case cases[] = {
        {"ChkSaveBericht=1 without CbxSaveProt means Immer", "ChkSaveBericht=1\n",
         [](const ProfileFields& f) { EXPECT_EQ(f.CbxSaveProt, 1); }},
        {"ChkSaveBericht=0 means Nie", "ChkSaveBericht=0\n",
         [](const ProfileFields& f) { EXPECT_EQ(f.CbxSaveProt, 0); }},
        {"neither key means Nie", "", [](const ProfileFields& f) { EXPECT_EQ(f.CbxSaveProt, 0); }},
        {"CbxSaveProt wins over ChkSaveBericht", "CbxSaveProt=2\nChkSaveBericht=1\n",
         [](const ProfileFields& f) { EXPECT_EQ(f.CbxSaveProt, 2); }},
        {"missing keys with noted defaults", "",
         [](const ProfileFields& f) {
             // These keys are reset when missing: the target, the cipher (0), protocol display
             // (2), FTP TLS, the remote options and LblLastSuccessDate.
             EXPECT_EQ(f.EdtZiel, QString());
             EXPECT_EQ(f.CbxEncryptStrength, 0);
             EXPECT_EQ(f.CbxShowProt, 2);
             EXPECT_FALSE(f.ChkFromDate);
             EXPECT_FALSE(f.ChkFTPTLS) << "profiles older than the option upload without TLS";
             EXPECT_FALSE(f.ChkRemote) << "profiles older than the target have none";
             EXPECT_FALSE(f.ChkRemoteDeleteLocal);
             EXPECT_EQ(f.EdtRemoteKeep, 0);
             EXPECT_EQ(f.EdtRemoteURL, QString());
             // These keys keep their current value when missing, such as EdtCompression and
             // LastVisibleFolder.
             EXPECT_EQ(f.EdtCompression, 5) << "other keys keep the current value";
             EXPECT_EQ(f.LastVisibleFolder, QStringLiteral("/vorher"));
             EXPECT_EQ(f.LblLastSuccessDate, QString()) << "profiles older than the key have no such run";
         }},
        {"non-numeric LblCount counts as 0", "[Info]\nLblCount=zwölf\n",
         [](const ProfileFields& f) { EXPECT_EQ(f.LblCount, QStringLiteral("0")); }},
        {"out-of-range numbers", "EdtCompression=42\nEdtDeleteOldArchives=-5\nCbxEncryptStrength=9\nCbxShowProt=-1\n",
         [](const ProfileFields& f) {
             // Out-of-range numbers are handled per key: compression 42 is clamped to 9 and -5 to
             // 0, while cipher 9 falls back to 0 and display -1 falls back to 2.
             EXPECT_EQ(f.EdtCompression, 9);
             EXPECT_EQ(f.EdtDeleteOldArchives, 0);
             EXPECT_EQ(f.CbxEncryptStrength, 0);
             EXPECT_EQ(f.CbxShowProt, 2);
         }},
        {"malformed numbers and dates give the default", "Date=ja\nEdtCompression=viel\nEdtFromDate=gestern\n",
         [](const ProfileFields& f) {
             // Unparsable values keep the current ones: Date stays true, compression 5 and the
             // date 2.2.2020.
             EXPECT_TRUE(f.ChkDate);
             EXPECT_EQ(f.EdtCompression, 5);
             EXPECT_EQ(f.EdtFromDate, QDate(2020, 2, 2));
         }},
        {"both radio buttons set: the later one wins", "RadProtDstPath=1\nRadProtUserPath=1\n",
         [](const ProfileFields& f) {
             // Each radio key is read in turn, so with both set to 1 the user path wins and the
             // destination path is turned off.
             EXPECT_FALSE(f.RadProtDstPath);
             EXPECT_TRUE(f.RadProtUserPath);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write("p.kst", std::string("[Options]\n") + c.options);
        ProfileFields fields;
        fields.ChkDate = true;
        fields.EdtCompression = 5;
        fields.EdtFromDate = QDate(2020, 2, 2);
        fields.LastVisibleFolder = QStringLiteral("/vorher");
        fields.CbxSaveProt = 2;
        fields.ChkFTPTLS = true;
        fields.ChkRemote = true;
        fields.ChkRemoteDeleteLocal = true;
        fields.EdtRemoteKeep = 7;
        fields.EdtRemoteURL = QStringLiteral("sftp://vorher/");
        fields.LblLastSuccessDate = QStringLiteral("01.01.2020 10:00:00");
        ReadProfileFile(TvelIniFile(path("p.kst"), germanLocale()), fields, m_secrets, m_messages);
        c.check(fields);
    }
}

TEST_F(ProfileFileTest, NewerSaveWritesCbxSaveProtAndLeavesChkSaveBericht)
{
    write("p.kst", "[Options]\nChkSaveBericht=1\n");
    TvelIniFile ini(path("p.kst"), germanLocale());
    ProfileFields fields;
    ReadProfileFile(ini, fields, m_secrets, m_messages);
    WriteProfileFile(ini, fields, m_secrets);
    // The older ChkSaveBericht=1 is turned into CbxSaveProt=1 on saving, and the older key itself
    // is left in the file unchanged.
    EXPECT_EQ(ini.readInteger(QStringLiteral("Options"), QStringLiteral("CbxSaveProt"), -1), 1);
    EXPECT_EQ(ini.readString(QStringLiteral("Options"), QStringLiteral("ChkSaveBericht"), QString()),
              QStringLiteral("1"));
}

TEST_F(ProfileFileTest, StatisticsAdvanceAndAreWrittenAlone)
{
    ProfileFields fields;
    fields.LblCount = QStringLiteral("kaputt");
    // A count that is not a number counts as 0 and becomes 1. The last date uses the locale's
    // short date with the time of fixedNow().
    AdvanceStatistics(fields, fixedNow(), germanLocale());
    EXPECT_EQ(fields.LblCount, QStringLiteral("1"));
    EXPECT_TRUE(fields.LblLastDate.startsWith(QStringLiteral("17.05.24 13:45:10"))) << fields.LblLastDate.toStdString();
    AdvanceStatistics(fields, fixedNow(), germanLocale());
    EXPECT_EQ(fields.LblCount, QStringLiteral("2"));

    write("p.kst", "[Options]\nDate=1\n[Info]\nLblCount=0\n");
    TvelIniFile ini(path("p.kst"), germanLocale());
    WriteStatistics(ini, fields);
    // Only the [Info] keys are rewritten: LblCount changes in place, LblLastDate is appended, and
    // [Options] and the rest of the file are left exactly as they were.
    EXPECT_EQ(fileText(path("p.kst")),
              "[Options]\nDate=1\n[Info]\nLblCount=2\nLblLastDate=" + fields.LblLastDate.toStdString() + "\n");
}

} // namespace
