// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/cli_support.h"

#include "archive/format/message_texts.h"
#include "archive/reader/zip_reader.h"
#include "cli/options.h"
#include "platform/codepage.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/terminal.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <unistd.h>

namespace cli {

namespace {

// Set by setQuiet and read both by out() and by the ProgressLine constructor, so setQuiet has to
// run before a ProgressLine is made or that line ignores -q.
bool g_quiet = false;
bool g_infoToStandardError = false;

// A stream buffer that takes every character and keeps none.
class NullBuffer : public std::streambuf {
protected:
    // Returning not_eof tells the stream the character was taken, so the stream never enters a
    // failed state. xsputn likewise reports the whole count as written.
    int overflow(int c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

// A linear search over kOptions by exact name. A "--name=value" argument must already be cut at
// the '=' before it is looked up here.
const OptionRow* findOption(std::string_view name)
{
    for (const OptionRow& row : kOptions) {
        if (row.name == name) {
            return &row;
        }
    }
    return nullptr;
}

} // namespace

// The signal recorded by CancelSignal decides the status, for example SIGTERM 15 gives 143. When
// none is recorded (0), SIGINT is assumed, giving 130.
int canceledExitStatus()
{
    const int signal = platform::CancelSignal::signalNumber();
    return 128 + (signal != 0 ? signal : SIGINT);
}

bool Arguments::has(std::string_view name) const
{
    return std::any_of(options.begin(), options.end(), [name](const auto& o) { return o.first == name; });
}

std::vector<std::string> Arguments::values(std::string_view name) const
{
    std::vector<std::string> found;
    for (const auto& [option, value] : options) {
        if (option == name) {
            found.push_back(value);
        }
    }
    return found;
}

// Collects every value and keeps the last one, so a repeated option such as "-T 2 -T 4" yields
// "4".
std::optional<std::string> Arguments::last(std::string_view name) const
{
    std::vector<std::string> found = values(name);
    if (found.empty()) {
        return std::nullopt;
    }
    return found.back();
}

// Arguments are scanned left to right. After "--" the rest are copied verbatim as operands. A lone
// "-", or anything not starting with '-', is an operand. Every option is checked against the table
// and against the command before its value is handled. Switches are stored with "" as their value.
Arguments parseArguments(const std::string& command, const std::vector<std::string>& args)
{
    Arguments parsed;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") {
            parsed.operands.insert(parsed.operands.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                   args.end());
            break;
        }
        if (a.size() < 2 || a[0] != '-') {
            parsed.operands.push_back(a);
            continue;
        }
        std::string name = a;
        std::optional<std::string> value;
        // Only long options are split at '='. "-T=4" is looked up whole and throws as an unknown
        // option.
        if (const std::size_t equals = a.find('='); a.starts_with("--") && equals != std::string::npos) {
            name = a.substr(0, equals);
            value = a.substr(equals + 1);
        }
        const OptionRow* row = findOption(name);
        if (row == nullptr) {
            throw UsageError{"Unbekannte Option " + a + "."};
        }
        if (!listsCommand(row->commands, command)) {
            throw UsageError{"Die Option " + name + " gibt es beim Befehl " + command + " nicht."};
        }
        if (row->takesValue && !value) {
            if (i + 1 >= args.size()) {
                throw UsageError{name + " braucht einen Wert."};
            }
            // The next argument is consumed whatever it looks like; "-T -q" makes "-q" the value
            // of -T.
            value = args[++i];
        } else if (!row->takesValue && value) {
            throw UsageError{name + " hat keinen Wert."};
        }
        parsed.options.emplace_back(name, value.value_or(std::string()));
    }
    return parsed;
}

void setQuiet(bool quiet)
{
    g_quiet = quiet;
}

// Both streams are function statics, built once. Quiet takes precedence over sending information
// to standard error.
std::ostream& out()
{
    static NullBuffer nothing;
    static std::ostream discard(&nothing);
    return g_quiet ? discard : g_infoToStandardError ? std::cerr : std::cout;
}

void setInfoToStandardError(bool toStandardError)
{
    g_infoToStandardError = toStandardError;
}

int threadOption(const Arguments& args)
{
    const std::optional<std::string> value = args.last("-T");
    if (!value) {
        return 0;
    }
    // Limiting the value to three digits before calling stoi means stoi cannot overflow or throw.
    // "007" is accepted as 7, while "300", "" and "-1" are rejected.
    if (value->empty() || value->size() > 3 || value->find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(*value) > 256) {
        throw UsageError{"-T erwartet eine Anzahl Threads von 0 bis 256 (0 = einer je Kern)."};
    }
    return std::stoi(*value);
}

PasswordOptions passwordOptions(const Arguments& args)
{
    PasswordOptions o;
    o.ask = args.has("-p");
    o.passwordFile = args.last("--passwort-datei").value_or(std::string());
    if (args.has("--passwort-datei") && o.passwordFile.empty()) {
        throw UsageError{"--passwort-datei braucht einen Dateinamen."};
    }
    return o;
}

// A password file wins over -p, and only its first line is used. A trailing '\r' is dropped so
// that files with CRLF line ends work. With neither option the result is nullopt. Reading accepts
// an empty password and returns its converted bytes.
std::optional<std::string> readPassword(const PasswordOptions& options, PasswordUse use)
{
    const bool writing = use == PasswordUse::Writing;
    std::optional<std::string> text;
    if (!options.passwordFile.empty()) {
        std::ifstream in(options.passwordFile);
        if (!in) {
            throw std::runtime_error("Die Passwortdatei " + options.passwordFile + " kann nicht gelesen werden.");
        }
        std::string line;
        std::getline(in, line);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        text = line;
    } else if (options.ask) {
        text = platform::askSecret("Passwort: ");
        if (!text) {
            throw std::runtime_error("Kein Passwort eingegeben.");
        }
        // An empty first entry skips the repeat question, because the empty-password check below
        // refuses it for writing anyway.
        if (writing && !text->empty()) {
            const std::optional<std::string> repeated = platform::askSecret("Passwort wiederholen: ");
            if (!repeated) {
                throw std::runtime_error("Das Passwort wurde nicht wiederholt.");
            }
            if (*repeated != *text) {
                throw std::runtime_error("Die beiden Eingaben des Passworts stimmen nicht überein; es wurde nichts "
                                         "geschrieben.");
            }
        }
    }
    if (!text) {
        return std::nullopt;
    }
    if (writing && text->empty()) {
        throw std::runtime_error(options.passwordFile.empty()
                                     ? "Kein Passwort eingegeben: Ein leeres Passwort würde das Archiv "
                                       "unverschlüsselt lassen; es wurde nichts geschrieben."
                                     : "Die Passwortdatei " + options.passwordFile +
                                           " ist leer: Ein leeres Passwort würde das Archiv unverschlüsselt "
                                           "lassen; es wurde nichts geschrieben.");
    }
    // Converts the text to Windows-1252 bytes; nullopt means a character has no equivalent there.
    auto ansi = platform::passwordToAnsi(*text);
    if (!ansi) {
        throw std::runtime_error(
            "Das Passwort enthält Zeichen, die im Archiv nicht dargestellt werden können (nur Windows-1252).");
    }
    return ansi;
}

// Extraction-limit errors get their own text. Any other error goes through the shared German
// table, and a final period is added only when the text was translated (it differs from what())
// and lacks closing punctuation.
std::string describeError(const std::exception& e)
{
    if (dynamic_cast<const archive::reader::EExtractionLimit*>(&e) != nullptr) {
        return "Entpacken abgebrochen: Die entpackten Daten übersteigen ein Vielfaches der Archivgröße, wie es "
               "nur ein Archiv erreicht, das dieselben Daten mehrfach liest (ZIP-Bombe). Die Grenze hebt "
               "--max-faktor an.";
    }
    // The engine's English texts through the shared German table; the
    // program's own messages are German already and stay as they are.
    std::string german = archive::GermanErrorText(e);
    if (german != e.what() && !german.empty() && german.back() != '.' && german.back() != '?') {
        german += '.';
    }
    return german;
}

CancelOnSignal::CancelOnSignal(archive::reader::TZEZIrUzo& zip)
{
    zip.DoProcessMessages = true;
    // The callback holds zip by reference and runs at each of its message polls. It only requests
    // cancellation; the operation then unwinds by itself.
    zip.OnProcessMessages = [&zip] {
        if (platform::CancelSignal::pending()) {
            zip.CancelTheOperation();
        }
    };
}

ArchiveInput::ArchiveInput(const std::string& name, const PasswordOptions& password) : m_path(name)
{
    if (name != "-") {
        return;
    }
    // -p is refused before the terminal check, so the conflict with the password prompt is
    // reported even when standard input is a terminal.
    if (password.ask) {
        throw UsageError{"-p liest das Passwort von der Standardeingabe, die hier das Archiv liefert; "
                         "--passwort-datei DATEI nimmt es aus einer Datei."};
    }
    if (platform::stdinIsTerminal()) {
        throw std::runtime_error("Das Archiv \"-\" kommt von der Standardeingabe, doch die ist ein Terminal "
                                 "(Beispiel: cat ARCHIV | kastello-zip l -).");
    }
    // The descriptor returned here is kept open for the lifetime of this object; the destructor
    // closes it.
    m_copy = platform::openReadableCopy(STDIN_FILENO, platform::tempFolder(), m_path);
}

ArchiveInput::~ArchiveInput()
{
    // -1 means no copy was made, because the name was not "-".
    if (m_copy >= 0) {
        ::close(m_copy);
    }
}

void printError(const std::string& text)
{
    std::cerr << "kastello-zip: " << platform::escapeControlChars(text) << '\n';
}

std::string groupThousands(std::uint64_t value)
{
    std::string digits = std::to_string(value);
    // Dots are inserted from the right so the earlier positions stay valid. For example, 1234567
    // gets a dot at 4 giving "1234.567", then at 1 giving "1.234.567".
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) {
        digits.insert(static_cast<std::size_t>(i), ".");
    }
    return digits;
}

