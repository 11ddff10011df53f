// SPDX-License-Identifier: GPL-3.0-or-later
// Small helpers shared by the libcurl-driven targets.
#pragma once

#include "platform/stream.h"
#include "transfer/errors.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>

namespace transfer::detail {

// curl_global_init, once per process.
inline void initialiseCurlOnce()
{
    static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (result != CURLE_OK)
        throw ERemoteError(RemoteErrorKind::Protocol, curl_easy_strerror(result), result);
}

// curl_easy_setopt that throws ERemoteError (Protocol) when refused.
template <typename Value> void setOption(CURL* handle, CURLoption option, Value value)
{
    const CURLcode result = curl_easy_setopt(handle, option, value);
    if (result != CURLE_OK)
        throw ERemoteError(RemoteErrorKind::Protocol,
                           std::string("Interner Fehler der Übertragung: ") + curl_easy_strerror(result), result);
}

inline bool hasControlCharacters(std::string_view text)
{
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\x7F'; });
}

// The work of a read callback: up to size bytes of file into buffer. On
// a read error its errno (EIO when it has none) goes to readErrno and the
// transfer is aborted.
inline size_t ReadForCurl(platform::FileStream& file, char* buffer, size_t size, int& readErrno)
{
    try {
        return file.read(buffer, size);
    } catch (const platform::EStreamError& error) {
        readErrno = error.errnoValue() != 0 ? error.errnoValue() : EIO;
        return CURL_READFUNC_ABORT;
    }
}

// text with each occurrence of secret (a password, a secret key) replaced
// by "***"; text as it is for an empty secret.
inline std::string WithoutSecret(std::string text, const std::string& secret)
{
    if (secret.empty())
        return text;
    for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
        text.replace(at, secret.size(), "***");
    return text;
}

// A part of a parsed URL; "" when it has none.
inline std::string urlPart(CURLU* url, CURLUPart part, unsigned flags = 0)
{
    char* value = nullptr;
    if (curl_url_get(url, part, &value, flags) != CURLUE_OK || value == nullptr)
        return {};
    std::string text(value);
    curl_free(value);
    return text;
}

} // namespace transfer::detail
