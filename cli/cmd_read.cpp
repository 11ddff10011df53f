// SPDX-License-Identifier: GPL-3.0-or-later
// Reading commands: l (list), t (test), x (extract).
#include "archive/format/message_texts.h"
#include "archive/format/wildcard.h"
#include "archive/reader/fault_texts.h"
#include "archive/reader/zip_reader.h"
#include "cli/cli_support.h"
#include "cli/commands.h"
#include "cli/list_output.h"
#include "platform/codepage.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/terminal.h"

#include <algorithm>
#include <ctime>
#include <iostream>
#include <memory>
#include <optional>

namespace cli {

using archive::reader::TZEZIrUzo;
using platform::escapeControlChars;

namespace {

// The method's name for the table; a number the format does not define by
// its number.
std::string methodText(std::uint16_t method)
{
    // A method the format gives no name for shows its number instead, so method 99 without a name
    // reads "unbek. 99".
    const std::string name = archive::format::MethodName(method);
    return name.empty() ? "unbek. " + std::to_string(method) : name;
}

// The archive, the first operand.
std::string takeArchive(std::vector<std::string>& operands)
{
    if (operands.empty()) {
        throw UsageError{"Kein Archiv angegeben."};
    }
    // Removing the front leaves only the entry patterns in operands, which callers then check or
    // copy.
    std::string name = operands.front();
    operands.erase(operands.begin());
    return name;
}

// The value of --max-faktor: a whole number, 0 for no limit.
std::uint64_t parseRatio(const std::string& value)
{
    // At most twelve digits keeps stoull below 10^12, far under the 64-bit limit, so it cannot
    // throw on overflow. The value "0" is accepted and means no limit; an empty value is rejected.
    if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos || value.size() > 12) {
        throw UsageError{"--max-faktor braucht eine ganze Zahl (0 = keine Grenze)."};
    }
    return std::stoull(value);
}

// Names every pattern that chooses no entry of the archive (patterns match
// the whole stored name as x and t choose entries); returns how many there
// were.
int reportUnmatched(const TZEZIrUzo& zip, const std::vector<std::string>& patterns)
{
    int unmatched = 0;
    for (const std::string& pattern : patterns) {
        bool used = false;
        // Each pattern stops scanning at its first matching entry, but an unmatched pattern walks
        // every entry, so the cost is up to patterns × entries.
        for (int i = 0; i < zip.Count() && !used; ++i) {
            used = archive::format::isWildcardMatch(pattern, zip.Entry(i).FullName());
        }
        if (!used) {
            ++unmatched;
            printError(pattern + ": kein passender Eintrag");
        }
    }
    // Callers test this same condition to stop before testing or extracting. An empty pattern list
    // never triggers it.
    if (!patterns.empty() && unmatched == static_cast<int>(patterns.size())) {
        printError("Keine passenden Einträge.");
    }
    return unmatched;
}

const char* const kRepairHint = "Reparieren: kastello-zip fix ARCHIV REPARIERT";

// Opens the archive for reading: a missing end record means a damaged archive
// here, which the reader then recovers from its local headers (l and x say so
// with a warning, t reports the archive as damaged). A directory holding more
// entries than its end record announces is read whole, with a warning.
void openArchive(TZEZIrUzo& zip, const ArchiveInput& input, const PasswordOptions& pw)
{
    // izAssumeBad is set before ReadZip so that a missing end record is taken as damage from the
    // start, not discovered after the directory has been read.
    zip.IncompleteZipMode = archive::reader::izAssumeBad;
    zip.DoProcessMessages = false;
    if (auto password = readPassword(pw)) {
        zip.Password = *password;
    }
    zip.SetZipName(input.path());
    zip.ReadZip();
    // The warning only fires for a properly read directory; a recovered one is already reported
    // elsewhere. For example, an end record announcing 3 entries over a directory of 5 prints
    // "nennt 3 … enthält 5" and all 5 are listed.
    if (!zip.ImproperZip() && zip.AnnouncedEntries() < static_cast<std::uint64_t>(zip.Count())) {
        std::cerr << "kastello-zip: Warnung: Der Endsatz des Archivs nennt " << zip.AnnouncedEntries()
                  << " Einträge, das Verzeichnis enthält " << zip.Count() << "; alle werden gelesen.\n";
    }
}

// l and x go on with the entries the recovery scan found, and say so.
void warnIfRecovered(const TZEZIrUzo& zip)
{
    if (zip.ImproperZip()) {
        printError(std::string("Warnung: ") + archive::reader::recoveredDirectoryText() + ". " + kRepairHint + ".");
    }
}

// Why an output file could not be made; names with control characters can
// still be extracted with --namen-ersetzen.
std::string createFaultText(const TZEZIrUzo& zip)
{
    std::string text = archive::reader::skipReasonText(zip, archive::srCreateError);
    // The hint about --namen-ersetzen is added only for cfControlChars; other create faults get
    // the plain reason text.
    if (zip.CreateFault() == archive::reader::cfControlChars) {
        text += " (--namen-ersetzen entpackt ihn mit \"_\" an ihrer Stelle)";
    }
    return text;
}

// On a terminal, an entry that needs a password asks for one; an empty
// answer skips it and stops further questions.
void askForPasswords(TZEZIrUzo& zip)
{
    if (!platform::stdinIsTerminal()) {
        return;
    }
    // The flag lives on the heap because the lambda stays in zip after this function returns; a
    // local bool would be gone by the time the callback runs.
    auto gaveUp = std::make_shared<bool>(false);
    zip.OnBadPassword = [gaveUp](TZEZIrUzo& z, int index, std::string& password) {
        // After one empty answer, later entries get no prompt and their password is left
        // unchanged.
        if (*gaveUp) {
            return;
        }
        const auto answer =
            platform::askSecret("Passwort für " + escapeControlChars(z.FullName(index)) + " (leer = überspringen): ");
        // A null answer, such as end of input, counts as giving up just like an empty line.
        if (!answer || answer->empty()) {
            *gaveUp = true;
            return;
        }
        // If the answer cannot be converted, an error is printed and the password is not touched.
        if (auto ansi = platform::passwordToAnsi(*answer)) {
            password = *ansi;
        } else {
            printError("Das Passwort enthält Zeichen außerhalb von Windows-1252.");
        }
    };
}

// Reports failing and skipped entries and counts them. Names and texts from
// the archive are printed with their control characters escaped.
struct FailureReport {
    int failures = 0;
    int skipped = 0;
    // An existing file kept because -o or the answer at the terminal said
    // so: a choice, not something left out.
    bool keptByChoice = false;

