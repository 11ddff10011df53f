// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/detail/webdav_target.h"

#include "platform/errors.h"
#include "platform/file_system.h"
#include "transfer/detail/curl_options.h"
#include "transfer/errors.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

namespace transfer::detail {

namespace {

// A PROPFIND or error answer beyond this is not one this code reads.
constexpr std::size_t MaxAnswerBytes = std::size_t{64} << 20;
// A certificate file beyond this is not one.
constexpr std::uintmax_t MaxCertificateFileBytes = std::uintmax_t{16} << 20;
// The bytes compared at the start and the end of a leftover temporary file
// before it is continued.
constexpr std::uint64_t LeftoverProbeBytes = 64 * 1024;
// Cut connections during one file's transfer that are continued.
constexpr int MaxContinuations = 2;

// Asks only for each entry's resource type and content length, which is all that sizeOf, list and
// ensureFolder read from a 207 answer.
const char* const PropfindBody = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                 "<D:propfind xmlns:D=\"DAV:\"><D:prop><D:resourcetype/><D:getcontentlength/>"
                                 "</D:prop></D:propfind>\n";

// Returns either "" or ": " followed by the text. For example, "Quota exceeded" becomes ": Quota
// exceeded". An empty text, one over 300 characters, any text containing '<' (so HTML or XML
// pages) and text with control characters all give "".
std::string answerExcerpt(const std::string& text)
{
    // A line of the server's answer may say why; markup and long texts are
    // left out.
    if (text.empty() || text.size() > 300 || text.find('<') != std::string::npos || hasControlCharacters(text))
        return {};
    return ": " + text;
}

// Gives a short German reason for an HTTP status. The listed codes are the ones failStatus reports
// as a store refusal, plus 401.
std::string statusMeaning(long status)
{
    switch (status) {
    case 401:
        return "Anmeldung abgelehnt";
    case 403:
        return "keine Berechtigung";
    case 404:
        return "nicht gefunden";
    case 405:
        return "Methode nicht erlaubt";
    case 409:
        return "Konflikt, fehlt der Ordner?";
    case 412:
        return "Vorbedingung nicht erfüllt";
    case 413:
        return "Datei zu groß";
    case 423:
        return "gesperrt";
    case 507:
        return "kein Speicherplatz mehr frei";
    default:
        // Any status not listed gets one of two texts: 500 and above become a server error, and
        // everything else, such as 400 or 418, becomes "request refused".
        return status >= 500 ? "Fehler des Servers" : "Anfrage abgelehnt";
    }
}

// A transfer counts as cut only when fail() turned one of these four libcurl codes into a Connect
// error. The same code under another kind, such as Canceled, is not continued.
bool isCut(const ERemoteError& error)
{
    switch (error.curlCode()) {
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        return error.kind() == RemoteErrorKind::Connect;
    default:
        return false;
    }
}

// Returns "" when the size can't be read, when the file is over 16 MiB, when reading fails, or
// when the file is empty. Callers therefore can't tell an empty file from an unreadable one.
std::string readSmallFile(const std::string& path)
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size > MaxCertificateFileBytes)
        return {};
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // The stream's state after copying rdbuf shows whether reading failed. A failed read gives ""
    // rather than part of the file.
    return in ? text.str() : std::string();
}

} // namespace

// Checks that the address parses, uses the dav or davs scheme, and has no user, password, query or
// fragment. Each rule that fails throws BadAddress with its own reason.
DavAddress ParseDavAddress(const std::string& url)
{
    if (hasControlCharacters(url))
        throw BadAddress(url, "sie enthält Steuerzeichen.");
    CurlUrl parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        throw BadAddress(url, "sie hat nicht die Form davs://server:port/ordner/.");
    const std::string scheme = urlPart(parsed.get(), CURLUPART_SCHEME);
    if (scheme != "dav" && scheme != "davs")
        throw BadAddress(url, "sie beginnt nicht mit davs:// oder dav://.");
    RefusePasswordIn(parsed.get());
    if (!urlPart(parsed.get(), CURLUPART_USER).empty())
        throw BadAddress(url, "der Benutzername gehört in das Feld \"Benutzer\", nicht in die Adresse.");
    if (!urlPart(parsed.get(), CURLUPART_QUERY).empty() || !urlPart(parsed.get(), CURLUPART_FRAGMENT).empty())
        throw BadAddress(url, "sie enthält \"?\" oder \"#\".");
    DavAddress address;
    // The port starts at the scheme's default, 443 for davs and 80 for dav, before
    // ReadHostAndFolder is given it.
    address.tls = scheme == "davs";
    address.port = address.tls ? 443 : 80;
    ReadHostAndFolder(parsed.get(), url, address.host, address.port, address.folder);
    // Folders containing "/./" or "/../" are refused, so the folder that is listed and written is
    // the one the address names.
    if (address.folder.find("/../") != std::string::npos || address.folder.find("/./") != std::string::npos)
        throw BadAddress(url, "der Ordner enthält \".\" oder \"..\".");
    return address;
}

