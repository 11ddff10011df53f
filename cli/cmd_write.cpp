// SPDX-License-Identifier: GPL-3.0-or-later
// Writing commands: a (add and update), u (update an existing archive),
// f (freshen existing entries), r (replace always); a -s writes a split set.
//
// Stored names are relative to the current folder, as Info-ZIP and 7-Zip
// store them: "cd /daten && kastello-zip a /sich/a.zip projekt" stores
// "projekt/...". A folder argument adds the folder and its whole tree (hidden
// files included); other arguments are files or wildcard patterns.
#include "archive/format/errors.h"
#include "archive/format/wildcard.h"
#include "archive/writer/zip_writer.h"
#include "cli/cli_support.h"
#include "cli/commands.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/stream.h"
#include "platform/terminal.h"

#include <algorithm>
#include <iostream>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace cli {

using archive::writer::TDADEve;

namespace {

struct WriteOptions {
    int level = 6;
    bool junkPaths = false;
    std::vector<std::string> exclude;
    std::vector<std::string> noCompress;
    bool setComment = false;
    std::string comment;
    int aesBits = 0;             // 0: traditional encryption when a password is given
    std::int64_t splitBytes = 0; // -s: size of the split parts, 0 for one file
    std::string archive;
    std::vector<std::string> files;
};

// "64k", "650m", "4g" or a byte count; at least 64 KiB.
std::int64_t parseSplitSize(const std::string& text)
{
    constexpr std::int64_t MinPart = 64 * 1024;
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        ++digits;
    }
    const std::string unit = text.substr(digits);
    int shift = 0;
    if (unit == "k" || unit == "K") {
        shift = 10;
    } else if (unit == "m" || unit == "M") {
        shift = 20;
    } else if (unit == "g" || unit == "G") {
        shift = 30;
    } else if (!unit.empty()) {
        throw UsageError{"-s erwartet eine Größe wie 64k, 650m oder 4g."};
    }
    if (digits == 0 || digits > 9) {
        throw UsageError{"-s erwartet eine Größe wie 64k, 650m oder 4g."};
    }
    const std::int64_t size = std::stoll(text.substr(0, digits)) << shift;
    if (size < MinPart) {
        throw UsageError{"-s: Teile müssen mindestens 64k groß sein."};
    }
    return size;
}

WriteOptions parseOptions(std::vector<std::string> args)
{
    WriteOptions o;
    bool optionsEnd = false;
    const auto valueOf = [&args](std::size_t& i) {
        if (i + 1 >= args.size()) {
            throw UsageError{args[i] + " braucht einen Wert."};
        }
        return args[++i];
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (optionsEnd || a.empty() || a[0] != '-' || a == "-") {
            if (o.archive.empty()) {
                o.archive = a;
            } else {
                o.files.push_back(a);
            }
        } else if (a == "--") {
            optionsEnd = true;
        } else if (a.size() == 2 && a[1] >= '0' && a[1] <= '9') {
            o.level = a[1] - '0';
        } else if (a == "-j") {
            o.junkPaths = true;
        } else if (a == "-x") {
            o.exclude.push_back(valueOf(i));
        } else if (a == "-n") {
            o.noCompress.push_back(valueOf(i));
        } else if (a == "-z") {
            o.setComment = true;
            o.comment = valueOf(i);
        } else if (a == "-s") {
            o.splitBytes = parseSplitSize(valueOf(i));
        } else if (a == "--aes") {
            const std::string bits = valueOf(i);
            if (bits != "128" && bits != "192" && bits != "256") {
                throw UsageError{"--aes erwartet 128, 192 oder 256."};
            }
            o.aesBits = std::stoi(bits);
        } else {
            throw UsageError{"Unbekannte Option " + a + "."};
        }
    }
    if (o.archive.empty()) {
        throw UsageError{"Kein Archiv angegeben."};
    }
    if (o.files.empty() && !o.setComment) {
        throw UsageError{"Keine Dateien oder Ordner angegeben."};
    }
    return o;
}

// The FilesList lines of one argument: a folder becomes its own entry plus a
// recursive walk (">" forces recursion for that line).
void addArgument(const std::string& argument, const std::string& currentFolder, std::vector<std::string>& lines)
{
    std::string path = platform::isAbsolutePath(argument) ? argument : platform::joinPath(currentFolder, argument);
    if (platform::directoryExists(path)) {
        path = platform::excludeTrailingPathDelimiter(path);
        lines.push_back(path + "/");
        lines.push_back(">" + path + "/*");
    } else {
        lines.push_back(path);
    }
}

archive::format::TEncryptStrength strengthOf(int aesBits)
{
    switch (aesBits) {
    case 128:
        return archive::format::esAES128;
    case 192:
        return archive::format::esAES192;
    case 256:
        return archive::format::esAES256;
    default:
        return archive::format::esPKStandard;
    }
}

