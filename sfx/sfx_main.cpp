// SPDX-License-Identifier: GPL-3.0-or-later
// The self-extractor stub (sfx32pro.bin). A self-extracting file is this
// program followed by an optional "MPU" header and a ZIP archive whose offsets
// count from the start of the whole file, so the program opens its own
// executable as the archive. It works in a terminal: it shows the info text,
// lists the entries, asks for the destination folder, lets the user choose
// entries and the overwrite mode when the header allows it, asks for a
// password when an entry needs one and reports what failed. Without a
// terminal, or with -y, it asks nothing.
//
// What the archive's author wrote (names, caption, info text, default folder,
// command) is printed with control characters escaped. A choice made on the
// command line always wins over the header's options, and a default folder
// from the header that lies outside the current folder is used only when the
// user confirms it at the prompt; otherwise -d must name the folder.
#include "archive/format/end_central.h"
#include "archive/format/errors.h"
#include "archive/format/message_texts.h"
#include "archive/reader/fault_texts.h"
#include "archive/reader/zip_reader.h"
#include "platform/codepage.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/terminal.h"
#include "sfx/sfx_header.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

using archive::reader::TZEZIrUzo;
using platform::escapeControlChars;

const char* const kUsage = R"(Selbstentpackendes Archiv

Aufruf: PROGRAMM [-d ZIELORDNER] [-o immer|nie] [-l] [-t] [-y] [--passwort-datei DATEI]
  -d ZIELORDNER   Zielordner (Standard: ein Ordner mit dem Namen des Archivs daneben)
  -o immer|nie    vorhandene Dateien immer oder nie ersetzen (gilt auch, wenn
                  das Archiv etwas anderes vorgibt)
  -l              Inhalt auflisten
  -t              Archiv prüfen, nichts schreiben
  -y              keine Fragen stellen; ein vorgegebener Zielordner außerhalb
                  des aktuellen Ordners braucht dann -d
  --passwort-datei DATEI   Passwort aus der ersten Zeile von DATEI lesen
Ohne Angaben fragt das Programm nach allem, was es wissen muss.
Rückgabewert: 0 in Ordnung, 1 einzelne Dateien fehlerhaft, 2 Fehler.
)";

struct Options {
    std::string dest;
    std::string overwrite; // "", "immer", "nie"
    bool list = false;
    bool test = false;
    bool noQuestions = false;
    std::string passwordFile;
};

bool parseArgs(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::string& target) {
            if (i + 1 >= argc) {
                return false;
            }
            target = argv[++i];
            return true;
        };
        if (a == "-d") {
            if (!value(o.dest)) {
                return false;
            }
        } else if (a == "-o") {
            if (!value(o.overwrite) || (o.overwrite != "immer" && o.overwrite != "nie")) {
                return false;
            }
        } else if (a == "--passwort-datei") {
            if (!value(o.passwordFile)) {
                return false;
            }
        } else if (a == "-l") {
            o.list = true;
        } else if (a == "-t") {
            o.test = true;
        } else if (a == "-y") {
            o.noQuestions = true;
        } else {
            return false;
        }
    }
    return true;
}

std::string selfPath()
{
    try {
        return platform::programPath();
    } catch (const platform::Exception&) {
        return "/proc/self/exe";
    }
}

bool yes(const std::optional<std::string>& answer, bool byDefault)
{
    if (!answer || answer->empty()) {
        return byDefault;
    }
    return (*answer)[0] == 'j' || (*answer)[0] == 'J' || (*answer)[0] == 'y' || (*answer)[0] == 'Y';
}

// A text of several lines from the header: each line escaped, the line
// breaks kept.
std::string escapeLines(const std::string& text)
{
    std::string out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        out += escapeControlChars(std::string_view(text).substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) {
            return out;
        }
        out += '\n';
        start = end + 1;
    }
}

// True when folder lies outside the current folder (absolute elsewhere, or
// leading up through "..").
bool outsideCurrentFolder(const std::string& folder)
{
    namespace fs = std::filesystem;
    fs::path p = fs::path(folder).lexically_normal();
    if (p.is_absolute()) {
        fs::path cwd;
        try {
            cwd = platform::currentFolder();
        } catch (const platform::Exception&) {
            return true;
        }
        p = p.lexically_relative(cwd.lexically_normal());
        if (p.empty()) {
            return true;
        }
    }
    return !p.empty() && *p.begin() == "..";
}

std::vector<std::string> splitWords(const std::string& s)
{
    std::istringstream in(s);
    std::vector<std::string> words;
    std::string w;
    while (in >> w) {
        words.push_back(w);
    }
    return words;
}

