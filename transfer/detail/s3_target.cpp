// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/detail/s3_target.h"

#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "transfer/detail/curl_options.h"
#include "transfer/detail/percent_encoding.h"
#include "transfer/detail/s3_replies.h"
#include "transfer/errors.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace transfer::detail {

namespace {

// Replies that are no object: listings, errors, the upload's id. Anything
// larger is no answer this code reads.
constexpr std::size_t MaxReplyBytes = std::size_t{16} << 20;
// A listing page holds at most 1000 keys; more pages than this are a
// server that does not stop.
constexpr int MaxListPages = 100000;
// S3 allows at most 10000 parts per upload.
constexpr std::uint64_t MaxParts = 10000;
// The hash of an empty body, as the signature names it.
constexpr const char* EmptyPayloadHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Two lower-case hex digits per byte, high nibble first; the bytes 0x0A 0xFF give "0aff".
std::string hex(const unsigned char* data, std::size_t size)
{
    static constexpr char Hex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        out += Hex[data[i] >> 4];
        out += Hex[data[i] & 0x0F];
    }
    return out;
}

// Hashes the whole text in one EVP_Digest call; the lower-case hex result is what send puts in
// x-amz-content-sha256 for a text body.
std::string sha256Hex(std::string_view text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr) != 1)
        throw ERemoteError(RemoteErrorKind::Protocol, "Interner Fehler: SHA-256 nicht verfügbar.");
    return hex(digest, size);
}

} // namespace

S3Address ParseS3Address(const std::string& url)
{
    const auto bad = [&url](const std::string& why) { return BadAddress(url, why); };
    if (hasControlCharacters(url))
        throw bad("sie enthält Steuerzeichen.");
    if (url.rfind("s3://", 0) != 0)
        throw bad("sie beginnt nicht mit s3://.");
    const std::string rest = url.substr(5);
    const std::size_t slash = rest.find('/');
    S3Address address;
    address.bucket = rest.substr(0, slash);
    if (address.bucket.find('@') != std::string::npos || address.bucket.find(':') != std::string::npos)
        throw ERemoteError(RemoteErrorKind::Settings,
                           "Die Zieladresse enthält Anmeldedaten. Zugriffsschlüssel und geheimer Schlüssel gehören in "
                           "ihre Felder, nicht in die Adresse.");
    // "ab" fails on length, "-abc" on its first character and "Abc" on the upper-case letter.
    const bool bucketValid =
        address.bucket.size() >= 3 && address.bucket.size() <= 63 &&
        address.bucket.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789.-") == std::string::npos &&
        address.bucket.front() != '.' && address.bucket.front() != '-' && address.bucket.back() != '.' &&
        address.bucket.back() != '-';
    if (!bucketValid)
        throw bad("der Bucket-Name muss 3 bis 63 Zeichen lang sein und darf nur Kleinbuchstaben, Ziffern, Punkte "
                  "und Bindestriche enthalten.");
    if (slash != std::string::npos)
        address.prefix = rest.substr(slash + 1);
    if (address.prefix.find_first_of("?#\\") != std::string::npos || address.prefix.find("//") != std::string::npos ||
        (!address.prefix.empty() && address.prefix.front() == '/'))
        throw bad("der Präfix darf weder ?, # noch \\ oder leere Ordnernamen enthalten.");
    // A non-empty prefix always ends in '/', so prefix + name forms a key and
    // substr(prefix.size()) gives the name back.
    if (!address.prefix.empty() && address.prefix.back() != '/')
        address.prefix += '/';
    return address;
}

