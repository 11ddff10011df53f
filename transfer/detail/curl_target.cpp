// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/detail/curl_target.h"

#include "platform/errors.h"
#include "transfer/detail/curl_options.h"
#include "transfer/errors.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace transfer::detail {

CurlTarget::CurlTarget(RemoteSettings settings) : m_settings(std::move(settings))
{
    initialiseCurlOnce();
    m_curl.reset(curl_easy_init());
    if (!m_curl)
        throw ERemoteError(RemoteErrorKind::Protocol, curl_easy_strerror(CURLE_OUT_OF_MEMORY), CURLE_OUT_OF_MEMORY);
    setProgressOptions();
}

CurlTarget::~CurlTarget() = default;

void CurlTarget::setProgressOptions()
{
    CURL* h = m_curl.get();
    setOption(h, CURLOPT_ERRORBUFFER, m_curlError.data());
    setOption(h, CURLOPT_NOPROGRESS, 0L);
    setOption(h, CURLOPT_XFERINFOFUNCTION, &CurlTarget::onProgress);
    setOption(h, CURLOPT_XFERINFODATA, static_cast<void*>(this));
}

void CurlTarget::uploadFiles(const std::vector<std::string>& localPaths, UploadObserver& observer)
{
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
    const std::string& secret = m_settings.password;
    if (secret.empty())
        return text;
    for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
        text.replace(at, secret.size(), "***");
    return text;
}

std::string CurlTarget::curlDetail(CURLcode code) const
{
    return scrubbed(m_curlError[0] != '\0' ? std::string(m_curlError.data()) : std::string(curl_easy_strerror(code)));
}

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

bool IsFileNameInFolder(const std::string& name)
{
    return !name.empty() && !hasControlCharacters(name) && name.find('/') == std::string::npos;
}

} // namespace transfer::detail