    // The handlers capture this, so the report must stay at its address for as long as zip may
    // call them.
    void attach(TZEZIrUzo& zip)
    {
        zip.OnBadCRC = [this](TZEZIrUzo& z, std::uint32_t calc, std::uint32_t stored, int index) {
            ++failures;
            printError(z.FullName(index) + ": " + archive::reader::badCrcText(calc, stored));
        };
        zip.OnEntryFailed = [this](TZEZIrUzo& z, int index, archive::reader::TEntryFault fault,
                                   const std::string& detail) {
            ++failures;
            printError(z.FullName(index) + ": " + archive::reader::entryFaultText(fault, detail));
        };
        zip.OnSkippingFile = [this](TZEZIrUzo& z, archive::TSkipReason reason, const std::string& name, int, bool&) {
            // A file kept by choice (set in runExtractCommand) is reported on standard output and
            // not counted. Without a choice, for example Prompt mode with no terminal, it goes to
            // standard error and counts as skipped.
            if (reason == archive::srNoOverwrite) {
                (keptByChoice ? out() : std::cerr)
                    << "übersprungen: " << escapeControlChars(name) << " (vorhandene Datei nicht ersetzt)\n";
                skipped += keptByChoice ? 0 : 1;
                return;
            }
            // An entry with no usable name is skipped rather than failed. It still makes
            // exitStatus nonzero, because skipped counts there too.
            if (reason == archive::srCreateError && z.CreateFault() == archive::reader::cfNoName) {
                ++skipped;
                std::cerr << "übersprungen: \"" << escapeControlChars(name) << "\" (" << createFaultText(z) << ")\n";
                return;
            }
            // Every other reason is a failure.
            ++failures;
            printError(
                name + ": " +
                (reason == archive::srCreateError ? createFaultText(z) : archive::reader::skipReasonText(z, reason)));
        };
        zip.OnHandleMessage = [](TZEZIrUzo&, int id, const std::string& msg1, const std::string&, unsigned,
                                 int& result) {
            (void)id;
            printError(archive::GermanMessageText(msg1));
            // Each message is printed and answered with IDOK, so no message waits for a user.
            result = archive::reader::IDOK;
        };
    }

