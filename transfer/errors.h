// SPDX-License-Identifier: GPL-3.0-or-later
// The error of an FTP upload. Its text is German and meant for the user as
// it stands (the application shows it in the "FTP-Fehler" box); it never
// contains the FTP password.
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

class EFtpError : public platform::Exception {
public:
    // curlCode: the libcurl result behind the error (0 when none).
    EFtpError(FtpErrorKind kind, const std::string& message, int curlCode = 0)
        : platform::Exception(message), m_kind(kind), m_curlCode(curlCode)
    {
    }

    [[nodiscard]] FtpErrorKind kind() const noexcept { return m_kind; }
    [[nodiscard]] int curlCode() const noexcept { return m_curlCode; }

private:
    FtpErrorKind m_kind;
    int m_curlCode;
};

} // namespace transfer
