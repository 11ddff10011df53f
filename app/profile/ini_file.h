// SPDX-License-Identifier: GPL-3.0-or-later
// TvelIniFile: the INI class of profile files and of the program settings
// file.
//
// There is no cache: every read parses the file as it is on disk, and every
// write reaches the file at once (but within a Batch, below, which writes
// its keys together). A write rewrites the whole file safely: the
// new content goes to a temporary file in the same folder, which then replaces
// the old file by a rename, so a crash or a full disk never leaves a half
// written file. The file is created by the first write and is always left with
// mode 0600 (profiles may hold protected passwords).
//
// Value encodings (shared by profiles and settings):
//   text  UTF-8 bytes, stored and read whole whatever their length; on read
//         invalid UTF-8 becomes U+FFFD
//   bool  "1" / "0"; read as an integer, anything but 0 is true
//   int   decimal; read also accepts "0x" + hex digits
//   date  the user's short date format with a four-digit year
// A missing key, or a value that does not parse as the wanted type, gives the
// caller's default. A file that cannot be read reads as empty.
#pragma once

#include "app/profile/ini_document.h"
#include "app/user_locale.h"

#include <QDate>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>

namespace app {

class TvelIniFile {
public:
    explicit TvelIniFile(QString fileName, QLocale locale = UserLocale());

    [[nodiscard]] const QString& fileName() const { return m_fileName; }

    [[nodiscard]] QString readString(const QString& section, const QString& key, const QString& defaultValue) const;
    [[nodiscard]] bool readBool(const QString& section, const QString& key, bool defaultValue) const;
    [[nodiscard]] int readInteger(const QString& section, const QString& key, int defaultValue) const;
    [[nodiscard]] QDate readDate(const QString& section, const QString& key, const QDate& defaultValue) const;
    [[nodiscard]] bool valueExists(const QString& section, const QString& key) const;
    [[nodiscard]] bool sectionExists(const QString& section) const;

    // Each write throws EIniWriteError ("In <file> kann nicht geschrieben
    // werden") when the file cannot be written; the file is then unchanged.
    void writeString(const QString& section, const QString& key, const QString& value);
    void writeBool(const QString& section, const QString& key, bool value);
    void writeInteger(const QString& section, const QString& key, int value);
    void writeDate(const QString& section, const QString& key, const QDate& value);
    // Removes a section with all its keys; nothing happens when the file or
    // the section does not exist.
    void eraseSection(const QString& section);

    // Numbered sections ("Backup", "Ignore"): the values of the keys "0",
    // "1", ... up to the first missing number, read from one look at the
    // file; and the section replaced by exactly values as "0".."n-1" in one
    // write, so a list is never left half written.
    [[nodiscard]] QStringList readNumberedValues(const QString& section) const;
    void writeNumberedValues(const QString& section, const QStringList& values);

    // Several writes as one: while a Batch lives, writes change a copy of
    // the file in memory (reads see it), and commit() writes that copy once,
    // as a single write would. A batch ended without commit() (an exception
    // on the way) leaves the file as it was. A batch within another one is
    // part of it (its commit is the outer one's).
    class Batch {
    public:
        explicit Batch(TvelIniFile& ini);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
        void commit();

    private:
        TvelIniFile& m_ini;
        bool m_outer; // this batch began the one that runs
    };

    // Value encodings, also used by tests and by other readers of the layout.
    [[nodiscard]] static bool parseInteger(const QString& text, int& value);
    [[nodiscard]] QString formatDate(const QDate& date) const;
    [[nodiscard]] QDate parseDate(const QString& text) const;

private:
    [[nodiscard]] IniDocument load() const;
    // Reads the file for a change; throws when an existing file cannot be read.
    [[nodiscard]] IniDocument loadForWrite() const;
    void store(const IniDocument& document);
    [[nodiscard]] std::optional<QString> rawValue(const QString& section, const QString& key) const;

    QString m_fileName;
    QLocale m_locale;
    std::optional<IniDocument> m_batch; // the file as a Batch has changed it
    bool m_batchChanged = false;
};

} // namespace app