    // For example, zero failures but one skipped file still yields ExitEntriesFailed.
    [[nodiscard]] int exitStatus() const { return failures == 0 && skipped == 0 ? ExitOk : ExitEntriesFailed; }
};

} // namespace

namespace {

// " -> target" for a symbolic-link entry whose target can be read (not
// encrypted, at most a path's length); empty otherwise.
std::string linkSuffix(TZEZIrUzo& zip, int index)
{
    const auto& e = zip.Entry(index);
    // The 4095-byte cap bounds what is read into memory. An encrypted target is not shown because
    // reading it would need a password.
    if (!e.IsSymbolicLink() || e.Encrypted() || e.uncompressed_size() > 4095) {
        return {};
    }
    std::vector<std::uint8_t> data;
    // Any result other than 1 drops the suffix instead of reporting an error in the listing.
    if (zip.UnZipToBufferByIndex(data, index) != 1) {
        return {};
    }
    // Only a single trailing 0 byte is removed, so a target ending in other bytes keeps them.
    if (!data.empty() && data.back() == 0) {
        data.pop_back(); // the engine's closing 0 byte
    }
    return " -> " + escapeControlChars(std::string(data.begin(), data.end()));
}

} // namespace

int runListCommand(const std::vector<std::string>& arguments)
{
    Arguments args = parseArguments("l", arguments);
    const PasswordOptions pw = passwordOptions(args);
    const std::string name = takeArchive(args.operands);
    // After the archive name is taken, any leftover operand is an error: l lists whole archives
    // only.
    if (!args.operands.empty()) {
        throw UsageError{"l erwartet genau ein Archiv."};
    }
    const ListFormat format = listFormat(args.last("--format"));
    TZEZIrUzo zip;
    const ArchiveInput input(name, pw);
    openArchive(zip, input, pw);
    warnIfRecovered(zip);
    // Machine formats print their own output and skip both the table and the summary.
    if (format != ListFormat::Table) {
        printMachineListing(zip, name, format, std::cout);
        return ExitOk;
    }
    std::cout << "       Größe     Gepackt    Rate  Methode      Verschl.   Datum      Zeit   Name\n";
    std::uint64_t total = 0;
    std::uint64_t packed = 0;
    for (int i = 0; i < zip.Count(); ++i) {
        const auto& e = zip.Entry(i);
        const std::time_t t = zip.DateTime(i);
        std::tm tm{};
        // localtime_r gives local time. tm_mon counts from 0 and tm_year from 1900, hence the +1
        // and +1900 below, so 2 in tm_mon prints as month 03.
        localtime_r(&t, &tm);
        const std::string encryption = encryptionName(e);
        char line[200];
        std::snprintf(line, sizeof line, "%12llu %11llu %6d%%  %-12s %-10s %02d.%02d.%04d %02d:%02d  ",
                      static_cast<unsigned long long>(e.uncompressed_size()),
                      static_cast<unsigned long long>(e.compressed_size()),
                      savedPercent(e.uncompressed_size(), e.compressed_size()),
                      methodText(e.compression_method()).c_str(), encryption.empty() ? "-" : encryption.c_str(),
                      tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900, tm.tm_hour, tm.tm_min);
        std::cout << line << escapeControlChars(e.FullName()) << linkSuffix(zip, i) << '\n';
        total += e.uncompressed_size();
        packed += e.compressed_size();
    }
    // "Eintrag" is used only for exactly one entry; 0 or several get "Einträge".
    std::cout << zip.Count() << (zip.Count() == 1 ? " Eintrag, " : " Einträge, ") << groupThousands(total)
              << " Bytes, gepackt " << groupThousands(packed) << " Bytes"
              << (zip.ImproperZip() ? " (Verzeichnis aus den lokalen Kopfdaten wiederhergestellt)" : "") << '\n';
    if (zip.ZipHasComment()) {
        std::cout << "Kommentar: " << escapeControlChars(zip.ZipComment()) << '\n';
    }
    return ExitOk;
}

