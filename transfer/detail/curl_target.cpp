// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/detail/curl_target.h"

#include "platform/errors.h"
#include "transfer/detail/curl_options.h"
#include "transfer/errors.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace transfer::detail {

// The global initialisation runs first and throws on failure; its result is cached, so every later
// construction sees the same result. A null easy handle is reported as an out-of-memory Protocol
// error.
CurlTarget::CurlTarget(RemoteSettings settings) : m_settings(std::move(settings))
{
    initialiseCurlOnce();
    m_curl.reset(curl_easy_init());
    if (!m_curl)
        throw ERemoteError(RemoteErrorKind::Protocol, curl_easy_strerror(CURLE_OUT_OF_MEMORY), CURLE_OUT_OF_MEMORY);
}

CurlTarget::~CurlTarget() = default;

// Only the caller's protocols are allowed. An empty proxy together with NOPROXY "*" keeps libcurl
// from using any proxy, including one named in the environment. Each timeout is at least 1,
// because libcurl reads 0 as its default connect timeout and as "no low-speed check". A rate below
// 1 byte/s that lasts stallTimeout aborts the transfer. NOPROGRESS 0 turns on onProgress, which
// gets this object as its data.
void CurlTarget::setCommonOptions(const char* protocols)
{
    CURL* h = m_curl.get();
    setOption(h, CURLOPT_NOSIGNAL, 1L);
    setOption(h, CURLOPT_PROTOCOLS_STR, protocols);
    setOption(h, CURLOPT_PROXY, "");
    setOption(h, CURLOPT_NOPROXY, "*");
    setOption(h, CURLOPT_CONNECTTIMEOUT, std::max<long>(1, static_cast<long>(m_settings.connectTimeout.count())));
    setOption(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    setOption(h, CURLOPT_LOW_SPEED_TIME, std::max<long>(1, static_cast<long>(m_settings.stallTimeout.count())));
    setOption(h, CURLOPT_ERRORBUFFER, m_curlError.data());
    setOption(h, CURLOPT_NOPROGRESS, 0L);
    setOption(h, CURLOPT_XFERINFOFUNCTION, &CurlTarget::onProgress);
    setOption(h, CURLOPT_XFERINFODATA, static_cast<void*>(this));
}

// The name is the part after the last '/', so "/home/a/b.txt" gives "b.txt". A path ending in '/'
// gives an empty name and is refused before any file is opened. Files are handled in order, and
// the first error stops all the files after it.
void CurlTarget::uploadFiles(const std::vector<std::string>& localPaths, UploadObserver& observer)
{
    const Observed observed(*this, observer);
    for (const std::string& localPath : localPaths) {
        const std::size_t slash = localPath.rfind('/');
        LocalFile local;
        local.name = slash == std::string::npos ? localPath : localPath.substr(slash + 1);
        if (local.name.empty() || hasControlCharacters(local.name))
            throw ERemoteError(RemoteErrorKind::Settings, "Der Dateiname von \"" + localPath + "\" ist ungültig.");
        try {
            local.file = std::make_unique<platform::FileStream>(localPath, platform::fmOpenRead);
            local.sizeBytes = static_cast<std::uint64_t>(local.file->size());
        } catch (const platform::EStreamError& error) {
            throw ERemoteError(RemoteErrorKind::LocalFile,
                               "Die Datei \"" + localPath + "\" kann nicht gelesen werden: " +
                                   platform::errnoTextGerman(error.errnoValue() != 0 ? error.errnoValue() : EIO));
        }
        uploadOne(local, observer);
    }
}

// The state of each transfer is reset before curl_easy_perform. m_reportedBytes is seeded from the
// current position, so progress is counted only forward. An observer exception caught during the
// transfer is rethrown ahead of any result code, and std::exchange clears it for the next call.
// The "connecting" line is shown only until a transfer has succeeded once.
CURLcode CurlTarget::perform(UploadObserver& observer)
{
    m_observer = &observer;
    if (!m_connected)
        status("Verbindung mit " + displayAddress() + " wird hergestellt ...");
    m_curlError[0] = '\0';
    m_canceled = false;
    m_stalled = false;
    m_reportedBytes = fileBytesDone(0, 0).value_or(0);
    m_lastMove = std::chrono::steady_clock::now();
    const CURLcode result = curl_easy_perform(m_curl.get());
    if (m_observerError)
        std::rethrow_exception(std::exchange(m_observerError, nullptr));
    if (result == CURLE_OK)
        m_connected = true;
    return result;
}

// Once an observer error is stored, further lines are dropped. An exception from onStatus is kept
// rather than thrown, so one raised in perform surfaces only after curl_easy_perform returns.
void CurlTarget::status(const std::string& line)
{
    if (m_observerError || m_observer == nullptr)
        return;
    try {
        m_observer->onStatus(line);
    } catch (...) {
        m_observerError = std::current_exception();
    }
}

std::string CurlTarget::scrubbed(std::string text) const
{
    return WithoutSecret(std::move(text), m_settings.password);
}

// The error buffer filled by libcurl is preferred over the generic text for the code. Either way,
// the password is replaced by "***".
std::string CurlTarget::curlDetail(CURLcode code) const
{
    return scrubbed(m_curlError[0] != '\0' ? std::string(m_curlError.data()) : std::string(curl_easy_strerror(code)));
}

// A nonzero return makes libcurl abort the transfer. Exceptions are caught here so that none
// passes through libcurl. Example: with a stallTimeout of 30 s, if the bytes done stay at 1000 for
// 30 s, m_stalled is set and 1 is returned. When fileBytesDone gives no value, there is no stall
// check, but a cancel request is still checked on every call.
int CurlTarget::onProgress(void* self, curl_off_t, curl_off_t downloadNow, curl_off_t, curl_off_t uploadNow)
{
    auto& target = *static_cast<CurlTarget*>(self);
    if (target.m_observerError || target.m_observer == nullptr)
        return target.m_observerError ? 1 : 0;
    try {
        if (const std::optional<std::uint64_t> done = target.fileBytesDone(downloadNow, uploadNow)) {
            const auto now = std::chrono::steady_clock::now();
            if (*done > target.m_reportedBytes) {
                target.m_reportedBytes = *done;
                target.m_lastMove = now;
                target.m_observer->onWork(*done);
            } else if (now - target.m_lastMove >= target.m_settings.stallTimeout) {
                target.m_stalled = true;
                return 1;
            }
        }
        if (target.m_observer->cancelRequested()) {
            target.m_canceled = true;
            return 1;
        }
    } catch (...) {
        target.m_observerError = std::current_exception();
        return 1;
    }
    return 0;
}

// This only builds the error; the caller throws it.
ERemoteError BadAddress(const std::string& url, const std::string& why)
{
    return ERemoteError(RemoteErrorKind::Settings, "Die Zieladresse \"" + url + "\" ist ungültig: " + why);
}

void RefusePasswordIn(CURLU* parsed)
{
    char* password = nullptr;
    // curl_url_get succeeds here only when the URL has a password part. The returned string is
    // freed before the throw.
    if (curl_url_get(parsed, CURLUPART_PASSWORD, &password, 0) == CURLUE_OK) {
        curl_free(password);
        throw ERemoteError(RemoteErrorKind::Settings,
                           "Die Zieladresse enthält ein Passwort. Das Passwort gehört in das Feld \"Passwort\", "
                           "nicht in die Adresse.");
    }
}

// port keeps the caller's value when the URL names none. The folder is decoded before the
// control-character check, so an encoded control character is also refused. The folder always gets
// a leading and a trailing slash: "" gives "/", and "backup" gives "/backup/".
void ReadHostAndFolder(CURLU* parsed, const std::string& url, std::string& host, std::uint16_t& port,
                       std::string& folder)
{
    host = urlPart(parsed, CURLUPART_HOST);
    if (host.empty())
        throw BadAddress(url, "der Server fehlt.");
    const std::string portText = urlPart(parsed, CURLUPART_PORT);
    if (!portText.empty())
        port = static_cast<std::uint16_t>(std::stoul(portText));
    folder = urlPart(parsed, CURLUPART_PATH, CURLU_URLDECODE);
    if (hasControlCharacters(folder))
        throw BadAddress(url, "der Ordner enthält Steuerzeichen.");
    if (folder.empty() || folder.front() != '/')
        folder.insert(0, "/");
    if (folder.back() != '/')
        folder += '/';
}

// Only these three codes throw, each as a Connect error. Any other code returns normally and is
// left to the caller.
void ThrowIfNotReached(CURLcode code, const std::string& host, const std::string& where, const std::string& doing)
{
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        throw ERemoteError(RemoteErrorKind::Connect, "Der Server \"" + host + "\" wurde nicht gefunden.", code);
    case CURLE_COULDNT_CONNECT:
        throw ERemoteError(RemoteErrorKind::Connect, "Keine Verbindung zu " + where + " möglich.", code);
    case CURLE_OPERATION_TIMEDOUT:
        throw ERemoteError(RemoteErrorKind::Connect, "Die Verbindung zu " + where + " ist abgelaufen (" + doing + ").",
                           code);
    default:
        break;
    }
}

// The name must be a bare name: "a.txt" passes, while "a/b" and "" do not.
bool IsFileNameInFolder(const std::string& name)
{
    return !name.empty() && !hasControlCharacters(name) && name.find('/') == std::string::npos;
}

} // namespace transfer::detail
