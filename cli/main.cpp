// SPDX-License-Identifier: GPL-3.0-or-later
// kastello-zip: the command-line archiver of Kastello.
#include "cli/cli_support.h"
#include "cli/commands.h"

#include <iostream>

namespace {

const char* const kHelp = R"(kastello-zip – ZIP-Archive prüfen, auflisten, entpacken und schreiben

Aufruf:
  kastello-zip l ARCHIV                     Einträge auflisten
  kastello-zip t ARCHIV                     alle Einträge prüfen
  kastello-zip x ARCHIV [-d ZIELORDNER] [-o immer|nie|neuer|aelter] [MUSTER ...]
                                            alle oder die passenden Einträge entpacken
  kastello-zip a ARCHIV [OPTIONEN] DATEI|ORDNER ...   hinzufügen und aktualisieren
  kastello-zip u ARCHIV [OPTIONEN] DATEI|ORDNER ...   aktualisieren (neuere Dateien ersetzen)
  kastello-zip f ARCHIV [OPTIONEN] DATEI|ORDNER ...   nur vorhandene Einträge auffrischen
  kastello-zip r ARCHIV [OPTIONEN] DATEI|ORDNER ...   Einträge immer ersetzen
  kastello-zip sfx ARCHIV                   selbstentpackende Kopie ARCHIV.exe daneben schreiben
  kastello-zip unsfx PROGRAMM               aus einem selbstentpackenden Archiv ein ZIP-Archiv machen

Passwort (für verschlüsselte Einträge):
  -p                        Passwort am Terminal abfragen (ohne Anzeige)
  --passwort-datei DATEI    Passwort aus der ersten Zeile von DATEI lesen
  Ein Passwort wird nie auf der Befehlszeile angenommen, wo andere Benutzer es lesen könnten.

Entpacken:
  -d ZIELORDNER   Zielordner (Standard: aktueller Ordner); Ordner werden angelegt,
                  Zeiten und Unix-Rechte wiederhergestellt
  -o MODUS        vorhandene Dateien: immer ersetzen, nie ersetzen, nur wenn der
                  Eintrag neuer (neuer) oder älter (aelter) ist; ohne -o wird gefragt
  MUSTER          Platzhalter * ? <a-z> (Groß-/Kleinschreibung egal), z. B. "*.txt"
  Einträge, deren Pfad aus dem Zielordner hinausführen würde, werden nie entpackt.

Schreiben:
  Ein Ordner wird mit allem darin gesichert, versteckte Dateien eingeschlossen;
  gespeichert werden die Namen relativ zum aktuellen Ordner.
  -0 ... -9       Kompressionsstufe (Standard 6; 0 = nur speichern)
  -j              Ordner nicht in den gespeicherten Namen übernehmen
  -x MUSTER       Dateien ausschließen (mehrfach möglich)
  -n MUSTER       Dateien ohne Kompression speichern (mehrfach möglich)
  -z KOMMENTAR    Archivkommentar setzen
  -p / --passwort-datei DATEI   verschlüsseln (-p fragt das Passwort zweimal ab)
  --aes 128|192|256             AES statt der traditionellen ZIP-Verschlüsselung

Rückgabewert: 0 in Ordnung, 1 einzelne Einträge fehlerhaft oder übersprungen, 2 Fehler.
)";

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "hilfe") {
        std::cout << kHelp;
        return args.empty() ? cli::ExitError : cli::ExitOk;
    }
    const std::string command = args[0];
    args.erase(args.begin());
    try {
        if (command == "l") {
            return cli::runListCommand(args);
        }
        if (command == "t") {
            return cli::runTestCommand(args);
        }
        if (command == "x") {
            return cli::runExtractCommand(args);
        }
        if (command == "sfx" || command == "unsfx") {
            return cli::runSfxCommand(command, args);
        }
        if (command == "a" || command == "u" || command == "f" || command == "r" || command == "d") {
            return cli::runWriteCommand(command, args);
        }
        throw cli::UsageError{"Unbekannter Befehl " + command + "."};
    } catch (const cli::UsageError& e) {
        cli::printError(e.message + " Hilfe: kastello-zip --help");
    } catch (const std::exception& e) {
        cli::printError(cli::describeError(e));
    }
    return cli::ExitError;
}
