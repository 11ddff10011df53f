// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/app_error.h"
#include "app/profile/ini_document.h"
#include "app/profile/ini_file.h"
#include "tests/support/temp_dir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <unistd.h>

#include <sys/stat.h>

namespace {

using namespace app;
using testing_support::TempDir;

// Wraps a C string and stops at its first NUL.
QByteArray bytesOf(const char* text)
{
    return QByteArray(text);
}

TEST(IniDocument, ReadsValuesAsTheLayoutSays)
{
    const IniDocument document = IniDocument::parse(bytesOf("; comment\n"
                                                            "[Options]\n"
                                                            "  Plain = value with blanks  \n"
                                                            "quoted=\"  kept blanks  \"\n"
                                                            "single='x'\n"
                                                            "halfQuote=\"x\n"
                                                            "twoPairs=\"\"x\"\"\n"
                                                            "empty=\n"
                                                            "no equals sign\n"
                                                            ";commented=1\n"
                                                            "dup=first\n"
                                                            "DUP=second\n"
                                                            "[ other ]\r\n"
                                                            "key=other\n"
                                                            "[options]\n"
                                                            "late=ignored\n"));
    struct Case {
        const char* section;
        const char* key;
        const char* expected; // nullptr: missing
    };
    // Sections and keys match without regard to case. An unquoted value loses its outer blanks,
    // and one matching pair of double or single quotes is removed while the blanks inside it stay.
    // A lone quote stays part of the value, and with two pairs only the outer one goes. Lines
    // without '=' and lines starting with ';' give no key. The first of two keys differing only in
    // case wins. "[ other ]" with blanks and CRLF is found as Other, and the second [options]
    // header is not read.
    const Case cases[] = {
        {"Options", "plain", "value with blanks"},
        {"OPTIONS", "Quoted", "  kept blanks  "},
        {"Options", "single", "x"},
        {"Options", "halfQuote", "\"x"},
        {"Options", "twoPairs", "\"x\""},
        {"Options", "empty", ""},
        {"Options", "no equals sign", nullptr},
        {"Options", ";commented", nullptr},
        {"Options", "dup", "first"},
        {"Other", "key", "other"},
        {"Options", "late", nullptr},
        {"Missing", "key", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        const std::optional<QByteArray> value = document.value(c.section, c.key);
        // nullptr marks a key that value() must report as absent (an empty optional), as opposed
        // to an empty value.
        if (c.expected == nullptr) {
            EXPECT_FALSE(value.has_value());
        } else {
            ASSERT_TRUE(value.has_value());
            EXPECT_EQ(*value, QByteArray(c.expected));
        }
    }
}

TEST(IniDocument, WritesInPlaceAppendsAndErases)
{
    struct Case {
        const char* name;
        const char* before;
        std::function<void(IniDocument&)> change;
        const char* after;
    };
    // Everything outside the edit must come back byte for byte. A replaced line takes the new
    // key's spelling without blanks. Appending goes after the section's last key, ahead of the
    // blank line. A new section is preceded by a blank line. Erasing also removes comment lines
    // inside the section. A CRLF file gets CRLF on new lines.
    const Case cases[] = {
        {"first write creates the section", "", [](IniDocument& d) { d.setValue("A", "k", "1"); }, "[A]\nk=1\n"},
        {"replace keeps the line's place", "[A]\nx=0\nK = old\ny=2\n",
         [](IniDocument& d) { d.setValue("a", "k", "new"); }, "[A]\nx=0\nk=new\ny=2\n"},
        {"append after the section's last key", "[A]\nx=0\n\n[B]\ny=1\n",
         [](IniDocument& d) { d.setValue("A", "k", "1"); }, "[A]\nx=0\nk=1\n\n[B]\ny=1\n"},
        {"new section at the end", "[A]\nx=0\n", [](IniDocument& d) { d.setValue("B", "k", "1"); },
         "[A]\nx=0\n\n[B]\nk=1\n"},
        {"erase a section and its keys", "[A]\nx=0\n[B]\ny=1\n; note\n[C]\nz=2\n",
         [](IniDocument& d) { EXPECT_TRUE(d.eraseSection("b")); }, "[A]\nx=0\n[C]\nz=2\n"},
        {"erase a missing section", "[A]\nx=0\n", [](IniDocument& d) { EXPECT_FALSE(d.eraseSection("B")); },
         "[A]\nx=0\n"},
        {"CRLF files stay CRLF", "[A]\r\nx=0\r\n", [](IniDocument& d) { d.setValue("A", "y", "1"); },
         "[A]\r\nx=0\r\ny=1\r\n"},
        {"foreign lines survive", "# odd\n[A]\nodd line\nx=0\n", [](IniDocument& d) { d.setValue("A", "x", "1"); },
         "# odd\n[A]\nodd line\nx=1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IniDocument document = IniDocument::parse(QByteArray(c.before));
        c.change(document);
        EXPECT_EQ(document.serialize(), QByteArray(c.after));
    }
}

TEST(IniDocument, EncodedValuesReadBackUnchanged)
{
    // encodeValue must protect what parse would otherwise strip or read as layout: outer blanks,
    // quotes, a lone quote, '=', brackets and ';'.
    const char* values[] = {"plain", " leading", "trailing ", "\"quoted\"", "'single'", "\"", "", "a=b", "[x]", ";x"};
    for (const char* text : values) {
        SCOPED_TRACE(text);
        IniDocument document;
        document.setValue("S", "k", IniDocument::encodeValue(QByteArray(text)));
        EXPECT_EQ(IniDocument::parse(document.serialize()).value("S", "k"), QByteArray(text));
    }
    IniDocument document;
    // Both "\n" and "\r\n" become a single blank. The following key must still read as its own
    // line, in its own order.
    document.setValue("S", "k", IniDocument::encodeValue("two\nlines\r\nhere"));
    document.setValue("S", "after", "1");
    const IniDocument reread = IniDocument::parse(document.serialize());
    EXPECT_EQ(reread.value("S", "k"), QByteArray("two lines here")) << "a value never spans lines";
    EXPECT_EQ(reread.keys("S"), QByteArrayList({"k", "after"}));
}

TEST(IniDocument, NumberedSectionsReadAsSingleKeysWould)
{
    struct Case {
        const char* name;
        const char* file;
        QByteArrayList expected;
    };
    // The first missing number ends the list, and so does a section without key 0. Names with
    // leading zeros, signs or other characters are not numbers. A number too big for an int
    // neither counts nor stops the list.
    const Case cases[] = {
        {"in order", "[B]\n0=a\n1=b\n2=c\n", {"a", "b", "c"}},
        {"the first missing number ends the list", "[B]\n0=a\n1=b\n3=d\n", {"a", "b"}},
        {"file order does not matter", "[B]\n1=b\n0=a\n", {"a", "b"}},
        {"the first line of a number counts", "[B]\n0=a\n0=x\n1=b\n", {"a", "b"}},
        {"blanks and quotes as for single values", "[B]\n 0 =  a  \n1=\" b \"\n2=\n", {"a", " b ", ""}},
        {"only plain decimal names count", "[B]\n00=x\n0=a\n+1=x\n01=x\n1 =b\n2a=x\n", {"a", "b"}},
        {"section name without regard to case", "[b]\n0=a\n", {"a"}},
        {"the first section of the name counts", "[B]\n0=a\n[C]\n1=x\n[B]\n1=late\n", {"a"}},
        {"no key 0", "[B]\n1=b\n", {}},
        {"no section", "[A]\n0=a\n", {}},
        {"a huge number", "[B]\n0=a\n99999999999999999999999=x\n", {"a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const IniDocument document = IniDocument::parse(QByteArray(c.file));
        EXPECT_EQ(document.numberedValues("B"), c.expected);
        QByteArrayList oneByOne;
        // The condition declares an optional, and the loop ends at the first number for which
        // value() is empty; numberedValues must agree with this key-by-key reading for every case.
        for (int n = 0; const auto value = document.value("B", QByteArray::number(n)); ++n) {
            oneByOne.append(*value);
        }
        EXPECT_EQ(document.numberedValues("B"), oneByOne);
    }
}

TEST(IniDocument, ReplacingANumberedSectionWritesWhatKeyByKeyWritingWould)
{
    // The files cover: no file content, a trailing blank line, an existing B with a gap in its
    // numbers, and a lowercase b in a CRLF file.
    const char* files[] = {"", "[A]\nx=0\n", "[A]\nx=0\n\n", "[A]\nx=0\n[B]\n0=old\n7=old\n[C]\ny=1\n",
                           "[b]\n0=old\r\n[C]\r\ny=1\r\n"};
    const QByteArrayList values[] = {{}, {"eins"}, {"eins", "", "\"drei\""}};
    for (const char* file : files) {
        for (const QByteArrayList& rawValues : values) {
            SCOPED_TRACE(std::string(file) + " / " + std::to_string(rawValues.size()));
            // The reference result erases B and then writes each value with setValue under keys 0,
            // 1, 2. replaceNumberedSection must serialize to the same bytes.
            IniDocument expected = IniDocument::parse(QByteArray(file));
            expected.eraseSection("B");
            for (qsizetype n = 0; n < rawValues.size(); ++n) {
                expected.setValue("B", QByteArray::number(n), rawValues[n]);
            }
            IniDocument replaced = IniDocument::parse(QByteArray(file));
            replaced.replaceNumberedSection("B", rawValues);
            EXPECT_EQ(replaced.serialize(), expected.serialize());
        }
    }
}

class IniFileTest : public ::testing::Test {
protected:
    // Members are initialised in declaration order, so m_dir must come before m_path, which asks
    // it for a file name. The German locale fixes the date format the tests expect.
    TempDir m_dir;
    QString m_path = QString::fromStdString(m_dir.file("test.ini"));
    TvelIniFile m_ini{m_path, QLocale(QLocale::German, QLocale::Germany)};
};

TEST_F(IniFileTest, TypedValuesAndTheirEncoding)
{
    struct Case {
        const char* stored;
        bool asBool; // default false
        int asInt;   // default -7
    };
    // Any nonzero integer reads as true. Integers are decimal or carry a 0x or 0X prefix. Anything
    // else, an empty value, or 99999999999 (beyond int range) gives the default -7. 0xFFFFFFFF
    // reads as -1, its 32 bits taken as a signed int.
    const Case cases[] = {
        {"1", true, 1},           {"0", false, 0},    {"2", true, 2},    {"-1", true, -1},
        {"0x1F", true, 31},       {"0X10", true, 16}, {"0x", false, -7}, {"0xG", false, -7},
        {"abc", false, -7},       {"1.5", false, -7}, {"", false, -7},   {"99999999999", false, -7},
        {"0xFFFFFFFF", true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // The file is rewritten behind m_ini's back for each case, which only works because every
        // read goes to the file.
        m_dir.write("test.ini", std::string("[S]\nk=") + c.stored + "\n");
        EXPECT_EQ(m_ini.readBool(QStringLiteral("S"), QStringLiteral("k"), false), c.asBool);
        EXPECT_EQ(m_ini.readInteger(QStringLiteral("S"), QStringLiteral("k"), -7), c.asInt);
    }
    EXPECT_TRUE(m_ini.readBool(QStringLiteral("S"), QStringLiteral("missing"), true));

    m_ini.writeBool(QStringLiteral("S"), QStringLiteral("b"), true);
    m_ini.writeInteger(QStringLiteral("S"), QStringLiteral("i"), -42);
    m_ini.writeDate(QStringLiteral("S"), QStringLiteral("d"), QDate(2025, 2, 1));
    const std::string text = testing_support::readFileText(m_path.toStdString());
    EXPECT_NE(text.find("b=1\n"), std::string::npos);
    EXPECT_NE(text.find("i=-42\n"), std::string::npos);
    // German short date dd.MM.yyyy: 1 February 2025 is written "01.02.2025".
    EXPECT_NE(text.find("d=01.02.2025\n"), std::string::npos) << "short date format with a four-digit year";
}

TEST_F(IniFileTest, DatesReadInTheUsersFormat)
{
    struct Case {
        const char* stored;
        QDate expected;
    };
    const QDate fallback(2000, 1, 1);
    // A two-digit year 25 reads as 2025, and ISO dates are accepted too. 31.02. is no real date,
    // so it gives the fallback like text or an empty value.
    const Case cases[] = {
        {"01.02.2025", QDate(2025, 2, 1)},
        {"01.02.25", QDate(2025, 2, 1)},
        {"2025-02-01", QDate(2025, 2, 1)},
        {"31.02.2025", fallback},
        {"morgen", fallback},
        {"", fallback},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        m_dir.write("test.ini", std::string("[S]\nd=") + c.stored + "\n");
        EXPECT_EQ(m_ini.readDate(QStringLiteral("S"), QStringLiteral("d"), fallback), c.expected);
    }
}

TEST_F(IniFileTest, TextIsUtf8StoredAndReadWhole)
{
    const QString umlauts = QStringLiteral("Müller/Übersicht €");
    m_ini.writeString(QStringLiteral("S"), QStringLiteral("u"), umlauts);
    EXPECT_NE(testing_support::readFileText(m_path.toStdString()).find("u=Müller/Übersicht €"), std::string::npos);
    EXPECT_EQ(m_ini.readString(QStringLiteral("S"), QStringLiteral("u"), QString()), umlauts);

    // Values are never cut: a cut path would name its parent folder or
    // another file.
    const QString longPath = QStringLiteral("/") + QString(600, QChar(u'ä')); // 1201 UTF-8 bytes
    // Appends 29-character pieces until the path is at least 4000 characters long.
    QString deepPath;
    while (deepPath.size() < 4000) {
        deepPath += QStringLiteral("/Unterordner mit langem Namen");
    }
    // Each value is checked both as a single key and as a numbered row with its '|' note.
    const QString beyondPathLimit = QString(70000, QLatin1Char('x'));
    for (const QString& value : {longPath, deepPath, beyondPathLimit}) {
        SCOPED_TRACE(value.size());
        m_ini.writeString(QStringLiteral("S"), QStringLiteral("long"), value);
        EXPECT_EQ(m_ini.readString(QStringLiteral("S"), QStringLiteral("long"), QString()), value);
        m_ini.writeNumberedValues(QStringLiteral("Backup"), {value + QStringLiteral("/*.*|Bemerkung")});
        EXPECT_EQ(m_ini.readNumberedValues(QStringLiteral("Backup")),
                  QStringList{value + QStringLiteral("/*.*|Bemerkung")});
    }

    // The literal is split because a hex escape takes every hex digit after it, and "\xffb" would
    // be one escape. The lone 0xFF byte is not valid UTF-8 and reads back as U+FFFD.
    m_dir.write("test.ini", "[S]\nbad=a\xff"
                            "b\n");
    EXPECT_EQ(m_ini.readString(QStringLiteral("S"), QStringLiteral("bad"), QString()),
              QStringLiteral("a") + QChar(QChar::ReplacementCharacter) + QStringLiteral("b"));
}

TEST_F(IniFileTest, ThousandsOfNumberedRowsRoundTrip)
{
    QStringList rows;
    for (int n = 0; n < 8000; ++n) {
        rows.append(QStringLiteral("/home/anna/Ordner %1/*.*|Bemerkung %1").arg(n));
    }
    m_ini.writeString(QStringLiteral("Options"), QStringLiteral("BackupDir"), QStringLiteral("/ziel.zip"));
    m_ini.writeNumberedValues(QStringLiteral("Backup"), rows);
    m_ini.writeNumberedValues(QStringLiteral("Ignore"), {QStringLiteral("*.tmp")});
    EXPECT_EQ(m_ini.readNumberedValues(QStringLiteral("Backup")), rows);
    // Writing one row fewer must remove key 7999 rather than leave it behind. The other sections
    // written around it must survive the rewrite.
    rows.removeLast();
    m_ini.writeNumberedValues(QStringLiteral("Backup"), rows);
    EXPECT_EQ(m_ini.readNumberedValues(QStringLiteral("Backup")), rows);
    EXPECT_FALSE(m_ini.valueExists(QStringLiteral("Backup"), QStringLiteral("7999")));
    EXPECT_EQ(m_ini.readNumberedValues(QStringLiteral("Ignore")), QStringList{QStringLiteral("*.tmp")});
    EXPECT_EQ(m_ini.readString(QStringLiteral("Options"), QStringLiteral("BackupDir"), QString()),
              QStringLiteral("/ziel.zip"));
}

TEST_F(IniFileTest, FirstWriteCreatesTheFileWithMode0600)
{
    EXPECT_EQ(m_ini.readString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("default")),
              QStringLiteral("default"));
    // Neither reading nor erasing on a file that does not exist may create it.
    m_ini.eraseSection(QStringLiteral("S"));
    EXPECT_FALSE(QFile::exists(m_path)) << "reading and erasing create nothing";

    m_ini.writeString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v"));
    struct stat info {};
    ASSERT_EQ(stat(m_path.toLocal8Bit().constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600U);

    // The file is opened up to 0644 by hand, so the next write must set 0600 again.
    chmod(m_path.toLocal8Bit().constData(), 0644);
    m_ini.writeString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("w"));
    ASSERT_EQ(stat(m_path.toLocal8Bit().constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600U) << "every rewrite leaves the file private";
}

TEST_F(IniFileTest, FailedWriteRaisesItsMessageAndKeepsTheFile)
{
    m_ini.writeString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v"));
    const std::string before = testing_support::readFileText(m_path.toStdString());
    const QString folder = QString::fromStdString(m_dir.path());
    // Writing into a folder that does not exist must raise EIniWriteError with the German message
    // naming the full path.
    TvelIniFile missingFolder(folder + QStringLiteral("/nope/x.ini"));
    try {
        missingFolder.writeString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v"));
        FAIL() << "no error";
    } catch (const EIniWriteError& error) {
        EXPECT_EQ(error.text(), QStringLiteral("In %1/nope/x.ini kann nicht geschrieben werden").arg(folder));
    }
    if (geteuid() != 0) { // root may write into a read-only folder
        // With the folder at 0500 nothing new can be created in it. EXPECT_THROW does not end the
        // test, so the chmod back to 0700 always runs and the folder is writable again afterwards.
        chmod(m_dir.path().c_str(), 0500);
        EXPECT_THROW(m_ini.writeString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("new")),
                     EIniWriteError);
        chmod(m_dir.path().c_str(), 0700);
    }
    EXPECT_EQ(testing_support::readFileText(m_path.toStdString()), before);
    // QDir::Hidden makes a leftover dot-file count too; only test.ini may remain.
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size() == 1) << "no temporary file left";
}

TEST_F(IniFileTest, EveryWriteReachesTheFileAtOnce)
{
    // Two objects on one path see each other's writes at once, so neither keeps its own copy of
    // the file.
    TvelIniFile other(m_path);
    m_ini.writeString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("1"));
    EXPECT_EQ(other.readString(QStringLiteral("S"), QStringLiteral("k"), QString()), QStringLiteral("1"));
    m_dir.write("test.ini", "[S]\nk=changed outside\n");
    // Section and key are looked up here in other cases than written and still find the outside
    // change.
    EXPECT_EQ(m_ini.readString(QStringLiteral("s"), QStringLiteral("K"), QString()), QStringLiteral("changed outside"));
    m_ini.eraseSection(QStringLiteral("S"));
    EXPECT_FALSE(other.sectionExists(QStringLiteral("S")));
}

} // namespace

// A batch of writes reaches the file once, at commit; until then only the
// batch's own reads see it, and a batch left without commit changes nothing.
TEST_F(IniFileTest, ABatchWritesItsKeysTogetherOrNotAtAll)
{
    m_ini.writeString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("alt"));
    const std::string before = testing_support::readFileText(m_path.toStdString());
    TvelIniFile other(m_path);
    {
        // Until commit, writes go only to the batch: m_ini reads them back, while the file and
        // other stay unchanged.
        TvelIniFile::Batch batch(m_ini);
        m_ini.writeString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("neu"));
        m_ini.writeInteger(QStringLiteral("T"), QStringLiteral("n"), 7);
        EXPECT_EQ(m_ini.readString(QStringLiteral("S"), QStringLiteral("k"), QString()), QStringLiteral("neu"));
        EXPECT_EQ(other.readString(QStringLiteral("S"), QStringLiteral("k"), QString()), QStringLiteral("alt"));
        EXPECT_EQ(testing_support::readFileText(m_path.toStdString()), before);
        // left without commit, as when an exception passes
    }
    // Once the batch is gone without commit, even m_ini's own reads no longer see T/n.
    EXPECT_EQ(testing_support::readFileText(m_path.toStdString()), before);
    EXPECT_EQ(m_ini.readInteger(QStringLiteral("T"), QStringLiteral("n"), -1), -1);

    TvelIniFile::Batch batch(m_ini);
    m_ini.writeString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("neu"));
    {
        // A batch opened inside another joins it, so the inner commit writes nothing yet.
        TvelIniFile::Batch inner(m_ini); // part of the outer batch
        m_ini.writeInteger(QStringLiteral("T"), QStringLiteral("n"), 7);
        inner.commit();
    }
    EXPECT_EQ(testing_support::readFileText(m_path.toStdString()), before);
    // Only the outer commit writes both keys to the file together.
    batch.commit();
    EXPECT_EQ(other.readString(QStringLiteral("S"), QStringLiteral("k"), QString()), QStringLiteral("neu"));
    EXPECT_EQ(other.readInteger(QStringLiteral("T"), QStringLiteral("n"), -1), 7);
    m_ini.writeString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("danach"));
    EXPECT_EQ(other.readString(QStringLiteral("S"), QStringLiteral("k"), QString()), QStringLiteral("danach"))
        << "after commit every write reaches the file again";
}
