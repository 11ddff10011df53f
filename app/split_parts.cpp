// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/split_parts.h"

#include "app/app_error.h"
#include "app/engine_strings.h"
#include "platform/codepage.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/paths.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <vector>

namespace app {

namespace {

// A line in Windows-1252, or in UTF-8 when it holds characters that
// Windows-1252 cannot show (a file name would otherwise be changed).
QByteArray ansiLine(const QString& line)
{
    // utf8ToAnsi gives nullopt when a character has no Windows-1252 form; the whole line then
    // stays UTF-8. Each line ends in CRLF for the batch and info files.
    const std::string utf8 = toBytes(line);
    const std::optional<std::string> ansi = platform::utf8ToAnsi(utf8);
    const std::string& chosen = ansi ? *ansi : utf8;
    return QByteArray(chosen.data(), static_cast<qsizetype>(chosen.size())) + "\r\n";
}

void writeTextFile(const QString& path, const QByteArray& content,
                   QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                          QFileDevice::ReadGroup | QFileDevice::ReadOther)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves any earlier file as it was. The default rights are 0644.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() ||
        !file.setPermissions(permissions) || !file.commit()) {
        // Any failing step, including setting the rights, throws with the path and QSaveFile's
        // error text.
        throw AppError(
            QStringLiteral("Die Datei \"%1\" kann nicht geschrieben werden: %2").arg(path, file.errorString()));
    }
}

} // namespace

QString PartSuffix(int n)
{
    // Numbers below 1000 are padded to three digits, so 7 gives "007" and 1234 gives "1234"; parts
    // therefore sort by name up to part 999.
    return n < 1000 ? QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0')) : QString::number(n);
}

QString PartName(const QString& archive, int n)
{
    // Part 7 of an archive gets the suffix ".007" as its extension, via withExtension.
    return withExtension(archive, "." + toBytes(PartSuffix(n)));
}

// ------------------------------------------------------------- TFileStream64

TFileStream64::TFileStream64(const QString& fileName, Mode mode)
{
    // A source is opened so that no one may write to it while it is read; a new part is created so
    // that no one may read it while it is written.
    const std::uint32_t openMode = mode == Mode::OpenRead ? platform::fmOpenRead | platform::fmShareDenyWrite
                                                          : platform::fmCreate | platform::fmShareDenyRead;
    try {
        m_file = std::make_unique<platform::FileStream>(toBytes(fileName), openMode);
    } catch (const platform::EStreamError& error) {
        // The platform stream error is turned into an AppError naming the file and the errno text.
        throw AppError(QStringLiteral("W32 Creation of TFileStream64 failed. (%1: %2)")
                           .arg(fileName, QString::fromStdString(platform::errnoText(error.errnoValue()))));
    }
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

std::int64_t TFileStream64::CopyFrom(TFileStream64& source, std::int64_t count)
{
    // A negative count is refused before anything is read.
    if (count < 0) {
        throw AppError(QStringLiteral("Invalid Count parameter for CopyFrom."));
    }
    // A count of 0 copies the whole source from its start, whatever its current position was.
    if (count == 0) {
        source.setPosition(0);
        count = source.size();
    } else {
        // Otherwise the count is cut to the bytes left after the current position: size 100,
        // position 80, count 50 gives 20.
        count = std::min(count, std::max<std::int64_t>(source.size() - source.position(), 0));
    }
    std::vector<std::uint8_t> buffer(CopyFromBufferSize);
    std::int64_t copied = 0;
    while (copied < count) {
        // Each round moves at most CopyFromBufferSize bytes, so memory use does not grow with the
        // part size.
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(count - copied, CopyFromBufferSize));
        const std::size_t got = source.m_file->read(buffer.data(), want);
        const std::size_t written = got > 0 ? m_file->write(buffer.data(), got) : 0;
        copied += static_cast<std::int64_t>(written);
        // A short read or a short write ends the loop; the check below then turns the shortfall
        // into an error.
        if (got < want || written < got) {
            break;
        }
    }
    if (copied < count) {
        throw AppError(QStringLiteral("CopyFrom at Stream64 failed."));
    }
    return copied;
}

// ------------------------------------------------------------------ splitting

