// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/run/split_parts.h"

#include "app/app_error.h"
#include "app/engine_messages.h"
#include "app/engine_strings.h"
#include "platform/codepage.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/paths.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <vector>

namespace app {

namespace {

// A line in Windows-1252, or in UTF-8 when it holds characters that
// Windows-1252 cannot show (a file name would otherwise be changed).
QByteArray ansiLine(const QString& line)
{
    // utf8ToAnsi gives nullopt when some character has no Windows-1252 form; then the UTF-8 bytes
    // are written. Every line ends in CR LF.
    const std::string utf8 = toBytes(line);
    const std::optional<std::string> ansi = platform::utf8ToAnsi(utf8);
    const std::string& chosen = ansi ? *ansi : utf8;
    return QByteArray(chosen.data(), static_cast<qsizetype>(chosen.size())) + "\r\n";
}

// Octal modes: 0644 lets only the owner write and everyone read; 0755 also lets everyone execute,
// for the join script.
constexpr std::uint32_t TextFileMode = 0644;
constexpr std::uint32_t ScriptFileMode = 0755;

// The first line after the shebang of the join script; it tells a script of
// an earlier split from any other file of that name.
constexpr const char* JoinScriptHeader = "#!/bin/sh\n"
                                         "# Fügt die Teile einer mit Kastello geteilten Sicherung wieder "
                                         "zusammen.\n";
// The first lines of the join batch (all ASCII, so the same in any code page).
constexpr const char* JoinBatchHeader = "echo off\r\ncls\r\necho .\r\necho    Diese Datei wurde mit\r\n"
                                        "echo          Kastello\r\n";

// Writes content as path: a new file under a unique name beside it, renamed
// into place when complete. A link at path is replaced, never followed.
void writeInPlace(const QString& path, const QByteArray& content, std::uint32_t permissions = TextFileMode)
{
    // The message names the target path, never the hidden temporary name.
    const auto fail = [&path](const QString& reason) {
        return AppError(QStringLiteral("Die Datei \"%1\" kann nicht geschrieben werden: %2").arg(path, reason));
    };
    // Declared outside the try so the catch can delete a temporary that was created before writing
    // failed; it stays empty when createUnique itself threw.
    std::string tempName;
    try {
        const std::string folder = toBytes(folderOf(path));
        // The temporary is a hidden name built from "." + file name + "." in the target's own
        // folder, so the final rename never leaves that folder.
        const std::unique_ptr<platform::FileStream> file = platform::FileStream::createUnique(
            folder, "." + platform::extractFileName(toBytes(path)) + ".", permissions);
        tempName = file->fileName();
        file->writeBuffer(content.constData(), static_cast<std::size_t>(content.size()));
    } catch (const platform::EStreamError& error) {
        if (!tempName.empty()) {
            platform::deleteFile(tempName);
        }
        throw fail(QString::fromStdString(platform::errnoTextGerman(error.errnoValue())));
    }
    // On any failure the temporary is deleted and the file at path is left as it was. errno is
    // saved first because deleteFile may change it.
    if (!platform::setPermissions(tempName, permissions) || !platform::renameFile(tempName, toBytes(path))) {
        const int saved = errno;
        platform::deleteFile(tempName);
        throw fail(QString::fromStdString(platform::errnoTextGerman(saved)));
    }
}

// The first bytes of a plain file (at most limit); nullopt when it cannot be read.
std::optional<QByteArray> fileStart(const QString& path, qint64 limit)
{
    // Read errors after opening still give a (possibly shorter) array, not nullopt.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return file.read(limit);
}

// The part number of name in archive's set, 0 when name is not a part's name.
int partNumberOf(const QString& archive, const QString& name)
{
    // Example with prefix "P.": "P.007" gives 7, "P.1000" gives 1000, "P.12" and "P.0x7" give 0,
    // and "P.000" gives -1.
    const QString prefix = withExtension(archive, "") + QLatin1Char('.');
    if (!name.startsWith(prefix) || name.size() - prefix.size() < 3) {
        return 0;
    }
    const QString digits = name.mid(prefix.size());
    if (!std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; })) {
        return 0;
    }
    bool ok = false;
    const int n = digits.toInt(&ok);
    // -1 also covers digit strings too long for an int, where toInt fails.
    return ok && n > 0 ? n : -1; // -1: of the pattern, but no number a split writes
}

