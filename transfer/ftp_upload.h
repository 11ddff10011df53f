// SPDX-License-Identifier: GPL-3.0-or-later
// Uploading the archive and the report of a backup run to an FTP server.
//
// One control connection (IPv4, passive data connections, no proxy, binary
// transfers; optionally with explicit TLS) does, in this order:
//   connect and log in; change into the remote folder when one is given
//   (folders are never created); store the archive, then the report, each
//   under its file name (the last path component) with STOR; when asked,
//   send "SITE CHMOD 640 <name>" for each stored file and ignore the reply;
//   disconnect. The disconnect happens on every path, also after an error.
//
// Progress goes to an UploadObserver: German status lines, the start and the
// byte count of each file's transfer, and a cancel flag polled between blocks
// of work and while waiting for the server (at least about once a second).
//
// Neither the password nor libcurl's verbose output ever reaches a status
// line or an error text.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace transfer {

inline constexpr std::uint16_t DefaultFtpPort = 21;

// The port of a port field: a whole number from 1 to 65535, blanks around it
// allowed, leading zeros allowed ("0021" is 21). Anything else (empty text,
// letters, a sign, 0, a number above 65535) gives 21.
[[nodiscard]] std::uint16_t PortFromText(std::string_view text);

struct FtpUploadSettings {
    std::string host;            // server name or IPv4 address
    std::string portText = "21"; // as typed; see PortFromText
    std::string user;
    std::string password;        // UTF-8 bytes, already decrypted; never shown
    std::string remoteFolder;    // changed into when not empty (absolute or relative to the login folder)
    bool restrictAccess = false; // SITE CHMOD 640 for each stored file
    // Explicit TLS (AUTH TLS): the login, the commands and every data
    // connection are encrypted, the server's certificate must be valid for
    // the host and signed by a trusted authority. A server that does not
    // offer TLS is an error; there is no fall-back to plain FTP.
    bool requireTls = false;
    // With TLS: a file of certificates trusted instead of the system's
    // (PEM). Empty: the system's trusted authorities.
    std::string trustedCertificates;

    std::string archivePath; // local path; stored when not empty
    std::string reportPath;  // local path; stored after the archive when not empty

    // Connecting (name lookup, connection, greeting and login) gives up
    // after connectTimeout. Afterwards a session in which no byte moves and
    // no reply comes for stallTimeout is abandoned. Whole seconds; values
    // below 1 s count as 1 s.
    std::chrono::seconds connectTimeout{30};
    std::chrono::seconds stallTimeout{120};
};

// Receives the upload's progress. All calls come from the thread that runs
// UploadToFtp, inside it. A handler must not call UploadToFtp again; an
// exception it throws ends the upload (after the disconnect) and is passed on.
class UploadObserver {
public:
    virtual ~UploadObserver() = default;

    // One German status line (resolving, connecting, logging in, changing
    // folder, transferring a file, disconnecting...).
    virtual void onStatus(const std::string& line) { (void)line; }
    // A file's transfer starts; totalBytes is its size.
    virtual void onWorkBegin(std::uint64_t totalBytes) { (void)totalBytes; }
    // Bytes of the current file sent so far.
    virtual void onWork(std::uint64_t bytesDone) { (void)bytesDone; }
    // Polled regularly; true stops the upload with FtpErrorKind::Canceled.
    // The application also processes its pending events here.
    virtual bool cancelRequested() { return false; }
};

// Runs the upload described above. Throws EFtpError (errors.h) when a step
// from connecting to the last STOR fails or the observer cancels; the
// connection is closed before the exception leaves. Nothing local is
// deleted here: that is the caller's decision after success.
void UploadToFtp(const FtpUploadSettings& settings, UploadObserver& observer);

} // namespace transfer
