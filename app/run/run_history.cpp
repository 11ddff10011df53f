// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/run/run_history.h"

#include "app/app_error.h"
#include "app/text_helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSet>

#include <optional>
#include <utility>

namespace app {

namespace {

// Every entry file ends in this; files() lists only such names and keep() writes only such names.
const QString Extension = QStringLiteral(".json");

// The text members of the report page, by their key in the entry file.
const std::pair<const char*, QString ReportPage::*> PageTexts[] = {
    {"LblStatus", &ReportPage::LblStatus},
    {"start", &ReportPage::start},
    {"end", &ReportPage::end},
    {"LblDauer", &ReportPage::LblDauer},
    {"LblSpeed", &ReportPage::LblSpeed},
    {"LblZipSize", &ReportPage::LblZipSize},
    {"LblKompFaktor", &ReportPage::LblKompFaktor},
    {"LblStubSize", &ReportPage::LblStubSize},
    {"LblFileNew", &ReportPage::LblFileNew},
    {"LblSizeNew", &ReportPage::LblSizeNew},
    {"LblFileUpdated", &ReportPage::LblFileUpdated},
    {"LblSizeUpdated", &ReportPage::LblSizeUpdated},
    {"LblFileAll", &ReportPage::LblFileAll},
    {"LblSizeAll", &ReportPage::LblSizeAll},
    {"LblFileFail", &ReportPage::LblFileFail},
    {"LblReEncrypted", &ReportPage::LblReEncrypted},
};

// How a run ended and how an archive test went, by their words in the file.
const std::pair<RunEnd, const char*> EndNames[] = {
    {RunEnd::Completed, "completed"}, {RunEnd::CompletedWithErrors, "errors"},
    {RunEnd::Cancelled, "cancelled"}, {RunEnd::Failed, "failed"},
    {RunEnd::Skipped, "skipped"},
};
// Words for the test results; read() maps a missing or unknown word to NotTested.
const std::pair<ArchiveTest, const char*> TestNames[] = {
    {ArchiveTest::NotTested, "none"},
    {ArchiveTest::Sound, "sound"},
    {ArchiveTest::Faulty, "faulty"},
};

// Linear search of a name table; a value not in the table gives an empty string.
template <class Value, std::size_t N> QString nameOf(const std::pair<Value, const char*> (&names)[N], Value value)
{
    for (const auto& [v, name] : names) {
        if (v == value) {
            return QString::fromLatin1(name);
        }
    }
    return QString();
}

// Exact, case-sensitive reverse lookup; an unknown or empty name gives nullopt, which read()
// treats as unreadable for "end" and as NotTested for "test".
template <class Value, std::size_t N>
std::optional<Value> valueOf(const std::pair<Value, const char*> (&names)[N], const QString& name)
{
    for (const auto& [v, n] : names) {
        if (name == QLatin1String(n)) {
            return v;
        }
    }
    return std::nullopt;
}

QJsonArray toArray(const QStringList& lines)
{
    return QJsonArray::fromStringList(lines);
}

// A value that is not an array gives an empty list; elements that are not strings become empty
// lines.
QStringList toLines(const QJsonValue& value)
{
    QStringList lines;
    for (const QJsonValue& line : value.toArray()) {
        lines.append(line.toString());
    }
    return lines;
}

// Driven by the same PageTexts table as read(), so a key added there is both written and read
// back. Start and finish are written in ISO format with milliseconds, the format read() parses.
QJsonObject toJson(const HistoryEntry& entry)
{
    QJsonObject page;
    for (const auto& [key, member] : PageTexts) {
        page.insert(QLatin1String(key), entry.page.*member);
    }
    page.insert(QStringLiteral("EdtFilesError"), toArray(entry.page.EdtFilesError));
    page.insert(QStringLiteral("EdtFilesOK"), toArray(entry.page.EdtFilesOK));
    QJsonObject object;
    object.insert(QStringLiteral("end"), nameOf(EndNames, entry.end));
    object.insert(QStringLiteral("start"), entry.start.toString(Qt::ISODateWithMs));
    object.insert(QStringLiteral("finish"), entry.finish.toString(Qt::ISODateWithMs));
    object.insert(QStringLiteral("added"), entry.added);
    object.insert(QStringLiteral("updated"), entry.updated);
    object.insert(QStringLiteral("errors"), entry.errors);
    object.insert(QStringLiteral("archive"), entry.archivePath);
    object.insert(QStringLiteral("test"), nameOf(TestNames, entry.test));
    object.insert(QStringLiteral("page"), page);
    return object;
}

// Keeps only the path; readable false makes HistoryOutcomeText and HistoryColumns show the entry
// as "Nicht lesbar" under its file name.
HistoryEntry unreadable(const QString& file)
{
    HistoryEntry entry;
    entry.file = file;
    entry.readable = false;
    return entry;
}

} // namespace

// The data folder is joined without adding a separator, so it must end with one; the result ends
// with '/', which keep() relies on when it appends the file name. Example: "/d/" and "/p/Home.ini"
// give "/d/Kastello/Verlauf/Home/".
QString HistoryFolder(const QString& dataFolder, const QString& profilePath)
{
    if (dataFolder.isEmpty()) {
        return QString();
    }
    QString name = QFileInfo(profilePath).completeBaseName();
    // An empty base name, or "..", which would point at the parent of Verlauf, is replaced by
    // "Unbenannt".
    if (name.isEmpty() || name == QLatin1String("..")) {
        name = QStringLiteral("Unbenannt");
    }
    return dataFolder + QStringLiteral("Kastello/Verlauf/") + name + QLatin1Char('/');
}

QString HistoryOutcomeText(const HistoryEntry& entry)
{
    if (!entry.readable) {
        return QStringLiteral("Nicht lesbar");
    }
    switch (entry.end) {
    case RunEnd::Completed:
        return QStringLiteral("Erfolgreich");
    case RunEnd::CompletedWithErrors:
        return QStringLiteral("Mit Fehlern");
    case RunEnd::Cancelled:
        return QStringLiteral("Abgebrochen");
    case RunEnd::Failed:
        return QStringLiteral("Fehlgeschlagen");
    case RunEnd::Skipped:
        return QStringLiteral("Übersprungen");
    }
    return QString();
}

// Five columns: start time, outcome, added, updated, errors. An unreadable entry shows its file's
// base name in place of the time and leaves the three counts blank.
QStringList HistoryColumns(const HistoryEntry& entry, const QLocale& locale)
{
    if (!entry.readable) {
        return {QFileInfo(entry.file).completeBaseName(), HistoryOutcomeText(entry), QString(), QString(), QString()};
    }
    return {UserDateTimeText(entry.start, locale), HistoryOutcomeText(entry), FormatThousands(entry.added),
            FormatThousands(entry.updated), FormatThousands(entry.errors)};
}

// NotTested gives an empty string, so its column stays blank.
QString ArchiveTestText(ArchiveTest test)
{
    switch (test) {
    case ArchiveTest::Sound:
        return QStringLiteral("fehlerfrei");
    case ArchiveTest::Faulty:
        return QStringLiteral("fehlerhaft");
    case ArchiveTest::NotTested:
        break;
    }
    return QString();
}

RunHistory::RunHistory(QString folder) : m_folder(std::move(folder)) {}

// Sorted by name; since keep() names files after the run's start stamp, year first, name order is
// oldest first.
QStringList RunHistory::files() const
{
    const QDir dir(m_folder);
    const QStringList names = dir.entryList({QStringLiteral("*") + Extension}, QDir::Files, QDir::Name);
    QStringList paths;
    for (const QString& name : names) {
        paths.append(dir.filePath(name));
    }
    return paths;
}

QString RunHistory::keep(const HistoryEntry& entry)
{
    // Creates the folder on the first entry; a failure throws before anything is written.
    if (!QDir().mkpath(m_folder)) {
        throw AppError(QStringLiteral("Der Ordner des Verlaufs \"%1\" kann nicht angelegt werden.").arg(m_folder));
    }
    // A run without a valid start still gets a name, from the current time.
    const QDateTime start = entry.start.isValid() ? entry.start : QDateTime::currentDateTime();
    const QString stem = m_folder + start.toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    QString path = stem + Extension;
    // Runs with the same millisecond stamp get "_2", "_3" and so on instead of overwriting each
    // other.
    for (int n = 2; QFileInfo::exists(path); ++n) {
        path = stem + QLatin1Char('_') + QString::number(n) + Extension;
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves no half-written entry.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        throw AppError(
            QStringLiteral("Der Verlauf \"%1\" kann nicht geschrieben werden: %2").arg(path, file.errorString()));
    }
    // Read and write for the owner only, since entries hold the run's file names and error lines.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(toJson(entry)).toJson(QJsonDocument::Indented));
    if (!file.commit()) {
        throw AppError(
            QStringLiteral("Der Verlauf \"%1\" kann nicht geschrieben werden: %2").arg(path, file.errorString()));
    }
    // Pruned after the new file exists: the oldest names are removed until MaxHistoryEntries
    // remain; with MaxHistoryEntries + 2 files, indices 0 and 1 go. Failed removals are ignored.
    const QStringList kept = files();
    for (qsizetype i = 0; i + MaxHistoryEntries < kept.size(); ++i) {
        QFile::remove(kept[i]);
    }
    return path;
}

HistoryEntry RunHistory::read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return unreadable(path);
    }
    // document.object() is empty for a non-object, so looking up "end" before the checks only
    // yields nullopt.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    const std::optional<RunEnd> end = valueOf(EndNames, document.object().value(QStringLiteral("end")).toString());
    // A file that cannot be parsed, is not an object, or lacks a known "end" word becomes an
    // unreadable entry; every other field is optional.
    if (error.error != QJsonParseError::NoError || !document.isObject() || !end) {
        return unreadable(path);
    }
    const QJsonObject object = document.object();
    HistoryEntry entry;
    entry.file = path;
    entry.end = *end;
    entry.start = QDateTime::fromString(object.value(QStringLiteral("start")).toString(), Qt::ISODateWithMs);
    entry.finish = QDateTime::fromString(object.value(QStringLiteral("finish")).toString(), Qt::ISODateWithMs);
    // Missing counts read as 0, missing times as invalid, missing page texts as empty strings.
    entry.added = object.value(QStringLiteral("added")).toInt();
    entry.updated = object.value(QStringLiteral("updated")).toInt();
    entry.errors = object.value(QStringLiteral("errors")).toInt();
    entry.archivePath = object.value(QStringLiteral("archive")).toString();
    entry.test = valueOf(TestNames, object.value(QStringLiteral("test")).toString()).value_or(ArchiveTest::NotTested);
    const QJsonObject page = object.value(QStringLiteral("page")).toObject();
    for (const auto& [key, member] : PageTexts) {
        entry.page.*member = page.value(QLatin1String(key)).toString();
    }
    entry.page.EdtFilesError = toLines(page.value(QStringLiteral("EdtFilesError")));
    entry.page.EdtFilesOK = toLines(page.value(QStringLiteral("EdtFilesOK")));
    return entry;
}

// Newest first, the reverse of files().
QList<HistoryEntry> RunHistory::entries() const
{
    QList<HistoryEntry> list;
    const QStringList kept = files();
    for (auto it = kept.crbegin(); it != kept.crend(); ++it) {
        list.append(read(*it));
    }
    return list;
}

// Expects entries newest first, as entries() returns them. Only the newest readable entry of each
// archive path counts: if it was not tested, older results for that path are ignored. Example:
// newest "a.zip" NotTested, older "a.zip" Sound gives no entry for "a.zip".
QHash<QString, ArchiveTest> TestedArchives(const QList<HistoryEntry>& entries)
{
    QHash<QString, ArchiveTest> tested;
    QSet<QString> seen;
    for (const HistoryEntry& entry : entries) {
        if (!entry.readable || entry.archivePath.isEmpty() || seen.contains(entry.archivePath)) {
            continue;
        }
        seen.insert(entry.archivePath);
        if (entry.test != ArchiveTest::NotTested) {
            tested.insert(entry.archivePath, entry.test);
        }
    }
    return tested;
}

} // namespace app