// What earlier splits of an archive left beside it.
struct EarlierSet {
    // Empty when every item of the set name was made by an earlier split.
    QString foreign;                 // the first item no earlier split made
    std::map<int, QString> ownParts; // part number -> path, of earlier splits
};

// Scans the archive's folder for every name IsSplitSetName accepts and decides which were written
// by an earlier split, recognising the description file and checksum list by their contents and
// the parts by those two. An empty folder part is searched as "./" but names keep the empty
// prefix, so they compare equal to withExtension's results.
EarlierSet scanEarlierSet(const QString& archive)
{
    const QString folder = folderOf(archive);
    const QString bat = withExtension(archive, ".bat");
    const QString sh = withExtension(archive, ".sh");
    const QString sums = withExtension(archive, ".sha256");
    const QString info = withExtension(archive, ".wsp");

    // Every item of a set name, in name order; plain files only count as ours.
    std::map<QString, bool> items; // path -> is a plain file
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(
             std::filesystem::path(toBytes(folder.isEmpty() ? QStringLiteral("./") : folder)), error)) {
        const QString name = folder + fromBytes(entry.path().filename().string());
        if (IsSplitSetName(archive, name)) {
            struct stat st {};
            // lstat does not follow links: a link, folder or device with a set name counts as not
            // plain and therefore becomes foreign.
            items[name] = ::lstat(toBytes(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
        }
    }

    // The description file and the checksum list of an earlier split name its parts.
    int describedParts = 0;
    QStringList listedParts;
    bool infoOurs = false;
    bool sumsOurs = false;
    // A description counts as ours when its first three lines match WriteSplitInfo's: the
    // archive's suffix, a positive part count and a number for the size. Only the first 4096 bytes
    // are read.
    if (items.contains(info) && items[info]) {
        const std::optional<QByteArray> text = fileStart(info, 4096);
        const QList<QByteArray> lines = text ? text->split('\n') : QList<QByteArray>{};
        bool countOk = false;
        bool sizeOk = false;
        if (lines.size() >= 3) {
            const int count = lines[1].trimmed().toInt(&countOk);
            (void)lines[2].trimmed().toLongLong(&sizeOk);
            if (countOk && sizeOk && count > 0 &&
                QString::fromUtf8(lines[0].trimmed()) == QFileInfo(archive).suffix()) {
                infoOurs = true;
                describedParts = count;
            }
        }
    }
    if (items.contains(sums) && items[sums]) {
        // Each non-empty line must look like WriteChecksumList's: two blanks at columns 64 and 65
        // and a part name from column 66 that partNumberOf accepts. One line that does not fit
        // makes the whole list not ours.
        if (const std::optional<QByteArray> text = fileStart(sums, 16 * 1024 * 1024)) {
            sumsOurs = true;
            for (const QByteArray& line : text->split('\n')) {
                if (line.isEmpty()) {
                    continue;
                }
                const QString name = folder + QString::fromUtf8(line.mid(66));
                if (line.size() <= 66 || line.mid(64, 2) != "  " || partNumberOf(archive, name) <= 0) {
                    sumsOurs = false;
                    break;
                }
                listedParts.append(name);
            }
        }
    }

    // items is ordered by path, so foreign is the first non-ours name in that order.
    EarlierSet set;
    for (const auto& [name, plain] : items) {
        bool ours = false;
        if (!plain) {
            ours = false;
        } else if (name == sh) {
            // Both headers are compared as raw bytes; the batch header already holds the CR LF
            // endings that ansiLine writes.
            ours = fileStart(name, 256).value_or(QByteArray()).startsWith(JoinScriptHeader);
        } else if (name == bat) {
            ours = fileStart(name, 256).value_or(QByteArray()).startsWith(JoinBatchHeader);
        } else if (name == info) {
            ours = infoOurs;
        } else if (name == sums) {
            ours = sumsOurs;
        } else {
            const int n = partNumberOf(archive, name);
            // A part is ours only with a real part number and when the description covers that
            // number or the checksum list names the file. Example: description says 3, no list:
            // "X.004" is foreign.
            ours = n > 0 && ((infoOurs && n <= describedParts) || (sumsOurs && listedParts.contains(name)));
            if (ours) {
                set.ownParts[n] = name;
            }
        }
        // Only the first foreign item is kept.
        if (!ours && set.foreign.isEmpty()) {
            set.foreign = name;
        }
    }
    return set;
}

// Size and SHA-256 of a file, named name in the result.
PartCheck checkFile(const QString& path, const QString& name)
{
    QFile part(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Reset so that a failure which sets no errno is reported with 0 rather than a stale value.
    errno = 0;
    // addData reads the device to its end and fails on a read error.
    if (!part.open(QIODevice::ReadOnly) || !hash.addData(&part)) {
        const int failure = errno;
        throw AppError(
            QStringLiteral("Die Datei \"%1\" kann nicht gelesen werden: %2").arg(path, ErrnoReasonText(failure)));
    }
    // toHex gives lowercase digits, the same form sha256sum prints, so the join script can compare
    // them as text.
    return {name, part.size(), hash.result().toHex()};
}

} // namespace

// Accepts the four companion files and every name of the part pattern, even the -1 ones: "X.000"
// is thus a set name but never ours, so scanEarlierSet reports it as foreign.
bool IsSplitSetName(const QString& archive, const QString& name)
{
    for (const char* extension : {".bat", ".sh", ".sha256", ".wsp"}) {
        if (name == withExtension(archive, extension)) {
            return true;
        }
    }
    return partNumberOf(archive, name) != 0;
}

// Empty when nothing stands in the way of a split.
QString ForeignSplitFile(const QString& archive)
{
    return scanEarlierSet(archive).foreign;
}

QString ForeignSplitFileText(const QString& file)
{
    return QStringLiteral("Die Datei \"%1\" trägt den Namen einer Teildatei dieses Archivs, stammt aber nicht von "
                          "einer früheren Aufteilung. Sie wird nicht überschrieben; die Sicherung wurde nicht "
                          "durchgeführt. Bitte verschieben Sie die Datei oder wählen Sie einen anderen Archivnamen.")
        .arg(file);
}

// Rejects names ending in a dot or blank, control characters, the reserved characters and device
// names before the first dot, trimmed and in any case. Examples: "con.txt" and "lpt3.log" are
// rejected; "COM0" and "COMX" are accepted.
bool WindowsCanHoldName(const QString& fileName)
{
    if (fileName.isEmpty() || fileName.endsWith(QLatin1Char('.')) || fileName.endsWith(QLatin1Char(' '))) {
        return false;
    }
    for (const QChar c : fileName) {
        if (c.unicode() < 0x20 || QStringLiteral("<>:\"/\\|?*").contains(c)) {
            return false;
        }
    }
    const QString device = fileName.section(QLatin1Char('.'), 0, 0).trimmed().toUpper();
    static const QStringList devices = {QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                        QStringLiteral("NUL")};
    if (devices.contains(device)) {
        return false;
    }
    return !(device.size() == 4 &&
             (device.startsWith(QStringLiteral("COM")) || device.startsWith(QStringLiteral("LPT"))) &&
             device[3] >= u'1' && device[3] <= u'9');
}

QString PartSuffix(int n)
{
    // At least three digits: 7 gives "007", 999 gives "999", 1000 gives "1000"; partNumberOf
    // requires the same minimum.
    return n < 1000 ? QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0')) : QString::number(n);
}

QString PartName(const QString& archive, int n)
{
    return withExtension(archive, "." + toBytes(PartSuffix(n)));
}

// ------------------------------------------------------------- TFileStream64

namespace {

AppError creationFailed(const QString& fileName, int errnoValue)
{
    return AppError(
        QStringLiteral("Die Datei „%1“ kann nicht angelegt werden: %2").arg(fileName, ErrnoReasonText(errnoValue)));
}

AppError openingFailed(const QString& fileName, int errnoValue)
{
    return AppError(
        QStringLiteral("Die Datei „%1“ kann nicht geöffnet werden: %2").arg(fileName, ErrnoReasonText(errnoValue)));
}

} // namespace

// CreateNew opens with O_EXCL and O_NOFOLLOW, so it fails when anything, even a link, already has
// that name. The mode 0666 is reduced by the process umask. Errors become AppError in both modes.
TFileStream64::TFileStream64(const QString& fileName, Mode mode)
{
    if (mode == Mode::CreateNew) {
        const std::string name = toBytes(fileName);
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            throw creationFailed(fileName, errno);
        }
        m_file = std::make_unique<platform::FileStream>(fd, name);
        return;
    }
    try {
        m_file = std::make_unique<platform::FileStream>(toBytes(fileName),
                                                        platform::fmOpenRead | platform::fmShareDenyWrite);
    } catch (const platform::EStreamError& error) {
        throw openingFailed(fileName, error.errnoValue());
    }
}