// m_partSize is at least 1, so putInParts never divides by zero.
S3Target::S3Target(RemoteSettings settings, std::uint64_t partSize)
    : CurlTarget(std::move(settings)), m_partSize(std::max<std::uint64_t>(partSize, 1))
{
    m_address = ParseS3Address(m_settings.url);
    // An empty region falls back to us-east-1; the region then selects the default endpoint and
    // goes into the signing string.
    m_region = m_settings.region.empty() ? "us-east-1" : m_settings.region;
    if (m_region.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") != std::string::npos)
        throw ERemoteError(RemoteErrorKind::Settings,
                           "Die Region \"" + m_region + "\" ist ungültig (erwartet z. B. \"eu-central-1\").");
    // For region eu-central-1 this is "aws:amz:eu-central-1:s3", the
    // provider:provider:region:service form CURLOPT_AWS_SIGV4 takes.
    m_sigv4 = "aws:amz:" + m_region + ":s3";
    if (m_settings.accessKey.empty() || m_settings.password.empty())
        throw ERemoteError(RemoteErrorKind::Settings,
                           "Für das S3-Ziel fehlen Zugriffsschlüssel oder geheimer Schlüssel.");
    if (hasControlCharacters(m_settings.accessKey) || hasControlCharacters(m_settings.password))
        throw ERemoteError(RemoteErrorKind::Settings,
                           "Zugriffsschlüssel oder geheimer Schlüssel enthalten Steuerzeichen.");

    std::string endpoint =
        m_settings.endpoint.empty() ? "https://s3." + m_region + ".amazonaws.com" : m_settings.endpoint;
    const auto badEndpoint = [&endpoint](const std::string& why) {
        return ERemoteError(RemoteErrorKind::Settings, "Der Endpunkt \"" + endpoint + "\" ist ungültig: " + why);
    };
    if (hasControlCharacters(endpoint))
        throw badEndpoint("er enthält Steuerzeichen.");
    // libcurl's URL parser splits the endpoint so that scheme, credentials, query and host can
    // each be checked on their own.
    CurlUrl parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, endpoint.c_str(), 0) != CURLUE_OK)
        throw badEndpoint("erwartet wird https://server[:port].");
    const auto part = [&parsed](CURLUPart which) { return urlPart(parsed.get(), which); };
    const std::string scheme = part(CURLUPART_SCHEME);
    if (scheme != "https" && scheme != "http")
        throw badEndpoint("er beginnt nicht mit https:// (oder http://).");
    if (!part(CURLUPART_USER).empty() || !part(CURLUPART_PASSWORD).empty())
        throw ERemoteError(RemoteErrorKind::Settings,
                           "Der Endpunkt enthält Anmeldedaten. Zugriffsschlüssel und geheimer Schlüssel gehören in "
                           "ihre Felder.");
    if (!part(CURLUPART_QUERY).empty() || part(CURLUPART_HOST).empty())
        throw badEndpoint("erwartet wird https://server[:port].");
    const std::string port = part(CURLUPART_PORT);
    std::string path = part(CURLUPART_PATH);
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    // The endpoint is rebuilt from the checked parts only, so nothing else the parser split off,
    // such as a fragment, reaches the requests.
    m_endpoint = scheme + "://" + part(CURLUPART_HOST) + (port.empty() ? "" : ":" + port) + path;
}

S3Target::~S3Target()
{
    // Releases the handle in the destructor body, while m_sigv4 and the other strings given to its
    // options still exist.
    m_curl.reset();
}

std::string S3Target::displayAddress() const
{
    return "s3://" + m_address.bucket + "/" + m_address.prefix + " (" + m_endpoint + ")";
}

// Performs one request and returns status, body, ETag and Content-Length gathered by the
// callbacks; a transport failure never returns because failConnection always throws, while HTTP
// error statuses come back for the caller to pass to fail.
S3Target::Reply S3Target::send(const char* method, const std::string& key, const std::string& query, Payload payload,
                               UploadObserver& observer, const std::string& doing, const std::string& text)
{
    CURL* h = m_curl.get();
    // Options of the last request go; the connection stays.
    curl_easy_reset(h);
    // The URL is path-style: endpoint, bucket, then the key percent-encoded with '/' kept, so
    // "dir/a b" becomes "dir/a%20b"; the query is appended as given, so callers encode its values.
    std::string url = m_endpoint + "/" + m_address.bucket;
    if (!key.empty())
        url += "/" + PercentEncoded(key, "/");
    if (!query.empty())
        url += "?" + query;

    // Signature V4 of S3 signs the body's hash given in this header; libcurl
    // of this generation neither sends it nor can hash a body it reads
    // piecewise, so a file's body goes unsigned (over HTTPS, whose own
    // integrity check covers it; the parts' MD5 is checked by ETag).
    std::string hashHeader = "x-amz-content-sha256: ";
    // A file body is hashed by no one, a text body over text, and a request without a body sends
    // the fixed hash of empty content.
    if (payload == Payload::File)
        hashHeader += "UNSIGNED-PAYLOAD";
    else if (payload == Payload::Text)
        hashHeader += sha256Hex(text);
    else
        hashHeader += EmptyPayloadHash;
    CurlList headers(curl_slist_append(nullptr, hashHeader.c_str()));
    if (!headers)
        throw ERemoteError(RemoteErrorKind::Protocol, curl_easy_strerror(CURLE_OUT_OF_MEMORY));
    // An empty "Content-Type:" header makes libcurl drop the Content-Type it would otherwise add,
    // so only XML bodies carry one.
    const char* contentType = payload == Payload::Text ? "Content-Type: application/xml" : "Content-Type:";
    if (curl_slist_append(headers.get(), contentType) == nullptr)
        throw ERemoteError(RemoteErrorKind::Protocol, curl_easy_strerror(CURLE_OUT_OF_MEMORY));

    setCommonOptions("http,https");
    setOption(h, CURLOPT_URL, url.c_str());
    setOption(h, CURLOPT_HTTPHEADER, headers.get());
    setOption(h, CURLOPT_AWS_SIGV4, m_sigv4.c_str());
    setOption(h, CURLOPT_USERNAME, m_settings.accessKey.c_str());
    setOption(h, CURLOPT_PASSWORD, m_settings.password.c_str());
    setOption(h, CURLOPT_SSL_VERIFYPEER, 1L);
    setOption(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!m_settings.caFile.empty())
        setOption(h, CURLOPT_CAINFO, m_settings.caFile.c_str());
    // Both callbacks receive this object, which gives them m_reply, m_sending and m_receiving of
    // the running request.
    setOption(h, CURLOPT_WRITEFUNCTION, &S3Target::onWrite);
    setOption(h, CURLOPT_WRITEDATA, static_cast<void*>(this));
    setOption(h, CURLOPT_HEADERFUNCTION, &S3Target::onHeader);
    setOption(h, CURLOPT_HEADERDATA, static_cast<void*>(this));
    const std::string_view verb(method);
    // A file body is streamed by onRead with its length taken from m_sending->remaining, so
    // m_sending must be set before any File request; POST sends text from memory, HEAD asks for no
    // body, and any verb but GET, such as DELETE, is set as a custom method.
    if (payload == Payload::File) {
        setOption(h, CURLOPT_UPLOAD, 1L);
        setOption(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(m_sending->remaining));
        setOption(h, CURLOPT_READFUNCTION, &S3Target::onRead);
        setOption(h, CURLOPT_READDATA, static_cast<void*>(this));
    } else if (verb == "POST") {
        setOption(h, CURLOPT_POST, 1L);
        setOption(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(text.size()));
        setOption(h, CURLOPT_POSTFIELDS, text.c_str());
    } else if (verb == "HEAD") {
        setOption(h, CURLOPT_NOBODY, 1L);
    } else if (verb != "GET") {
        setOption(h, CURLOPT_CUSTOMREQUEST, method);
    }

    // Set before perform because fileBytesDone reads it for progress while the transfer runs.
    m_sendingFile = payload == Payload::File;
    // Cleared first so the callbacks fill it only with this request's headers and body.
    m_reply = {};
    const CURLcode result = perform(observer);
    if (result != CURLE_OK)
        failConnection(result, doing);
    // The status is read after perform and overwrites the zeroed field of the cleared reply.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &m_reply.status);
    return std::move(m_reply);
}

