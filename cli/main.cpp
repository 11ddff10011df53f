// SPDX-License-Identifier: GPL-3.0-or-later
// kastello-zip: the command-line archiver of Kastello.
#include "archive/format/errors.h"
#include "cli/cli_support.h"
#include "cli/commands.h"

#include <iostream>
#include <libdeflate.h>
#include <openssl/crypto.h>
#include <zlib.h>

#ifndef KASTELLO_VERSION
#error "KASTELLO_VERSION must be set by the build"
#endif

namespace {

// The same text goes to standard output on an explicit help request and to standard error when no
// arguments are given. Options described here are also compared with kOptions, so a new option has
// to be added in both places.
const char* const kHelp = R"(kastello-zip – ZIP-Archive prüfen, auflisten, entpacken und schreiben

Aufruf:
  kastello-zip l ARCHIV [--format=tsv|json] [-p|--passwort-datei DATEI]
                                            Einträge auflisten
  kastello-zip t ARCHIV [-T N] [-p|--passwort-datei DATEI] [-q] [MUSTER ...]
                                            alle oder die passenden Einträge prüfen
  kastello-zip x ARCHIV [-d ZIELORDNER] [-o immer|nie|neuer|älter] [--max-faktor N]
                 [--namen-ersetzen] [--besitzer] [-T N] [-p|--passwort-datei DATEI] [-q]
                 [MUSTER ...]
                                            alle oder die passenden Einträge entpacken
  kastello-zip a ARCHIV [OPTIONEN] DATEI|ORDNER ...   hinzufügen und aktualisieren
  kastello-zip u ARCHIV [OPTIONEN] DATEI|ORDNER ...   aktualisieren (neuere Dateien ersetzen)
  kastello-zip f ARCHIV [OPTIONEN] DATEI|ORDNER ...   nur vorhandene Einträge auffrischen
  kastello-zip r ARCHIV [OPTIONEN] DATEI|ORDNER ...   Einträge immer ersetzen
  kastello-zip d ARCHIV [-q] MUSTER ...     Einträge löschen
  kastello-zip fix BESCHÄDIGT REPARIERT [-p|--passwort-datei DATEI] [-q]
                                            alle unversehrten Einträge in ein neues Archiv übernehmen;
                                            jeder ausgelassene Eintrag wird mit Grund genannt
  kastello-zip c ARCHIV [-q]                Archivkommentar von der Standardeingabe setzen
  kastello-zip sfx ARCHIV [-o immer] [-q]   selbstentpackende Kopie ARCHIV.run daneben schreiben
  kastello-zip unsfx PROGRAMM [-o immer] [-q]
                                            aus einem selbstentpackenden Archiv ein ZIP-Archiv machen
                                            (eine vorhandene .run bzw. .zip nur mit -o immer ersetzen)
  kastello-zip --help | -h | hilfe          diese Hilfe
  kastello-zip --version                    Version des Programms und seiner Bibliotheken

Optionen und Namen dürfen gemischt stehen; nach -- gilt nichts mehr als Option
(für Namen, die mit - beginnen). Eine lange Option nimmt ihren Wert auch mit =
(--passwort-datei=DATEI).

Allgemein:
  -q              still: nur Fehler und Warnungen, auf der Standardfehlerausgabe

Passwort (für verschlüsselte Einträge):
  -p                        Passwort am Terminal abfragen (ohne Anzeige); beim
                            Lesen einmal, beim Schreiben zweimal (zur Kontrolle)
  --passwort-datei DATEI    Passwort aus der ersten Zeile von DATEI lesen
  Ein Passwort wird nie auf der Befehlszeile angenommen, wo andere Benutzer es lesen könnten.

Entpacken und Prüfen:
  -d ZIELORDNER   Zielordner (Standard: aktueller Ordner); Ordner werden angelegt,
                  Zeiten und Unix-Rechte wiederhergestellt
  -o MODUS        vorhandene Dateien: immer ersetzen, nie ersetzen, nur wenn der
                  Eintrag neuer (neuer) oder älter (älter, auch aelter) ist; ohne -o
                  wird am Terminal gefragt, ohne Terminal bleibt die Datei
                  (Rückgabewert 1). Was -o oder die Antwort behält, ist gewählt:
                  Rückgabewert 0
  MUSTER          Platzhalter * ? <a-z> (Groß-/Kleinschreibung egal) auf den
                  ganzen gespeicherten Namen, z. B. "*.txt"; ein Muster ohne
                  passenden Eintrag wird genannt (Rückgabewert 1), passt keines,
                  heißt es "Keine passenden Einträge"
  --max-faktor N  höchstens das N-fache der Archivgröße entpacken (Standard 1100,
                  0 = keine Grenze); schützt vor Archiven, die dieselben Daten
                  mehrfach lesen (ZIP-Bomben)
  --namen-ersetzen
                  Einträge, deren Name Steuerzeichen enthält, mit "_" an Stelle
                  jedes Steuerzeichens entpacken (ohne die Angabe werden sie
                  nicht entpackt)
  --besitzer      (nur als root) Besitzer und Gruppe der Dateien und Ordner
                  wiederherstellen, wie das Archiv sie festhält
  Einträge, deren Pfad aus dem Zielordner hinausführen würde, werden nie
  entpackt, ebenso Einträge, deren Name für den Zielordner selbst steht ("./").
  Rechte und Zeit des Zielordners und schon vorhandener Ordner bleiben, wie sie
  sind. Jeder Eintrag wird erst in eine temporäre Datei entpackt und ersetzt
  eine vorhandene Datei nur, wenn er fehlerfrei ist. Ein beschädigter Eintrag
  wird gemeldet; die übrigen werden trotzdem entpackt.
  Fehlt dem Archiv das zentrale Verzeichnis, lesen l und x die Einträge aus den
  lokalen Kopfdaten und warnen; t meldet das Archiv als beschädigt, fix
  schreibt ein vollständiges.

Threads (t, x, a, u, f, r):
  -T N            N Threads für Kompression und Prüfung (Standard 0 = einer je
                  Prozessorkern; 1 = alles in einem Thread). Das Archiv ist mit
                  jeder Anzahl Byte für Byte gleich.

Schreiben (a, u, f, r):
  Ein Ordner wird mit allem darin gesichert, versteckte Dateien eingeschlossen;
  gespeichert werden die Namen relativ zum aktuellen Ordner. Was nicht ins Archiv
  kommt, wird genannt (Rückgabewert 1): Verknüpfungen auf Ordner (sie werden nicht
  verfolgt), Verknüpfungen ohne Ziel, mit -j eine zweite Datei desselben Namens.
  Ein Name, den es als Datei gibt, gilt wörtlich, auch mit * ? < > darin.
  Gibt es keine der angegebenen Dateien, wird kein Archiv geschrieben (Rückgabewert 2).
  -0 ... -9       Kompressionsstufe (Standard 6; 0 = nur speichern)
  -j              Ordner nicht in den gespeicherten Namen übernehmen
  --links         symbolische Links als Links sichern (ihr Ziel als Text) statt
                  der Datei, auf die sie zeigen; auch Links auf Ordner und Links
                  ohne Ziel kommen dann ins Archiv
  -x MUSTER       Dateien ausschließen (mehrfach möglich)
  -i MUSTER       nur passende Dateien aufnehmen (mehrfach möglich)
                  -x und -i vergleichen mit dem Namen, den die Datei im Archiv
                  bekommt ("src/sub/a.txt"): ein Muster mit "/" mit dem ganzen
                  Namen, eines ohne mit dem letzten Teil; Groß- und
                  Kleinschreibung unterscheiden sich
  -n MUSTER       Dateien ohne Kompression speichern (mehrfach möglich)
  -z KOMMENTAR    Archivkommentar setzen
  -@              die Namen der Dateien und Ordner von der Standardeingabe
                  lesen, einen je Zeile; zusammen mit -0 durch NUL-Bytes
                  getrennt (dann ist -0 keine Kompressionsstufe)
  -p / --passwort-datei DATEI   verschlüsseln (-p fragt das Passwort zweimal ab)
  --aes 128|192|256             AES statt der traditionellen ZIP-Verschlüsselung
  -s GRÖSSE       (nur a) geteiltes Archiv aus Teilen dieser Größe, z. B. 64k, 650m, 4g
                  (mindestens 64k): ARCHIV.z01, ARCHIV.z02, ..., ARCHIV.zip;
                  ein geteiltes Archiv wird immer neu geschrieben

Löschen (d):
  MUSTER ohne Platzhalter nennt genau einen Eintrag ("ordner/datei.txt");
  mit Platzhaltern passt es auf den Dateinamen, mit "/" auf den ganzen Namen.
  Passt keines, bleibt das Archiv unverändert ("Keine passenden Einträge").

Auflisten (l):
  Die Tabelle zeigt Größe, gepackte Größe, Rate (negativ, wenn die Daten
  gewachsen sind), Methode, Verschlüsselung (ZipCrypto, AES-128/192/256),
  Datum und Name.
  --format=tsv    für Programme: Kopfzeile, dann je Eintrag die Felder name,
                  size, compressed_size, method, method_number, crc32,
                  modified (ISO 8601, mit Z in UTC, wenn das Archiv sie so
                  hat), encryption (none, ZipCrypto, AES-128 ...), unix_mode
                  (oktal) und comment, durch Tabulatoren getrennt; in Name
                  und Kommentar stehen \ Tabulator Zeilenwechsel Wagenrücklauf
                  als \\ \t \n \r, andere Steuerzeichen als \xHH
  --format=json   dieselben Felder als JSON-Objekt (archive, comment,
                  entries); Bytes, die kein UTF-8 sind, stehen als U+FFFD im
                  Text, die Bytes selbst dann in name_hex/comment_hex (Hex)

Standardeingabe und Standardausgabe:
  a - ...         das Archiv in die Standardausgabe schreiben (mit
                  Datenbeschreibern, ohne Zurückspringen, Zip64 wo nötig);
                  nie auf ein Terminal
  l -, t -, x -   das Archiv von der Standardeingabe lesen (eine Pipe wird
                  in eine temporäre Datei ohne Namen kopiert; nicht mit -p)

Geteilte Archive lesen l, t und x, wenn man ihnen den letzten Teil (ARCHIV.zip) gibt.

Strg+C (SIGINT) oder SIGTERM bricht das Schreiben ab: ein neues Archiv entsteht dann nicht,
ein vorhandenes bleibt unverändert, und keine temporäre Datei bleibt zurück. Beim Entpacken
und Prüfen bleiben die schon fertigen Dateien erhalten; die Datei in Arbeit wird entfernt.

Rückgabewert:
  0    alles erledigt
  1    erledigt, aber Einträge oder Dateien ausgelassen, fehlerhaft oder ohne
       Treffer (jeder auf der Standardfehlerausgabe genannt), oder t fand das
       Archiv beschädigt
  2    nichts erledigt: falscher Aufruf, Archiv fehlt oder ist unlesbar,
       keine der angegebenen Dateien gefunden
  130  abgebrochen mit Strg+C (SIGINT)
  143  abgebrochen mit SIGTERM
)";

