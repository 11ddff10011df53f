// SPDX-License-Identifier: GPL-3.0-or-later
// The S3-compatible server of the S3 tests: s3rver (npm, installed into the
// build folder by scripts/install-deps.sh) run by Node through s3_server.js
// on 127.0.0.1 and a free port, with its data in a folder of the test and
// one bucket (bucket()). It checks every request's Signature V4 against the
// secret key S3RVER of the access key S3RVER, and logs each request.
#pragma once

#include "tests/transfer/server_process.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace transfer_testing {

class S3rverTestServer {
public:
    static constexpr const char* AccessKey = "S3RVER";
    static constexpr const char* SecretKey = "S3RVER";

    // Why the server cannot run here ("" when it can): no node, no s3rver.
    [[nodiscard]] static std::string missing();

    // Starts the server with its data in folder/data; with tls, over HTTPS
    // only, with a certificate for 127.0.0.1 made by openssl (caFile()).
    // Throws std::runtime_error when it does not come up.
    explicit S3rverTestServer(const std::string& folder, bool tls = false);
    ~S3rverTestServer();
    S3rverTestServer(const S3rverTestServer&) = delete;
    S3rverTestServer& operator=(const S3rverTestServer&) = delete;

    [[nodiscard]] static std::string bucket() { return "kastello-test"; }
    // "http://127.0.0.1:<port>" ("https://" with tls)
    [[nodiscard]] std::string endpoint() const;
    // The self-signed certificate of a server with tls (PEM).
    [[nodiscard]] std::string caFile() const { return m_folder + "/certificate.pem"; }
    [[nodiscard]] std::uint16_t port() const { return m_port; }
    // The file in which the server keeps the object key of the bucket.
    [[nodiscard]] std::string objectFile(const std::string& key) const;
    // The keys of the bucket's pending multipart uploads.
    [[nodiscard]] std::vector<std::string> pendingUploads() const;
    // Leaves a pending multipart upload of key in the server's store, as a
    // run broken off before it could abort it would.
    void addPendingUpload(const std::string& key, const std::string& uploadId) const;
    // From now on the server breaks off each upload of part number after
    // its first bytes (0: no more).
    void cutConnectionsAtPart(int number) const;
    // The requests so far ("PUT /bucket/key?partNumber=1&uploadId=..."), and
    // how many contain text.
    [[nodiscard]] std::vector<std::string> requests() const;
    [[nodiscard]] std::size_t requestsContaining(const std::string& text) const;

private:
    std::string m_folder;
    bool m_tls = false;
    std::uint16_t m_port = 0;
    ServerProcess m_process;
};

} // namespace transfer_testing