// Turns a transport failure into an error and always throws; the local causes come first because a
// callback that gives up makes libcurl report only an abort or write error: a failed file read,
// then a failed file write, then a cancel.
void S3Target::failConnection(CURLcode code, const std::string& doing)
{
    const std::string detail = curlDetail(code);
    if (m_sending != nullptr && m_sending->readErrno != 0)
        throw ERemoteError(RemoteErrorKind::LocalFile,
                           "Die Datei \"" + m_sending->name +
                               "\" kann nicht gelesen werden: " + platform::errnoTextGerman(m_sending->readErrno),
                           code);
    if (m_receiving != nullptr && m_receiving->writeErrno != 0)
        throw ERemoteError(RemoteErrorKind::LocalFile,
                           "Die geladene Datei kann nicht geschrieben werden: " +
                               platform::errnoTextGerman(m_receiving->writeErrno),
                           code);
    if (m_canceled)
        throw ERemoteError(RemoteErrorKind::Canceled, "Die Übertragung wurde abgebrochen.", code);
    // A stall is reported as a timeout whatever code libcurl gave.
    if (m_stalled)
        code = CURLE_OPERATION_TIMEDOUT;
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
        throw ERemoteError(RemoteErrorKind::Connect, "Keine Verbindung zum Endpunkt " + m_endpoint + " möglich.", code);
    case CURLE_OPERATION_TIMEDOUT:
        throw ERemoteError(RemoteErrorKind::Connect,
                           "Die Verbindung zu " + m_endpoint + " ist abgelaufen (" + doing + ").", code);
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
        throw ERemoteError(RemoteErrorKind::Tls,
                           "Die sichere Verbindung zu " + m_endpoint +
                               " wurde abgelehnt: dem Zertifikat des Servers wird nicht vertraut oder es passt "
                               "nicht zum Namen (" +
                               detail + ").",
                           code);
    default:
        break;
    }
    // Any code not handled above becomes a protocol error carrying libcurl's detail text.
    throw ERemoteError(RemoteErrorKind::Protocol,
                       "Fehler bei der Übertragung zu " + m_endpoint + " " + doing + ": " + detail, code);
}

