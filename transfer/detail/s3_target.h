// SPDX-License-Identifier: GPL-3.0-or-later
// The target of an S3-compatible object store ("s3://bucket/prefix/"): every
// request is an HTTP(S) request to the endpoint, addressed path-style
// (endpoint/bucket/key) and signed with AWS Signature V4 by libcurl.
//
// A file up to one part size is stored by one PUT, a larger one by a
// multipart upload whose parts are checked by their ETag (the MD5 of the
// part); the object appears only when the upload completes. A failed or
// canceled upload is aborted; what a break left pending is listed as a
// temporary upload (TemporaryUploadName) and removing that name aborts it.
#pragma once

#include "platform/stream.h"
#include "transfer/detail/curl_handles.h"
#include "transfer/detail/curl_target.h"
#include "transfer/detail/s3_replies.h"
#include "transfer/remote_target.h"

#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace transfer::detail {

// The parts of an "s3://" address.
struct S3Address {
    std::string bucket;
    std::string prefix; // "" or ending with "/"
};

// Throws ERemoteError (Settings) for anything but s3://bucket[/prefix/].
[[nodiscard]] S3Address ParseS3Address(const std::string& url);

class S3Target final : public CurlTarget {
public:
    static constexpr std::uint64_t DefaultPartSize = std::uint64_t{32} << 20;

    // partSize: files larger than this go up in parts of this size.
    explicit S3Target(RemoteSettings settings, std::uint64_t partSize = DefaultPartSize);
    ~S3Target() override;

    [[nodiscard]] std::string displayAddress() const override;
    // The objects directly under the prefix, and as TemporaryUploadName of
    // their names the pending multipart uploads there.
    [[nodiscard]] std::vector<RemoteEntry> list(UploadObserver& observer) override;
    // Deletes these objects; a temporary upload's name aborts the pending
    // uploads of its object.
    void remove(const std::vector<std::string>& names, UploadObserver& observer) override;
    void download(const std::string& name, const std::string& localPath, UploadObserver& observer) override;

private:
    enum class Payload { None, File, Text };

    // The part of a local file a request sends, with the MD5 of what it sent.
    struct Sending {
        platform::FileStream* file = nullptr;
        std::string name;
        std::uint64_t offset = 0;
        std::uint64_t remaining = 0;
        std::uint64_t doneBefore = 0; // bytes of the file sent by earlier parts
        std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> md5{nullptr, &EVP_MD_CTX_free};
        int readErrno = 0;
    };
    struct Receiving {
        platform::FileStream* file = nullptr;
        std::uint64_t written = 0;
        int writeErrno = 0;
    };
    struct Reply {
        long status = 0;
        std::string body;
        std::string etag;
        std::optional<std::uint64_t> contentLength;
    };

    static size_t onRead(char* buffer, size_t size, size_t count, void* self);
    static size_t onWrite(char* data, size_t size, size_t count, void* self);
    static size_t onHeader(char* data, size_t size, size_t count, void* self);

    // One request; query must already be in canonical form (sorted names,
    // encoded values). Throws on a failure of the connection; an HTTP error
    // status is returned for the caller to judge (fail).
    Reply send(const char* method, const std::string& key, const std::string& query, Payload payload,
               UploadObserver& observer, const std::string& doing, const std::string& text = {});
    [[noreturn]] void fail(const Reply& reply, const std::string& doing, const std::string& key = {});
    [[noreturn]] void failConnection(CURLcode code, const std::string& doing);
    void uploadOne(LocalFile& local, UploadObserver& observer) override;
    [[nodiscard]] std::optional<std::uint64_t> fileBytesDone(curl_off_t downloadNow,
                                                             curl_off_t uploadNow) const override;
    void putWhole(Sending& sending, std::uint64_t size, UploadObserver& observer);
    void putInParts(Sending& sending, std::uint64_t size, UploadObserver& observer);
    void abortUpload(const std::string& key, const std::string& uploadId);
    [[nodiscard]] std::uint64_t storedSize(const std::string& key, UploadObserver& observer, const std::string& doing);
    [[nodiscard]] std::vector<S3ListPage::Item> pendingUploads(UploadObserver& observer);

    S3Address m_address;
    std::string m_endpoint; // scheme://host[:port][/path], without a trailing "/"
    std::string m_region;
    std::string m_sigv4;
    std::uint64_t m_partSize;
    Sending* m_sending = nullptr;
    bool m_sendingFile = false; // the current request's body is m_sending's
    Receiving* m_receiving = nullptr;
    Reply m_reply;
};

} // namespace transfer::detail
