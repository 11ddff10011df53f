// SPDX-License-Identifier: GPL-3.0-or-later
// Writing commands: a (add and update), u (update an existing archive),
// f (freshen existing entries), r (replace always); a -s writes a split set.
//
// Stored names are relative to the current folder, as Info-ZIP and 7-Zip
// store them: "cd /daten && kastello-zip a /sich/a.zip projekt" stores
// "projekt/...". A folder argument adds the folder and its whole tree (hidden
// files included); other arguments are files or wildcard patterns.
#include "archive/format/errors.h"
#include "archive/format/message_texts.h"
#include "archive/format/wildcard.h"
#include "archive/writer/stored_name.h"
#include "archive/writer/zip_writer.h"
#include "cli/cli_support.h"
#include "cli/commands.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/stream.h"
#include "platform/terminal.h"

#include <algorithm>
#include <iostream>
#include <iterator>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace cli {

using archive::writer::TDADEve;

namespace {

struct WriteOptions {
    int level = 6;
    bool junkPaths = false;
    bool links = false;               // --links: symbolic links as links
    std::vector<std::string> exclude; // -x, on stored names
    std::vector<std::string> include; // -i, on stored names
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

// The names -@ reads from standard input: one a line, or separated by NUL
// bytes with -0 (as "find -print0" writes them). Empty names are dropped;
// every other name is taken as it is, leading "-" and spaces included.
std::vector<std::string> namesFromInput(bool nulSeparated)
{
    const std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    const char separator = nulSeparated ? '\0' : '\n';
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string::npos) {
            end = text.size();
        }
        if (end > start) {
            names.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return names;
}

WriteOptions parseOptions(const std::string& command, const Arguments& args)
{
    WriteOptions o;
    const bool fromInput = args.has("-@");
    bool nulSeparated = false;
    for (const auto& [name, value] : args.options) {
        if (name.size() == 2 && name[1] >= '0' && name[1] <= '9') {
            // With -@, -0 says how the names are separated, not the level.
            if (fromInput && name == "-0") {
                nulSeparated = true;
            } else {
                o.level = name[1] - '0';
            }
        }
    }
    o.junkPaths = args.has("-j");
    o.links = args.has("--links");
    o.exclude = args.values("-x");
    o.include = args.values("-i");
    o.noCompress = args.values("-n");
    if (const std::optional<std::string> comment = args.last("-z")) {
        o.setComment = true;
        o.comment = *comment;
    }
    if (const std::optional<std::string> size = args.last("-s")) {
        if (command != "a") {
            throw UsageError{"-s gibt es nur beim Befehl a."};
        }
        o.splitBytes = parseSplitSize(*size);
    }
    if (const std::optional<std::string> bits = args.last("--aes")) {
        if (*bits != "128" && *bits != "192" && *bits != "256") {
            throw UsageError{"--aes erwartet 128, 192 oder 256."};
        }
        o.aesBits = std::stoi(*bits);
    }
    if (args.operands.empty()) {
        throw UsageError{"Kein Archiv angegeben."};
    }
    o.archive = args.operands.front();
    o.files.assign(args.operands.begin() + 1, args.operands.end());
    if (fromInput) {
        const std::vector<std::string> names = namesFromInput(nulSeparated);
        o.files.insert(o.files.end(), names.begin(), names.end());
    }
    if (o.files.empty() && !o.setComment && !fromInput) {
        throw UsageError{"Keine Dateien oder Ordner angegeben."};
    }
    return o;
}

// Does a pattern of -x or -i choose the stored name? A pattern holding "/"
// is matched against the whole name ("src/sub/*"), any other against its
// last part ("*.o"); upper and lower case differ.
bool choosesStoredName(const std::vector<std::string>& patterns, const std::string& stored)
{
    return std::any_of(patterns.begin(), patterns.end(), [&stored](const std::string& pattern) {
        const bool wholeName = pattern.find('/') != std::string::npos;
        return archive::format::isCaseSensitiveMatch(pattern, wholeName ? stored : archive::format::fileNameOf(stored));
    });
}

// The FilesList lines of one argument: a folder becomes its own entry plus a
// recursive walk (">" forces recursion for that line).
void addArgument(const std::string& argument, const std::string& currentFolder, bool links,
                 std::vector<std::string>& lines)
{
    std::string path = platform::isAbsolutePath(argument) ? argument : platform::joinPath(currentFolder, argument);
    // With --links a link to a folder is the link, not the folder's contents.
    const bool link = links && platform::isSymbolicLink(platform::excludeTrailingPathDelimiter(path));
    if (!link && platform::directoryExists(path)) {
        path = platform::excludeTrailingPathDelimiter(path);
        lines.push_back(path + "/");
        lines.push_back(">" + path + "/*");
    } else {
        lines.push_back(link ? platform::excludeTrailingPathDelimiter(path) : path);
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

// The files written so far, for telling a file named twice (under another
// spelling) from another file of the same name. A path is kept as its
// folder, once for all its files, and the hash of its file name: about
// sixteen bytes a file, where a run may write hundreds of thousands.
class WrittenFiles {
public:
    void add(std::string_view path)
    {
        const std::string_view name = archive::format::fileNameOf(path);
        const std::string_view folder = path.substr(0, path.size() - name.size());
        // Files come folder by folder: the last folder first.
        if (m_last >= m_folders.size() || m_folders[m_last] != folder) {
            const auto [at, added] = m_folderIndex.try_emplace(std::string(folder), m_folders.size());
            if (added) {
                m_folders.emplace_back(folder);
            }
            m_last = at->second;
        }
        m_files.emplace_back(hashOf(name), static_cast<std::uint32_t>(m_last));
    }

    // The written paths whose file name is that of path, until visit says true.
    template <typename Visit> bool any(std::string_view path, const Visit& visit)
    {
        const std::string_view name = archive::format::fileNameOf(path);
        const std::uint64_t hash = hashOf(name);
        if (m_files.size() - m_sorted > MaxUnsorted) {
            std::sort(m_files.begin() + static_cast<std::ptrdiff_t>(m_sorted), m_files.end());
            std::inplace_merge(m_files.begin(), m_files.begin() + static_cast<std::ptrdiff_t>(m_sorted), m_files.end());
            m_sorted = m_files.size();
        }
        const auto candidate = [&](const File& f) {
            return f.first == hash && visit(m_folders[f.second] + std::string(name));
        };
        const auto sortedEnd = m_files.begin() + static_cast<std::ptrdiff_t>(m_sorted);
        for (auto it = std::lower_bound(m_files.begin(), sortedEnd, File{hash, 0});
             it != sortedEnd && it->first == hash; ++it) {
            if (candidate(*it)) {
                return true;
            }
        }
        return std::any_of(sortedEnd, m_files.end(), candidate);
    }

private:
    using File = std::pair<std::uint64_t, std::uint32_t>; // file name hash, folder
    static constexpr std::size_t MaxUnsorted = 4096;      // scanned instead of sorted in

    static std::uint64_t hashOf(std::string_view name) { return std::hash<std::string_view>{}(name); }

    std::vector<std::string> m_folders;
    std::unordered_map<std::string, std::size_t> m_folderIndex;
    std::size_t m_last = 0; // the folder of the last file added
    std::vector<File> m_files;
    std::size_t m_sorted = 0; // m_files before this are sorted
};

// Reports skipped files on standard error and counts the ones that are errors:
// every file that the archive does not get is named, and the exit status says so.
struct WriteReport {
    int failures = 0;
    int notFound = 0;
    WrittenFiles written;

    // Whether path is a file already written under another spelling (named
    // twice on the command line): nothing is left out then.
    [[nodiscard]] bool alreadyWritten(const std::string& path)
    {
        return written.any(path, [&path](const std::string& other) { return platform::sameFile(other, path); });
    }

    void attach(TDADEve& zip)
    {
        zip.OnStartZip = [this](TDADEve&, const std::string& fileName, archive::format::TZipHeaderInfo&, bool&) {
            written.add(fileName);
        };
        zip.OnNoSuchFile = [this](TDADEve&, const std::string& name) {
            ++failures;
            ++notFound;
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
                    out() << "übersprungen: " << platform::escapeControlChars(name)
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
                printError(archive::GermanMessageText(msg1));
            }
            result = archive::reader::IDOK;
        };
    }
};

} // namespace

int runWriteCommand(const std::string& command, const std::vector<std::string>& arguments)
{
    const Arguments args = parseArguments(command, arguments);
    setQuiet(args.has("-q"));
    const PasswordOptions pw = passwordOptions(args);
    const int threads = threadOption(args);
    const WriteOptions o = parseOptions(command, args);
    // "-": the archive goes to standard output, written front to back; what
    // would be printed there goes to standard error.
    const bool toStdout = o.archive == "-";
    if (toStdout && (command != "a" || o.splitBytes > 0)) {
        throw UsageError{"In die Standardausgabe (\"-\") schreibt nur a, und nur ein ungeteiltes Archiv."};
    }
    if (toStdout && platform::stdoutIsTerminal()) {
        printError("Das Archiv würde auf das Terminal geschrieben; es wurde nichts geschrieben. Leiten Sie die "
                   "Standardausgabe um, z. B. kastello-zip a - DATEI > archiv.zip oder | ssh ziel 'cat > a.zip'.");
        return ExitError;
    }
    setInfoToStandardError(toStdout);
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
    zip.NoCompressList = o.noCompress;
    zip.SetIncludeHiddenFiles(true);
    zip.AddDirEntriesOnRecurse = true;
    zip.StoreLinks = o.links;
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
        addArgument(f, currentFolder, o.links, zip.FilesList);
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
        // The files are gathered first: -x and -i choose among them by the
        // names they will have in the archive, and when none is left no
        // archive is written.
        if (!zip.FilesList.empty()) {
            int count = 0;
            std::int64_t bytes = 0;
            zip.ExpandFilesList(count, bytes);
            const archive::writer::StoredNameOptions names = zip.nameOptions();
            std::erase_if(zip.FilesList, [&o, &names](const std::string& path) {
                const std::string stored = archive::writer::storedPathOf(path, names);
                return (!o.include.empty() && !choosesStoredName(o.include, stored)) ||
                       choosesStoredName(o.exclude, stored);
            });
            if (zip.FilesList.empty() && !o.setComment && command != "f") {
                progress.finish();
                printError(report.notFound > 0 || o.files.empty()
                               ? "Keine der angegebenen Dateien gefunden; " + o.archive + " wurde nicht geschrieben."
                               : "Keine Datei zu sichern; " + o.archive + " wurde nicht geschrieben.");
                return ExitError;
            }
        } else if (!o.setComment) {
            printError("Keine der angegebenen Dateien gefunden; " + o.archive + " wurde nicht geschrieben.");
            return ExitError;
        }
        added = zip.Zip();
        if (toStdout) {
            standardOutput.flush();
        }
    } catch (const archive::EUserCanceled&) {
        progress.finish();
        printError(existed ? "Abgebrochen; " + o.archive + " ist unverändert."
                           : "Abgebrochen; " + o.archive + " wurde nicht angelegt.");
        return canceledExitStatus();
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
    const std::string entries = std::to_string(zip.Count()) + (zip.Count() == 1 ? " Eintrag" : " Einträge");
    const std::string shownName = toStdout ? std::string("die Standardausgabe") : o.archive;
    if (added == 0 && !o.setComment && !toStdout) {
        out() << "Nichts zu tun: " << o.archive << " ist aktuell (" << entries << ").\n";
    } else {
        const std::string size =
            zip.NumDisks() > 1
                ? "in " + std::to_string(zip.NumDisks()) + " Teilen"
                : formatBytes(static_cast<std::uint64_t>(toStdout ? standardOutput.size() : zip.ZipSize()));
        out() << added << (added == 1 ? " Datei" : " Dateien") << " geschrieben; " << shownName << " enthält "
              << entries << ", " << size << ".\n";
    }
    return report.failures == 0 ? ExitOk : ExitEntriesFailed;
}

} // namespace cli