// Turns an HTTP error reply into an error and always throws; server codes are checked before bare
// statuses, so a 403 carrying SignatureDoesNotMatch is reported as a failed login, not as denied
// access.
void S3Target::fail(const Reply& reply, const std::string& doing, const std::string& key)
{
    // Code and Message come from the error XML in the body, made printable and cut to 200
    // characters by ShownServerText.
    const std::string code = ShownServerText(XmlText(reply.body, "Code"));
    const std::string message = ShownServerText(XmlText(reply.body, "Message"));
    // Status 404 with Code NoSuchKey and no Message gives "HTTP 404, NoSuchKey"; with no Code it
    // is only "HTTP 404".
    const std::string said =
        code.empty() ? "HTTP " + std::to_string(reply.status)
                     : "HTTP " + std::to_string(reply.status) + ", " + code + (message.empty() ? "" : ": " + message);
    const std::string where = "s3://" + m_address.bucket + " (" + m_endpoint + ")";
    if (code == "SignatureDoesNotMatch" || code == "InvalidAccessKeyId" || code == "InvalidToken" ||
        reply.status == 401)
        throw ERemoteError(RemoteErrorKind::Login, "Der S3-Speicher " + m_endpoint +
                                                       " hat die Anmeldung mit dem Zugriffsschlüssel \"" +
                                                       m_settings.accessKey +
                                                       "\" abgelehnt (Zugriffsschlüssel oder geheimer Schlüssel falsch?"
                                                       " " +
                                                       said + ").");
    if (code == "NoSuchBucket")
        throw ERemoteError(RemoteErrorKind::Settings, "Den Bucket \"" + m_address.bucket + "\" gibt es auf " +
                                                          m_endpoint +
                                                          " nicht. Bitte den Bucket anlegen oder die Adresse prüfen.");
    if (code == "RequestTimeTooSkewed")
        throw ERemoteError(RemoteErrorKind::Settings,
                           "Die Uhr dieses Rechners weicht zu weit von der des S3-Speichers " + m_endpoint +
                               " ab; signierte Anfragen werden abgelehnt. Bitte die Uhrzeit stellen.");
    if (code == "AuthorizationHeaderMalformed" || code == "PermanentRedirect" || reply.status == 301)
        throw ERemoteError(RemoteErrorKind::Settings, "Der S3-Speicher " + m_endpoint + " hat die Anfrage " + doing +
                                                          " abgelehnt; Endpunkt oder Region passen nicht zum Bucket (" +
                                                          said + ").");
    // A bare 404 counts as a missing file only when a key name was passed; bucket-level requests
    // pass none and fall through to the general message.
    if (code == "NoSuchKey" || (reply.status == 404 && !key.empty()))
        throw ERemoteError(RemoteErrorKind::Store,
                           "Die Datei \"" + key + "\" gibt es auf dem Ziel " + where + " nicht.");
    if (code == "NoSuchUpload")
        throw ERemoteError(RemoteErrorKind::Store, "Der S3-Speicher " + m_endpoint +
                                                       " kennt die laufende Übertragung nicht mehr (" + said + ").");
    if (reply.status == 403)
        throw ERemoteError(RemoteErrorKind::Store,
                           "Der S3-Speicher " + m_endpoint + " verweigert den Zugriff " + doing + " (" + said + ").");
    throw ERemoteError(RemoteErrorKind::Store,
                       "Der S3-Speicher " + m_endpoint + " hat " + doing + " abgelehnt (" + said + ").");
}

// Pages through ListObjectsV2 with delimiter '/', keeping only objects directly below the prefix,
// then adds one temporary name per unfinished multipart upload so remove can discard it.
std::vector<RemoteEntry> S3Target::list(UploadObserver& observer)
{
    const Observed observed(*this, observer);
    std::vector<RemoteEntry> entries;
    std::string token;
    // MaxListPages bounds the loop; at 1000 keys a page that allows 100 million keys.
    for (int page = 0; page < MaxListPages; ++page) {
        std::string query;
        if (!token.empty())
            query += "continuation-token=" + PercentEncoded(token) + "&";
        query += "delimiter=%2F&list-type=2";
        if (!m_address.prefix.empty())
            query += "&prefix=" + PercentEncoded(m_address.prefix);
        const Reply reply = send("GET", {}, query, Payload::None, observer, "beim Auflisten");
        S3ListPage listing;
        if (reply.status != 200)
            fail(reply, "beim Auflisten");
        if (!ParseS3ListPage(reply.body, listing))
            throw ERemoteError(RemoteErrorKind::Protocol,
                               "Der S3-Speicher " + m_endpoint + " hat keine lesbare Liste geschickt.");
        for (S3ListPage::Item& item : listing.items) {
            // Keys outside the prefix, keys of deeper paths and the key equal to the prefix itself
            // (an empty name) are skipped.
            if (item.key.rfind(m_address.prefix, 0) != 0)
                continue;
            std::string name = item.key.substr(m_address.prefix.size());
            if (name.empty() || name.find('/') != std::string::npos)
                continue;
            entries.push_back({std::move(name), item.size});
        }
        // Paging ends on a page that is not truncated, gives no token or repeats the token just
        // used, so a server sending the same token cannot loop forever.
        if (!listing.truncated || listing.nextToken.empty() || listing.nextToken == token)
            break;
        token = listing.nextToken;
    }
    // An upload whose temporary name is already listed as an object is not added twice; it is
    // listed with size 0.
    for (const S3ListPage::Item& upload : pendingUploads(observer)) {
        // substr cannot throw here, since pendingUploads keeps only keys that start with the
        // prefix.
        const std::string name = upload.key.substr(m_address.prefix.size());
        if (!name.empty() && name.find('/') == std::string::npos &&
            std::none_of(entries.begin(), entries.end(),
                         [&name](const RemoteEntry& entry) { return entry.name == TemporaryUploadName(name); }))
            entries.push_back({TemporaryUploadName(name), 0});
    }
    return entries;
}

