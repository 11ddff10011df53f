// SPDX-License-Identifier: GPL-3.0-or-later
// The WebDAV target ("davs://" over HTTPS, "dav://" over plain HTTP): one
// libcurl easy handle whose connection is kept between the requests of one
// target. A file is stored under its temporary name (PUT), renamed into
// place (MOVE with Overwrite: T) and its size checked (PROPFIND). Large
// files go up in pieces (PUT with Content-Range, as Apache's mod_dav takes
// it); a cut connection costs at most the current piece, and a temporary
// file left by a broken earlier transfer of the same file is continued.
#pragma once

#include "platform/stream.h"
#include "transfer/detail/curl_handles.h"
#include "transfer/detail/curl_target.h"
#include "transfer/detail/dav_listing.h"
#include "transfer/remote_target.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace transfer::detail {

// The parts of a "dav://" or "davs://" address.
struct DavAddress {
    bool tls = true; // davs://
    std::string host;
    std::uint16_t port = 443;
    std::string folder; // decoded, starts and ends with "/"
};

// Throws ERemoteError (Settings) for anything but a well-formed dav:// or
// davs:// address without user name or password in it.
[[nodiscard]] DavAddress ParseDavAddress(const std::string& url);

class WebDavTarget final : public CurlTarget {
public:
    // pieceBytes: the size of the pieces a large file is stored in.
    explicit WebDavTarget(RemoteSettings settings, std::uint64_t pieceBytes = std::uint64_t{64} << 20);
    ~WebDavTarget() override;

    [[nodiscard]] std::string displayAddress() const override;
    [[nodiscard]] std::vector<RemoteEntry> list(UploadObserver& observer) override;
    void remove(const std::vector<std::string>& names, UploadObserver& observer) override;
    void download(const std::string& name, const std::string& localPath, UploadObserver& observer) override;

private:
    struct Body {
        platform::FileStream* file = nullptr; // PUT: read from here ...
        std::uint64_t offset = 0;             // ... from this offset
        std::uint64_t length = 0;             // ... this many bytes
        std::uint64_t sent = 0;
        std::uint64_t progressBase = 0; // bytes of the file done before this request
        int readErrno = 0;
    };
    struct Sink {
        platform::FileStream* file = nullptr; // GET: written here
        std::uint64_t limit = 0;              // more than this is refused
        std::uint64_t written = 0;
        int writeErrno = 0;
        bool tooLong = false;
    };
    struct Response {
        long status = 0;
        std::string text; // the body (for PROPFIND), at most 64 MiB
    };

    static size_t onRead(char* buffer, size_t size, size_t count, void* self);
    static size_t onWrite(char* data, size_t size, size_t count, void* self);

    // One request on the name in the folder ("" = the folder itself). A
    // failure of libcurl throws (fail); any HTTP status is returned.
    Response request(const std::string& method, const std::string& name, const std::vector<std::string>& headers,
                     const std::string& body, UploadObserver& observer, const std::string& doing);
    // The size of name on the server, or nothing when it does not exist.
    std::optional<std::uint64_t> sizeOf(const std::string& name, UploadObserver& observer);
    void ensureFolder(UploadObserver& observer);
    void uploadOne(LocalFile& local, UploadObserver& observer) override;
    [[nodiscard]] std::optional<std::uint64_t> fileBytesDone(curl_off_t downloadNow,
                                                             curl_off_t uploadNow) const override;
    // Stores bytes [from, size) of file under name, in pieces; returns when
    // the server holds all size bytes under name.
    void storeFrom(platform::FileStream& file, std::uint64_t size, std::uint64_t from, const std::string& name,
                   const std::string& shownName, UploadObserver& observer);
    // True when the leftover temporary file's last bytes (up to storedSize)
    // equal those of the local file at the same place.
    bool leftoverMatches(platform::FileStream& file, std::uint64_t storedSize, const std::string& temporary,
                         UploadObserver& observer);
    [[nodiscard]] std::string urlOf(const std::string& name) const;
    [[noreturn]] void fail(CURLcode code, const std::string& doing);
    [[noreturn]] void failStatus(long status, const std::string& doing);

    DavAddress m_address;
    std::uint64_t m_pieceBytes;
    std::string m_caBundle; // the system's CA certificates and settings.caFile
    bool m_folderChecked = false;
    bool m_rangesRefused = false; // the server does not take Content-Range
    Body m_body;
    Sink m_sink;
    std::string m_received;
    CurlUrl m_url;
};

} // namespace transfer::detail
