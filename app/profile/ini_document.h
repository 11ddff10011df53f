// SPDX-License-Identifier: GPL-3.0-or-later
// The text layout of profile-string (INI) files, on bytes.
//
// Layout:
//   [Section]        opens a section (blanks around the name are ignored)
//   key=value        one key of the current section
//   ; comment        ignored, like blank lines and lines without "="
// Section and key names are compared without regard to ASCII case; the first
// section and the first key of a name count. Reading strips blanks (space,
// tab) around a value, then one pair of enclosing quotation marks (" or ').
// Writing replaces the key's line, or inserts it after the last non-blank line
// of its section, or appends a new section at the end of the file. Erasing a
// section removes its header and every line up to the next section.
//
// Every line that is not changed is kept byte for byte, so unknown keys,
// comments and foreign sections survive a rewrite. The line ending of the
// first line ("\r\n" or "\n") is used for the whole file when it is written.
#pragma once

#include <QByteArray>
#include <QByteArrayList>

#include <optional>

namespace app {

class IniDocument {
public:
    IniDocument() = default;
    // Parses a file's bytes (any line ending).
    [[nodiscard]] static IniDocument parse(const QByteArray& bytes);
    // The file's bytes; every line ends with the file's line ending.
    [[nodiscard]] QByteArray serialize() const;

    // The value of key in section, blanks and one pair of quotes stripped;
    // nullopt when the section or key is missing.
    [[nodiscard]] std::optional<QByteArray> value(const QByteArray& section, const QByteArray& key) const;
    // Sets the line "key=rawValue" (rawValue must hold no line break).
    void setValue(const QByteArray& section, const QByteArray& key, const QByteArray& rawValue);
    // Removes the section's header and its lines; false when it did not exist.
    bool eraseSection(const QByteArray& section);
    [[nodiscard]] bool sectionExists(const QByteArray& section) const;
    // Key names of a section in file order (first spelling of each).
    [[nodiscard]] QByteArrayList keys(const QByteArray& section) const;

    // Numbered sections ("Backup", "Ignore"): the values of the keys "0",
    // "1", ... up to the first missing number, as value() gives them. One
    // pass over the section, so a list of thousands of rows loads in linear
    // time.
    [[nodiscard]] QByteArrayList numberedValues(const QByteArray& section) const;
    // Replaces the section by one holding exactly the lines "0=rawValues[0]",
    // "1=rawValues[1]", ... appended at the end of the file, as eraseSection
    // followed by a setValue for each number would, in linear time.
    void replaceNumberedSection(const QByteArray& section, const QByteArrayList& rawValues);

    // The raw form of a value so that reading gives it back: enclosed in
    // quotation marks when it has blanks at either end or is itself enclosed
    // in a pair of quotes; line breaks become blanks (one line per key).
    [[nodiscard]] static QByteArray encodeValue(const QByteArray& value);

private:
    // Index of the section's header line, -1 when missing.
    [[nodiscard]] qsizetype findSection(const QByteArray& section) const;
    // One past the section's last line (the next header or the end).
    [[nodiscard]] qsizetype sectionEnd(qsizetype header) const;
    // Index of the key's line within [header + 1, end), -1 when missing.
    [[nodiscard]] qsizetype findKey(qsizetype header, const QByteArray& key) const;

    QByteArrayList m_lines; // without line endings
    QByteArray m_eol = QByteArrayLiteral("\n");
};

} // namespace app
