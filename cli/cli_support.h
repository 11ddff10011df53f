// SPDX-License-Identifier: GPL-3.0-or-later
// Shared pieces of the command-line archiver: argument scanning, password
// input, German error texts for the engine's exceptions, sizes and the
// progress line.
#pragma once

#include "platform/cancel_signal.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace archive::reader {
class TZEZIrUzo;
}

namespace cli {

// Exit status of every command.
// All done.
inline constexpr int ExitOk = 0;
// Done, but entries or files were left out, failed or matched nothing (each
// is named on standard error).
inline constexpr int ExitEntriesFailed = 1;
// Nothing done: wrong use, an archive that cannot be read, no input found.
inline constexpr int ExitError = 2;
// Cancelled by a signal: 128 plus its number (130 for SIGINT, 143 for
// SIGTERM), as the shell reports a program the signal ended. What the
// operation finished stays.
[[nodiscard]] int canceledExitStatus();

// Thrown for wrong use of the command line; main prints it with the hint to --help.
struct UsageError {
    std::string message;
};

// The arguments after the command word, split along the option table
// (options.h): options in the order given, and the operands. "--" ends the
// options; after it, and for "-" alone, every argument is an operand.
struct Arguments {
    std::vector<std::pair<std::string, std::string>> options; // name, value ("" for a switch)
    std::vector<std::string> operands;

    [[nodiscard]] bool has(std::string_view name) const;
    // Every value of a repeatable option, in order.
    [[nodiscard]] std::vector<std::string> values(std::string_view name) const;
    // The value given last.
    [[nodiscard]] std::optional<std::string> last(std::string_view name) const;
};

// Splits args for command; an option the command does not know, or one
// without its value, throws UsageError. "--name=value" gives a long option
// its value.
Arguments parseArguments(const std::string& command, const std::vector<std::string>& args);

// -q: only errors and warnings are printed, on standard error.
void setQuiet(bool quiet);
// Standard output, or a stream that drops everything under -q. While the
// archive itself goes to standard output ("a -") the messages go to standard
// error instead.
std::ostream& out();
void setInfoToStandardError(bool toStandardError);

// Options shared by the commands that read protected entries.
struct PasswordOptions {
    bool ask = false;         // -p
    std::string passwordFile; // --passwort-datei
};

// The value of "-T N" (threads, 1..256; 0 for one per core); 0 when absent
// (throws UsageError).
int threadOption(const Arguments& args);
// "-p" and "--passwort-datei DATEI".
PasswordOptions passwordOptions(const Arguments& args);
// What a password is for: reading asks once and takes what it gets;
// writing asks twice (a typo would make the archive unreadable) and refuses
// an empty password (the archive would not be encrypted at all).
enum class PasswordUse { Reading, Writing };

// The password bytes (Windows-1252) asked for by the options; nullopt when no
// password was asked for. Throws std::runtime_error with a German text.
std::optional<std::string> readPassword(const PasswordOptions& options, PasswordUse use = PasswordUse::Reading);

// German text for an exception raised while working on an archive.
std::string describeError(const std::exception& e);
// Prints "kastello-zip: " + text to standard error, its control characters
// escaped with platform::escapeControlChars (the text may hold names from an
// archive or the file system; every name and comment a command prints goes
// through that function).
void printError(const std::string& text);

// While it lives, SIGINT and SIGTERM cancel the archive operation of zip at
// its next poll: the operation ends with archive::EUserCanceled through the
// usual failure path, which deletes the temporary archive (or, when
// extracting, the temporary file of the entry in progress) and leaves the old
// one as it was. A second signal ends the process at once. Create it after
// the last change of zip's DoProcessMessages.
class CancelOnSignal {
public:
    explicit CancelOnSignal(archive::reader::TZEZIrUzo& zip);

private:
    platform::CancelSignal m_signal;
};

// The archive a reading command opens. The name "-" stands for standard
// input: a regular file there is read in place; a pipe is first read to its
// end into a temporary file without a name (it vanishes with the process,
// also when that ends by an error or a signal). A terminal there is refused
// (std::runtime_error with a German text), as is -p (it would read the
// password from the same input).
class ArchiveInput {
public:
    ArchiveInput(const std::string& name, const PasswordOptions& password);
    ~ArchiveInput();
    ArchiveInput(const ArchiveInput&) = delete;
    ArchiveInput& operator=(const ArchiveInput&) = delete;
    // The name to open the archive by.
    [[nodiscard]] const std::string& path() const { return m_path; }

private:
    std::string m_path;
    int m_copy = -1;
};

// "1.234.567" style grouping.
std::string groupThousands(std::uint64_t value);
// Human-friendly size ("12,3 MB").
std::string formatBytes(std::uint64_t value);

// One updating status line on standard error, shown only when standard error
// is a terminal. Updates are throttled to a few per second.
class ProgressLine {
public:
    ProgressLine();
    ~ProgressLine();
    void update(std::uint64_t files, std::uint64_t filesTotal, std::uint64_t bytes, std::uint64_t bytesTotal);
    void finish();

private:
    bool m_enabled;
    bool m_shown = false;
    double m_start;
    double m_last = 0;
};

} // namespace cli