int run(const Options& o)
{
    const std::string self = selfPath();
    {
        // A self-extracting archive is a single file: an end record that
        // speaks of other parts is a chance match inside the program itself.
        platform::FileStream file(self, platform::fmOpenRead);
        archive::format::TEndCentral end;
        if (!end.ReadFromStream(file) || end.this_disk() != 0 || end.start_central_disk() != 0) {
            throw archive::ENotAZipFile("no archive");
        }
    }
    TZEZIrUzo zip;
    zip.DoProcessMessages = false;
    zip.IncompleteZipMode = archive::reader::izAssumeNotAZip;
    zip.SetZipName(self);
    zip.ReadZip();

    std::optional<sfx::SfxHeader> header;
    if (zip.Count() > 0) {
        std::uint64_t start = UINT64_MAX;
        for (int i = 0; i < zip.Count(); ++i) {
            start = std::min<std::uint64_t>(start, zip.Entry(i).relative_offset());
        }
        platform::FileStream file(self, platform::fmOpenRead);
        header = sfx::readSfxHeader(file, static_cast<std::int64_t>(start));
    }
    const std::uint8_t options =
        header ? header->options
               : static_cast<std::uint8_t>(sfx::OptUserCanChooseFiles | sfx::OptUserCanDisableCmdLine);
    const bool interactive = !o.noQuestions && platform::stdinIsTerminal() && !(options & sfx::OptAutoExtract);

    if (header && !header->caption.empty()) {
        std::cout << escapeControlChars(header->caption) << "\n\n";
    }
    if (header && !header->infoText.empty()) {
        if (!header->infoTitle.empty()) {
            std::cout << escapeControlChars(header->infoTitle) << "\n";
        }
        std::cout << escapeLines(header->infoText) << "\n\n";
        if (interactive && !yes(platform::askLine("Weiter? [J/n] "), true)) {
            return 0;
        }
    }

    if (o.list || interactive) {
        for (int i = 0; i < zip.Count(); ++i) {
            std::cout << "  " << escapeControlChars(zip.FullName(i)) << "  (" << zip.UncompressedSize(i) << " Bytes"
                      << (zip.EncryptedEntry(i) ? ", verschlüsselt" : "") << ")\n";
        }
        std::cout << zip.Count() << " Einträge\n";
        if (o.list) {
            return 0;
        }
    }

    int failures = 0;
    zip.OnBadCRC = [&](TZEZIrUzo& z, std::uint32_t calculated, std::uint32_t stored, int index) {
        ++failures;
        std::cerr << "Fehler: " << escapeControlChars(z.FullName(index)) << ": "
                  << archive::reader::badCrcText(calculated, stored) << "\n";
    };
    zip.OnEntryFailed = [&](TZEZIrUzo& z, int index, archive::reader::TEntryFault fault, const std::string& detail) {
        ++failures;
        std::cerr << "Fehler: " << escapeControlChars(z.FullName(index)) << ": "
                  << archive::reader::entryFaultText(fault, detail) << "\n";
    };
    zip.OnLinkKeptAsFile = [](TZEZIrUzo&, int, const std::string& name, const std::string& target) {
        std::cerr << "Warnung: " << escapeControlChars(name) << ": "
                  << escapeControlChars(archive::reader::linkKeptAsFileText(target)) << "\n";
    };
    zip.OnSkippingFile = [&](TZEZIrUzo& z, archive::TSkipReason reason, const std::string& name, int, bool&) {
        const std::string why = archive::reader::skipReasonText(z, reason);
        if (reason == archive::srNoOverwrite ||
            (reason == archive::srCreateError && z.CreateFault() == archive::reader::cfNoName)) {
            std::cerr << "Übersprungen: \"" << escapeControlChars(name) << "\" (" << why << ")\n";
            return;
        }
        ++failures;
        std::cerr << "Fehler: " << escapeControlChars(name) << ": " << why << "\n";
    };
    // A password is asked for when the first protected entry needs one; an
    // empty answer gives up on that entry.
    std::string passwordFromFile;
    if (!o.passwordFile.empty()) {
        std::ifstream in(o.passwordFile);
        std::getline(in, passwordFromFile);
        const auto ansi = platform::passwordToAnsi(passwordFromFile);
        zip.Password = ansi.value_or("");
    }
    zip.OnBadPassword = [&](TZEZIrUzo& z, int index, std::string& password) {
        if (!o.passwordFile.empty() && o.noQuestions) {
            return;
        }
        const auto answer = platform::askSecret("Passwort für " + escapeControlChars(z.FullName(index)) + ": ");
        if (!answer || answer->empty()) {
            return;
        }
        const auto ansi = platform::passwordToAnsi(*answer);
        if (!ansi) {
            std::cerr << "Das Passwort enthält Zeichen außerhalb von Windows-1252.\n";
            return;
        }
        password = *ansi;
    };

    if (o.test) {
        const bool ok = zip.CheckArchive();
        std::cout << (ok ? "Keine Fehler gefunden.\n" : "Das Archiv enthält Fehler.\n");
        return ok ? 0 : 1;
    }

    // Destination. A default folder from the header outside the current
    // folder is taken only when the user confirms it at the prompt.
    std::string dest = o.dest;
    if (dest.empty()) {
        const bool fromHeader = header && !header->defaultPath.empty();
        dest = fromHeader ? header->defaultPath : platform::changeFileExt(self, "");
        if (interactive) {
            const auto answer = platform::askLine("Zielordner [" + escapeControlChars(dest) + "]: ");
            if (answer && !answer->empty()) {
                dest = *answer;
            }
        } else if (fromHeader && outsideCurrentFolder(dest)) {
            std::cerr << "Das Archiv gibt den Zielordner " << escapeControlChars(dest)
                      << " außerhalb des aktuellen Ordners vor. Ohne Rückfrage wird er nur mit -d ZIELORDNER "
                         "verwendet.\n";
            return 2;
        }
    }

    // Entries and overwrite mode.
    zip.DoAll = true;
    if (interactive && (options & sfx::OptUserCanChooseFiles)) {
        const auto answer = platform::askLine("Welche Dateien? (Enter = alle, sonst Muster wie *.txt): ");
        if (answer && !splitWords(*answer).empty()) {
            zip.DoAll = false;
            zip.FilesList = splitWords(*answer);
        }
    }
    archive::reader::TUZOverwriteMode mode = archive::reader::Prompt;
    if (options & sfx::OptOverwriteAlways) {
        mode = archive::reader::Always;
    } else if (options & sfx::OptOverwriteNever) {
        mode = archive::reader::Never;
    }
    const bool mayChangeOverwrite = !(options & sfx::OptUserCannotChangeOverwrite);
    if (!o.overwrite.empty()) { // the command line wins over the header
        mode = o.overwrite == "immer" ? archive::reader::Always : archive::reader::Never;
    } else if (interactive && mayChangeOverwrite) {
        const auto answer = platform::askLine("Vorhandene Dateien: (i)mmer ersetzen, (n)ie ersetzen, (f)ragen [f]: ");
        if (answer && !answer->empty()) {
            mode = (*answer)[0] == 'i' ? archive::reader::Always
                                       : ((*answer)[0] == 'n' ? archive::reader::Never : archive::reader::Prompt);
        }
    }
    if (mode == archive::reader::Prompt && !interactive) {
        mode = archive::reader::Never; // never replace a file without asking
    }
    zip.OverwriteMode = mode;
    zip.OnPromptForOverwrite = [](TZEZIrUzo&, bool& overwrite, int, std::string& name) {
        overwrite = yes(platform::askLine(escapeControlChars(name) + " ist vorhanden. Ersetzen? [j/N] "), false);
    };
    zip.SetDestDir(dest);
    zip.RecreateDirs = true;
    const int good = zip.UnZip();
    std::cout << good << " Einträge nach " << escapeControlChars(dest) << " entpackt";
    std::cout << (failures ? ", " + std::to_string(failures) + " fehlerhaft.\n" : ".\n");

    if (header && !header->cmdLine.empty() && failures == 0) {
        // The stored command runs only when the user agrees to it.
        if (interactive &&
            yes(platform::askLine("Jetzt ausführen: " + escapeControlChars(header->cmdLine) + " ? [j/N] "), false)) {
            std::string quoted = "'";
            for (char c : dest) {
                quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
            }
            const std::string command = "cd " + quoted + "' && " + header->cmdLine;
            (void)std::system(command.c_str());
        } else if (!interactive) {
            std::cout << "Hinweis: Der hinterlegte Befehl wurde nicht ausgeführt: "
                      << escapeControlChars(header->cmdLine) << "\n";
        }
    }
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    if (argc > 1 && (std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help")) {
        std::cout << kUsage;
        return 0;
    }
    if (!parseArgs(argc, argv, o)) {
        std::cerr << kUsage;
        return 2;
    }
    try {
        return run(o);
    } catch (const archive::ENotAZipFile&) {
        std::cerr << "Diesem Programm ist kein Archiv angehängt.\n";
    } catch (const std::exception& e) {
        std::cerr << "Fehler: " << escapeControlChars(archive::GermanErrorText(e)) << "\n";
    }
    return 2;
}
