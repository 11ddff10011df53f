// SPDX-License-Identifier: GPL-3.0-or-later
// One FTP control connection driven through a libcurl easy handle.
//
// Every request runs on the same handle, so libcurl keeps the logged-in
// control connection between them. The session follows the protocol through
// libcurl's debug callback (the commands it sends and the replies it reads)
// only to turn them into our own status lines and error texts; the debug
// data itself is never passed on, so the PASS command cannot leak.
//
// States of the control connection, as far as the texts need them:
//   Idle -> Connecting (control socket opened) -> Greeted (220 read)
//        -> Ready (230 read) ... -> closed by disconnect()
// A failed request leaves the state where it was; the error text is chosen
// from the libcurl result, the state and the last command sent.
#pragma once

#include "platform/stream.h"
#include "transfer/detail/curl_handles.h"
#include "transfer/detail/local_download.h"
#include "transfer/ftp_upload.h"
#include "transfer/remote_target.h"

#include <curl/curl.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace transfer::detail {

// Refuses what must never reach the control connection: an empty host, and
// a line break in a host, user name, password or folder, which would end
// the command and start another. Throws EFtpError (Settings).
void CheckFtpSettings(const FtpUploadSettings& settings);

class FtpSession {
public:
    // Sets the handle up; connects only with the first request. Throws
    // EFtpError (Settings) for a host libcurl cannot take.
    FtpSession(const FtpUploadSettings& settings, UploadObserver& observer);
    ~FtpSession();
    FtpSession(const FtpSession&) = delete;
    FtpSession& operator=(const FtpSession&) = delete;

    // Stores the local file under its file name in the remote folder.
    void store(const std::string& localPath, const std::string& remoteName);
    // The plain files of the remote folder: its MLSD listing, or its LIST
    // listing when the server does not know MLSD.
    [[nodiscard]] std::vector<RemoteEntry> listFolder();
    // Fetches remoteName of the remote folder (RETR) into file; the
    // observer hears of the transfer (onWorkBegin with the file's expected
    // size) before the command goes out.
    void fetch(const std::string& remoteName, LocalDownload& file);
    // Connects, logs in and changes into the remote folder, storing nothing.
    void enterFolder();
    // SITE CHMOD 640 for each name, in order; refusals and errors are
    // ignored (an observer's exception is still passed on).
    void restrictAccess(const std::vector<std::string>& names);
    // Closes the control connection (QUIT when it is still open) and
    // reports it. Safe to call more than once.
    void disconnect();

private:
    enum class Phase { Idle, Connecting, Greeted, Ready };
    enum class Command { None, User, Pass, Cwd, Passive, Stor, Site, List, Retr, Other };

    struct CurrentStore {
        std::string remoteName;
        std::string localPath;
        std::unique_ptr<platform::FileStream> file;
        std::uint64_t sizeBytes = 0;
        std::uint64_t reportedBytes = 0;
        bool started = false; // STOR sent
        int readErrno = 0;
        std::chrono::steady_clock::time_point lastMove; // when a byte last went out
        bool stalled = false;
    };

    struct CurrentFetch {
        std::string remoteName;
        LocalDownload* file = nullptr;
        bool started = false; // RETR sent
        std::uint64_t reportedBytes = 0;
        std::chrono::steady_clock::time_point lastMove;
        bool stalled = false;
    };

    static int onDebug(CURL* handle, curl_infotype type, char* data, size_t size, void* self);
    static int onSocketOptions(void* self, curl_socket_t socket, curlsocktype purpose);
    static int onProgress(void* self, curl_off_t downloadTotal, curl_off_t downloadNow, curl_off_t uploadTotal,
                          curl_off_t uploadNow);
    static size_t onRead(char* buffer, size_t size, size_t count, void* self);
    static size_t onWrite(char* data, size_t size, size_t count, void* self);

    void commandSent(const std::string& line);
    void replyRead(const std::string& line);
    void takeLines(std::string& pending, const char* data, size_t size, bool outgoing);

    // Observer calls that never let an exception through libcurl; the first
    // exception is kept and rethrown after the request.
    void status(const std::string& line);
    template <typename Call> void notify(Call&& call);

    void setPath(const std::string& remoteName);
    // Runs one request; returns libcurl's result after rethrowing a kept
    // observer exception.
    CURLcode perform();
    [[noreturn]] void fail(CURLcode code);
    [[nodiscard]] std::string scrubbed(std::string text) const;
    // libcurl's description of the last failure (its error buffer, else the
    // code's text), with the password removed.
    [[nodiscard]] std::string curlDetail(CURLcode code) const;

    const FtpUploadSettings& m_settings;
    UploadObserver& m_observer;
    std::uint16_t m_port;
    long m_connectSeconds; // the time-outs, at least 1 s
    long m_stallSeconds;
    std::string m_folderPath; // URL path of the remote folder ("/" + encoded folder + "/")

    Phase m_phase = Phase::Idle;
    Command m_lastCommand = Command::None;
    std::string m_lastReply;
    std::array<char, CURL_ERROR_SIZE> m_curlError{};
    std::string m_siteName;   // file of the SITE command awaiting its reply
    std::string m_pendingIn;  // partial reply line
    std::string m_pendingOut; // partial command line
    bool m_everConnected = false;
    bool m_canceled = false;
    bool m_closing = false;
    std::exception_ptr m_observerError;
    std::optional<CurrentStore> m_store;
    std::optional<CurrentFetch> m_fetch;
    bool m_listing = false; // a listing's lines are collected in m_received
    std::string m_received;

    CurlUrl m_url;
    CurlEasy m_curl; // last: destroyed first, while the members above still exist
};

} // namespace transfer::detail