// "kastello-zip (Kastello) 0.1.0" and the versions of the libraries that do
// the work, as they are linked.
std::string versionText()
{
    // KASTELLO_VERSION is joined to a std::string, so the build must define it as a string
    // literal. zlib and OpenSSL report their versions through calls at run time, while
    // libdeflate's version comes from its header macro at build time.
    return std::string("kastello-zip (Kastello) ") + KASTELLO_VERSION + "\n" + "zlib " + zlibVersion() + "\n" +
           "libdeflate " + LIBDEFLATE_VERSION_STRING + "\n" + "OpenSSL " + OpenSSL_version(OPENSSL_VERSION_STRING) +
           "\n";
}

} // namespace

int main(int argc, char** argv)
{
    // The program name is dropped, so args[0] is the command word.
    std::vector<std::string> args(argv + 1, argv + argc);
    // Only the first argument is checked for help, so "l --help" goes to the list command as one
    // of its arguments. A call without arguments shows the help on standard error and counts as an
    // error, while asking for help succeeds.
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "hilfe") {
        (args.empty() ? std::cerr : std::cout) << kHelp;
        return args.empty() ? cli::ExitError : cli::ExitOk;
    }
    // Like help, --version is recognised only as the first argument.
    if (args[0] == "--version") {
        std::cout << versionText();
        return cli::ExitOk;
    }
    // The command word is copied before it is erased, because a reference to args[0] would see the
    // next argument once the vector shifts. After the erase, args holds only what follows the
    // command word, as the run functions expect.
    const std::string command = args[0];
    args.erase(args.begin());
    // Each branch returns the command's own exit status. The words are compared exactly and
    // case-sensitively, and only an exception leads past this block.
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
        // The command word is passed on so that one function can serve several words and tell them
        // apart.
        if (command == "sfx" || command == "unsfx") {
            return cli::runSfxCommand(command, args);
        }
        if (command == "a" || command == "u" || command == "f" || command == "r") {
            return cli::runWriteCommand(command, args);
        }
        if (command == "d" || command == "fix" || command == "c") {
            return cli::runMultiCommand(command, args);
        }
        // An unknown word is thrown as a UsageError, so it gets the same message and help hint as
        // a wrong option does.
        throw cli::UsageError{"Unbekannter Befehl " + command + "."};
    } catch (const cli::UsageError& e) {
        cli::printError(e.message + " Hilfe: kastello-zip --help");
    } catch (const archive::EUserCanceled&) {
        cli::printError("Abgebrochen.");
        // A cancel returns the status from canceledExitStatus instead of ExitError, so the caller
        // can tell an interrupted run from a failed one.
        return cli::canceledExitStatus();
    } catch (const std::exception& e) {
        // Any other standard exception is turned into text by describeError. Exceptions not
        // derived from std::exception are not caught here.
        cli::printError(cli::describeError(e));
    }
    // This is reached only after the UsageError or std::exception handler has printed its message.
    return cli::ExitError;
}