// Lists multipart uploads under the prefix, passing key-marker and upload-id-marker from page to
// page; the loop stops on a page that is not truncated or when both markers come back unchanged.
std::vector<S3ListPage::Item> S3Target::pendingUploads(UploadObserver& observer)
{
    std::vector<S3ListPage::Item> uploads;
    std::string keyMarker;
    std::string idMarker;
    for (int page = 0; page < MaxListPages; ++page) {
        std::string query;
        if (!keyMarker.empty())
            query += "key-marker=" + PercentEncoded(keyMarker) + "&";
        if (!m_address.prefix.empty())
            query += "prefix=" + PercentEncoded(m_address.prefix) + "&";
        if (!idMarker.empty())
            query += "upload-id-marker=" + PercentEncoded(idMarker) + "&";
        // The bare "uploads=" parameter turns the bucket GET into a listing of multipart uploads.
        query += "uploads=";
        const Reply reply = send("GET", {}, query, Payload::None, observer, "beim Auflisten laufender Übertragungen");
        if (reply.status != 200)
            fail(reply, "beim Auflisten laufender Übertragungen");
        S3ListPage listing;
        if (!ParseS3ListPage(reply.body, listing))
            throw ERemoteError(RemoteErrorKind::Protocol,
                               "Der S3-Speicher " + m_endpoint + " hat keine lesbare Liste geschickt.");
        for (S3ListPage::Item& item : listing.items) {
            if (item.key.rfind(m_address.prefix, 0) == 0)
                uploads.push_back(std::move(item));
        }
        if (!listing.truncated || (listing.nextKeyMarker == keyMarker && listing.nextUploadIdMarker == idMarker))
            break;
        keyMarker = listing.nextKeyMarker;
        idMarker = listing.nextUploadIdMarker;
    }
    return uploads;
}

// Names that are not plain file names are skipped; a temporary upload name aborts each pending
// multipart upload of its original key, and any other name deletes the object.
void S3Target::remove(const std::vector<std::string>& names, UploadObserver& observer)
{
    const Observed observed(*this, observer);
    std::vector<S3ListPage::Item> pending;
    bool pendingRead = false;
    for (const std::string& name : names) {
        if (!IsFileNameInFolder(name))
            continue;
        const std::string original = NameOfTemporaryUpload(name);
        if (!original.empty()) {
            // Pending uploads are fetched at most once per call, and only when a temporary name
            // occurs.
            if (!pendingRead) {
                pending = pendingUploads(observer);
                pendingRead = true;
            }
            const std::string key = m_address.prefix + original;
            for (const S3ListPage::Item& upload : pending) {
                if (upload.key != key)
                    continue;
                status("Verwerfe die abgebrochene Übertragung von \"" + original + "\" ...");
                const Reply reply = send("DELETE", key, "uploadId=" + PercentEncoded(upload.uploadId), Payload::None,
                                         observer, "beim Verwerfen einer abgebrochenen Übertragung");
                // 404 is accepted because the upload may already be gone.
                if (reply.status != 204 && reply.status != 200 && reply.status != 404)
                    fail(reply, "beim Verwerfen einer abgebrochenen Übertragung");
            }
            continue;
        }
        status("Lösche \"" + name + "\" auf dem Ziel ...");
        const Reply reply =
            send("DELETE", m_address.prefix + name, {}, Payload::None, observer, "beim Löschen von \"" + name + "\"");
        if (reply.status != 204 && reply.status != 200)
            fail(reply, "beim Löschen von \"" + name + "\"");
    }
}

// Points m_sending at a local Sending, sends the file whole or in parts, then checks the stored
// size with HEAD.
void S3Target::uploadOne(LocalFile& local, UploadObserver& observer)
{
    const std::string& name = local.name;
    const std::uint64_t size = local.sizeBytes;
    Sending sending;
    sending.file = local.file.get();
    sending.name = name;
    // Reset clears m_sending on every exit, exceptions included, so onRead and fileBytesDone never
    // reach this stack frame's Sending after it is gone.
    struct Reset {
        S3Target& self;
        ~Reset() { self.m_sending = nullptr; }
    } reset{*this};
    m_sending = &sending;

    status("Übertrage \"" + name + "\" ...");
    observer.onWorkBegin(size);
    // A file no larger than one part goes in one PUT; with an 8 MiB part size, a file of exactly
    // 8388608 bytes is still sent whole.
    if (size <= m_partSize)
        putWhole(sending, size, observer);
    else
        putInParts(sending, size, observer);
    observer.onWork(size);

    const std::string key = m_address.prefix + name;
    // The HEAD reply's Content-Length must equal the local size, or the upload counts as failed.
    const std::uint64_t stored = storedSize(key, observer, "beim Prüfen von \"" + name + "\"");
    if (stored != size)
        throw ERemoteError(RemoteErrorKind::Verify, "Die Datei \"" + name + "\" ist auf dem Ziel " +
                                                        std::to_string(stored) + " Bytes groß statt " +
                                                        std::to_string(size) + " Bytes.");
    status("\"" + name + "\" übertragen und geprüft (" + std::to_string(size) + " Bytes).");
}

