// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/profile/ini_document.h"

#include <QHash>

#include <algorithm>

namespace app {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Trims only spaces and tabs, so any other whitespace at the ends stays part of the text.
QByteArray stripBlanks(const QByteArray& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin])) {
        ++begin;
    }
    while (end > begin && isBlank(text[end - 1])) {
        --end;
    }
    return text.mid(begin, end - begin);
}

bool isQuote(char c)
{
    return c == '"' || c == '\'';
}

bool isEnclosedInQuotes(const QByteArray& text)
{
    // Both ends must hold the same quote character: "'a'" counts, a double quote followed by a
    // single one does not, and a lone quote is too short.
    return text.size() >= 2 && isQuote(text.front()) && text.back() == text.front();
}

// The section name of a header line, nullopt for any other line.
std::optional<QByteArray> headerName(const QByteArray& line)
{
    const QByteArray trimmed = stripBlanks(line);
    if (!trimmed.startsWith('[')) {
        return std::nullopt;
    }
    // The first ']' closes the name and anything after it is ignored, so "[Main] ; note" names
    // "Main". "[]" names the empty section.
    const qsizetype close = trimmed.indexOf(']');
    if (close < 0) {
        return std::nullopt;
    }
    return stripBlanks(trimmed.mid(1, close - 1));
}

// The key name of a key line, nullopt for comments and lines without "=".
std::optional<QByteArray> keyName(const QByteArray& line)
{
    const QByteArray trimmed = stripBlanks(line);
    if (trimmed.isEmpty() || trimmed.front() == ';') {
        return std::nullopt;
    }
    const qsizetype equals = trimmed.indexOf('=');
    // A line starting with "=" has no key name and is treated like a line without "=".
    if (equals <= 0) {
        return std::nullopt;
    }
    return stripBlanks(trimmed.left(equals));
}

bool sameName(const QByteArray& a, const QByteArray& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The value part of a key line: blanks and one pair of quotes stripped.
QByteArray valueOfLine(const QByteArray& line)
{
    // The value starts after the first "=", so "a=b=c" reads "b=c". Only one pair of quotes is
    // removed.
    QByteArray result = stripBlanks(line.mid(line.indexOf('=') + 1));
    if (isEnclosedInQuotes(result)) {
        result = result.mid(1, result.size() - 2);
    }
    return result;
}

// The number of a key written as QByteArray::number writes it ("0", "17"),
// -1 for any other name ("07", "+1", "a", a number beyond qsizetype).
qsizetype numberOfKey(const QByteArray& key)
{
    // Leading zeros and the empty name are rejected before parsing. Comparing with
    // QByteArray::number afterwards rejects forms toLongLong would accept, such as "+1".
    if (key.isEmpty() || (key.size() > 1 && key.front() == '0')) {
        return -1;
    }
    bool ok = false;
    const qlonglong number = key.toLongLong(&ok, 10);
    if (!ok || number < 0 || QByteArray::number(number) != key) {
        return -1;
    }
    return static_cast<qsizetype>(number);
}

} // namespace

IniDocument IniDocument::parse(const QByteArray& bytes)
{
    IniDocument document;
    if (bytes.isEmpty()) {
        return document;
    }
    const qsizetype firstBreak = bytes.indexOf('\n');
    // The line ending is taken from the first break only. A file with no break at all keeps the
    // default "\n".
    if (firstBreak > 0 && bytes[firstBreak - 1] == '\r') {
        document.m_eol = QByteArrayLiteral("\r\n");
    }
    document.m_lines = bytes.split('\n');
    if (bytes.endsWith('\n')) {
        document.m_lines.removeLast(); // split() gives an empty piece after the last break
    }
    for (QByteArray& line : document.m_lines) {
        // Chopping one '\r' per line lets CRLF and mixed files be matched alike, and keeps it out
        // of values.
        if (line.endsWith('\r')) {
            line.chop(1);
        }
    }
    return document;
}

QByteArray IniDocument::serialize() const
{
    QByteArray bytes;
    // Every line gets m_eol, the last one included, so a file without a final break gains one when
    // it is written.
    for (const QByteArray& line : m_lines) {
        bytes += line;
        bytes += m_eol;
    }
    return bytes;
}

qsizetype IniDocument::findSection(const QByteArray& section) const
{
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const std::optional<QByteArray> name = headerName(m_lines[i]);
        // The first matching header wins; a later section of the same name is never reached by any
        // lookup.
        if (name && sameName(*name, section)) {
            return i;
        }
    }
    return -1;
}

qsizetype IniDocument::sectionEnd(qsizetype header) const
{
    qsizetype i = header + 1;
    // The section runs up to the next header line, so trailing comments and blank lines belong to
    // the section before that header.
    while (i < m_lines.size() && !headerName(m_lines[i])) {
        ++i;
    }
    return i;
}

qsizetype IniDocument::findKey(qsizetype header, const QByteArray& key) const
{
    const qsizetype end = sectionEnd(header);
    for (qsizetype i = header + 1; i < end; ++i) {
        const std::optional<QByteArray> name = keyName(m_lines[i]);
        if (name && sameName(*name, key)) {
            return i;
        }
    }
    return -1;
}