TFileStream64 TFileStream64::CreateUnique(const QString& folder, const QString& prefix)
{
    try {
        // Any creation failure is reported with the folder's name.
        return TFileStream64(platform::FileStream::createUnique(toBytes(folder), toBytes(prefix), 0666));
    } catch (const platform::EStreamError& error) {
        // The unique name means nothing to the user: the folder is named.
        throw AppError(QStringLiteral("Im Ordner „%1“ kann keine Datei angelegt werden: %2")
                           .arg(folder, ErrnoReasonText(error.errnoValue())));
    }
}

void TFileStream64::setShownName(const QString& name)
{
    // The shown name appears in messages such as CopyFrom's.
    m_file->setShownName(toBytes(name));
}

QString TFileStream64::fileName() const
{
    return fromBytes(m_file->fileName());
}

std::int64_t TFileStream64::size()
{
    return m_file->size();
}

std::int64_t TFileStream64::position()
{
    return m_file->position();
}

void TFileStream64::setPosition(std::int64_t position)
{
    m_file->setPosition(position);
}

// Copies from the source's current position into this stream and returns the number of bytes
// copied; any shortfall throws.
std::int64_t TFileStream64::CopyFrom(TFileStream64& source, std::int64_t count)
{
    if (count < 0) {
        throw AppError(QStringLiteral("Ungültige Anzahl zu kopierender Bytes (%1).").arg(count));
    }
    // count 0 means the whole source: it is rewound and copied from the start.
    if (count == 0) {
        source.setPosition(0);
        count = source.size();
    } else {
        // Clamped to what remains after the current position. Example: source 10 bytes at position
        // 4, count 100 gives 6.
        count = std::min(count, std::max<std::int64_t>(source.size() - source.position(), 0));
    }
    std::vector<std::uint8_t> buffer(CopyFromBufferSize);
    std::int64_t copied = 0;
    while (copied < count) {
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(count - copied, CopyFromBufferSize));
        const std::size_t got = source.m_file->read(buffer.data(), want);
        const std::size_t written = got > 0 ? m_file->write(buffer.data(), got) : 0;
        copied += static_cast<std::int64_t>(written);
        // A short read or short write ends the loop; the check below turns that into an error.
        if (got < want || written < got) {
            break;
        }
    }
    if (copied < count) {
        throw AppError(QStringLiteral("Die Datei „%1“ wurde nicht vollständig geschrieben (%2 von %3 Bytes).")
                           .arg(fromBytes(m_file->shownName()))
                           .arg(copied)
                           .arg(count));
    }
    return copied;
}

