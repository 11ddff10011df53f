// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/remote_target.h"

#include "platform/file_system.h"
#include "platform/paths.h"
#include "transfer/detail/ftp_session.h"
#include "transfer/detail/local_download.h"
#include "transfer/detail/s3_target.h"
#include "transfer/detail/sftp_target.h"
#include "transfer/detail/webdav_target.h"
#include "transfer/errors.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

namespace transfer {

namespace {

// Appended to a leading-dot name while a file is being stored, and stripped by
// NameOfTemporaryUpload.
constexpr std::string_view TemporarySuffix = ".kastello-upload";

// Resolve, Connect and Timeout collapse into Connect, and Folder and Store into Store. Protocol
// leaves the switch and reaches the final return, which also takes any value outside the
// enumerators.
RemoteErrorKind remoteKindOf(FtpErrorKind kind)
{
    switch (kind) {
    case FtpErrorKind::Settings:
        return RemoteErrorKind::Settings;
    case FtpErrorKind::LocalFile:
        return RemoteErrorKind::LocalFile;
    case FtpErrorKind::Resolve:
    case FtpErrorKind::Connect:
    case FtpErrorKind::Timeout:
        return RemoteErrorKind::Connect;
    case FtpErrorKind::Tls:
        return RemoteErrorKind::Tls;
    case FtpErrorKind::Login:
        return RemoteErrorKind::Login;
    case FtpErrorKind::Folder:
    case FtpErrorKind::Store:
        return RemoteErrorKind::Store;
    case FtpErrorKind::Canceled:
        return RemoteErrorKind::Canceled;
    case FtpErrorKind::Protocol:
        break;
    }
    return RemoteErrorKind::Protocol;
}

// Runs work in one FTP session that is closed afterwards, also after an
// error; the FTP errors leave as ERemoteError, as every target's do.
template <typename Work> auto inFtpSession(const FtpUploadSettings& settings, UploadObserver& observer, Work&& work)
{
    // Every EFtpError, whether from the check, the session's set-up, the work or the disconnect,
    // leaves as ERemoteError of the mapped kind with the same text and libcurl code. An
    // ERemoteError thrown by work itself is not an EFtpError and passes unchanged. The return type
    // is the one work returns, so work must return a value.
    try {
        detail::CheckFtpSettings(settings);
        detail::FtpSession session(settings, observer);
        try {
            auto result = work(session);
            session.disconnect();
            return result;
        } catch (...) {
            // A failing disconnect must not replace the work's exception.
            try {
                session.disconnect();
            } catch (...) {
                // The first error is the one to report.
            }
            throw;
        }
    } catch (const EFtpError& error) {
        throw ERemoteError(remoteKindOf(error.kind()), error.what(), error.curlCode());
    }
}

} // namespace

std::string FtpTarget::displayAddress() const
{
    return "ftp://" + m_settings.host + "/" + m_settings.remoteFolder;
}

void FtpTarget::uploadFiles(const std::vector<std::string>& localPaths, UploadObserver& observer)
{
    // One session per archive and report, as the FTP upload has always
    // stored them.
    for (std::size_t at = 0; at < localPaths.size() || (at == 0 && localPaths.empty()); at += 2) {
        FtpUploadSettings settings = m_settings;
        settings.archivePath = at < localPaths.size() ? localPaths[at] : std::string();
        settings.reportPath = at + 1 < localPaths.size() ? localPaths[at + 1] : std::string();
        UploadToFtp(settings, observer);
    }
}

std::vector<RemoteEntry> FtpTarget::list(UploadObserver& observer)
{
    return inFtpSession(m_settings, observer, [](detail::FtpSession& session) { return session.listFolder(); });
}

void FtpTarget::remove(const std::vector<std::string>&, UploadObserver&)
{
    throw ERemoteError(RemoteErrorKind::Settings, "Auf einem FTP-Ziel werden keine Dateien gelöscht.");
}

void FtpTarget::download(const std::string& name, const std::string& localPath, UploadObserver& observer)
{
    // Only a single name in the target folder is accepted, never a path.
    if (name.empty() || name.find('/') != std::string::npos)
        throw ERemoteError(RemoteErrorKind::Settings, "\"" + name + "\" ist kein Dateiname im Zielordner.");
    const std::string where = displayAddress();
    inFtpSession(m_settings, observer, [&](detail::FtpSession& session) {
        // The stored size, which the copy must have.
        const std::vector<RemoteEntry> entries = session.listFolder();
        const auto stored = std::find_if(entries.begin(), entries.end(),
                                         [&name](const RemoteEntry& entry) { return entry.name == name; });
        if (stored == entries.end())
            throw ERemoteError(RemoteErrorKind::Missing,
                               "Die Datei \"" + name + "\" liegt nicht auf dem Ziel " + where + ".");
        detail::LocalDownload file(localPath, stored->size);
        session.fetch(name, file);
        // Reached only when fetch returned without throwing.
        file.commit(name, where);
        // The value only gives inFtpSession a result to return.
        return true;
    });
}

std::unique_ptr<RemoteTarget> OpenRemoteTarget(const RemoteSettings& settings)
{
    if (settings.url.empty())
        throw ERemoteError(RemoteErrorKind::Settings, "Es ist keine Zieladresse angegeben.");
    // rfind(prefix, 0) == 0 tests whether the address starts with the prefix, case-sensitively.
    if (settings.url.rfind("sftp://", 0) == 0)
        return std::make_unique<detail::SftpTarget>(settings);
    if (settings.url.rfind("s3://", 0) == 0)
        return std::make_unique<detail::S3Target>(settings);
    if (settings.url.rfind("davs://", 0) == 0 || settings.url.rfind("dav://", 0) == 0)
        return std::make_unique<detail::WebDavTarget>(settings);
    throw ERemoteError(RemoteErrorKind::Settings, "Die Zieladresse \"" + settings.url +
                                                      "\" wird nicht unterstützt (erwartet: sftp://..., davs://..., "
                                                      "dav://... oder s3://...).");
}

std::vector<std::string> DefaultKnownHostsFiles()
{
    std::vector<std::string> files;
    const std::string home = platform::homeFolder();
    if (!home.empty())
        files.push_back(home + "/.ssh/known_hosts");
    files.push_back(ProgramKnownHostsFile());
    return files;
}

std::string ProgramKnownHostsFile()
{
    return platform::appDataFolder() + "Kastello/known_hosts";
}

HostKey FetchHostKey(const RemoteSettings& settings)
{
    // A copy, so the caller's settings keep their empty user name.
    RemoteSettings probe = settings;
    if (probe.user.empty() && detail::ParseSftpAddress(probe.url).user.empty())
        probe.user = "kastello"; // the key comes before any login
    detail::SftpTarget target(probe);
    return target.fetchHostKey();
}

void TrustHostKey(const HostKey& key, const std::string& knownHostsFile)
{
    // Blanks, brackets and line breaks in the host would break the known_hosts line, whose fields
    // are split at blanks and whose "[host]:port" form uses brackets.
    if (key.host.empty() || key.type.empty() || key.base64.empty() ||
        key.host.find_first_of(" \t\r\n[]") != std::string::npos)
        throw ERemoteError(RemoteErrorKind::Settings, "Der Serverschlüssel ist unvollständig.");
    // Port 22 writes the bare host; any other gives "[host]:2222" for port 2222.
    const std::string host = key.port == 22 ? key.host : "[" + key.host + "]:" + std::to_string(key.port);
    const std::string line = host + " " + key.type + " " + key.base64 + "\n";
    platform::forceDirectories(platform::extractFilePath(knownHostsFile));
    // Appends to the end, creating the file with mode 0600 when it does not exist.
    const int fd = ::open(knownHostsFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    bool written = fd >= 0;
    // Kept from the failing open or write so the message can name the cause.
    int cause = errno;
    if (written) {
        // A short write counts as a failure; close is called whenever open succeeded.
        written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
        cause = errno;
        written = (::close(fd) == 0) && written;
    }
    if (!written)
        throw ERemoteError(RemoteErrorKind::LocalFile,
                           "Der Serverschlüssel kann nicht in \"" + knownHostsFile +
                               "\" gespeichert werden: " + platform::errnoTextGerman(cause));
}

std::string TemporaryUploadName(const std::string& name)
{
    // "archive.zip" becomes ".archive.zip.kastello-upload".
    return "." + name + std::string(TemporarySuffix);
}

std::string NameOfTemporaryUpload(const std::string& entryName)
{
    // The length test requires at least one character between the leading dot and the suffix, so
    // "." plus the suffix alone gives an empty result, as any other name does.
    if (entryName.size() <= TemporarySuffix.size() + 1 || entryName.front() != '.' ||
        !entryName.ends_with(TemporarySuffix))
        return {};
    return entryName.substr(1, entryName.size() - 1 - TemporarySuffix.size());
}

} // namespace transfer