std::string formatBytes(std::uint64_t value)
{
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB"};
    double v = static_cast<double>(value);
    int u = 0;
    // Steps are decimal (1000) and stop at TB. For example, 12345678 becomes 12.3 MB and is
    // printed "12,3 MB" after the comma swap. Values under 1000 print as an exact integer.
    while (v >= 1000.0 && u < 4) {
        v /= 1000.0;
        ++u;
    }
    char buf[32];
    if (u == 0) {
        std::snprintf(buf, sizeof buf, "%llu B", static_cast<unsigned long long>(value));
    } else {
        std::snprintf(buf, sizeof buf, "%.1f %s", v, units[u]);
        for (char* p = buf; *p != '\0'; ++p) {
            if (*p == '.') {
                *p = ',';
            }
        }
    }
    return buf;
}

namespace {
double nowSeconds()
{
    // Based on the steady clock, so only differences between two values carry meaning.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
} // namespace

// Whether the line is shown is decided once, here, from the terminal test and the quiet flag at
// construction time.
ProgressLine::ProgressLine() : m_enabled(platform::stderrIsTerminal() && !g_quiet), m_start(nowSeconds()) {}

ProgressLine::~ProgressLine()
{
    finish();
}

void ProgressLine::update(std::uint64_t files, std::uint64_t filesTotal, std::uint64_t bytes, std::uint64_t bytesTotal)
{
    if (!m_enabled) {
        return;
    }
    const double now = nowSeconds();
    // Redraws at most every 0.2 seconds, but an update with bytes reaching the total is always
    // drawn, so the final state shows.
    if (now - m_last < 0.2 && bytes < bytesTotal) {
        return;
    }
    m_last = now;
    // The 1 ms floor keeps the speed finite right after the start.
    const double elapsed = std::max(now - m_start, 1e-3);
    const double speed = static_cast<double>(bytes) / elapsed;
    std::string rest = "--:--";
    // Guarding bytesTotal >= bytes avoids unsigned wrap-around. For example, 50 MB left at 10 MB/s
    // gives 5 seconds, shown as "0:05".
    if (speed > 0 && bytesTotal >= bytes) {
        const auto secs = static_cast<long long>(static_cast<double>(bytesTotal - bytes) / speed);
        char buf[32];
        std::snprintf(buf, sizeof buf, "%lld:%02lld", secs / 60, secs % 60);
        rest = buf;
    }
    // "\r\033[K" returns to the line start and erases it, so a shorter new text leaves no remains
    // of the old one.
    std::fprintf(stderr, "\r\033[K%llu/%llu Dateien, %s von %s, %s/s, noch %s", static_cast<unsigned long long>(files),
                 static_cast<unsigned long long>(filesTotal), formatBytes(bytes).c_str(),
                 formatBytes(bytesTotal).c_str(), formatBytes(static_cast<std::uint64_t>(speed)).c_str(), rest.c_str());
    std::fflush(stderr);
    m_shown = true;
}

// Called by the destructor too, so the line is cleared even when an exception ends the command.
// m_shown makes a second call do nothing.
void ProgressLine::finish()
{
    if (m_shown) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        m_shown = false;
    }
}

} // namespace cli