archive::TZipAction actionOf(const std::string& command)
{
    if (command == "f") {
        return archive::zaFreshen;
    }
    if (command == "r") {
        return archive::zaReplace;
    }
    return archive::zaUpdate;
}

// Reports skipped files on standard error and counts the ones that are errors:
// every file that the archive does not get is named, and the exit status says so.
struct WriteReport {
    int failures = 0;
    // The files written so far, by file name (a stored name ends in it).
    std::unordered_map<std::string, std::vector<std::string>> written;

    // Whether path is a file already written under another spelling (named
    // twice on the command line): nothing is left out then.
    [[nodiscard]] bool alreadyWritten(const std::string& path) const
    {
        const auto found = written.find(std::string(archive::format::fileNameOf(path)));
        if (found == written.end()) {
            return false;
        }
        return std::any_of(found->second.begin(), found->second.end(),
                           [&path](const std::string& other) { return platform::sameFile(other, path); });
    }

    void attach(TDADEve& zip)
    {
        zip.OnStartZip = [this](TDADEve&, const std::string& fileName, archive::format::TZipHeaderInfo&, bool&) {
            written[std::string(archive::format::fileNameOf(fileName))].push_back(fileName);
        };
        zip.OnNoSuchFile = [this](TDADEve&, const std::string& name) {
            ++failures;
            printError(name + ": nicht gefunden");
        };
        zip.OnSkippingFile = [this](archive::reader::TZEZIrUzo&, archive::TSkipReason reason, const std::string& name,
                                    int, bool&) {
            switch (reason) {
            case archive::srFileOpenError:
                ++failures;
                printError(name + ": kann nicht gelesen werden (keine normale Datei oder kein Zugriff)");
                break;
            case archive::srNoOverwrite:
                if (alreadyWritten(name)) {
                    std::cerr << "übersprungen: " << platform::escapeControlChars(name)
                              << " (mehrfach angegeben, schon im Archiv)\n";
                } else {
                    ++failures;
                    printError(name + ": nicht gesichert, eine andere Datei desselben Namens ist schon im Archiv");
                }
                break;
            case archive::srLinkToFolder:
                ++failures;
                printError(name + ": nicht gesichert, Verknüpfung auf einen Ordner (wird nicht verfolgt)");
                break;
            case archive::srDanglingLink:
                ++failures;
                printError(name + ": nicht gesichert, Verknüpfung ohne Ziel");
                break;
            default:
                break; // excluded, or nothing to freshen: wanted
            }
        };
        zip.OnHandleMessage = [](archive::reader::TZEZIrUzo&, int id, const std::string& msg1, const std::string& msg2,
                                 unsigned, int& result) {
            if (id == archive::writer::MsgSourceShrank) {
                std::cerr << "Warnung: " << platform::escapeControlChars(msg2)
                          << " wurde beim Lesen kürzer; gesichert ist, was gelesen wurde.\n";
            } else {
                printError(msg1);
            }
            result = archive::reader::IDOK;
        };
    }
};

} // namespace

