// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/detail/ftp_texts.h"

#include <cerrno>

namespace transfer::detail {

namespace {

// Inserts the text between plain double quotes exactly as given, with no escaping.
std::string quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// Joins host and port with a colon, e.g. host and 21 give "host:21".
std::string hostAndPort(const std::string& host, std::uint16_t port)
{
    return host + ":" + std::to_string(port);
}

// Only exactly 1 takes the singular; every other value takes the plural, e.g. 30 gives "30
// Sekunden".
std::string secondsText(long seconds)
{
    return seconds == 1 ? std::string("1 Sekunde") : std::to_string(seconds) + " Sekunden";
}

// " Antwort des Servers: 550 ..." or nothing.
std::string replySuffix(const std::string& reply)
{
    // The suffix begins with a space so it can follow a sentence's closing period; with no reply
    // the error text simply ends at that period.
    return reply.empty() ? std::string() : " Antwort des Servers: " + reply;
}

} // namespace

std::string statusResolving(const std::string& host)
{
    return "Hostname " + host + " wird aufgelöst ...";
}

std::string statusConnecting(const std::string& host, std::uint16_t port)
{
    return "Verbindung mit " + hostAndPort(host, port) + " wird hergestellt ...";
}

std::string statusConnected(const std::string& host, std::uint16_t port)
{
    return "Verbunden mit " + hostAndPort(host, port) + ".";
}

std::string statusLoggingIn(const std::string& user)
{
    return "Anmeldung als " + quoted(user) + " ...";
}

std::string statusLoggedIn()
{
    return "Angemeldet.";
}

std::string statusChangingFolder(const std::string& folder)
{
    return "Wechsel in das Verzeichnis " + quoted(folder) + " ...";
}

std::string statusStoring(const std::string& name)
{
    return "Datei " + quoted(name) + " wird übertragen ...";
}

std::string statusStored(const std::string& name)
{
    return "Datei " + quoted(name) + " übertragen.";
}

// The 640 in this text is fixed here, so it must be changed together with the mode that the
// session sends in its SITE CHMOD command.
std::string statusRestricting(const std::string& name)
{
    return "Zugriffsrechte von " + quoted(name) + " werden auf 640 gesetzt ...";
}

std::string statusRestricted(const std::string& name)
{
    return "Zugriffsrechte von " + quoted(name) + " gesetzt.";
}

// Unlike the other status lines, this one can carry the server's reply, so the user sees why the
// change was refused.
std::string statusRestrictRefused(const std::string& name, const std::string& reply)
{
    return "Zugriffsrechte von " + quoted(name) + " nicht geändert." + replySuffix(reply);
}

std::string statusListing()
{
    return "Der Inhalt des Verzeichnisses wird abgefragt ...";
}

std::string statusFetching(const std::string& name)
{
    return "Lade " + quoted(name) + " ...";
}

std::string statusFetched(const std::string& name)
{
    return quoted(name) + " geladen.";
}

std::string statusDisconnecting()
{
    return "Verbindung wird getrennt ...";
}

std::string statusDisconnected()
{
    return "Verbindung getrennt.";
}

std::string errorNoHost()
{
    return "Es ist kein FTP-Server angegeben.";
}

std::string errorBadHost(const std::string& host)
{
    return "Der Name des FTP-Servers " + quoted(host) + " ist ungültig.";
}

std::string errorControlCharacters(const std::string& what)
{
    return what + " enthält Steuerzeichen und kann nicht an den FTP-Server gesendet werden.";
}

std::string errorNoFileName(const std::string& path)
{
    return "Der Pfad " + quoted(path) + " nennt keine Datei.";
}

std::string errorLocalFile(const std::string& path, const std::string& reason)
{
    return "Die Datei " + quoted(path) + " kann nicht gelesen werden (" + reason + ").";
}

std::string errorResolve(const std::string& host)
{
    return "Der FTP-Server " + quoted(host) + " wurde nicht gefunden: der Hostname lässt sich nicht auflösen.";
}

// With cause "Verbindung abgelehnt" the result is "Keine Verbindung zum FTP-Server host:21
// möglich: Verbindung abgelehnt."; with an empty cause it ends right after "möglich".
std::string errorConnect(const std::string& host, std::uint16_t port, const std::string& reason)
{
    std::string text = "Keine Verbindung zum FTP-Server " + hostAndPort(host, port) + " möglich";
    return reason.empty() ? text + "." : text + ": " + reason + ".";
}

// The wait is worded through secondsText, so a 1-second time-out reads "1 Sekunde".
std::string errorConnectTimeout(const std::string& host, std::uint16_t port, long seconds)
{
    return "Der FTP-Server " + hostAndPort(host, port) + " hat sich nicht innerhalb von " + secondsText(seconds) +
           " gemeldet; der Verbindungsaufbau wurde abgebrochen.";
}

// No host is named, because a stall can happen on any request of an open connection.
std::string errorStalled(long seconds)
{
    return "Der FTP-Server hat " + secondsText(seconds) +
           " lang weder geantwortet noch Daten angenommen; die Übertragung wurde abgebrochen.";
}

std::string errorNotFtp(const std::string& host, std::uint16_t port)
{
    return "Der Server " + hostAndPort(host, port) + " antwortet nicht wie ein FTP-Server.";
}

// The text tells the user both ways out: switch TLS on at the server, or switch the profile's TLS
// option off.
std::string errorTlsRefused(const std::string& host)
{
    return "Der FTP-Server " + quoted(host) +
           " bietet keine verschlüsselte Verbindung (TLS) an. Ohne TLS wird nichts übertragen; schalten Sie "
           "TLS auf dem Server ein oder \"FTP über TLS\" im Profil aus.";
}

std::string errorTlsCertificate(const std::string& host, const std::string& detail)
{
    return "Dem Zertifikat des FTP-Servers " + quoted(host) + " wird nicht vertraut; es wurde nichts übertragen (" +
           detail + ").";
}

std::string errorTlsHandshake(const std::string& host, const std::string& detail)
{
    return "Die verschlüsselte Verbindung (TLS) zum FTP-Server " + quoted(host) +
           " ist gescheitert; es wurde nichts übertragen (" + detail + ").";
}

std::string errorLogin(const std::string& user, const std::string& reply)
{
    return "Der FTP-Server hat die Anmeldung als " + quoted(user) + " abgelehnt." + replySuffix(reply);
}

// The text states that missing folders are not created, so a user with a mistyped folder knows to
// create it or correct it.
std::string errorFolder(const std::string& folder, const std::string& reply)
{
    return "Das Verzeichnis " + quoted(folder) +
           " auf dem FTP-Server lässt sich nicht öffnen (fehlende Verzeichnisse werden nicht angelegt)." +
           replySuffix(reply);
}

std::string errorStore(const std::string& name, const std::string& reply)
{
    return "Die Datei " + quoted(name) + " konnte nicht auf dem FTP-Server gespeichert werden." + replySuffix(reply);
}

std::string errorList(const std::string& reply)
{
    return "Der Inhalt des Verzeichnisses auf dem FTP-Server konnte nicht abgefragt werden." + replySuffix(reply);
}

std::string errorFetch(const std::string& name, const std::string& reply)
{
    return "Die Datei " + quoted(name) + " konnte nicht vom FTP-Server geladen werden." + replySuffix(reply);
}

// An empty name means no transfer was running, so only the short sentence is returned and no file
// is named as incomplete.
std::string errorFetchCanceled(const std::string& name)
{
    if (name.empty())
        return "Das Laden vom FTP-Server wurde abgebrochen.";
    return "Das Laden vom FTP-Server wurde abgebrochen; die Datei " + quoted(name) +
           " wurde nicht vollständig geladen.";
}

// Follows the same rule as errorFetchCanceled: an empty name gives the short sentence.
std::string errorCanceled(const std::string& name)
{
    if (name.empty())
        return "Der FTP-Upload wurde abgebrochen.";
    return "Der FTP-Upload wurde abgebrochen; die Datei " + quoted(name) + " wurde nicht vollständig übertragen.";
}

// The cause goes in parentheses, and the reply, when there is one, follows after the period.
std::string errorOther(const std::string& cause, const std::string& reply)
{
    return "Die FTP-Übertragung ist fehlgeschlagen (" + cause + ")." + replySuffix(reply);
}

// Three cases are mapped: EHOSTUNREACH and ENETUNREACH share one text. Any other errno, including
// 0, returns an empty string, so errorConnect ends its sentence without a cause.
std::string connectCause(int errnoValue)
{
    switch (errnoValue) {
    case ECONNREFUSED:
        return "Verbindung abgelehnt";
    case EHOSTUNREACH:
    case ENETUNREACH:
        return "Netz oder Host nicht erreichbar";
    case ETIMEDOUT:
        return "Zeitüberschreitung";
    default:
        return {};
    }
}

} // namespace transfer::detail