namespace {

// Replaces any earlier context, so each request hashes only its own bytes.
void startMd5(std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)>& context)
{
    context.reset(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1)
        throw ERemoteError(RemoteErrorKind::Protocol, "Interner Fehler: MD5 nicht verfügbar.");
}

// Returns the digest as lower-case hex, the same form PlainETag gives the server's ETag.
std::string finishMd5(EVP_MD_CTX* context)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(context, digest, &size) != 1)
        throw ERemoteError(RemoteErrorKind::Protocol, "Interner Fehler: MD5 nicht verfügbar.");
    return hex(digest, size);
}

} // namespace

// onRead feeds the MD5 with exactly the bytes sent, and the reply's ETag must match it; both sides
// are lower-case hex, so case in the server's ETag does not matter.
void S3Target::putWhole(Sending& sending, std::uint64_t size, UploadObserver& observer)
{
    const std::string key = m_address.prefix + sending.name;
    const std::string doing = "beim Speichern von \"" + sending.name + "\"";
    // offset and remaining tell onRead where to read and how much; the PUT sends the whole file
    // from its start.
    sending.offset = 0;
    sending.remaining = size;
    startMd5(sending.md5);
    const Reply reply = send("PUT", key, {}, Payload::File, observer, doing);
    if (reply.status != 200)
        fail(reply, doing);
    const std::string sent = finishMd5(sending.md5.get());
    if (PlainETag(reply.etag) != sent)
        throw ERemoteError(RemoteErrorKind::Verify,
                           "Die Datei \"" + sending.name + "\" ist auf dem Ziel nicht unversehrt angekommen (ETag \"" +
                               ShownServerText(PlainETag(reply.etag)) + "\" statt \"" + sent + "\").");
}

// Runs a multipart upload: POST ?uploads= to create it, PUT each part with partNumber and
// uploadId, then POST the part numbers and ETags to complete it; any failure after creation aborts
// the upload before the error goes on.
void S3Target::putInParts(Sending& sending, std::uint64_t size, UploadObserver& observer)
{
    const std::string key = m_address.prefix + sending.name;
    std::uint64_t partSize = m_partSize;
    // At most 10000 parts: a file beyond that takes larger parts.
    if ((size + partSize - 1) / partSize > MaxParts)
        partSize = (size + MaxParts - 1) / MaxParts;
    const std::string doing = "beim Speichern von \"" + sending.name + "\"";

    const Reply created = send("POST", key, "uploads=", Payload::Text, observer, doing);
    if (created.status != 200)
        fail(created, doing);
    const std::string uploadId = XmlText(created.body, "UploadId");
    // The id goes into every later query, so an empty, overlong or control-character id stops the
    // upload here.
    if (uploadId.empty() || hasControlCharacters(uploadId) || uploadId.size() > 1024)
        throw ERemoteError(RemoteErrorKind::Protocol,
                           "Der S3-Speicher " + m_endpoint + " hat die Übertragung in Teilen nicht begonnen.");
    try {
        std::string complete = "<CompleteMultipartUpload>";
        std::uint64_t offset = 0;
        // Part numbers start at 1 and the last part takes what is left: 20 MiB with 8 MiB parts
        // gives 8, 8 and 4 MiB.
        for (std::uint64_t number = 1; offset < size; ++number) {
            const std::uint64_t length = std::min(partSize, size - offset);
            sending.offset = offset;
            sending.remaining = length;
            // doneBefore lets progress include earlier parts: during part 3 of 8 MiB parts, it
            // starts at 16 MiB.
            sending.doneBefore = offset;
            startMd5(sending.md5);
            const std::string partDoing = doing + " (Teil " + std::to_string(number) + ")";
            const Reply reply =
                send("PUT", key, "partNumber=" + std::to_string(number) + "&uploadId=" + PercentEncoded(uploadId),
                     Payload::File, observer, partDoing);
            if (reply.status != 200)
                fail(reply, partDoing);
            const std::string sent = finishMd5(sending.md5.get());
            const std::string etag = PlainETag(reply.etag);
            if (etag != sent)
                throw ERemoteError(RemoteErrorKind::Verify, "Teil " + std::to_string(number) + " der Datei \"" +
                                                                sending.name +
                                                                "\" ist auf dem Ziel nicht unversehrt angekommen "
                                                                "(ETag \"" +
                                                                ShownServerText(etag) + "\" statt \"" + sent + "\").");
            // Each part's ETag goes into the completion XML in quotes, in part order.
            complete +=
                "<Part><PartNumber>" + std::to_string(number) + "</PartNumber><ETag>\"" + etag + "\"</ETag></Part>";
            offset += length;
        }
        complete += "</CompleteMultipartUpload>";
        // No file bytes remain to read once every part is sent; the completing POST carries only
        // text.
        sending.remaining = 0;
        status("Füge die Teile von \"" + sending.name + "\" zusammen ...");
        const Reply done =
            send("POST", key, "uploadId=" + PercentEncoded(uploadId), Payload::Text, observer, doing, complete);
        // S3 may answer 200 and report the failure in the body.
        if (done.status != 200 || done.body.find("<Error>") != std::string::npos)
            fail(done, doing);
    } catch (...) {
        // Catches everything, cancellation included, so a started upload is aborted before the
        // same exception is rethrown unchanged.
        abortUpload(key, uploadId);
        throw;
    }
}

