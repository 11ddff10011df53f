// SPDX-License-Identifier: GPL-3.0-or-later
// What the targets driven by one libcurl easy handle (SFTP, WebDAV, S3)
// share: the upload loop and the opening of each local file under its
// stored name, the run of one request for an observer, and the progress
// callback. That callback reports the bytes of the file the request moves,
// gives up a request that moves none of them for the stall time-out,
// passes a cancel on to libcurl, and keeps an exception of the observer
// (libcurl's callbacks must not throw) until the request has returned,
// when perform throws it.
//
// A derived class closes m_curl first in its destructor: libcurl may call
// back while it closes a connection, and the callbacks reach the derived
// class's members.
#pragma once

#include "platform/stream.h"
#include "transfer/detail/curl_handles.h"
#include "transfer/errors.h"
#include "transfer/remote_target.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace transfer::detail {

class CurlTarget : public RemoteTarget {
public:
    CurlTarget(const CurlTarget&) = delete;
    CurlTarget& operator=(const CurlTarget&) = delete;

    // Stores each file in turn (uploadOne); the first failure ends it.
    void uploadFiles(const std::vector<std::string>& localPaths, UploadObserver& observer) final;

protected:
    // A local file opened for its upload.
    struct LocalFile {
        std::string name; // stored under this name: the file name of its path
        std::unique_ptr<platform::FileStream> file;
        std::uint64_t sizeBytes = 0;
    };

    // Initialises libcurl and opens the handle. Throws ERemoteError
    // (Protocol) when that fails.
    explicit CurlTarget(RemoteSettings settings);
    ~CurlTarget() override;

    // Stores one local file in the target folder.
    virtual void uploadOne(LocalFile& local, UploadObserver& observer) = 0;
    // The bytes of the moving file done when the running request has sent
    // uploadNow and received downloadNow bytes (libcurl's counts); nothing
    // while it moves no file, and then it is not watched for a stall.
    [[nodiscard]] virtual std::optional<std::uint64_t> fileBytesDone(curl_off_t downloadNow,
                                                                     curl_off_t uploadNow) const = 0;

    // Sets on m_curl the options every request of the targets has: only
    // the protocols named (libcurl's list, such as "sftp" or "http,https"),
    // no proxy, no signals, the time-outs of the settings (libcurl's
    // low-speed check with the stall time-out stays as a backstop of the
    // stall watch), the error buffer and the progress callback. Again
    // after curl_easy_reset.
    void setCommonOptions(const char* protocols);
    // Runs the request set up on m_curl for observer, which also gets the
    // status lines from now on; the first request says that it connects.
    // Throws what the observer threw meanwhile; libcurl's result is
    // returned, with m_canceled and m_stalled saying why a request stopped.
    [[nodiscard]] CURLcode perform(UploadObserver& observer);
    // A status line for the observer of the operation that runs.
    void status(const std::string& line);
    // Gives the status lines of one public operation (upload, list, remove,
    // download) to its observer from its first line to its end, and to
    // nobody afterwards: the observer may be gone by then.
    class Observed {
    public:
        Observed(CurlTarget& target, UploadObserver& observer) : m_target(target), m_before(target.m_observer)
        {
            target.m_observer = &observer;
        }
        ~Observed() { m_target.m_observer = m_before; }
        Observed(const Observed&) = delete;
        Observed& operator=(const Observed&) = delete;

    private:
        CurlTarget& m_target;
        UploadObserver* m_before;
    };
    // text without the password (or secret key).
    [[nodiscard]] std::string scrubbed(std::string text) const;
    // libcurl's description of the failure of the last request, scrubbed.
    [[nodiscard]] std::string curlDetail(CURLcode code) const;

    RemoteSettings m_settings;
    UploadObserver* m_observer = nullptr;
    std::exception_ptr m_observerError;
    bool m_canceled = false;  // the last request stopped for a cancel
    bool m_stalled = false;   // the last request moved no byte of its file for stallTimeout
    bool m_connected = false; // a request of this target reached the server
    std::array<char, CURL_ERROR_SIZE> m_curlError{};
    CurlEasy m_curl;

private:
    static int onProgress(void* self, curl_off_t, curl_off_t downloadNow, curl_off_t, curl_off_t uploadNow);

    std::uint64_t m_reportedBytes = 0;
    std::chrono::steady_clock::time_point m_lastMove;
};

// The error of a malformed target address: "Die Zieladresse "url" ist
// ungültig: " + why (ERemoteError, Settings).
[[nodiscard]] ERemoteError BadAddress(const std::string& url, const std::string& why);

// Throws ERemoteError (Settings) when the parsed address holds a password;
// the message does not repeat the address.
void RefusePasswordIn(CURLU* parsed);

// Reads the host (required), the port (kept when the address has none) and
// the folder (decoded, made to start and end with "/") of the parsed
// address url. Throws BadAddress for a missing host or control characters
// in the folder.
void ReadHostAndFolder(CURLU* parsed, const std::string& url, std::string& host, std::uint16_t& port,
                       std::string& folder);

// Throws the ERemoteError (Connect) of a request that did not reach host
// (not found, no connection) or went silent (timed out), in messages
// naming the server where and what was being done; nothing for other
// codes.
void ThrowIfNotReached(CURLcode code, const std::string& host, const std::string& where, const std::string& doing);

// True for the name of a file directly in the target folder: not empty,
// without "/" and without control characters.
[[nodiscard]] bool IsFileNameInFolder(const std::string& name);

} // namespace transfer::detail