std::optional<QByteArray> IniDocument::value(const QByteArray& section, const QByteArray& key) const
{
    const qsizetype header = findSection(section);
    if (header < 0) {
        return std::nullopt;
    }
    const qsizetype line = findKey(header, key);
    if (line < 0) {
        return std::nullopt;
    }
    return valueOfLine(m_lines[line]);
}

void IniDocument::setValue(const QByteArray& section, const QByteArray& key, const QByteArray& rawValue)
{
    const QByteArray line = key + '=' + rawValue;
    const qsizetype header = findSection(section);
    if (header < 0) {
        // When the last line is not blank, a blank line separates the new section from it. An
        // empty document gets no separator.
        if (!m_lines.isEmpty() && !stripBlanks(m_lines.back()).isEmpty()) {
            m_lines.append(QByteArray());
        }
        m_lines.append('[' + section + ']');
        m_lines.append(line);
        return;
    }
    const qsizetype existing = findKey(header, key);
    if (existing >= 0) {
        // Only the first matching line is replaced, with the key spelled as the caller gives it.
        // Later duplicates stay, and reads ignore them.
        m_lines[existing] = line;
        return;
    }
    qsizetype insertAt = sectionEnd(header);
    // Steps back over trailing blank lines, so the key lands after the last non-blank line and the
    // blank gap before the next section stays below it. A trailing comment counts as non-blank.
    while (insertAt > header + 1 && stripBlanks(m_lines[insertAt - 1]).isEmpty()) {
        --insertAt;
    }
    m_lines.insert(insertAt, line);
}

bool IniDocument::eraseSection(const QByteArray& section)
{
    const qsizetype header = findSection(section);
    if (header < 0) {
        return false;
    }
    const qsizetype end = sectionEnd(header);
    // Also removes the blank lines before the next header. A later section of the same name then
    // becomes the one findSection returns.
    m_lines.remove(header, end - header);
    return true;
}

bool IniDocument::sectionExists(const QByteArray& section) const
{
    return findSection(section) >= 0;
}

QByteArrayList IniDocument::keys(const QByteArray& section) const
{
    QByteArrayList result;
    const qsizetype header = findSection(section);
    if (header < 0) {
        return result;
    }
    const qsizetype end = sectionEnd(header);
    for (qsizetype i = header + 1; i < end; ++i) {
        const std::optional<QByteArray> name = keyName(m_lines[i]);
        if (!name) {
            continue;
        }
        // Each name is checked against those already collected, so the first spelling of a name is
        // the one kept.
        const bool seen = std::any_of(result.cbegin(), result.cend(),
                                      [&](const QByteArray& known) { return sameName(known, *name); });
        if (!seen) {
            result.append(*name);
        }
    }
    return result;
}

QByteArrayList IniDocument::numberedValues(const QByteArray& section) const
{
    QByteArrayList result;
    const qsizetype header = findSection(section);
    if (header < 0) {
        return result;
    }
    // Line of each numbered key; the first line of a number counts, as for value().
    QHash<qsizetype, qsizetype> lineOf;
    const qsizetype end = sectionEnd(header);
    for (qsizetype i = header + 1; i < end; ++i) {
        const std::optional<QByteArray> name = keyName(m_lines[i]);
        const qsizetype number = name ? numberOfKey(*name) : -1;
        if (number >= 0 && !lineOf.contains(number)) {
            lineOf.insert(number, i);
        }
    }
    // Counts up from 0 until a number is missing. Keys 0, 1 and 3 give two values, and a section
    // without "0" gives an empty list.
    for (qsizetype n = 0;; ++n) {
        const auto found = lineOf.constFind(n);
        if (found == lineOf.constEnd()) {
            return result;
        }
        result.append(valueOfLine(m_lines[*found]));
    }
}

void IniDocument::replaceNumberedSection(const QByteArray& section, const QByteArrayList& rawValues)
{
    // Erasing first moves the section to the end of the file. An empty list leaves no section at
    // all, not even its header.
    eraseSection(section);
    if (rawValues.isEmpty()) {
        return;
    }
    if (!m_lines.isEmpty() && !stripBlanks(m_lines.back()).isEmpty()) {
        m_lines.append(QByteArray());
    }
    m_lines.append('[' + section + ']');
    for (qsizetype n = 0; n < rawValues.size(); ++n) {
        m_lines.append(QByteArray::number(n) + '=' + rawValues[n]);
    }
}

QByteArray IniDocument::encodeValue(const QByteArray& value)
{
    QByteArray oneLine = value;
    // "\r\n" is replaced first, so it becomes one blank instead of two.
    oneLine.replace("\r\n", " ");
    oneLine.replace('\n', ' ');
    oneLine.replace('\r', ' ');
    // " x" is written as "\" x\"" and reads back as " x". "'a'" is written as "\"'a'\"", and
    // reading strips only the outer pair. Plain and empty values are written as they are.
    const bool needsQuotes =
        (!oneLine.isEmpty() && (isBlank(oneLine.front()) || isBlank(oneLine.back()))) || isEnclosedInQuotes(oneLine);
    if (needsQuotes) {
        return '"' + oneLine + '"';
    }
    return oneLine;
}

} // namespace app