int runWriteCommand(const std::string& command, const std::vector<std::string>& arguments)
{
    std::vector<std::string> args = arguments;
    const PasswordOptions pw = takePasswordOptions(args);
    const int threads = takeThreadOption(args);
    const WriteOptions o = parseOptions(args);
    if (o.splitBytes > 0 && command != "a") {
        throw UsageError{"-s gibt es nur beim Befehl a."};
    }
    // "-": the archive goes to standard output, written front to back.
    const bool toStdout = o.archive == "-";
    if (toStdout && (command != "a" || o.splitBytes > 0)) {
        throw UsageError{"In die Standardausgabe (\"-\") schreibt nur a, und nur ein ungeteiltes Archiv."};
    }
    if (toStdout && platform::stdoutIsTerminal()) {
        printError("Das Archiv würde auf das Terminal geschrieben; es wurde nichts geschrieben. Leiten Sie die "
                   "Standardausgabe um, z. B. kastello-zip a - DATEI > archiv.zip oder | ssh ziel 'cat > a.zip'.");
        return ExitError;
    }
    if (o.splitBytes > 0 && platform::fileExists(o.archive)) {
        printError("Ein geteiltes Archiv wird immer neu geschrieben; " + o.archive +
                   " gibt es schon (erst löschen oder einen anderen Namen wählen).");
        return ExitError;
    }
    if (command == "u" && !platform::fileExists(o.archive)) {
        printError("Das Archiv " + o.archive + " gibt es nicht; zum Anlegen dient der Befehl a.");
        return ExitError;
    }
    const std::optional<std::string> password = readPassword(pw, PasswordUse::Writing);
    if (o.aesBits != 0 && !password) {
        throw UsageError{"--aes braucht ein Passwort (-p oder --passwort-datei)."};
    }

    TDADEve zip;
    WriteReport report;
    report.attach(zip);
    const CancelOnSignal cancelOnSignal(zip);
    zip.PackLevel = o.level;
    zip.ThreadCount = threads;
    zip.ZipAction = actionOf(command);
    zip.ExcludeList = o.exclude;
    zip.NoCompressList = o.noCompress;
    zip.SetIncludeHiddenFiles(true);
    zip.AddDirEntriesOnRecurse = true;
    const std::string currentFolder = platform::currentFolder();
    zip.SetRootDir(currentFolder);
    zip.SetRelativePaths(true);
    zip.Recurse = false; // only folder arguments are walked
    if (o.junkPaths) {
        zip.SetStorePaths(false);
    }
    if (password) {
        zip.Password = *password;
        zip.EncryptStrength = strengthOf(o.aesBits);
    }
    platform::SequentialWriteStream standardOutput(STDOUT_FILENO, "Standardausgabe");
    if (toStdout) {
        zip.SetArchiveStream(&standardOutput);
        zip.SequentialOutput = true;
    } else {
        zip.SetZipName(o.archive);
    }
    if (o.splitBytes > 0) {
        archive::writer::TMultiZipInfo split = zip.MultiZipInfo();
        split.MultiMode = archive::reader::mmBlocks;
        split.BlockSize = o.splitBytes;
        zip.SetMultiZipInfo(split);
    }
    if (o.setComment) {
        zip.SetZipComment(o.comment);
    }
    for (const std::string& f : o.files) {
        addArgument(f, currentFolder, zip.FilesList);
    }
    // A file named twice is one file: only its first line stays.
    std::unordered_set<std::string> seen;
    std::erase_if(zip.FilesList, [&seen](const std::string& line) { return !seen.insert(line).second; });

    ProgressLine progress;
    std::uint64_t totalFiles = 0;
    std::uint64_t totalBytes = 0;
    std::uint64_t doneFiles = 0;
    std::uint64_t doneBytes = 0;
    zip.OnStartZipInfo = [&](TDADEve&, int files, std::int64_t bytes, archive::format::TEndCentral&, bool&) {
        totalFiles = static_cast<std::uint64_t>(files);
        totalBytes = static_cast<std::uint64_t>(std::max<std::int64_t>(bytes, 0));
    };
    zip.OnEndZip = [&](TDADEve&, const std::string&, std::uint64_t, std::uint64_t, std::int64_t) {
        ++doneFiles;
        progress.update(doneFiles, totalFiles, doneBytes, totalBytes);
    };
    zip.OnTotalPercentDone = [&](archive::reader::TZEZIrUzo&, int percent) {
        doneBytes = totalBytes / 100 * static_cast<std::uint64_t>(percent);
        progress.update(doneFiles, totalFiles, doneBytes, totalBytes);
    };

    const bool existed = !toStdout && platform::fileExists(o.archive);
    int added = 0;
    try {
        added = zip.Zip();
        if (toStdout) {
            standardOutput.flush();
        }
    } catch (const archive::EUserCanceled&) {
        progress.finish();
        printError(existed ? "Abgebrochen; " + o.archive + " ist unverändert."
                           : "Abgebrochen; " + o.archive + " wurde nicht angelegt.");
        return ExitCanceled;
    } catch (const archive::ENotEnoughRoom&) {
        progress.finish();
        printError("Nicht genug Platz für das Archiv (Datenträger voll?). Das alte Archiv ist unverändert.");
        return ExitError;
    } catch (const archive::EZCompressionError& e) {
        progress.finish();
        printError("Fehler beim Komprimieren (zlib " + std::to_string(e.zlibCode()) + ").");
        return ExitError;
    }
    progress.finish();
    // With the archive on standard output, the report goes to standard error.
    std::ostream& summary = toStdout ? std::cerr : std::cout;
    const std::string shownName = toStdout ? std::string("die Standardausgabe") : o.archive;
    const std::string entries = std::to_string(zip.Count()) + (zip.Count() == 1 ? " Eintrag" : " Einträge");
    if (added == 0 && !o.setComment && !toStdout) {
        summary << "Nichts zu tun: " << o.archive << " ist aktuell (" << entries << ").\n";
    } else {
        const std::string size =
            zip.NumDisks() > 1
                ? "in " + std::to_string(zip.NumDisks()) + " Teilen"
                : formatBytes(static_cast<std::uint64_t>(toStdout ? standardOutput.size() : zip.ZipSize()));
        summary << added << (added == 1 ? " Datei" : " Dateien") << " geschrieben; " << shownName << " enthält "
                << entries << ", " << size << ".\n";
    }
    return report.failures == 0 ? ExitOk : ExitEntriesFailed;
}

} // namespace cli