SplitResult SplitArchive(const QString& archive, qint64 partSizeKb, const QString& makerWebAddress)
{
    SplitResult result;
    // A part size below 1 KB is raised to 1 KB, so partBytes is at least 1024 and the loop ends.
    const std::int64_t partBytes = std::max<std::int64_t>(partSizeKb, 1) * 1024;
    int parts = 0;
    {
        TFileStream64 source(archive, TFileStream64::Mode::OpenRead);
        result.archiveSize = source.size();
        std::int64_t remaining = result.archiveSize;
        const auto removeParts = [&archive, &parts] {
            for (int n = 1; n <= parts; ++n) {
                platform::deleteFile(toBytes(PartName(archive, n)));
            }
        };
        // do-while makes at least one part: an empty archive gives one empty part 001. A 2500 KB
        // archive with 1000 KB parts gives parts of 1000, 1000 and 500 KB.
        do {
            ++parts;
            const std::int64_t chunk = std::min(partBytes, remaining);
            bool created = false;
            try {
                TFileStream64 part(PartName(archive, parts), TFileStream64::Mode::Create);
                created = true;
                // A zero chunk occurs only for an empty archive; the part is then left empty,
                // since CopyFrom would read the whole source for a count of 0.
                if (chunk > 0) {
                    part.CopyFrom(source, chunk);
                }
            } catch (const std::exception& error) {
                if (!created) {
                    // Part creation failed: the parts already written are removed and the stream's
                    // error is thrown again.
                    --parts; // this part does not exist: the stream's error ends the split
                    removeParts();
                    throw;
                }
                // Copying failed: the partly written part is removed with the others, and the
                // error is returned in result.error, with result.parts left at 0 and the archive
                // kept.
                removeParts();
                result.error = QStringLiteral("Die Archivdatei konnte nicht vollständig in Teile aufgeteilt werden "
                                              "(%1: %2). Die bereits geschriebenen Teile wurden gelöscht, die "
                                              "ungeteilte Archivdatei \"%3\" bleibt erhalten.")
                                   .arg(PartName(archive, parts), errorText(error), archive);
                return result;
            }
            remaining -= chunk;
        } while (remaining > 0);
    }
    // Hashes are taken before the archive is deleted, so a part that cannot be read aborts the
    // split while the archive still exists.
    const std::vector<PartCheck> checks = CheckParts(archive, parts);
    platform::deleteFile(toBytes(archive));
    result.parts = parts;
    // The helper files are written only after the archive is gone; a failing write throws
    // AppError.
    WriteJoinBatch(archive, parts, makerWebAddress);
    WriteJoinScript(archive, checks);
    WriteChecksumList(archive, checks);
    WriteSplitInfo(archive, parts, result.archiveSize);
    return result;
}

void WriteJoinBatch(const QString& archive, int parts, const QString& makerWebAddress)
{
    const QFileInfo info(archive);
    const QString base = info.completeBaseName();
    QStringList names;
    for (int n = 1; n <= parts; ++n) {
        // Only file names are used, so the batch file works in the folder that holds the parts:
        // for backup.zip with two parts the copy line is copy /b "backup.001" + "backup.002"
        // "backup.zip".
        names.append(QLatin1Char('"') + base + QLatin1Char('.') + PartSuffix(n) + QLatin1Char('"'));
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
        QStringLiteral("echo  ") + makerWebAddress,
        QStringLiteral("echo ."),
        QStringLiteral("echo ."),
        QStringLiteral("pause"),
        QStringLiteral("copy /b ") + names.join(QStringLiteral(" + ")) + QStringLiteral(" \"") + info.fileName() +
            QLatin1Char('"'),
    };
    QByteArray content;
    for (const QString& line : lines) {
        content += ansiLine(line);
    }
    writeTextFile(withExtension(archive, ".bat"), content);
}

std::vector<PartCheck> CheckParts(const QString& archive, int parts)
{
    std::vector<PartCheck> checks;
    checks.reserve(static_cast<std::size_t>(parts));
    for (int n = 1; n <= parts; ++n) {
        QFile part(PartName(archive, n));
        QCryptographicHash hash(QCryptographicHash::Sha256);
        // addData reads the open file to its end; a part that cannot be opened or read stops the
        // split with an error.
        if (!part.open(QIODevice::ReadOnly) || !hash.addData(&part)) {
            throw AppError(QStringLiteral("Die Datei \"%1\" kann nicht gelesen werden: %2")
                               .arg(part.fileName(), part.errorString()));
        }
        // Each check holds the part's file name without folder, its size and its SHA-256 in
        // lowercase hex, as the join script and checksum list expect.
        checks.push_back({QFileInfo(part.fileName()).fileName(), part.size(), hash.result().toHex()});
    }
    return checks;
}