// ------------------------------------------------------------------ splitting

SplitResult SplitArchive(const QString& archive, qint64 partSizeKb, const QString& makerWebAddress)
{
    SplitResult result;
    // Sizes below 1 KiB are raised to 1 KiB; e.g. 700000 gives 716800000 bytes per part.
    const std::int64_t partBytes = std::max<std::int64_t>(partSizeKb, 1) * 1024;
    const EarlierSet earlier = scanEarlierSet(archive);
    // A foreign item stops the split before anything is written.
    if (!earlier.foreign.isEmpty()) {
        throw AppError(ForeignSplitFileText(earlier.foreign));
    }
    // The parts are written under unique names beside the archive and take
    // their names only when all of them are complete: until then an earlier
    // set stays as it was.
    std::vector<QString> written;
    // Deletes temporary names only; parts already renamed to their final names are not in this
    // list.
    const auto removeWritten = [&written] {
        for (const QString& name : written) {
            platform::deleteFile(toBytes(name));
        }
    };
    std::vector<PartCheck> checks;
    {
        TFileStream64 source(archive, TFileStream64::Mode::OpenRead);
        result.archiveSize = source.size();
        std::int64_t remaining = result.archiveSize;
        // do-while runs at least once, so an empty archive still gives one empty part. Example:
        // 2500 bytes in 1024-byte parts give 1024, 1024 and 452 bytes.
        do {
            const int n = static_cast<int>(written.size()) + 1;
            const std::int64_t chunk = std::min(partBytes, remaining);
            std::optional<TFileStream64> part;
            try {
                part.emplace(TFileStream64::CreateUnique(folderOf(archive), QStringLiteral(".kastello-teil-")));
            } catch (...) {
                // The failed part was never created, so only the earlier temporaries are deleted
                // before the error is rethrown.
                removeWritten(); // this part does not exist: the stream's error ends the split
                throw;
            }
            // Recorded before copying so a failed copy deletes this temporary too; the shown name
            // makes errors mention the final part name.
            written.push_back(part->fileName());
            part->setShownName(PartName(archive, n));
            try {
                if (chunk > 0) {
                    part->CopyFrom(source, chunk);
                }
            } catch (const std::exception& error) {
                // The stream is closed before its file is deleted.
                part.reset();
                removeWritten();
                result.error = QStringLiteral("Die Archivdatei konnte nicht vollständig in Teile aufgeteilt werden "
                                              "(%1: %2). Die bereits geschriebenen Teile wurden gelöscht, die "
                                              "ungeteilte Archivdatei \"%3\" bleibt erhalten.")
                                   .arg(PartName(archive, n), errorText(error), archive);
                return result;
            }
            part.reset();
            remaining -= chunk;
        } while (remaining > 0);
        // Checksums are taken from the temporaries after all are closed but carry the final file
        // names written into the script and list.
        for (std::size_t i = 0; i < written.size(); ++i) {
            const int n = static_cast<int>(i) + 1;
            checks.push_back(checkFile(written[i], QFileInfo(PartName(archive, n)).fileName()));
        }
    }
    const int parts = static_cast<int>(written.size());
    // Parts become visible only here. On a rename failure the remaining temporaries and the parts
    // already renamed are deleted; the archive itself is untouched.
    for (int n = 1; n <= parts; ++n) {
        const QString& temp = written[static_cast<std::size_t>(n - 1)];
        if (!platform::renameFile(toBytes(temp), toBytes(PartName(archive, n)))) {
            const int saved = errno;
            removeWritten();
            for (int done = 1; done < n; ++done) {
                platform::deleteFile(toBytes(PartName(archive, done)));
            }
            result.error =
                QStringLiteral("Die Archivdatei konnte nicht vollständig in Teile aufgeteilt werden "
                               "(%1: %2). Die ungeteilte Archivdatei \"%3\" bleibt erhalten.")
                    .arg(PartName(archive, n), QString::fromStdString(platform::errnoTextGerman(saved)), archive);
            return result;
        }
    }
    // Parts of an earlier, longer set would look like parts of this one.
    for (const auto& [n, name] : earlier.ownParts) {
        if (n > parts) {
            platform::deleteFile(toBytes(name));
        }
    }
    // The archive is deleted only after every part has its final name.
    platform::deleteFile(toBytes(archive));
    result.parts = parts;
    const QString bat = withExtension(archive, ".bat");
    try {
        WriteJoinBatch(archive, parts, makerWebAddress);
    } catch (const AppError& error) {
        // Only a name Windows cannot hold is tolerated: then an old batch is removed, the text
        // goes into result.error and the other files are still written; any other batch error is
        // rethrown.
        if (WindowsCanHoldName(QFileInfo(archive).fileName())) {
            throw;
        }
        // The batch of an earlier set would join something else.
        if (earlier.foreign.isEmpty() && platform::fileExists(toBytes(bat))) {
            platform::deleteFile(toBytes(bat));
        }
        result.error = error.text();
    }
    WriteJoinScript(archive, checks);
    WriteChecksumList(archive, checks);
    // withBatch is true only when no batch error was recorded, so the description names a batch
    // file only if one was written.
    WriteSplitInfo(archive, parts, result.archiveSize, result.error.isEmpty());
    return result;
}

