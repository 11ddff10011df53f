// SPDX-License-Identifier: GPL-3.0-or-later
// The errors of a transfer to a server. Their texts are German and meant for
// the user as they stand (the application shows them in its error box and
// the report); they never contain a password, passphrase or secret key.
#pragma once

#include "platform/errors.h"

#include <string>

namespace transfer {

// Which step of the upload failed.
enum class FtpErrorKind {
    Settings,  // host missing or malformed, control characters in a name
    LocalFile, // a local file could not be opened or read
    Resolve,   // the host name could not be resolved
    Connect,   // no connection to the host and port
    Timeout,   // no greeting within the connect time-out, or a stalled session
    Tls,       // TLS refused by the server, or its certificate not trusted
    Login,     // user name or password refused
    Folder,    // the remote folder could not be changed into
    Store,     // the server refused or broke off storing a file
    Canceled,  // the observer asked to stop
    Protocol,  // anything else libcurl reports
};

// Any failed transfer: FTP or another target.
class ETransferError : public platform::Exception {
public:
    // curlCode: the libcurl result behind the error (0 when none).
    explicit ETransferError(const std::string& message, int curlCode = 0)
        : platform::Exception(message), m_curlCode(curlCode)
    {
    }

    [[nodiscard]] int curlCode() const noexcept { return m_curlCode; }

private:
    int m_curlCode;
};

class EFtpError : public ETransferError {
public:
    EFtpError(FtpErrorKind kind, const std::string& message, int curlCode = 0)
        : ETransferError(message, curlCode), m_kind(kind)
    {
    }

    [[nodiscard]] FtpErrorKind kind() const noexcept { return m_kind; }

private:
    FtpErrorKind m_kind;
};

// Which step of a transfer to an SFTP, WebDAV or S3 target failed.
enum class RemoteErrorKind {
    Settings,       // address missing, malformed, of an unknown kind, or with a password in it
    LocalFile,      // a local file could not be opened or read
    Connect,        // name lookup, connection, time-out or stall
    UnknownHostKey, // the server's key is in no known-hosts file
    ChangedHostKey, // the server's key differs from the one known for it
    Tls,            // the certificate was refused or the TLS handshake failed
    Login,          // user name, password or key refused
    Store,          // the server refused to store, rename or delete a file
    Verify,         // the stored file does not have the local file's size
    Missing,        // the file to download is not in the target folder
    Canceled,       // the observer asked to stop
    Protocol,       // anything else libcurl reports
};

class ERemoteError : public ETransferError {
public:
    ERemoteError(RemoteErrorKind kind, const std::string& message, int curlCode = 0)
        : ETransferError(message, curlCode), m_kind(kind)
    {
    }

    [[nodiscard]] RemoteErrorKind kind() const noexcept { return m_kind; }

private:
    RemoteErrorKind m_kind;
};

} // namespace transfer
