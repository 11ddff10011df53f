// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/ftp_upload.h"

#include "transfer/detail/ftp_session.h"
#include "transfer/detail/ftp_texts.h"
#include "transfer/errors.h"

#include <algorithm>
#include <vector>

namespace transfer {

namespace {

// Bytes below 0x20 and DEL count; bytes from 0x80 up, as in UTF-8 names, pass because of the
// unsigned cast.
bool hasControlCharacters(std::string_view text)
{
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\x7F'; });
}

// The file name under which a local file is stored: its last path component.
std::string remoteNameOf(const std::string& localPath)
{
    // A path without '/' is its own name; a path ending in '/' leaves an empty name and throws.
    const std::size_t slash = localPath.rfind('/');
    std::string name = slash == std::string::npos ? localPath : localPath.substr(slash + 1);
    if (name.empty())
        throw EFtpError(FtpErrorKind::Settings, detail::errorNoFileName(localPath));
    if (hasControlCharacters(name))
        throw EFtpError(FtpErrorKind::Settings, detail::errorControlCharacters("Der Dateiname \"" + name + "\""));
    return name;
}

} // namespace

namespace detail {

// Runs before any connection is made; an empty user name or password passes.
void CheckFtpSettings(const FtpUploadSettings& settings)
{
    if (settings.host.empty())
        throw EFtpError(FtpErrorKind::Settings, errorNoHost());
    if (hasControlCharacters(settings.host))
        throw EFtpError(FtpErrorKind::Settings, errorBadHost(settings.host));
    if (hasControlCharacters(settings.user))
        throw EFtpError(FtpErrorKind::Settings, errorControlCharacters("Der Benutzername"));
    if (hasControlCharacters(settings.password))
        throw EFtpError(FtpErrorKind::Settings, errorControlCharacters("Das Passwort"));
    if (hasControlCharacters(settings.remoteFolder))
        throw EFtpError(FtpErrorKind::Settings, errorControlCharacters("Der Zielpfad"));
}

} // namespace detail

// Only spaces and tabs are trimmed. Checking after each digit keeps a long digit string from
// overflowing: "70000" reaches 70000 > 65535 and gives 21, while " 0021 " gives 21 as a number.
std::uint16_t PortFromText(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    if (text.empty())
        return DefaultFtpPort;
    unsigned long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return DefaultFtpPort;
        value = value * 10 + static_cast<unsigned long>(c - '0');
        if (value > 65535)
            return DefaultFtpPort;
    }
    return value == 0 ? DefaultFtpPort : static_cast<std::uint16_t>(value);
}

void UploadToFtp(const FtpUploadSettings& settings, UploadObserver& observer)
{
    detail::CheckFtpSettings(settings);
    struct Upload {
        // Refers to the path strings in settings, which outlive the vector.
        const std::string& localPath;
        std::string remoteName;
    };
    std::vector<Upload> uploads;
    // The archive comes before the report, and both remote names are checked here, before
    // connecting, so a bad name fails without any network traffic.
    for (const std::string* path : {&settings.archivePath, &settings.reportPath}) {
        if (!path->empty())
            uploads.push_back({*path, remoteNameOf(*path)});
    }

    detail::FtpSession session(settings, observer);
    try {
        for (const Upload& upload : uploads)
            session.store(upload.localPath, upload.remoteName);
        // With no files the session still connects, logs in and enters the folder, which checks
        // the settings.
        if (uploads.empty())
            session.enterFolder();
        // CHMOD comes only after every STOR has succeeded.
        if (settings.restrictAccess && !uploads.empty()) {
            std::vector<std::string> names;
            for (const Upload& upload : uploads)
                names.push_back(upload.remoteName);
            session.restrictAccess(names);
        }
    } catch (...) {
        // An error from any step still ends the control connection before it is passed on.
        session.disconnect();
        throw;
    }
    session.disconnect();
}

} // namespace transfer