void WriteJoinBatch(const QString& archive, int parts, const QString& makerWebAddress)
{
    const QFileInfo info(archive);
    if (!WindowsCanHoldName(info.fileName())) {
        throw AppError(QStringLiteral("Die Stapeldatei zum Zusammenfügen unter Windows wurde nicht geschrieben: "
                                      "der Archivname \"%1\" enthält Zeichen, die ein Windows-Dateisystem nicht "
                                      "aufnehmen kann. Unter Linux fügt \"%2\" die Teile zusammen.")
                           .arg(info.fileName(), QFileInfo(withExtension(archive, ".sh")).fileName()));
    }
    // In a batch file "%" starts a variable; "%%" stands for the character.
    const auto batchText = [](QString text) { return text.replace(QLatin1Char('%'), QStringLiteral("%%")); };
    // Parts are named relative to the batch's folder. Example for "data.zip" with three parts:
    // copy /b "data.001" + "data.002" + "data.003" "data.zip".
    const QString base = info.completeBaseName();
    QStringList names;
    for (int n = 1; n <= parts; ++n) {
        names.append(QLatin1Char('"') + batchText(base + QLatin1Char('.') + PartSuffix(n)) + QLatin1Char('"'));
    }
    const QStringList lines = {
        QStringLiteral("echo off"),
        QStringLiteral("cls"),
        QStringLiteral("echo ."),
        QStringLiteral("echo    Diese Datei wurde mit"),
        QStringLiteral("echo          Kastello"),
        QStringLiteral("echo    erstellt und geteilt."),
        QStringLiteral("echo ."),
        QStringLiteral("echo  Aktuelle Versionen finden Sie auf"),
        QStringLiteral("echo  ") + batchText(makerWebAddress),
        QStringLiteral("echo ."),
        QStringLiteral("echo ."),
        QStringLiteral("pause"),
        QStringLiteral("copy /b ") + names.join(QStringLiteral(" + ")) + QStringLiteral(" \"") +
            batchText(info.fileName()) + QLatin1Char('"'),
    };
    QByteArray content;
    for (const QString& line : lines) {
        content += ansiLine(line);
    }
    // Written through writeInPlace, so an existing batch is replaced only by a complete one.
    writeInPlace(withExtension(archive, ".bat"), content);
}

