// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/detail/sftp_target.h"

#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "transfer/detail/curl_options.h"
#include "transfer/detail/listing.h"
#include "transfer/errors.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <utility>

namespace transfer::detail {

namespace {

std::string base64(const unsigned char* data, std::size_t size)
{
    // Room for 4 characters per started group of 3 bytes, plus one for the NUL that
    // EVP_EncodeBlock writes after the text. A 32-byte SHA-256 digest gives 4*11+1 = 45, and
    // EVP_EncodeBlock returns 44. The resize drops the NUL, and a negative return becomes an empty
    // string.
    std::string out(4 * ((size + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
    out.resize(static_cast<std::size_t>(std::max(written, 0)));
    return out;
}

// The key type a key blob names in its first field (an SSH string).
std::string keyTypeOf(const unsigned char* blob, std::size_t size)
{
    if (size < 4)
        return {};
    // The first 4 bytes are a big-endian length. For example, 00 00 00 0B announces an 11-byte
    // type name right after them.
    const std::size_t length = (std::size_t{blob[0]} << 24) | (std::size_t{blob[1]} << 16) |
                               (std::size_t{blob[2]} << 8) | std::size_t{blob[3]};
    // The name must fit in the blob and be at most 64 bytes. Otherwise the type is left empty
    // instead of reading past the data.
    if (length > size - 4 || length > 64)
        return {};
    return std::string(reinterpret_cast<const char*>(blob + 4), length);
}

// Hashes the whole key blob with SHA-256 and encodes it as base64 with the trailing '=' padding
// removed. A 32-byte digest gives 44 characters with one '=', so 43 characters follow "SHA256:". A
// hashing failure gives an empty string.
std::string fingerprintOf(const unsigned char* blob, std::size_t size)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestSize = 0;
    if (EVP_Digest(blob, size, digest, &digestSize, EVP_sha256(), nullptr) != 1)
        return {};
    std::string text = base64(digest, digestSize);
    while (!text.empty() && text.back() == '=')
        text.pop_back();
    return "SHA256:" + text;
}

std::string hostAndPort(const std::string& host, std::uint16_t port)
{
    // The default SSH port is left out of shown addresses, so "host" stands for host:22 and
    // "host:2222" for any other port.
    return port == 22 ? host : host + ":" + std::to_string(port);
}

} // namespace

SftpAddress ParseSftpAddress(const std::string& url)
{
    // Control characters are refused before libcurl parses the text, so none can reach later
    // requests or messages.
    if (hasControlCharacters(url))
        throw BadAddress(url, "sie enthält Steuerzeichen.");
    CurlUrl parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        throw BadAddress(url, "sie hat nicht die Form sftp://benutzer@server:port/ordner/.");
    if (urlPart(parsed.get(), CURLUPART_SCHEME) != "sftp")
        throw BadAddress(url, "sie beginnt nicht mit sftp://.");
    // An address carrying a password is refused here, so a password can only come from the
    // settings.
    RefusePasswordIn(parsed.get());
    SftpAddress address;
    ReadHostAndFolder(parsed.get(), url, address.host, address.port, address.folder);
    address.user = urlPart(parsed.get(), CURLUPART_USER, CURLU_URLDECODE);
    return address;
}

SftpTarget::SftpTarget(RemoteSettings settings) : CurlTarget(std::move(settings))
{
    m_address = ParseSftpAddress(m_settings.url);
    // A user name in the settings wins over one in the address. If both are empty, the target
    // cannot be built.
    m_user = m_settings.user.empty() ? m_address.user : m_settings.user;
    if (m_user.empty())
        throw ERemoteError(RemoteErrorKind::Settings, "Für das SFTP-Ziel fehlt der Benutzername.");
    if (hasControlCharacters(m_user) || hasControlCharacters(m_settings.password))
        throw ERemoteError(RemoteErrorKind::Settings, "Benutzername oder Passwort enthalten Steuerzeichen.");

    // libcurl reads one known-hosts file: a private copy holds all of them.
    // It is never written to: trusting a key is the user's decision.
    std::string known;
    // An empty list in the settings means the default known-hosts files are used. Files that
    // cannot be opened are skipped.
    const std::vector<std::string> files =
        m_settings.knownHostsFiles.empty() ? DefaultKnownHostsFiles() : m_settings.knownHostsFiles;
    for (const std::string& file : files) {
        std::ifstream in(file, std::ios::binary);
        if (!in)
            continue;
        std::ostringstream text;
        text << in.rdbuf();
        known += text.str();
        // A file without a final newline would run its last entry into the next file's first line,
        // so one is added.
        if (!known.empty() && known.back() != '\n')
            known += '\n';
    }
    try {
        m_knownHosts = platform::createTempFile(platform::tempFolder(), "kastello-known-hosts-");
    } catch (const platform::Exception& error) {
        throw ERemoteError(RemoteErrorKind::LocalFile,
                           std::string("Die Liste der bekannten Server kann nicht angelegt werden: ") + error.what());
    }
    // The combined text replaces whatever the new temporary file holds. libcurl is pointed at this
    // file below.
    std::ofstream(m_knownHosts, std::ios::binary | std::ios::trunc) << known;

    // The URL handle is built from scheme, host and port separately. setPath later changes only
    // its path.
    m_url.reset(curl_url());
    if (!m_url)
        throw ERemoteError(RemoteErrorKind::Protocol, curl_easy_strerror(CURLE_OUT_OF_MEMORY), CURLE_OUT_OF_MEMORY);
    const std::string port = std::to_string(m_address.port);
    if (curl_url_set(m_url.get(), CURLUPART_SCHEME, "sftp", 0) != CURLUE_OK ||
        curl_url_set(m_url.get(), CURLUPART_HOST, m_address.host.c_str(), 0) != CURLUE_OK ||
        curl_url_set(m_url.get(), CURLUPART_PORT, port.c_str(), 0) != CURLUE_OK)
        throw ERemoteError(RemoteErrorKind::Settings, "Die Zieladresse \"" + m_settings.url + "\" ist ungültig.");
    // At first the handle points at the target folder itself, which is what listing and removing
    // use.
    setPath({});

    CURL* h = m_curl.get();
    setCommonOptions("sftp");
    setOption(h, CURLOPT_USERNAME, m_user.c_str());
    // Without a key file, password or keyboard-interactive login is offered. With a key file, only
    // public-key login is offered, and the password serves as the key's passphrase.
    if (m_settings.keyFile.empty()) {
        setOption(h, CURLOPT_SSH_AUTH_TYPES, static_cast<long>(CURLSSH_AUTH_PASSWORD | CURLSSH_AUTH_KEYBOARD));
        setOption(h, CURLOPT_PASSWORD, m_settings.password.c_str());
    } else {
        setOption(h, CURLOPT_SSH_AUTH_TYPES, static_cast<long>(CURLSSH_AUTH_PUBLICKEY));
        setOption(h, CURLOPT_SSH_PRIVATE_KEYFILE, m_settings.keyFile.c_str());
        // "": libssh2 derives the public key from the private one.
        setOption(h, CURLOPT_SSH_PUBLIC_KEYFILE, "");
        if (!m_settings.password.empty())
            setOption(h, CURLOPT_KEYPASSWD, m_settings.password.c_str());
    }
    setOption(h, CURLOPT_SSH_KNOWNHOSTS, m_knownHosts.c_str());
    // Every host key check goes through onHostKey, which records the key and sets m_keyCheck for
    // fail to report.
    setOption(h, CURLOPT_SSH_KEYFUNCTION, &SftpTarget::onHostKey);
    setOption(h, CURLOPT_SSH_KEYDATA, static_cast<void*>(this));
    setOption(h, CURLOPT_READFUNCTION, &SftpTarget::onRead);
    setOption(h, CURLOPT_READDATA, static_cast<void*>(this));
    setOption(h, CURLOPT_WRITEFUNCTION, &SftpTarget::onWrite);
    setOption(h, CURLOPT_WRITEDATA, static_cast<void*>(this));
    setOption(h, CURLOPT_SEEKFUNCTION, &SftpTarget::onSeek);
    setOption(h, CURLOPT_SEEKDATA, static_cast<void*>(this));
}

SftpTarget::~SftpTarget()
{
    // The curl handle is released before the known-hosts file it was given is deleted.
    m_curl.reset();
    if (!m_knownHosts.empty())
        platform::deleteFile(m_knownHosts);
}

std::string SftpTarget::displayAddress() const
{
    return "sftp://" + hostAndPort(m_address.host, m_address.port) + m_address.folder;
}

void SftpTarget::setPath(const std::string& name)
{
    // The name is appended to the folder, which ends in "/", and URL-encoded. Re-setting
    // CURLOPT_CURLU makes the handle use the changed path on the next request.
    const std::string path = m_address.folder + name;
    if (curl_url_set(m_url.get(), CURLUPART_PATH, path.c_str(), CURLU_URLENCODE) != CURLUE_OK)
        throw ERemoteError(RemoteErrorKind::Settings, "Der Name \"" + name + "\" kann nicht übertragen werden.");
    setOption(m_curl.get(), CURLOPT_CURLU, m_url.get());
}

// Builds a double-quoted path for SFTP quote commands, escaping '"' and '\\'. With folder "/b/"
// and name a"b, the result is "/b/a\"b".
std::string SftpTarget::quotedPath(const std::string& name) const
{
    std::string out = "\"";
    for (const char c : m_address.folder + name) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

CURLcode SftpTarget::performRequest(UploadObserver& observer)
{
    // m_received collects the body of only one request, so it is emptied before each one.
    m_received.clear();
    return perform(observer);
}

void SftpTarget::uploadOne(LocalFile& local, UploadObserver& observer)
{
    const std::string& name = local.name;
    CurrentUpload current;
    current.name = name;
    current.file = local.file.get();
    const std::uint64_t size = local.sizeBytes;
    // Data goes first to the temporary name. The final name appears only when the post-quote
    // rename succeeds, so a break never leaves a partial file under the final name.
    const std::string temporary = TemporaryUploadName(name);
    // The leftover of a broken earlier transfer of this file is continued.
    for (const RemoteEntry& entry : list(observer)) {
        // A leftover is continued only if it is non-empty, shorter than the local file, and its
        // first and last bytes match the local file. In every other case the upload starts at byte
        // 0.
        if (entry.name == temporary && entry.size > 0 && entry.size < size &&
            leftoverMatches(*local.file, entry.size, temporary, observer)) {
            current.resumedFrom = entry.size;
            status("Die abgebrochene Übertragung von \"" + name + "\" wird bei " + std::to_string(entry.size) +
                   " Bytes fortgesetzt ...");
        }
    }
    m_upload = current;
    // After the upload: an older file of the final name goes (SFTP's rename
    // does not replace), then the temporary file takes its name.
    CurlList after;
    // The leading '*' tells libcurl to ignore a failure of that command, so a missing older file
    // does not stop the rename.
    for (const std::string& command :
         {"*rm " + quotedPath(name), "rename " + quotedPath(temporary) + " " + quotedPath(name)}) {
        // curl_slist_append returns the head of the list. The first call creates it and it is
        // taken into ownership; later calls return the same head.
        curl_slist* head = curl_slist_append(after.get(), command.c_str());
        if (head == nullptr)
            throw ERemoteError(RemoteErrorKind::Protocol, curl_easy_strerror(CURLE_OUT_OF_MEMORY));
        if (!after)
            after.reset(head);
    }
    CURL* h = m_curl.get();
    // Reset restores the upload options and clears m_upload on every exit, including exceptions
    // thrown by fail or list.
    struct Reset {
        SftpTarget& self;
        ~Reset()
        {
            curl_easy_setopt(self.m_curl.get(), CURLOPT_POSTQUOTE, static_cast<curl_slist*>(nullptr));
            curl_easy_setopt(self.m_curl.get(), CURLOPT_UPLOAD, 0L);
            curl_easy_setopt(self.m_curl.get(), CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(0));
            self.m_upload.reset();
        }
    } reset{*this};
    setPath(temporary);
    setOption(h, CURLOPT_UPLOAD, 1L);
    setOption(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
    // Resuming, libcurl writes from that offset of the remote file on and
    // seeks the local file there (onSeek).
    setOption(h, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(m_upload->resumedFrom));
    setOption(h, CURLOPT_POSTQUOTE, after.get());
    status("Übertrage \"" + name + "\" ...");
    observer.onWorkBegin(size);
    const CURLcode result = performRequest(observer);
    // The options are reset here as well, before fail, but m_upload stays set, so fail can still
    // report a local read error through readErrno.
    setOption(h, CURLOPT_POSTQUOTE, static_cast<curl_slist*>(nullptr));
    setOption(h, CURLOPT_UPLOAD, 0L);
    setOption(h, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(0));
    if (result != CURLE_OK)
        fail(result, "beim Speichern von \"" + name + "\"");
    observer.onWork(size);
    // m_upload is cleared before the check listing, so fileBytesDone and fail no longer treat the
    // next request as part of this upload.
    m_upload.reset();

    // The stored file must have the local file's size.
    const std::vector<RemoteEntry> entries = list(observer);
    const auto stored =
        std::find_if(entries.begin(), entries.end(), [&name](const RemoteEntry& entry) { return entry.name == name; });
    if (stored == entries.end())
        throw ERemoteError(RemoteErrorKind::Verify, "Die Datei \"" + name +
                                                        "\" fehlt nach der Übertragung auf dem Ziel " +
                                                        displayAddress() + ".");
    // Only the size is compared. Content already sent is not read back.
    if (stored->size != size)
        throw ERemoteError(RemoteErrorKind::Verify, "Die Datei \"" + name + "\" ist auf dem Ziel " +
                                                        std::to_string(stored->size) + " Bytes groß statt " +
                                                        std::to_string(size) + " Bytes.");
    status("\"" + name + "\" übertragen und geprüft (" + std::to_string(size) + " Bytes).");
}

bool SftpTarget::leftoverMatches(platform::FileStream& file, std::uint64_t storedSize, const std::string& temporary,
                                 UploadObserver& observer)
{
    // An archive of the same name from another run differs there (its own
    // stamps and contents); a leftover of this file does not.
    constexpr std::uint64_t ProbeBytes = 64 * 1024;
    // The probe is at most 64 KiB. It is never 0, because uploadOne calls this only for a
    // non-empty leftover.
    const std::uint64_t probe = std::min(storedSize, ProbeBytes);
    struct Reset {
        CURL* handle;
        ~Reset() { curl_easy_setopt(handle, CURLOPT_RANGE, static_cast<char*>(nullptr)); }
    } reset{m_curl.get()};
    // Compares the first and the last probe bytes. With storedSize 100000, the ranges are
    // "0-65535" and "34464-99999". With storedSize 1000, the probe is 1000 and the first range
    // "0-999" already reaches the end, so the break below skips the second.
    for (const std::uint64_t start : {std::uint64_t{0}, storedSize - probe}) {
        const std::string range = std::to_string(start) + "-" + std::to_string(start + probe - 1);
        setPath(temporary);
        setOption(m_curl.get(), CURLOPT_UPLOAD, 0L);
        setOption(m_curl.get(), CURLOPT_RANGE, range.c_str());
        const CURLcode result = performRequest(observer);
        // A cancel is reported as such instead of being taken as a mismatch, which would restart
        // the upload.
        if (m_canceled)
            fail(result, "beim Lesen von \"" + temporary + "\"");
        // Any failure or short read of the remote part means no match.
        if (result != CURLE_OK || m_received.size() != probe)
            return false;
        std::string local(probe, '\0');
        try {
            if (file.readAt(local.data(), probe, start) != probe || local != m_received)
                return false;
        } catch (const platform::EStreamError&) {
            return false;
        }
        if (start + probe >= storedSize)
            break;
    }
    return true;
}

// A directory URL with DIRLISTONLY off returns the long listing, one "ls -l"-style line per entry.
// Lines that ParseLongListingLine rejects, such as a total line, are left out.
std::vector<RemoteEntry> SftpTarget::list(UploadObserver& observer)
{
    const Observed observed(*this, observer);
    setPath({});
    setOption(m_curl.get(), CURLOPT_UPLOAD, 0L);
    setOption(m_curl.get(), CURLOPT_DIRLISTONLY, 0L);
    const CURLcode result = performRequest(observer);
    if (result != CURLE_OK)
        fail(result, "beim Auflisten des Ordners");
    std::vector<RemoteEntry> entries;
    std::istringstream lines(m_received);
    std::string line;
    while (std::getline(lines, line)) {
        // Servers may end lines with CRLF, and getline removes only the '\n'.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        RemoteEntry entry;
        if (ParseLongListingLine(line, entry))
            entries.push_back(std::move(entry));
    }
    return entries;
}

void SftpTarget::remove(const std::vector<std::string>& names, UploadObserver& observer)
{
    const Observed observed(*this, observer);
    for (const std::string& name : names) {
        // Names that are not plain file names in the folder are skipped without an error, so no
        // command reaches outside the folder.
        if (!IsFileNameInFolder(name))
            continue;
        // Each name gets its own request: "rm" runs as a quote command before the listing of the
        // folder. Reset clears CURLOPT_QUOTE after each name, so the command does not repeat on
        // later requests.
        CurlList before(curl_slist_append(nullptr, ("rm " + quotedPath(name)).c_str()));
        if (!before)
            throw ERemoteError(RemoteErrorKind::Protocol, curl_easy_strerror(CURLE_OUT_OF_MEMORY));
        struct Reset {
            CURL* handle;
            ~Reset() { curl_easy_setopt(handle, CURLOPT_QUOTE, static_cast<curl_slist*>(nullptr)); }
        } reset{m_curl.get()};
        status("Lösche \"" + name + "\" auf dem Ziel ...");
        setPath({});
        setOption(m_curl.get(), CURLOPT_UPLOAD, 0L);
        setOption(m_curl.get(), CURLOPT_QUOTE, before.get());
        const CURLcode result = performRequest(observer);
        if (result != CURLE_OK)
            fail(result, "beim Löschen von \"" + name + "\"");
    }
}

void SftpTarget::download(const std::string& name, const std::string& localPath, UploadObserver& observer)
{
    const Observed observed(*this, observer);
    if (!IsFileNameInFolder(name))
        throw ERemoteError(RemoteErrorKind::Settings, "\"" + name + "\" ist kein Dateiname im Zielordner.");
    // The stored size, which the copy must have.
    const std::vector<RemoteEntry> entries = list(observer);
    const auto stored =
        std::find_if(entries.begin(), entries.end(), [&name](const RemoteEntry& entry) { return entry.name == name; });
    if (stored == entries.end())
        throw ERemoteError(RemoteErrorKind::Missing,
                           "Die Datei \"" + name + "\" liegt nicht auf dem Ziel " + displayAddress() + ".");
    const std::uint64_t size = stored->size;

    LocalDownload file(localPath, size);
    struct Reset {
        SftpTarget& self;
        ~Reset() { self.m_download.reset(); }
    } reset{*this};
    // While m_download is set, onWrite sends the body to this file instead of m_received. Reset
    // clears it if anything throws.
    m_download = CurrentDownload{name, &file};
    setPath(name);
    setOption(m_curl.get(), CURLOPT_UPLOAD, 0L);
    status("Lade \"" + name + "\" ...");
    observer.onWorkBegin(size);
    const CURLcode result = performRequest(observer);
    if (result != CURLE_OK)
        fail(result, "beim Laden von \"" + name + "\"");
    observer.onWork(file.bytes());
    m_download.reset();
    // The commit happens only after a successful transfer. Until then the received data is not
    // under localPath's final name.
    file.commit(name, displayAddress());
    status("\"" + name + "\" geladen und geprüft (" + std::to_string(size) + " Bytes).");
}

HostKey SftpTarget::fetchHostKey()
{
    UploadObserver quiet;
    // In Fetching state onHostKey rejects every key after recording it, so the connection ends
    // right after the key exchange. That is why the result is judged only by whether a key was
    // seen.
    m_keyCheck = KeyCheck::Fetching;
    setPath({});
    const CURLcode result = performRequest(quiet);
    if (m_seenKey.base64.empty())
        fail(result == CURLE_OK ? CURLE_SSH : result, "beim Abruf des Serverschlüssels");
    return m_seenKey;
}

void SftpTarget::fail(CURLcode code, const std::string& doing)
{
    // The order of checks decides which cause is reported. A local read error comes first, then a
    // cancel, then the download file's own checks, then a stall as a timeout, then host key
    // trouble, then unreachability. Only after these does the libcurl code decide.
    const std::string where = hostAndPort(m_address.host, m_address.port);
    const std::string detail = curlDetail(code);
    if (m_upload && m_upload->readErrno != 0)
        throw ERemoteError(RemoteErrorKind::LocalFile,
                           "Die Datei \"" + m_upload->name +
                               "\" kann nicht gelesen werden: " + platform::errnoTextGerman(m_upload->readErrno),
                           code);
    if (m_canceled)
        throw ERemoteError(RemoteErrorKind::Canceled, "Die Übertragung wurde abgebrochen.", code);
    // When the download ran over its size, failed to write, or came short, the download file is
    // asked to check itself first. This happens before a generic transfer error is reported.
    if (m_download &&
        (m_download->file->tooLong() || m_download->file->writeErrno() != 0 || code == CURLE_PARTIAL_FILE))
        m_download->file->checkComplete(m_download->name, displayAddress());
    if (m_stalled)
        code = CURLE_OPERATION_TIMEDOUT;
    if (m_keyCheck == KeyCheck::Unknown)
        throw ERemoteError(RemoteErrorKind::UnknownHostKey,
                           "Der Server " + where + " ist unbekannt; die Verbindung wurde abgelehnt. Sein Schlüssel (" +
                               m_seenKey.type + ") hat den Fingerabdruck " + m_seenKey.fingerprint +
                               ". Erst wenn dieser Fingerabdruck mit dem des Servers übereinstimmt, kann ihm unter "
                               "\"Verbindung testen\" vertraut werden.",
                           code);
    if (m_keyCheck == KeyCheck::Changed)
        throw ERemoteError(RemoteErrorKind::ChangedHostKey,
                           "Der Schlüssel des Servers " + where + " hat sich geändert (jetzt " + m_seenKey.fingerprint +
                               "); die Verbindung wurde abgelehnt. Das kann ein Angriff sein. Wenn der Server "
                               "wirklich einen neuen Schlüssel hat, muss der alte Eintrag aus der Liste der bekannten "
                               "Server (known_hosts) entfernt werden.",
                           code);
    ThrowIfNotReached(code, m_address.host, where, doing);
    switch (code) {
    case CURLE_LOGIN_DENIED:
        throw ERemoteError(RemoteErrorKind::Login,
                           "Die Anmeldung als \"" + m_user + "\" an " + where + " wurde abgelehnt (" +
                               (m_settings.keyFile.empty() ? "Passwort falsch?" : "Schlüsseldatei nicht zugelassen?") +
                               ").",
                           code);
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_REMOTE_DISK_FULL:
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_UPLOAD_FAILED:
    case CURLE_QUOTE_ERROR:
        throw ERemoteError(RemoteErrorKind::Store, "Der Server " + where + " hat " + doing + " abgelehnt: " + detail,
                           code);
    case CURLE_SSH:
        // A generic SSH error before the connection was ever established with a key file is most
        // likely a refused or unreadable key, so it is reported as a login failure.
        if (!m_connected && !m_settings.keyFile.empty())
            throw ERemoteError(RemoteErrorKind::Login,
                               "Die Anmeldung mit der Schlüsseldatei \"" + m_settings.keyFile +
                                   "\" ist fehlgeschlagen: " + detail,
                               code);
        break;
    default:
        break;
    }
    throw ERemoteError(RemoteErrorKind::Protocol,
                       "Fehler bei der Übertragung zu " + where + " " + doing + ": " + detail, code);
}

int SftpTarget::onHostKey(CURL*, const curl_khkey*, const curl_khkey* foundKey, curl_khmatch match, void* self)
{
    auto& target = *static_cast<SftpTarget*>(self);
    // The key is recorded whatever the match, so fail and fetchHostKey can show its type and
    // fingerprint.
    if (foundKey != nullptr && foundKey->key != nullptr) {
        // libcurl hands the found key over raw (len > 0), else as base64 text.
        std::string raw;
        if (foundKey->len > 0) {
            raw.assign(foundKey->key, foundKey->len);
        } else {
            const std::string text(foundKey->key);
            // Decoded base64 is always shorter than its text, so the text's size is enough room. A
            // negative result leaves the key empty.
            raw.resize(text.size());
            const int size =
                EVP_DecodeBlock(reinterpret_cast<unsigned char*>(raw.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
            raw.resize(static_cast<std::size_t>(std::max(size, 0)));
        }
        const auto* bytes = reinterpret_cast<const unsigned char*>(raw.data());
        target.m_seenKey.host = target.m_address.host;
        target.m_seenKey.port = target.m_address.port;
        target.m_seenKey.type = keyTypeOf(bytes, raw.size());
        target.m_seenKey.base64 = base64(bytes, raw.size());
        target.m_seenKey.fingerprint = fingerprintOf(bytes, raw.size());
    }
    if (target.m_keyCheck == KeyCheck::Fetching)
        return CURLKHSTAT_REJECT;
    // Only a known, matching key lets the connection go on. A mismatch and any other result, such
    // as a key not in the file, are refused, and the reason is kept in m_keyCheck.
    switch (match) {
    case CURLKHMATCH_OK:
        target.m_keyCheck = KeyCheck::Trusted;
        return CURLKHSTAT_FINE;
    case CURLKHMATCH_MISMATCH:
        target.m_keyCheck = KeyCheck::Changed;
        return CURLKHSTAT_REJECT;
    default:
        target.m_keyCheck = KeyCheck::Unknown;
        return CURLKHSTAT_REJECT;
    }
}

std::optional<std::uint64_t> SftpTarget::fileBytesDone(curl_off_t downloadNow, curl_off_t uploadNow) const
{
    // libcurl counts only the bytes of this request, so a resumed upload adds its starting point.
    // With resumedFrom 1000 and uploadNow 500, 1500 bytes of the file are done. Negative counts
    // are treated as 0.
    if (m_upload)
        return m_upload->resumedFrom + static_cast<std::uint64_t>(std::max<curl_off_t>(uploadNow, 0));
    if (m_download)
        return static_cast<std::uint64_t>(std::max<curl_off_t>(downloadNow, 0));
    return std::nullopt;
}

size_t SftpTarget::onRead(char* buffer, size_t size, size_t count, void* self)
{
    auto& target = *static_cast<SftpTarget*>(self);
    // Without a current upload file, 0 is returned, which libcurl takes as end of input.
    // ReadForCurl records a read failure in readErrno for fail to report.
    if (!target.m_upload || !target.m_upload->file)
        return 0;
    return ReadForCurl(*target.m_upload->file, buffer, size * count, target.m_upload->readErrno);
}

int SftpTarget::onSeek(void* self, curl_off_t offset, int origin)
{
    auto& target = *static_cast<SftpTarget*>(self);
    // Only absolute seeks are supported, as used for resuming. Anything else tells libcurl the
    // stream cannot seek.
    if (!target.m_upload || !target.m_upload->file || origin != SEEK_SET)
        return CURL_SEEKFUNC_CANTSEEK;
    try {
        target.m_upload->file->seek(static_cast<std::int64_t>(offset), platform::SeekOrigin::soBeginning);
        return CURL_SEEKFUNC_OK;
    } catch (const platform::EStreamError& error) {
        // A stream error without an errno is recorded as EIO, so fail still reports a local read
        // error.
        target.m_upload->readErrno = error.errnoValue() != 0 ? error.errnoValue() : EIO;
        return CURL_SEEKFUNC_FAIL;
    }
}

size_t SftpTarget::onWrite(char* data, size_t size, size_t count, void* self)
{
    auto& target = *static_cast<SftpTarget*>(self);
    if (target.m_download)
        return target.m_download->file->append(data, size * count) ? size * count : 0;
    // A listing is small; anything beyond 64 MiB is not one this code reads.
    if (target.m_received.size() + size * count > (std::size_t{64} << 20))
        return 0;
    target.m_received.append(data, size * count);
    return size * count;
}

} // namespace transfer::detail
