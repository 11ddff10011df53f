// SPDX-License-Identifier: GPL-3.0-or-later
// sfx ARCHIV: a self-extracting copy beside the archive (".run", a Linux
// program); unsfx PROGRAMM: a plain archive from a self-extracting one,
// whatever its name (".run", or ".exe" of earlier versions). Neither replaces an existing file
// of the new name unless "-o immer" asks for it.
#include "archive/writer/repair.h"
#include "archive/writer/zip_writer.h"
#include "cli/cli_support.h"
#include "cli/commands.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/terminal.h"

#include <iostream>

namespace cli {

int runSfxCommand(const std::string& command, const std::vector<std::string>& arguments)
{
    const Arguments parsed = parseArguments(command, arguments);
    setQuiet(parsed.has("-q"));
    const std::optional<std::string> overwrite = parsed.last("-o");
    if (overwrite && *overwrite != "immer") {
        throw UsageError{command + " kennt nur -o immer (eine vorhandene Datei ersetzen)."};
    }
    const bool replace = overwrite.has_value();
    const std::vector<std::string>& args = parsed.operands;
    if (args.size() != 1) {
        throw UsageError{command + " erwartet genau ein Archiv."};
    }
    const std::string target = platform::changeFileExt(args[0], command == "sfx" ? ".run" : ".zip");
    if (!replace && platform::fileExists(target) && !platform::sameFile(target, args[0])) {
        printError("Die Datei " + target + " gibt es schon; sie wird nur mit -o immer ersetzt.");
        return ExitError;
    }
    archive::writer::TDADEve zip;
    const CancelOnSignal cancelOnSignal(zip);
    zip.SetZipName(args[0]);
    zip.ReadZip();
    if (command == "sfx") {
        const std::string stub = platform::programFolder() + "sfx32pro.bin";
        if (!platform::fileExists(stub)) {
            throw std::runtime_error("Das Selbstentpacker-Programm " + stub + " fehlt.");
        }
        zip.MakeSFXAs(stub, target);
        out() << "Selbstentpackendes Archiv " << platform::escapeControlChars(target) << " geschrieben.\n";
    } else {
        zip.SFXToZip(false);
        out() << "Archiv " << platform::escapeControlChars(zip.ZipName()) << " geschrieben.\n";
    }
    return ExitOk;
}

} // namespace cli