// Reads the parts under their final names, for parts already on disk; the first unreadable part
// throws.
std::vector<PartCheck> CheckParts(const QString& archive, int parts)
{
    std::vector<PartCheck> checks;
    checks.reserve(static_cast<std::size_t>(parts));
    for (int n = 1; n <= parts; ++n) {
        const QString part = PartName(archive, n);
        checks.push_back(checkFile(part, QFileInfo(part).fileName()));
    }
    return checks;
}

namespace {

// A word for the shell: in single quotes, a quote inside written as '\''.
QByteArray shellQuoted(const QString& text)
{
    // Example: it's becomes 'it'\''s', one shell word in which nothing is expanded.
    QByteArray quoted = text.toUtf8();
    quoted.replace('\'', "'\\''");
    return '\'' + quoted + '\'';
}

} // namespace

// The script checks every part's size and checksum, refuses an existing archive, joins into a
// hidden temporary with noclobber, checks the total size and then links or moves it to the archive
// name. The trap removes the temporary on every exit; after a successful ln the archive keeps the
// data under its own name.
void WriteJoinScript(const QString& archive, const std::vector<PartCheck>& parts)
{
    QByteArray script = JoinScriptHeader + QByteArray("# Aufruf: sh ./") +
                        shellQuoted(QFileInfo(withExtension(archive, ".sh")).fileName()) +
                        "\n"
                        "# Jeder Teil wird vorher auf Größe und SHA-256-Prüfsumme geprüft;\n"
                        "# ein vorhandenes Archiv wird nie überschrieben.\n"
                        "LC_ALL=C\n"
                        "export LC_ALL\n"
                        "cd \"$(dirname -- \"$0\")\" || exit 2\n"
                        "archiv=" +
                        shellQuoted(QFileInfo(archive).fileName()) +
                        "\n"
                        "fehler=0\n"
                        "pruefe() {\n"
                        "  if [ ! -f \"$1\" ]; then\n"
                        "    echo \"Teil fehlt: $1\" >&2; fehler=1; return\n"
                        "  fi\n"
                        "  groesse=$(wc -c < \"$1\" | tr -d ' ')\n"
                        "  if [ \"$groesse\" != \"$2\" ]; then\n"
                        "    echo \"Teil beschädigt: $1 (Größe $groesse statt $2 Bytes)\" >&2; fehler=1; return\n"
                        "  fi\n"
                        "  summe=$(sha256sum < \"$1\" | cut -d ' ' -f 1)\n"
                        "  if [ \"$summe\" != \"$3\" ]; then\n"
                        "    echo \"Teil beschädigt: $1 (Prüfsumme stimmt nicht)\" >&2; fehler=1\n"
                        "  fi\n"
                        "}\n";
    std::int64_t total = 0;
    QByteArray names;
    // One pruefe call per part with name, byte size and lowercase hex sum, e.g. pruefe 'data.001'
    // 1024 followed by the hex sum.
    for (const PartCheck& part : parts) {
        script +=
            "pruefe " + shellQuoted(part.fileName) + ' ' + QByteArray::number(part.size) + ' ' + part.sha256Hex + '\n';
        names += ' ' + shellQuoted(part.fileName);
        // The sum of the part sizes is what the joined file must measure.
        total += part.size;
    }
    script += "if [ \"$fehler\" != 0 ]; then\n"
              "  echo \"Es wurde nichts geschrieben.\" >&2; exit 1\n"
              "fi\n"
              "if [ -e \"$archiv\" ] || [ -L \"$archiv\" ]; then\n"
              "  echo \"Das Archiv $archiv ist schon vorhanden und wird nicht überschrieben.\" >&2; exit 1\n"
              "fi\n"
              "neu=\".$archiv.$$.teil\"\n"
              "trap 'rm -f \"$neu\"' EXIT INT TERM\n"
              "if ! (set -C; cat --" +
              names +
              " > \"$neu\") ||\n"
              "   [ \"$(wc -c < \"$neu\" | tr -d ' ')\" != " +
              QByteArray::number(total) +
              " ]; then\n"
              "  echo \"Die Teile konnten nicht zusammengefügt werden.\" >&2; exit 1\n"
              "fi\n";
    // A self-extracting archive is a program again once joined.
    if (QFileInfo(archive).suffix() == QLatin1String("run")) {
        script += "chmod +x -- \"$neu\"\n";
    }
    script += "# ln never replaces an existing file; where hard links are missing (FAT) mv\n"
              "# follows a second check.\n"
              "if ! ln -- \"$neu\" \"$archiv\" 2>/dev/null; then\n"
              "  if [ -e \"$archiv\" ] || ! mv -- \"$neu\" \"$archiv\"; then\n"
              "    echo \"Das Archiv $archiv konnte nicht angelegt werden.\" >&2; exit 1\n"
              "  fi\n"
              "fi\n"
              "echo \"Zusammengefügt: $archiv\"\n";
    // ScriptFileMode makes the script executable for everyone.
    writeInPlace(withExtension(archive, ".sh"), script, ScriptFileMode);
}

void WriteChecksumList(const QString& archive, const std::vector<PartCheck>& parts)
{
    QByteArray content;
    for (const PartCheck& part : parts) {
        // The form "hex  name" that sha256sum -c reads and that scanEarlierSet parses from columns
        // 64 and 66.
        content += part.sha256Hex + "  " + part.fileName.toUtf8() + '\n';
    }
    writeInPlace(withExtension(archive, ".sha256"), content);
}

void WriteSplitInfo(const QString& archive, int parts, std::int64_t archiveSize, bool withBatch)
{
    const QString extension = QFileInfo(archive).suffix();
    // Five lines: suffix, part count, archive size, batch name or an empty line, script name;
    // scanEarlierSet checks only the first three.
    const QByteArray content = ansiLine(extension) + ansiLine(QString::number(parts)) +
                               ansiLine(QString::number(archiveSize)) +
                               ansiLine(withBatch ? QFileInfo(withExtension(archive, ".bat")).fileName() : QString()) +
                               ansiLine(QFileInfo(withExtension(archive, ".sh")).fileName());
    writeInPlace(withExtension(archive, ".wsp"), content);
}

} // namespace app