void S3Target::abortUpload(const std::string& key, const std::string& uploadId)
{
    // A cancel must not stop the abort itself; if it fails, the next run
    // finds the pending upload and aborts it then.
    UploadObserver quiet;
    // m_sending is detached during the DELETE so the callbacks see a request without a file, and
    // is restored afterwards for the caller's Reset.
    Sending* const sending = std::exchange(m_sending, nullptr);
    // Errors of the abort are swallowed so the error that caused it is the one rethrown.
    try {
        (void)send("DELETE", key, "uploadId=" + PercentEncoded(uploadId), Payload::None, quiet,
                   "beim Verwerfen der Übertragung");
    } catch (const ETransferError&) {
    }
    m_sending = sending;
}

std::uint64_t S3Target::storedSize(const std::string& key, UploadObserver& observer, const std::string& doing)
{
    // HEAD returns no body; the size comes from Content-Length, parsed by onHeader.
    const Reply reply = send("HEAD", key, {}, Payload::None, observer, doing);
    // The name without prefix is passed so a 404 reads as a missing file.
    if (reply.status != 200)
        fail(reply, doing, key.substr(m_address.prefix.size()));
    if (!reply.contentLength)
        throw ERemoteError(RemoteErrorKind::Protocol,
                           "Der S3-Speicher " + m_endpoint + " nennt die Größe der Datei nicht (" + doing + ").");
    return *reply.contentLength;
}

// Downloads into a unique temporary file beside localPath and renames it only after the byte count
// matches the HEAD size and the data is flushed; on any failure Cleanup deletes the temporary
// file.
void S3Target::download(const std::string& name, const std::string& localPath, UploadObserver& observer)
{
    const Observed observed(*this, observer);
    if (!IsFileNameInFolder(name))
        throw ERemoteError(RemoteErrorKind::Settings, "Der Name \"" + name + "\" ist ungültig.");
    const std::string key = m_address.prefix + name;
    const std::string doing = "beim Laden von \"" + name + "\"";
    const std::uint64_t size = storedSize(key, observer, doing);

    std::unique_ptr<platform::FileStream> file;
    try {
        // Created with mode 0600 in localPath's folder, so renameFile moves it within that folder.
        file = platform::FileStream::createUnique(platform::extractFilePath(localPath), ".kastello-download-", 0600);
    } catch (const platform::EStreamError& error) {
        throw ERemoteError(RemoteErrorKind::LocalFile,
                           "Die Datei \"" + localPath + "\" kann nicht angelegt werden: " +
                               platform::errnoTextGerman(error.errnoValue() != 0 ? error.errnoValue() : EIO));
    }
    const std::string temporary = file->fileName();
    Receiving receiving;
    receiving.file = file.get();
    // Declared after file and temporary, so it is destroyed before them and its references stay
    // valid; m_receiving is cleared before the stream closes.
    struct Cleanup {
        S3Target& self;
        std::unique_ptr<platform::FileStream>& file;
        const std::string& temporary;
        bool keep = false;
        ~Cleanup()
        {
            self.m_receiving = nullptr;
            file.reset();
            if (!keep)
                platform::deleteFile(temporary);
        }
    } cleanup{*this, file, temporary};
    m_receiving = &receiving;

    status("Lade \"" + name + "\" ...");
    observer.onWorkBegin(size);
    const Reply reply = send("GET", key, {}, Payload::None, observer, doing);
    if (reply.status != 200)
        fail(reply, doing, name);
    // Compares what onWrite stored with the size HEAD reported before the GET.
    if (receiving.written != size)
        throw ERemoteError(RemoteErrorKind::Verify, "Die geladene Datei \"" + name + "\" ist " +
                                                        std::to_string(receiving.written) + " Bytes groß statt " +
                                                        std::to_string(size) + " Bytes.");
    try {
        // The data is forced to disk before the rename, so the final name never points at
        // unwritten data.
        file->flushToDisk();
    } catch (const platform::EStreamError& error) {
        throw ERemoteError(RemoteErrorKind::LocalFile,
                           "Die geladene Datei kann nicht geschrieben werden: " +
                               platform::errnoTextGerman(error.errnoValue() != 0 ? error.errnoValue() : EIO));
    }
    // The stream is closed before the rename.
    file.reset();
    if (!platform::renameFile(temporary, localPath))
        throw ERemoteError(RemoteErrorKind::LocalFile, "Die geladene Datei kann nicht unter \"" + localPath +
                                                           "\" abgelegt werden: " + platform::errnoTextGerman(errno));
    // Only after a successful rename is the file kept; every earlier exit deletes it.
    cleanup.keep = true;
    observer.onWork(size);
    status("\"" + name + "\" geladen und geprüft (" + std::to_string(size) + " Bytes).");
}