int runTestCommand(const std::vector<std::string>& arguments)
{
    Arguments args = parseArguments("t", arguments);
    setQuiet(args.has("-q"));
    const PasswordOptions pw = passwordOptions(args);
    const int threads = threadOption(args);
    const std::string name = takeArchive(args.operands);
    const std::vector<std::string> patterns = args.operands;
    TZEZIrUzo zip;
    FailureReport report;
    // The failure handlers and the password prompt are installed before the archive is opened, so
    // they are in place before any reading starts.
    report.attach(zip);
    askForPasswords(zip);
    zip.ThreadCount = threads;
    const ArchiveInput input(name, pw);
    openArchive(zip, input, pw);
    const int unmatched = reportUnmatched(zip, patterns);
    if (!patterns.empty() && unmatched == static_cast<int>(patterns.size())) {
        return ExitEntriesFailed;
    }
    const CancelOnSignal cancelOnSignal(zip);
    ProgressLine progress;
    int done = 0;
    // The lambda captures done and progress by reference; both outlive its use because zip stops
    // being used before they go out of scope.
    zip.OnEndUnZip = [&](TZEZIrUzo& z, int, const std::string&) {
        ++done;
        progress.update(static_cast<std::uint64_t>(done), static_cast<std::uint64_t>(z.Count()), 0, 0);
    };
    bool ok = false;
    try {
        if (patterns.empty()) {
            ok = zip.CheckArchive();
        } else {
            // Only the chosen entries: each one tested is counted in done.
            zip.FilesList = patterns;
            // The return value of TestEntry is not used: with patterns, success is judged only by
            // the failures the callbacks counted.
            zip.TestEntry(-1);
            ok = report.failures == 0;
        }
    } catch (const archive::EUserCanceled&) {
        progress.finish();
        printError("Abgebrochen; die Prüfung ist unvollständig (" + std::to_string(done) + " Einträge geprüft).");
        return canceledExitStatus();
    }
    progress.finish();
    // Entries read from the local headers test good on their own, but other
    // programs cannot open the archive at all: it is damaged.
    const bool recovered = zip.ImproperZip();
    if (ok && report.failures == 0 && !recovered) {
        out() << "Keine Fehler in " << escapeControlChars(name) << " (" << (patterns.empty() ? zip.Count() : done)
              << " Einträge geprüft).\n";
        // For example, with two patterns where one matches nothing and the tested entries are all
        // good, "Keine Fehler" is printed but the status is ExitEntriesFailed.
        return unmatched == 0 ? ExitOk : ExitEntriesFailed;
    }
    if (recovered) {
        printError(name + ": " + archive::reader::recoveredDirectoryText() + ". " + kRepairHint + ".");
    }
    if (!ok || report.failures > 0) {
        // CheckArchive can return false without any callback counting a failure; max(…, 1) keeps
        // the message from saying 0.
        out() << std::max(report.failures, 1) << " fehlerhafte Einträge in " << escapeControlChars(name) << ".\n";
    } else {
        // This branch is reached only when every entry tested good but the directory was
        // recovered.
        out() << escapeControlChars(name) << " ist beschädigt (" << zip.Count()
              << " Einträge aus den lokalen Kopfdaten geprüft).\n";
    }
    return ExitEntriesFailed;
}

