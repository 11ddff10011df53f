// SPDX-License-Identifier: GPL-3.0-or-later
// Commands that rewrite an archive without adding files: d (delete entries),
// fix (repair into a new archive), c (archive comment from standard input).
// Each writes through a temporary file; the archive changes only when the
// new one is complete.
#include "archive/format/message_texts.h"
#include "archive/writer/repair.h"
#include "archive/writer/zip_writer.h"
#include "cli/cli_support.h"
#include "cli/commands.h"
#include "platform/file_system.h"
#include "platform/terminal.h"

#include <algorithm>
#include <iostream>
#include <iterator>

namespace cli {

using archive::writer::TDADEve;
using platform::escapeControlChars;

namespace {

constexpr std::size_t MaxCommentBytes = 0xFFFF;

std::string countOf(int n)
{
    return std::to_string(n) + (n == 1 ? " Eintrag" : " Einträge");
}

// d ARCHIV MUSTER...: a pattern without wildcards names one entry exactly
// ("ordner/datei.txt"); with wildcards it matches the file name, or the
// whole name when it holds "/".
int runDelete(const std::vector<std::string>& args)
{
    if (args.size() < 2) {
        throw UsageError{"d erwartet ein Archiv und mindestens ein Muster."};
    }
    const std::vector<std::string> patterns(args.begin() + 1, args.end());
    TDADEve zip;
    const CancelOnSignal cancelOnSignal(zip);
    zip.SetZipName(args[0]);
    // When no pattern chooses an entry the archive stays untouched.
    zip.ReadZip();
    bool anyChosen = false;
    for (int i = 0; i < zip.Count() && !anyChosen; ++i) {
        anyChosen = std::any_of(patterns.begin(), patterns.end(), [&zip, i](const std::string& pattern) {
            return archive::writer::deleteLineMatches(pattern, zip.Entry(i).FullName());
        });
    }
    if (!anyChosen) {
        for (const std::string& pattern : patterns) {
            printError(pattern + ": kein passender Eintrag");
        }
        printError("Keine passenden Einträge; " + args[0] + " ist unverändert.");
        return ExitEntriesFailed;
    }
    zip.FilesList = patterns;
    std::vector<std::string> deleted;
    zip.OnDeleteEntry = [&deleted](TDADEve&, const std::string& name, bool&) {
        deleted.push_back(name);
        out() << "gelöscht: " << escapeControlChars(name) << '\n';
    };
    const int count = zip.DeleteEntries();
    int unmatched = 0;
    for (const std::string& pattern : patterns) {
        const bool used = std::any_of(deleted.begin(), deleted.end(), [&pattern](const std::string& name) {
            return archive::writer::deleteLineMatches(pattern, name);
        });
        if (!used) {
            ++unmatched;
            printError(pattern + ": kein passender Eintrag");
        }
    }
    out() << countOf(count) << " gelöscht; " << escapeControlChars(args[0]) << " enthält " << countOf(zip.Count())
          << ".\n";
    return unmatched == 0 ? ExitOk : ExitEntriesFailed;
}

std::string lossText(archive::writer::TRepairLoss reason, const std::string& detail, bool havePassword)
{
    switch (reason) {
    case archive::writer::TRepairLoss::BadPassword:
        return havePassword ? "verschlüsselt, das Passwort passt nicht"
                            : "verschlüsselt, kein Passwort angegeben (-p oder --passwort-datei)";
    case archive::writer::TRepairLoss::BadCRC:
        return "Prüfsumme oder Größe falsch";
    case archive::writer::TRepairLoss::DamagedData:
        break;
    }
    return detail.empty() ? "Daten beschädigt" : "Daten beschädigt (" + detail + ")";
}

// fix BESCHÄDIGT REPARIERT: every entry that tests good goes into a new
// archive; each entry left out is named with its reason (exit status 1).
int runFix(const PasswordOptions& pw, const std::vector<std::string>& args)
{
    if (args.size() != 2) {
        throw UsageError{"fix erwartet das beschädigte Archiv und den Namen des reparierten."};
    }
    if (platform::fileExists(args[1])) {
        printError("Die Datei " + args[1] + " gibt es schon; das reparierte Archiv braucht einen neuen Namen.");
        return ExitError;
    }
    const std::optional<std::string> password = readPassword(pw);
    std::vector<std::string> problems;
    TDADEve zip;
    const CancelOnSignal cancelOnSignal(zip);
    if (password) {
        zip.Password = *password;
    }
    zip.OnHandleMessage = [&problems](archive::reader::TZEZIrUzo&, int, const std::string& msg1,
                                      const std::string& msg2, unsigned, int& result) {
        problems.push_back(msg2.empty() ? archive::GermanMessageText(msg1)
                                        : archive::GermanMessageText(msg2) + ": " + archive::GermanMessageText(msg1));
        result = archive::reader::IDOK;
    };
    int leftOut = 0;
    zip.OnRepairLeftOut = [&leftOut, &password](TDADEve&, const std::string& name, archive::writer::TRepairLoss reason,
                                                const std::string& detail) {
        ++leftOut;
        std::cerr << "nicht übernommen: " << escapeControlChars(name) << " ("
                  << escapeControlChars(lossText(reason, detail, password.has_value())) << ")\n";
    };
    zip.FixZip(args[0], args[1]);
    for (const std::string& p : problems) {
        std::cerr << "beschädigt: " << escapeControlChars(p) << '\n';
    }
    out() << escapeControlChars(args[1]) << " geschrieben: " << countOf(zip.Count()) << " übernommen";
    if (leftOut > 0) {
        out() << ", " << countOf(leftOut) << " nicht übernommen";
    }
    out() << ".\n";
    return leftOut == 0 ? ExitOk : ExitEntriesFailed;
}

// c ARCHIV: the archive comment is what standard input holds (one line end
// at its end is dropped); an empty input removes the comment.
int runComment(const std::vector<std::string>& args)
{
    if (args.size() != 1) {
        throw UsageError{"c erwartet genau ein Archiv."};
    }
    if (platform::stdinIsTerminal()) {
        std::cerr << "Kommentar eingeben, Ende mit Strg+D:\n";
    }
    std::string comment((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    if (!comment.empty() && comment.back() == '\n') {
        comment.pop_back();
        if (!comment.empty() && comment.back() == '\r') {
            comment.pop_back();
        }
    }
    if (comment.size() > MaxCommentBytes) {
        printError("Der Kommentar ist " + std::to_string(comment.size()) + " Bytes lang; erlaubt sind " +
                   std::to_string(MaxCommentBytes) + ".");
        return ExitError;
    }
    TDADEve zip;
    const CancelOnSignal cancelOnSignal(zip);
    zip.SetZipName(args[0]);
    zip.ReadZip();
    zip.SetZipComment(comment);
    zip.SaveModifiedZipFile();
    out() << "Kommentar von " << escapeControlChars(args[0]) << " gesetzt (" << comment.size() << " Bytes).\n";
    return ExitOk;
}

} // namespace

int runMultiCommand(const std::string& command, const std::vector<std::string>& arguments)
{
    const Arguments args = parseArguments(command, arguments);
    setQuiet(args.has("-q"));
    if (command == "d") {
        return runDelete(args.operands);
    }
    if (command == "fix") {
        return runFix(passwordOptions(args), args.operands);
    }
    return runComment(args.operands);
}

} // namespace cli
