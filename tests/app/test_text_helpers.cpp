// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/text_helpers.h"

#include <gtest/gtest.h>

namespace {

using namespace app;

// FieldOf counts fields from 1. An index of zero or below, or one past the last field, gives an
// empty string. Empty fields around or between separators still count, so in "a||c" field 2 is ""
// and field 3 is "c".
TEST(TextHelpers, FieldOf)
{
    struct Case {
        const char* text;
        int n;
        const char* expected;
    };
    const Case cases[] = {
        {"a|b|c", 1, "a"}, {"a|b|c", 2, "b"}, {"a|b|c", 3, "c"}, {"a|b|c", 4, ""}, {"a|b|c", 0, ""},
        {"a|b|c", -1, ""}, {"abc", 1, "abc"}, {"abc", 2, ""},    {"a||c", 2, ""},  {"a||c", 3, "c"},
        {"|x", 1, ""},     {"x|", 2, ""},     {"", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " #" + std::to_string(c.n));
        EXPECT_EQ(FieldOf(QString::fromUtf8(c.text), QLatin1Char('|'), c.n), QString::fromUtf8(c.expected));
    }
}

TEST(TextHelpers, ArchiveBaseNameAndProgramPath)
{
    struct Case {
        const char* path;
        const char* baseName;
    };
    // The expected names cut at the first dot after the last slash: "Daten.2024.zip" gives
    // "Daten", a dot in a directory name does not count, and a name that starts with a dot gives
    // "".
    const Case cases[] = {
        {"/srv/backup/Daten.zip", "Daten"},
        {"/srv/backup/Daten.2024.zip", "Daten"},
        {"/srv/back.up/Daten", "Daten"},
        {"Daten", "Daten"},
        {"", ""},
        {"/srv/.hidden.zip", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ArchiveBaseName(QString::fromUtf8(c.path)), QString::fromUtf8(c.baseName));
    }
    const QString program = QStringLiteral("/opt/kastello/");
    EXPECT_EQ(ExpandProgramPath(QStringLiteral("*/Sicherung/a.zip"), program),
              QStringLiteral("/opt/kastello/Sicherung/a.zip"));
    EXPECT_EQ(ExpandProgramPath(QStringLiteral("/x/*/a.zip"), program), QStringLiteral("/x/*/a.zip"));
    EXPECT_EQ(ExpandProgramPath(QStringLiteral("*a.zip"), program), QStringLiteral("*a.zip"));
}

TEST(TextHelpers, FormatThousands)
{
    const struct {
        qint64 value;
        const char* expected;
    } cases[] = {
        {0, "0"},          {999, "999"}, {1000, "1.000"}, {12345, "12.345"}, {1234567, "1.234.567"},
        {-1234, "-1.234"}, {-5, "-5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(FormatThousands(c.value), QString::fromUtf8(c.expected));
    }
}

TEST(TextHelpers, ScrambleRoundTripsTwoDigitUnits)
{
    const QString password = QStringLiteral("Geheim 123!äöüß");
    const QString scrambled = ScrambleText(password);
    // Each character turns into two hex digits of its code XOR ScrambleConstant, so the length
    // doubles. The first pair is checked against 'G'.
    EXPECT_EQ(scrambled.size(), password.size() * 2);
    EXPECT_EQ(scrambled.left(2), QString::number(u'G' ^ ScrambleConstant, 16));
    EXPECT_EQ(UnscrambleText(scrambled), password);
    EXPECT_EQ(UnscrambleText(scrambled + QLatin1Char('e')), password) << "an odd last character is ignored";
    EXPECT_EQ(ScrambleText(QString()), QString());
    EXPECT_EQ(UnscrambleText(QString()), QString());
}

TEST(TextHelpers, UnscrambleRejectsNonHexPairs)
{
    // Each text has a pair that is not two hex digits, and any such pair rejects the whole text
    // rather than giving part of it.
    const char* damaged[] = {"zz", "e2g1", "e2 1", "+1", "e2-1"};
    for (const char* text : damaged) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(UnscrambleText(QString::fromLatin1(text)).has_value());
    }
    // Uppercase hex digits are accepted as well.
    EXPECT_EQ(UnscrambleText(QStringLiteral("E2")), QString(QChar(0xE2 ^ ScrambleConstant)));
}

} // namespace
