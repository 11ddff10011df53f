// SPDX-License-Identifier: GPL-3.0-or-later
// The SFTP target: one libcurl easy handle (libssh2 underneath) whose SSH
// session is kept between the requests of one target.
#pragma once

#include "platform/stream.h"
#include "transfer/detail/curl_handles.h"
#include "transfer/detail/curl_target.h"
#include "transfer/detail/local_download.h"
#include "transfer/remote_target.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace transfer::detail {

// The parts of an "sftp://" address.
struct SftpAddress {
    std::string host;
    std::uint16_t port = 22;
    std::string user;   // from the address; "" when none
    std::string folder; // decoded, starts and ends with "/"
};

// Throws ERemoteError (Settings) for anything but a well-formed sftp://
// address without a password.
[[nodiscard]] SftpAddress ParseSftpAddress(const std::string& url);

class SftpTarget final : public CurlTarget {
public:
    explicit SftpTarget(RemoteSettings settings);
    ~SftpTarget() override;

    [[nodiscard]] std::string displayAddress() const override;
    [[nodiscard]] std::vector<RemoteEntry> list(UploadObserver& observer) override;
    void remove(const std::vector<std::string>& names, UploadObserver& observer) override;
    void download(const std::string& name, const std::string& localPath, UploadObserver& observer) override;

    // Connects far enough to see the host key and returns it.
    [[nodiscard]] HostKey fetchHostKey();

private:
    enum class KeyCheck { NotSeen, Trusted, Unknown, Changed, Fetching };

    struct CurrentUpload {
        std::string name;
        platform::FileStream* file = nullptr;
        std::uint64_t resumedFrom = 0; // bytes the server held already
        int readErrno = 0;
    };

    struct CurrentDownload {
        std::string name;
        LocalDownload* file = nullptr;
    };

    static int onHostKey(CURL* handle, const curl_khkey* knownKey, const curl_khkey* foundKey, curl_khmatch match,
                         void* self);
    static size_t onRead(char* buffer, size_t size, size_t count, void* self);
    static size_t onWrite(char* data, size_t size, size_t count, void* self);
    static int onSeek(void* self, curl_off_t offset, int origin);

    void uploadOne(LocalFile& local, UploadObserver& observer) override;
    [[nodiscard]] std::optional<std::uint64_t> fileBytesDone(curl_off_t downloadNow,
                                                             curl_off_t uploadNow) const override;
    // True when the first and last bytes (up to storedSize) of the leftover
    // temporary file are those of the local file at the same places.
    bool leftoverMatches(platform::FileStream& file, std::uint64_t storedSize, const std::string& temporary,
                         UploadObserver& observer);
    // Sets the URL to the folder + name (the folder itself for "").
    void setPath(const std::string& name);
    // perform, with the answer collected afresh in m_received.
    CURLcode performRequest(UploadObserver& observer);
    [[noreturn]] void fail(CURLcode code, const std::string& doing);
    [[nodiscard]] std::string quotedPath(const std::string& name) const;

    SftpAddress m_address;
    std::string m_user;
    std::string m_knownHosts; // private copy of all known-hosts files for libcurl
    KeyCheck m_keyCheck = KeyCheck::NotSeen;
    HostKey m_seenKey;
    std::optional<CurrentUpload> m_upload;
    std::optional<CurrentDownload> m_download;
    std::string m_received;
    CurlUrl m_url;
};

} // namespace transfer::detail