// pieceBytes is raised to at least 1, so each PUT in storeFrom carries at least one byte and the
// piece loop always moves forward.
WebDavTarget::WebDavTarget(RemoteSettings settings, std::uint64_t pieceBytes)
    : CurlTarget(std::move(settings)), m_pieceBytes(std::max<std::uint64_t>(pieceBytes, 1))
{
    m_address = ParseDavAddress(m_settings.url);
    // A colon in the user name is refused because HTTP Basic authentication joins user and
    // password with a colon.
    if (hasControlCharacters(m_settings.user) || hasControlCharacters(m_settings.password) ||
        m_settings.user.find(':') != std::string::npos)
        throw ERemoteError(RemoteErrorKind::Settings,
                           "Benutzername oder Passwort enthalten Steuerzeichen (oder der Benutzername einen "
                           "Doppelpunkt).");

    // m_url keeps the scheme, host and port for the life of the target. urlOf only swaps in the
    // path for each request.
    m_url.reset(curl_url());
    if (!m_url)
        throw ERemoteError(RemoteErrorKind::Protocol, curl_easy_strerror(CURLE_OUT_OF_MEMORY), CURLE_OUT_OF_MEMORY);
    const std::string port = std::to_string(m_address.port);
    if (curl_url_set(m_url.get(), CURLUPART_SCHEME, m_address.tls ? "https" : "http", 0) != CURLUE_OK ||
        curl_url_set(m_url.get(), CURLUPART_HOST, m_address.host.c_str(), 0) != CURLUE_OK ||
        curl_url_set(m_url.get(), CURLUPART_PORT, port.c_str(), 0) != CURLUE_OK)
        throw ERemoteError(RemoteErrorKind::Settings, "Die Zieladresse \"" + m_settings.url + "\" ist ungültig.");

    CURL* h = m_curl.get();
    // Only the protocol the address names: a davs:// target never falls
    // back to plain HTTP, and redirects are not followed.
    setCommonOptions(m_address.tls ? "https" : "http");
    // With redirects off, a 3xx answer reaches the status checks as it is. It is not followed to
    // another host or scheme.
    setOption(h, CURLOPT_FOLLOWLOCATION, 0L);
    if (!m_settings.user.empty()) {
        setOption(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        setOption(h, CURLOPT_USERNAME, m_settings.user.c_str());
        setOption(h, CURLOPT_PASSWORD, m_settings.password.c_str());
    }
    // The certificate and the host name are always checked.
    setOption(h, CURLOPT_SSL_VERIFYPEER, 1L);
    setOption(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // Builds one bundle in memory: libcurl's default CA file if it can be read, a newline if that
    // file lacks a final one, then the profile's file. If the default file can't be read, the
    // bundle is just the extra file.
    if (!m_settings.caFile.empty()) {
        // CURLOPT_CAINFO would replace the system's certificates: the extra
        // CA file is trusted besides them, as one bundle in memory made of
        // libcurl's default CA file and the profile's file.
        const std::string extra = readSmallFile(m_settings.caFile);
        if (extra.empty())
            throw ERemoteError(RemoteErrorKind::Settings, "Die Zertifikatsdatei \"" + m_settings.caFile +
                                                              "\" kann nicht gelesen werden oder ist leer.");
        // CURLINFO_CAINFO gives the default CA path libcurl was built with. It may be null, and in
        // that case only the extra file is used.
        char* systemBundle = nullptr;
        if (curl_easy_getinfo(h, CURLINFO_CAINFO, &systemBundle) == CURLE_OK && systemBundle != nullptr)
            m_caBundle = readSmallFile(systemBundle);
        if (!m_caBundle.empty() && m_caBundle.back() != '\n')
            m_caBundle += '\n';
        m_caBundle += extra;
        // CURL_BLOB_NOCOPY makes libcurl point into m_caBundle without copying it. The string must
        // therefore stay unchanged while the handle lives, which is why the destructor frees the
        // handle first.
        curl_blob blob{m_caBundle.data(), m_caBundle.size(), CURL_BLOB_NOCOPY};
        setOption(h, CURLOPT_CAINFO_BLOB, &blob);
    }
    setOption(h, CURLOPT_READFUNCTION, &WebDavTarget::onRead);
    setOption(h, CURLOPT_READDATA, static_cast<void*>(this));
    setOption(h, CURLOPT_WRITEFUNCTION, &WebDavTarget::onWrite);
    setOption(h, CURLOPT_WRITEDATA, static_cast<void*>(this));
}

// The handle is freed explicitly here, while m_caBundle and the other members it points into still
// exist.
WebDavTarget::~WebDavTarget()
{
    m_curl.reset();
}

std::string WebDavTarget::displayAddress() const
{
    const bool defaultPort = m_address.port == (m_address.tls ? 443 : 80);
    // A colon in the host means an IPv6 literal, which must be put in brackets before a port is
    // added.
    std::string host = m_address.host.find(':') != std::string::npos ? "[" + m_address.host + "]" : m_address.host;
    if (!defaultPort)
        host += ":" + std::to_string(m_address.port);
    return (m_address.tls ? "davs://" : "dav://") + host + m_address.folder;
}

// Sets the path on the shared m_url with URL encoding and returns the whole URL. A space in a
// name, for example, is sent as "%20".
std::string WebDavTarget::urlOf(const std::string& path) const
{
    if (curl_url_set(m_url.get(), CURLUPART_PATH, path.c_str(), CURLU_URLENCODE) != CURLUE_OK)
        throw ERemoteError(RemoteErrorKind::Settings, "Der Name \"" + path + "\" kann nicht übertragen werden.");
    const std::string url = urlPart(m_url.get(), CURLUPART_URL);
    if (url.empty())
        throw ERemoteError(RemoteErrorKind::Settings, "Der Name \"" + path + "\" kann nicht übertragen werden.");
    return url;
}

// Runs one HTTP request on the shared easy handle and returns its status and collected text.
// Transport failures go to fail(), which always throws. HTTP error statuses are returned, and the
// caller decides on them.
WebDavTarget::Response WebDavTarget::request(const std::string& method, const std::string& path,
                                             const std::vector<std::string>& headers, const std::string& body,
                                             UploadObserver& observer, const std::string& doing)
{
    CURL* h = m_curl.get();
    const std::string url = urlOf(path);
    // The first successful append creates the list and its head is adopted. Later appends return
    // that same head, so the list is not reset again.
    CurlList list;
    for (const std::string& header : headers) {
        curl_slist* head = curl_slist_append(list.get(), header.c_str());
        if (head == nullptr)
            throw ERemoteError(RemoteErrorKind::Protocol, curl_easy_strerror(CURLE_OUT_OF_MEMORY));
        if (!list)
            list.reset(head);
    }
    // Reset is declared after list, so its destructor runs first, even when perform throws. The
    // handle then stops pointing at the header list before CurlList frees it, and the next request
    // does not inherit upload or custom-method settings.
    struct Reset {
        CURL* handle;
        ~Reset()
        {
            curl_easy_setopt(handle, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
            curl_easy_setopt(handle, CURLOPT_UPLOAD, 0L);
            curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
            curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, static_cast<char*>(nullptr));
        }
    } reset{h};
    // Every option is set to a GET baseline first. A PUT or custom method then changes only what
    // it needs.
    setOption(h, CURLOPT_URL, url.c_str());
    setOption(h, CURLOPT_HTTPHEADER, list.get());
    setOption(h, CURLOPT_UPLOAD, 0L);
    setOption(h, CURLOPT_HTTPGET, 1L);
    setOption(h, CURLOPT_CUSTOMREQUEST, static_cast<char*>(nullptr));
    // PUT streams m_body through onRead. storeFrom must fill m_body before calling, because its
    // length is the declared body size.
    if (method == "PUT") {
        setOption(h, CURLOPT_UPLOAD, 1L);
        setOption(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(m_body.length));
    } else if (method != "GET") {
        if (!body.empty()) {
            setOption(h, CURLOPT_POSTFIELDS, body.c_str());
            setOption(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        }
        setOption(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    // onWrite appends every answer that is not written to a file into m_received. Clearing it
    // first keeps earlier answers out.
    m_received.clear();
    const CURLcode result = perform(observer);
    if (result != CURLE_OK)
        fail(result, doing);
    Response response;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    // After the move, m_received is cleared so that it starts empty again.
    response.text = std::move(m_received);
    m_received.clear();
    return response;
}

// Returns the size of a name in the folder from a Depth 0 PROPFIND. A 404, or an answer without
// that name, gives nullopt. Any other status except 207 throws through failStatus.
std::optional<std::uint64_t> WebDavTarget::sizeOf(const std::string& name, UploadObserver& observer)
{
    const std::string doing = "das Abfragen von \"" + name + "\"";
    const Response answer =
        request("PROPFIND", m_address.folder + name, {"Depth: 0", "Content-Type: application/xml; charset=utf-8"},
                PropfindBody, observer, doing);
    // A missing file is a normal result here: uploadOne treats it as "no leftover", and download
    // reports it itself.
    if (answer.status == 404)
        return std::nullopt;
    if (answer.status != 207)
        failStatus(answer.status, doing);
    // The listing is parsed against the folder, so the entry whose name matches is the file asked
    // for.
    for (const RemoteEntry& entry : ParseDavListing(answer.text, m_address.folder)) {
        if (entry.name == name)
            return entry.size;
    }
    return std::nullopt;
}

// Makes sure the target folder exists, at most once per target, because m_folderChecked then skips
// the PROPFIND on later uploads.
void WebDavTarget::ensureFolder(UploadObserver& observer)
{
    if (m_folderChecked)
        return;
    const std::string doing = "das Abfragen des Zielordners";
    const Response answer =
        request("PROPFIND", m_address.folder, {"Depth: 0", "Content-Type: application/xml; charset=utf-8"},
                PropfindBody, observer, doing);
    if (answer.status == 404) {
        // Each missing folder from the top down; one that exists answers 405.
        for (std::size_t slash = m_address.folder.find('/', 1); slash != std::string::npos;
             slash = m_address.folder.find('/', slash + 1)) {
            // For the folder "/a/b/", the slashes at 2 and 4 give MKCOL for "/a/" and then
            // "/a/b/". A parent folder is always created before its child.
            const std::string folder = m_address.folder.substr(0, slash + 1);
            const std::string creating = "das Anlegen des Ordners \"" + folder + "\"";
            const Response made = request("MKCOL", folder, {}, {}, observer, creating);
            // 201 means the folder was created and 405 means it was already there. Any other
            // status stops the upload.
            if (made.status != 201 && made.status != 405)
                failStatus(made.status, creating);
        }
        status("Zielordner " + displayAddress() + " angelegt.");
    } else if (answer.status != 207) {
        failStatus(answer.status, doing);
    }
    // This is reached only when the folder exists or was just created, because every failure
    // before it throws.
    m_folderChecked = true;
}

// Uploads one file under a temporary name, possibly continuing a leftover of that name. It then
// moves the file to its final name and checks the stored size against the local size.
void WebDavTarget::uploadOne(LocalFile& local, UploadObserver& observer)
{
    const std::string& name = local.name;
    platform::FileStream* const file = local.file.get();
    const std::uint64_t size = local.sizeBytes;
    ensureFolder(observer);

    // The upload goes to a temporary name, so the final name only ever holds a whole file or the
    // older one.
    const std::string temporary = TemporaryUploadName(name);
    std::uint64_t from = 0;
    const std::optional<std::uint64_t> left = sizeOf(temporary, observer);
    // A leftover is continued only if it is non-empty, no larger than the local file, ranges have
    // not been refused, and its first and last bytes match the local file. Otherwise the upload
    // starts at 0.
    if (left && *left > 0 && *left <= size && !m_rangesRefused && leftoverMatches(*file, *left, temporary, observer)) {
        from = *left;
        status("Die abgebrochene Übertragung von \"" + name + "\" wird bei " + std::to_string(from) +
               " Bytes fortgesetzt ...");
    }
    status("Übertrage \"" + name + "\" ...");
    observer.onWorkBegin(size);
    // A leftover that already holds every byte skips the PUT. An empty local file is still PUT so
    // that the temporary file exists for the MOVE.
    if (from < size || size == 0)
        storeFrom(*file, size, from, temporary, name, observer);
    observer.onWork(size);

    // The temporary file takes the final name, replacing an older file.
    const std::string renaming = "das Umbenennen von \"" + temporary + "\" in \"" + name + "\"";
    // The Destination header needs a full URL, so urlOf builds it. "Overwrite: T" lets the move
    // replace an existing file of that name.
    const Response moved =
        request("MOVE", m_address.folder + temporary,
                {"Destination: " + urlOf(m_address.folder + name), "Overwrite: T"}, {}, observer, renaming);
    // 201 means a new file was created and 204 means an existing one was replaced. Both mean the
    // move worked.
    if (moved.status != 201 && moved.status != 204)
        failStatus(moved.status, renaming);

    // The stored file must have the local file's size.
    const std::optional<std::uint64_t> stored = sizeOf(name, observer);
    // After the move, the final name is asked for again. A missing file or a wrong size throws a
    // Verify error, so a file is reported as transferred only after this check passes.
    if (!stored)
        throw ERemoteError(RemoteErrorKind::Verify, "Die Datei \"" + name +
                                                        "\" fehlt nach der Übertragung auf dem Ziel " +
                                                        displayAddress() + ".");
    if (*stored != size)
        throw ERemoteError(RemoteErrorKind::Verify, "Die Datei \"" + name + "\" ist auf dem Ziel " +
                                                        std::to_string(*stored) + " Bytes groß statt " +
                                                        std::to_string(size) + " Bytes.");
    status("\"" + name + "\" übertragen und geprüft (" + std::to_string(size) + " Bytes).");
}

// Sends bytes from..size of the local file to name in pieces of m_pieceBytes. Each PUT after the
// first carries a Content-Range. The loop returns once the server holds size bytes, and throws
// otherwise.
void WebDavTarget::storeFrom(platform::FileStream& file, std::uint64_t size, std::uint64_t from,
                             const std::string& name, const std::string& shownName, UploadObserver& observer)
{
    const std::string doing = "das Speichern von \"" + shownName + "\"";
    // Counts the cut connections already continued for this file. After MaxContinuations, which is
    // 2, the next cut is rethrown.
    int continuations = 0;
    std::uint64_t at = from;
    for (;;) {
        // Once ranges are refused, every PUT starts from 0 and carries the whole file.
        const bool ranged = at > 0 && !m_rangesRefused;
        if (!ranged)
            at = 0;
        // For example, size 10485760, pieceBytes 4194304 and at 4194304 give end 8388608. The
        // header is then "bytes 4194304-8388607/10485760".
        const std::uint64_t end = m_rangesRefused ? size : std::min(size, at + m_pieceBytes);
        std::vector<std::string> headers;
        if (ranged)
            headers.push_back("Content-Range: bytes " + std::to_string(at) + "-" + std::to_string(end - 1) + "/" +
                              std::to_string(size));
        // m_body covers only the bytes between at and end of this piece. It also carries at, so
        // that fileBytesDone can add the upload count to bytes already on the server.
        m_body = Body{&file, at, end - at, 0, at, 0};
        // Clear empties m_body when the iteration ends, even by a throw. onRead and fileBytesDone
        // then never see a piece that is no longer being sent.
        struct Clear {
            Body& body;
            ~Clear() { body = Body{}; }
        } clear{m_body};
        Response answer;
        try {
            answer = request("PUT", m_address.folder + name, headers, {}, observer, doing);
        } catch (const ERemoteError& error) {
            // A cut connection: the server keeps what it had stored whole,
            // and the transfer goes on from there on a new connection.
            if (!isCut(error) || continuations >= MaxContinuations)
                throw;
            ++continuations;
            // m_body is emptied before sizeOf, so the PROPFIND runs with no upload body and
            // progress is not counted as file bytes.
            m_body = Body{};
            const std::optional<std::uint64_t> stored = sizeOf(name, observer);
            // The transfer resumes at the size the server reports. A missing file, or one larger
            // than the local file, restarts at 0.
            at = stored && *stored <= size ? *stored : 0;
            // Suppose size is 1000 and the server already reports 1000 bytes. The piece arrived
            // whole and only its answer was lost.
            if (at >= size && size > 0)
                return; // the piece arrived whole; only its answer was lost
            status("Die Verbindung ist abgebrochen; die Übertragung von \"" + shownName + "\" wird bei " +
                   std::to_string(at) + " Bytes fortgesetzt ...");
            continue;
        }
        m_body = Body{};
        // For a 2xx answer, the stored size is checked whenever only part of the file was sent or
        // a range was used. A PUT of the whole file from 0 is trusted as it is.
        if (answer.status >= 200 && answer.status < 300) {
            if (end < size || ranged) {
                // A server that ignores Content-Range would have replaced
                // the file with the piece: the size shows it.
                const std::optional<std::uint64_t> stored = sizeOf(name, observer);
                // If an unranged first piece is stored at the wrong size, that is a Verify error.
                // If a ranged piece is stored at the wrong size, the server ignores ranges, and
                // the loop restarts with the whole file.
                if (!stored || *stored != end) {
                    if (!ranged)
                        throw ERemoteError(RemoteErrorKind::Verify,
                                           "Die Datei \"" + shownName + "\" ist nach dem Speichern auf dem Ziel " +
                                               std::to_string(stored.value_or(0)) + " Bytes groß statt " +
                                               std::to_string(end) + " Bytes.");
                    m_rangesRefused = true;
                    status("Der Server setzt Übertragungen nicht fort; \"" + shownName + "\" wird ganz übertragen ...");
                    continue;
                }
            }
            // The piece is confirmed, so the next one starts where it ended.
            at = end;
            if (at >= size)
                return;
            continue;
        }
        // 400, 416 and 501 for a ranged PUT are taken to mean the server refuses Content-Range.
        // The file is then sent whole instead of failing.
        if (ranged && (answer.status == 400 || answer.status == 416 || answer.status == 501)) {
            m_rangesRefused = true;
            status("Der Server setzt Übertragungen nicht fort; \"" + shownName + "\" wird ganz übertragen ...");
            continue;
        }
        // Any other status, including one for an unranged PUT, ends the upload through failStatus.
        failStatus(answer.status, doing);
    }
}

bool WebDavTarget::leftoverMatches(platform::FileStream& file, std::uint64_t storedSize, const std::string& temporary,
                                   UploadObserver& observer)
{
    // The leftover was written from this local file when its first and last
    // stored bytes are this file's bytes: an archive of the same name from
    // another run differs there (its own stamps and contents).
    const std::uint64_t probe = std::min(storedSize, LeftoverProbeBytes);
    // For example, storedSize 100000 gives probe 65536 and the ranges 0-65535 and 34464-99999.
    // storedSize 1000 gives two starts of 0, and the break below stops after the first.
    for (const std::uint64_t start : {std::uint64_t{0}, storedSize - probe}) {
        const std::string range = "Range: bytes=" + std::to_string(start) + "-" + std::to_string(start + probe - 1);
        // A sink with no file and a limit of probe bytes makes onWrite collect the 206 answer into
        // m_received. Anything longer than probe is cut off and flagged.
        m_sink = Sink{nullptr, probe, 0, 0, false};
        Response answer;
        try {
            answer = request("GET", m_address.folder + temporary, {range}, {}, observer,
                             "das Lesen von \"" + temporary + "\"");
        } catch (const ERemoteError& error) {
            m_sink = Sink{};
            // Cancel and login errors are passed on. Any other failure only means the leftover is
            // not continued, and the upload starts from 0.
            if (error.kind() == RemoteErrorKind::Canceled || error.kind() == RemoteErrorKind::Login)
                throw;
            return false;
        }
        m_sink = Sink{};
        // The server must answer with exactly the requested range. A 200 with the whole file, or a
        // short answer, counts as a mismatch.
        if (answer.status != 206 || answer.text.size() != probe)
            return false;
        std::string local(probe, '\0');
        try {
            // A local read that is short or fails also counts as a mismatch rather than an error,
            // so the upload simply starts from 0.
            if (file.readAt(local.data(), probe, start) != probe)
                return false;
        } catch (const platform::EStreamError&) {
            return false;
        }
        if (local != answer.text)
            return false;
        // When the first probe already covers every stored byte, the second identical request is
        // skipped.
        if (start + probe >= storedSize)
            break;
    }
    return true;
}

// Lists the folder with a Depth 1 PROPFIND. A missing folder gives an empty list and any other
// non-207 status throws.
std::vector<RemoteEntry> WebDavTarget::list(UploadObserver& observer)
{
    const Observed observed(*this, observer);
    const std::string doing = "das Auflisten des Ordners";
    const Response answer =
        request("PROPFIND", m_address.folder, {"Depth: 1", "Content-Type: application/xml; charset=utf-8"},
                PropfindBody, observer, doing);
    if (answer.status == 404)
        return {}; // the folder comes with the first upload
    if (answer.status != 207)
        failStatus(answer.status, doing);
    return ParseDavListing(answer.text, m_address.folder);
}

void WebDavTarget::remove(const std::vector<std::string>& names, UploadObserver& observer)
{
    const Observed observed(*this, observer);
    for (const std::string& name : names) {
        // Names that are not plain file names in the folder are skipped quietly. The request is
        // never built from them.
        if (!IsFileNameInFolder(name))
            continue;
        status("Lösche \"" + name + "\" auf dem Ziel ...");
        const std::string doing = "das Löschen von \"" + name + "\"";
        const Response answer = request("DELETE", m_address.folder + name, {}, {}, observer, doing);
        // A 404 counts as done, because the file is already gone. Any other status outside 2xx
        // throws and stops the remaining deletions.
        if ((answer.status < 200 || answer.status >= 300) && answer.status != 404)
            failStatus(answer.status, doing);
    }
}

// Loads a remote file to localPath through a temporary file in the same folder. The size is known
// beforehand from sizeOf, and the file is renamed only once every byte has arrived and been
// flushed.
void WebDavTarget::download(const std::string& name, const std::string& localPath, UploadObserver& observer)
{
    const Observed observed(*this, observer);
    if (!IsFileNameInFolder(name))
        throw ERemoteError(RemoteErrorKind::Settings, "Der Name \"" + name + "\" ist ungültig.");
    const std::optional<std::uint64_t> size = sizeOf(name, observer);
    if (!size)
        throw ERemoteError(RemoteErrorKind::Store,
                           "Die Datei \"" + name + "\" gibt es auf dem Ziel " + displayAddress() + " nicht.");

    // Written beside localPath under a temporary name and renamed when
    // whole: a failure leaves nothing at localPath.
    const std::size_t slash = localPath.rfind('/');
    // The temporary file is put in the same folder as localPath, so the final rename stays within
    // one file system. A path without '/' uses "" as the folder.
    const std::string folder = slash == std::string::npos ? std::string() : localPath.substr(0, slash + 1);
    std::unique_ptr<platform::FileStream> file;
    try {
        // The file is created with a unique ".kastello-download-" name and mode 0600, so only the
        // owner can read it while it is being written.
        file = platform::FileStream::createUnique(folder, ".kastello-download-", 0600);
    } catch (const platform::EStreamError& error) {
        throw ERemoteError(RemoteErrorKind::LocalFile,
                           "Im Ordner \"" + folder + "\" kann keine Datei angelegt werden: " +
                               platform::errnoTextGerman(error.errnoValue() != 0 ? error.errnoValue() : EIO));
    }
    const std::string partial = file->fileName();
    // Unless keep is set, the destructor closes and deletes the temporary file on every early
    // exit, including a throw.
    struct Cleanup {
        std::unique_ptr<platform::FileStream>& file;
        const std::string& path;
        bool keep = false;
        ~Cleanup()
        {
            file.reset();
            if (!keep)
                platform::deleteFile(path);
        }
    } cleanup{file, partial};

    const std::string doing = "das Laden von \"" + name + "\"";
    status("Lade \"" + name + "\" ...");
    observer.onWorkBegin(*size);
    // The sink's limit is the size from sizeOf. onWrite flags any answer longer than that, and the
    // check below catches one that is shorter.
    m_sink = Sink{file.get(), *size, 0, 0, false};
    struct Clear {
        Sink& sink;
        ~Clear() { sink = Sink{}; }
    } clear{m_sink};
    const Response answer = request("GET", m_address.folder + name, {}, {}, observer, doing);
    // Only 200 is accepted. onWrite writes to the file only under status 200, so any other status
    // leaves the file empty.
    if (answer.status != 200)
        failStatus(answer.status, doing);
    if (m_sink.written != *size)
        throw ERemoteError(RemoteErrorKind::Verify, "Die geladene Datei \"" + name + "\" ist " +
                                                        std::to_string(m_sink.written) + " Bytes groß statt " +
                                                        std::to_string(*size) + " Bytes.");
    try {
        file->flushToDisk();
    } catch (const platform::EStreamError& error) {
        throw ERemoteError(RemoteErrorKind::LocalFile,
                           "Die Datei \"" + localPath + "\" kann nicht geschrieben werden: " +
                               platform::errnoTextGerman(error.errnoValue() != 0 ? error.errnoValue() : EIO));
    }
    // The stream is closed before the rename, so the complete, flushed file is what appears at
    // localPath.
    file.reset();
    if (!platform::renameFile(partial, localPath))
        throw ERemoteError(RemoteErrorKind::LocalFile, "Die Datei \"" + localPath + "\" kann nicht angelegt werden: " +
                                                           platform::errnoTextGerman(errno));
    cleanup.keep = true;
    observer.onWork(*size);
    status("\"" + name + "\" geladen und geprüft (" + std::to_string(*size) + " Bytes).");
}

// Turns an HTTP status into an ERemoteError. 401 is a login error that names the user if one is
// set. The listed refusals are Store errors, and any other status is a Protocol error.
void WebDavTarget::failStatus(long status, const std::string& doing)
{
    const std::string where = displayAddress();
    const std::string reason =
        " (HTTP " + std::to_string(status) + ": " + statusMeaning(status) + ")" + scrubbed(answerExcerpt(m_received));
    if (status == 401)
        throw ERemoteError(RemoteErrorKind::Login,
                           m_settings.user.empty()
                               ? "Der Server " + where + " verlangt eine Anmeldung; es ist kein Benutzer angegeben."
                               : "Die Anmeldung als \"" + m_settings.user + "\" an " + where +
                                     " wurde abgelehnt (Passwort falsch?).");
    if (status == 403 || status == 404 || status == 405 || status == 409 || status == 412 || status == 413 ||
        status == 423 || status == 507)
        throw ERemoteError(RemoteErrorKind::Store,
                           "Der Server " + where + " hat " + doing + " abgelehnt" + reason + ".");
    throw ERemoteError(RemoteErrorKind::Protocol,
                       "Unerwartete Antwort des Servers " + where + " auf " + doing + reason + ".");
}

// Turns a libcurl failure into an ERemoteError. The local read and write errors recorded by the
// callbacks are checked first, because the libcurl code then only reflects the abort they caused.
void WebDavTarget::fail(CURLcode code, const std::string& doing)
{
    const std::string where = displayAddress();
    const std::string detail = curlDetail(code);
    if (m_body.readErrno != 0)
        throw ERemoteError(RemoteErrorKind::LocalFile,
                           "Eine Datei kann nicht gelesen werden: " + platform::errnoTextGerman(m_body.readErrno),
                           code);
    if (m_sink.writeErrno != 0)
        throw ERemoteError(
            RemoteErrorKind::LocalFile,
            "Die geladene Datei kann nicht geschrieben werden: " + platform::errnoTextGerman(m_sink.writeErrno), code);
    if (m_sink.tooLong)
        throw ERemoteError(RemoteErrorKind::Verify,
                           "Der Server " + where + " hat bei " + doing + " mehr Daten geschickt als angekündigt.",
                           code);
    if (m_canceled)
        throw ERemoteError(RemoteErrorKind::Canceled, "Die Übertragung wurde abgebrochen.", code);
    // A stalled transfer is reported as a timeout, whatever abort code libcurl gave.
    if (m_stalled)
        code = CURLE_OPERATION_TIMEDOUT;
    ThrowIfNotReached(code, m_address.host, where, doing);
    // These four codes become Connect errors, which isCut lets storeFrom continue on a new
    // connection.
    switch (code) {
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        throw ERemoteError(RemoteErrorKind::Connect,
                           "Die Verbindung zu " + where + " ist abgebrochen (" + doing + "): " + detail, code);
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        throw ERemoteError(RemoteErrorKind::Tls,
                           "Das Zertifikat des Servers " + where +
                               " wurde nicht anerkannt; die Verbindung wurde abgelehnt (" + detail +
                               "). Für einen Server mit eigener Zertifizierungsstelle kann deren Zertifikat als "
                               "CA-Datei angegeben werden.",
                           code);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
        throw ERemoteError(RemoteErrorKind::Tls,
                           "Die verschlüsselte Verbindung zu " + where + " kam nicht zustande: " + detail, code);
    default:
        break;
    }
    throw ERemoteError(RemoteErrorKind::Protocol,
                       "Fehler bei der Übertragung zu " + where + " (" + doing + "): " + detail, code);
}

// Progress for the current file: during an upload it is the bytes already on the server plus
// libcurl's upload count, and during a download it is the download count. Requests without a body
// or file give nullopt.
std::optional<std::uint64_t> WebDavTarget::fileBytesDone(curl_off_t downloadNow, curl_off_t uploadNow) const
{
    if (m_body.file != nullptr)
        return m_body.progressBase + static_cast<std::uint64_t>(std::max<curl_off_t>(uploadNow, 0));
    if (m_sink.file != nullptr)
        return static_cast<std::uint64_t>(std::max<curl_off_t>(downloadNow, 0));
    return std::nullopt;
}

size_t WebDavTarget::onRead(char* buffer, size_t size, size_t count, void* self)
{
    auto& body = static_cast<WebDavTarget*>(self)->m_body;
    if (body.file == nullptr || body.sent >= body.length)
        return 0;
    // Reads no more than the buffer holds or what remains of the piece. For example, with a
    // 65536-byte buffer and 1000 bytes left, want is 1000.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size * count, body.length - body.sent));
    try {
        const std::size_t got = body.file->readAt(buffer, want, body.offset + body.sent);
        // Returning 0 before the piece's length is reached would make libcurl end the body early.
        // The read is aborted instead, with EIO recorded for fail().
        if (got == 0) {
            body.readErrno = EIO; // the file became shorter while it was sent
            return CURL_READFUNC_ABORT;
        }
        body.sent += got;
        return got;
    } catch (const platform::EStreamError& error) {
        body.readErrno = error.errnoValue() != 0 ? error.errnoValue() : EIO;
        return CURL_READFUNC_ABORT;
    }
}

size_t WebDavTarget::onWrite(char* data, size_t size, size_t count, void* self)
{
    auto& target = *static_cast<WebDavTarget*>(self);
    // Returning fewer bytes than given makes libcurl stop the transfer with a write error. fail()
    // then reads tooLong or writeErrno to name the cause.
    const std::size_t bytes = size * count;
    long status = 0;
    curl_easy_getinfo(target.m_curl.get(), CURLINFO_RESPONSE_CODE, &status);
    Sink& sink = target.m_sink;
    // Only a 200 answer for a download with a file is written to disk. Error pages for a download
    // go to m_received instead.
    if (status == 200 && sink.file != nullptr) {
        // More bytes than sizeOf reported are refused, so a file larger than expected never
        // reaches localPath.
        if (sink.written + bytes > sink.limit) {
            sink.tooLong = true;
            return 0;
        }
        try {
            sink.file->write(data, bytes);
        } catch (const platform::EStreamError& error) {
            sink.writeErrno = error.errnoValue() != 0 ? error.errnoValue() : EIO;
            return 0;
        }
        sink.written += bytes;
        return bytes;
    }
    // A probe of a known length, an answer to read or an error page.
    const std::size_t limit =
        sink.limit > 0 && sink.file == nullptr ? static_cast<std::size_t>(sink.limit) : MaxAnswerBytes;
    if (target.m_received.size() + bytes > limit) {
        sink.tooLong = true;
        return 0;
    }
    target.m_received.append(data, bytes);
    return bytes;
}

} // namespace transfer::detail
