// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/text_helpers.h"

namespace app {

namespace {

// Value of one hex digit in either case, or -1 for any other character.
int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') {
        return u - u'0';
    }
    if (u >= u'a' && u <= u'f') {
        return u - u'a' + 10;
    }
    if (u >= u'A' && u <= u'F') {
        return u - u'A' + 10;
    }
    return -1;
}

} // namespace

// Fields are counted from 1: for "a;b;c" with ';', n = 2 gives "b", while n = 0 or n = 4 gives an
// empty string, as an empty field does.
QString FieldOf(const QString& text, QChar separator, int n)
{
    if (n <= 0) {
        return QString();
    }
    qsizetype start = 0;
    for (int field = 1; field < n; ++field) {
        const qsizetype next = text.indexOf(separator, start);
        if (next < 0) {
            return QString();
        }
        start = next + 1;
    }
    const qsizetype end = text.indexOf(separator, start);
    return end < 0 ? text.mid(start) : text.mid(start, end - start);
}

QString ArchiveBaseName(const QString& path)
{
    // Without a slash lastIndexOf gives -1, so the +1 takes the whole path as the file name.
    const QString fileName = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    // The first dot counts, so "/x/backup.tar.gz" gives "backup", and a name without a dot is
    // returned whole.
    const qsizetype dot = fileName.indexOf(QLatin1Char('.'));
    return dot < 0 ? fileName : fileName.left(dot);
}

QString ExpandProgramPath(const QString& path, const QString& programFolder)
{
    if (path.startsWith(QStringLiteral("*/"))) {
        return programFolder + path.mid(2);
    }
    return path;
}

QString FormatThousands(qint64 value)
{
    const bool negative = value < 0;
    // The digits are grouped without the sign, which is put back at the end: -1234567 gives
    // "-1.234.567".
    const QString digits = QString::number(value).remove(QLatin1Char('-'));
    QString grouped;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // A dot goes before each digit that has a multiple of three digits after it, so 1234 gives
        // "1.234".
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            grouped += QLatin1Char('.');
        }
        grouped += digits[i];
    }
    return negative ? QLatin1Char('-') + grouped : grouped;
}

QString ScrambleText(const QString& text)
{
    QString result;
    for (const QChar unit : text) {
        // Each UTF-16 unit is XORed with ScrambleConstant and written in lowercase hex without
        // padding.
        result += QString::number(unit.unicode() ^ ScrambleConstant, 16);
    }
    return result;
}

std::optional<QString> UnscrambleText(const QString& text)
{
    QString result;
    // Two hex digits are read for each character, and a lone last digit is ignored; any character
    // that is not a hex digit makes the whole result nullopt.
    for (qsizetype i = 0; i + 1 < text.size(); i += 2) {
        const int high = hexValue(text[i]);
        const int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        result += QChar(static_cast<char16_t>((high * 16 + low) ^ ScrambleConstant));
    }
    return result;
}

} // namespace app
