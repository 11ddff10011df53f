// SPDX-License-Identifier: GPL-3.0-or-later
// sfx ARCHIV: a self-extracting copy beside the archive; unsfx PROGRAMM: a
// plain archive from a self-extracting one.
#include "archive/writer/zip_writer.h"
#include "cli/cli_support.h"
#include "cli/commands.h"
#include "platform/file_system.h"
#include "platform/paths.h"

#include <iostream>

namespace cli {

int runSfxCommand(const std::string& command, const std::vector<std::string>& args)
{
    if (args.size() != 1) {
        throw UsageError{command + " erwartet genau ein Archiv."};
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
        zip.MakeSFX(stub);
        std::cout << "Selbstentpackendes Archiv " << platform::changeFileExt(args[0], ".exe") << " geschrieben.\n";
    } else {
        zip.SFXToZip(false);
        std::cout << "Archiv " << zip.ZipName() << " geschrieben.\n";
    }
    return ExitOk;
}

} // namespace cli