namespace {

// A word for the shell: in single quotes, a quote inside written as '\''.
QByteArray shellQuoted(const QString& text)
{
    // A quote becomes '\'' (close, escaped quote, reopen): it's becomes 'it'\''s'.
    QByteArray quoted = text.toUtf8();
    quoted.replace('\'', "'\\''");
    return '\'' + quoted + '\'';
}

} // namespace

void WriteJoinScript(const QString& archive, const std::vector<PartCheck>& parts)
{
    QByteArray script = "#!/bin/sh\n"
                        "# Fügt die Teile einer mit Kastello geteilten Sicherung wieder zusammen.\n"
                        "# Aufruf: sh " +
                        shellQuoted(QFileInfo(withExtension(archive, ".sh")).fileName()) +
                        "\n"
                        "# Jeder Teil wird vorher auf Größe und SHA-256-Prüfsumme geprüft;\n"
                        "# ein vorhandenes Archiv wird nie überschrieben.\n"
                        "LC_ALL=C\n"
                        "export LC_ALL\n"
                        "cd \"$(dirname \"$0\")\" || exit 2\n"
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
    // total is the sum of the part sizes; the script compares the joined file against it before
    // keeping the file.
    std::int64_t total = 0;
    QByteArray names;
    for (const PartCheck& part : parts) {
        // Each part adds one call of the script's pruefe function with its name, byte size and
        // SHA-256 hash.
        script +=
            "pruefe " + shellQuoted(part.fileName) + ' ' + QByteArray::number(part.size) + ' ' + part.sha256Hex + '\n';
        names += ' ' + shellQuoted(part.fileName);
        total += part.size;
    }
    // The parts are joined with noclobber into a hidden temporary file, removed on exit, and moved
    // into place only once every check has passed.
    script += "if [ \"$fehler\" != 0 ]; then\n"
              "  echo \"Es wurde nichts geschrieben.\" >&2; exit 1\n"
              "fi\n"
              "if [ -e \"$archiv\" ] || [ -L \"$archiv\" ]; then\n"
              "  echo \"Das Archiv $archiv ist schon vorhanden und wird nicht überschrieben.\" >&2; exit 1\n"
              "fi\n"
              "neu=\".$archiv.$$.teil\"\n"
              "trap 'rm -f \"$neu\"' EXIT INT TERM\n"
              "if ! (set -C; cat" +
              names +
              " > \"$neu\") ||\n"
              "   [ \"$(wc -c < \"$neu\" | tr -d ' ')\" != " +
              QByteArray::number(total) +
              " ]; then\n"
              "  echo \"Die Teile konnten nicht zusammengefügt werden.\" >&2; exit 1\n"
              "fi\n"
              "# ln never replaces an existing file; where hard links are missing (FAT) mv\n"
              "# follows a second check.\n"
              "if ! ln \"$neu\" \"$archiv\" 2>/dev/null; then\n"
              "  if [ -e \"$archiv\" ] || ! mv \"$neu\" \"$archiv\"; then\n"
              "    echo \"Das Archiv $archiv konnte nicht angelegt werden.\" >&2; exit 1\n"
              "  fi\n"
              "fi\n"
              "echo \"Zusammengefügt: $archiv\"\n";
    // The script is executable for everyone (0755) so it can be run directly.
    writeTextFile(withExtension(archive, ".sh"), script,
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                      QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);
}

void WriteChecksumList(const QString& archive, const std::vector<PartCheck>& parts)
{
    QByteArray content;
    for (const PartCheck& part : parts) {
        // Two spaces between hash and name give the line format that sha256sum -c reads.
        content += part.sha256Hex + "  " + part.fileName.toUtf8() + '\n';
    }
    writeTextFile(withExtension(archive, ".sha256"), content);
}

void WriteSplitInfo(const QString& archive, int parts, std::int64_t archiveSize)
{
    const QString extension = QFileInfo(archive).suffix();
    // Five lines, each ending in CRLF: the archive's extension, the part count, the archive size
    // in bytes, then the names of the batch file and the script.
    const QByteArray content = ansiLine(extension) + ansiLine(QString::number(parts)) +
                               ansiLine(QString::number(archiveSize)) +
                               ansiLine(QFileInfo(withExtension(archive, ".bat")).fileName()) +
                               ansiLine(QFileInfo(withExtension(archive, ".sh")).fileName());
    writeTextFile(withExtension(archive, ".wsp"), content);
}

} // namespace app