// Upload progress adds the bytes of earlier parts to libcurl's count for this request, negatives
// clamped to 0; a download reports bytes written; anything else reports nothing.
std::optional<std::uint64_t> S3Target::fileBytesDone(curl_off_t, curl_off_t uploadNow) const
{
    if (m_sending != nullptr && m_sendingFile)
        return m_sending->doneBefore + static_cast<std::uint64_t>(std::max<curl_off_t>(uploadNow, 0));
    if (m_receiving != nullptr)
        return m_receiving->written;
    return std::nullopt;
}

// Reads the next piece of the file at sending->offset, never past remaining; returning 0 tells
// libcurl the body is complete.
size_t S3Target::onRead(char* buffer, size_t size, size_t count, void* self)
{
    auto& target = *static_cast<S3Target*>(self);
    Sending* const sending = target.m_sending;
    if (sending == nullptr || sending->file == nullptr)
        return 0;
    // wanted is the smaller of the bytes left and libcurl's buffer: 3 bytes left and a 16384-byte
    // buffer read 3.
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(sending->remaining, std::uint64_t{size} * count));
    if (wanted == 0)
        return 0;
    try {
        const std::size_t got = sending->file->readAt(buffer, wanted, sending->offset);
        // Reading nothing while bytes remain means the file became shorter, so the request is
        // aborted with EIO.
        if (got == 0) {
            // The file became shorter while it was sent.
            sending->readErrno = EIO;
            return CURL_READFUNC_ABORT;
        }
        // Only the bytes actually returned to libcurl enter the MD5, so it matches what the server
        // received.
        if (sending->md5)
            EVP_DigestUpdate(sending->md5.get(), buffer, got);
        sending->offset += got;
        sending->remaining -= got;
        return got;
    } catch (const platform::EStreamError& error) {
        sending->readErrno = error.errnoValue() != 0 ? error.errnoValue() : EIO;
        return CURL_READFUNC_ABORT;
    }
}

size_t S3Target::onWrite(char* data, size_t size, size_t count, void* self)
{
    auto& target = *static_cast<S3Target*>(self);
    const std::size_t bytes = size * count;
    long status = 0;
    curl_easy_getinfo(target.m_curl.get(), CURLINFO_RESPONSE_CODE, &status);
    if (target.m_receiving != nullptr && status == 200) {
        Receiving& receiving = *target.m_receiving;
        try {
            receiving.file->write(data, bytes);
        } catch (const platform::EStreamError& error) {
            receiving.writeErrno = error.errnoValue() != 0 ? error.errnoValue() : EIO;
            return 0;
        }
        receiving.written += bytes;
        return bytes;
    }
    // Bodies held in memory are capped at MaxReplyBytes, 16 << 20 = 16777216 bytes; a longer reply
    // aborts the request.
    if (target.m_reply.body.size() + bytes > MaxReplyBytes)
        return 0;
    target.m_reply.body.append(data, bytes);
    return bytes;
}

// Collects the ETag and Content-Length of the final response into m_reply, header by header.
size_t S3Target::onHeader(char* data, size_t size, size_t count, void* self)
{
    auto& target = *static_cast<S3Target*>(self);
    const std::size_t bytes = size * count;
    const std::string_view line(data, bytes);
    if (line.rfind("HTTP/", 0) == 0) {
        // A new response (after "100 Continue" or a redirect): its headers count.
        target.m_reply.etag.clear();
        target.m_reply.contentLength.reset();
        return bytes;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return bytes;
    // Header names are compared in lower case because HTTP header names ignore case.
    std::string name(line.substr(0, colon));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    const std::string value = Trimmed(line.substr(colon + 1));
    // An ETag longer than 256 characters is ignored, leaving it empty, so the MD5 comparison in
    // putWhole or putInParts fails.
    if (name == "etag" && value.size() <= 256) {
        target.m_reply.etag = value;
    } else if (name == "content-length") {
        std::uint64_t length = 0;
        // A Content-Length that is not plain digits leaves contentLength unset, which storedSize
        // reports as a missing size.
        if (ParseSize(value, length))
            target.m_reply.contentLength = length;
    }
    return bytes;
}

} // namespace transfer::detail