int runExtractCommand(const std::vector<std::string>& arguments)
{
    Arguments args = parseArguments("x", arguments);
    setQuiet(args.has("-q"));
    const PasswordOptions pw = passwordOptions(args);
    const int threads = threadOption(args);
    // Without -d, entries go below the current folder.
    const std::string dest = args.last("-d").value_or(".");
    archive::reader::TUZOverwriteMode mode = archive::reader::Prompt;
    if (const std::optional<std::string> value = args.last("-o")) {
        if (*value == "immer") {
            mode = archive::reader::Always;
        } else if (*value == "nie") {
            mode = archive::reader::Never;
        } else if (*value == "neuer") {
            mode = archive::reader::ifNewer;
        } else if (*value == "aelter" || *value == "älter") {
            mode = archive::reader::ifOlder;
        } else {
            throw UsageError{"Unbekannter Wert für -o: " + *value + " (immer, nie, neuer, älter)."};
        }
    }
    // Without --max-faktor, MaxOutputRatio keeps the reader's own value.
    std::optional<std::uint64_t> maxRatio;
    if (const std::optional<std::string> value = args.last("--max-faktor")) {
        maxRatio = parseRatio(*value);
    }
    const bool replaceNames = args.has("--namen-ersetzen");
    const bool owners = args.has("--besitzer");
    const std::string name = takeArchive(args.operands);
    const std::vector<std::string> patterns = args.operands;

    TZEZIrUzo zip;
    FailureReport report;
    report.attach(zip);
    askForPasswords(zip);
    zip.ThreadCount = threads;
    const ArchiveInput input(name, pw);
    openArchive(zip, input, pw);
    warnIfRecovered(zip);
    const int unmatched = reportUnmatched(zip, patterns);
    // When no pattern matches, nothing is extracted and the command fails, as in t.
    if (!patterns.empty() && unmatched == static_cast<int>(patterns.size())) {
        return ExitEntriesFailed;
    }
    const CancelOnSignal cancelOnSignal(zip);
    zip.SetDestDir(dest);
    zip.RecreateDirs = true;
    zip.ReplaceControlChars = replaceNames;
    zip.RetainAttributes = true;
    zip.RestoreOwners = owners;
    zip.OnLinkKeptAsFile = [](TZEZIrUzo&, int, const std::string& file, const std::string& target) {
        printError("Warnung: " + escapeControlChars(file + ": " + archive::reader::linkKeptAsFileText(target)));
    };
    // This is only a notice; --besitzer is still passed on either way.
    if (owners && !platform::runningAsRoot()) {
        printError("Hinweis: Besitzer und Gruppe werden nur als root wiederhergestellt.");
    }
    zip.OverwriteMode = mode;
    if (maxRatio) {
        zip.MaxOutputRatio = *maxRatio;
    }
    const bool interactive = platform::stdinIsTerminal();
    // Keeping an existing file counts as a choice when -o gave a mode or a terminal can answer.
    // Default Prompt without a terminal makes the prompt below refuse, and each refusal is then
    // counted as skipped.
    report.keptByChoice = mode != archive::reader::Prompt || interactive;
    zip.OnPromptForOverwrite = [interactive](TZEZIrUzo&, bool& overwrite, int, std::string& file) {
        // The default is to keep the file, so a missing or unreadable answer never replaces it.
        overwrite = false;
        if (!interactive) {
            return;
        }
        const auto answer = platform::askLine(escapeControlChars(file) + " ist vorhanden. Ersetzen? [j/N] ");
        // Only "j", "J" and "ja" replace the file; any other answer, "JA" included, keeps it.
        overwrite = answer && (*answer == "j" || *answer == "J" || *answer == "ja");
    };
    // Patterns replace DoAll, so only the chosen entries are extracted.
    if (patterns.empty()) {
        zip.DoAll = true;
    } else {
        zip.FilesList = patterns;
    }
    ProgressLine progress;
    std::uint64_t totalBytes = 0;
    std::uint64_t doneBytes = 0;
    int totalFiles = 0;
    int doneFiles = 0;
    // The totals are set when the reader reports its start; until then progress shows 0 of 0.
    zip.OnStartUnzipInfo = [&](TZEZIrUzo&, int n, std::int64_t bytes, bool&) {
        totalFiles = n;
        totalBytes = static_cast<std::uint64_t>(bytes);
    };
    zip.OnEndUnZip = [&](TZEZIrUzo& z, int index, const std::string&) {
        ++doneFiles;
        // Done bytes add up each finished entry's uncompressed size, the same measure the totals
        // use.
        doneBytes += z.Entry(index).uncompressed_size();
        progress.update(static_cast<std::uint64_t>(doneFiles), static_cast<std::uint64_t>(totalFiles), doneBytes,
                        totalBytes);
    };
    int good = 0;
    try {
        good = zip.UnZip();
    } catch (const archive::EUserCanceled&) {
        progress.finish();
        printError("Abgebrochen; " + std::to_string(doneFiles) + " von " + std::to_string(totalFiles) +
                   " Einträgen sind entpackt und bleiben erhalten, der Eintrag in Arbeit wurde verworfen.");
        return canceledExitStatus();
    }
    progress.finish();
    out() << good << " von " << totalFiles << " Einträgen nach " << escapeControlChars(dest) << " entpackt.\n";
    // An unmatched pattern fails the command even when every chosen entry was extracted.
    return unmatched == 0 ? report.exitStatus() : ExitEntriesFailed;
}

} // namespace cli
