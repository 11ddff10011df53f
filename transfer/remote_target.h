// SPDX-License-Identifier: GPL-3.0-or-later
// A place off this machine that backups are copied to, behind one interface:
// an FTP server (ftp_upload.h), an SFTP server, a WebDAV server (davs://
// over HTTPS, dav:// over plain HTTP) or an S3-compatible object store, each
// driven through libcurl.
//
// Storing a file is safe against breaks: an SFTP or WebDAV target writes it
// under a temporary name (TemporaryUploadName) in the target folder, renames
// it into place (SFTP rename, WebDAV MOVE) and then checks that the stored
// file has the local file's size. A break leaves at most the temporary file,
// which the next run of the same profile finds (NameOfTemporaryUpload): the
// transfer of the same file continues it where the server allows it, else
// it is deleted. An S3 target ("s3://bucket/prefix/", detail/s3_target.h)
// stores large files by a multipart upload, which shows the object only once
// complete; it lists an upload a break left pending under the temporary name
// of its object, and deleting that name aborts the upload.
//
// HTTPS checks the server's certificate and host name, always; a profile
// may name an extra CA file trusted besides the system's certificates.
//
// SFTP checks the server's host key against the user's ~/.ssh/known_hosts
// and the program's own known-hosts file together: an unknown key is refused
// with its fingerprint in the error text, a changed key always. Passwords,
// passphrases and secret keys go to libcurl as options, never in a URL; no
// status line or error text contains them. HTTPS always checks the
// server's certificate and name.
#pragma once

#include "transfer/ftp_upload.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace transfer {

struct RemoteSettings {
    // "sftp://[user@]host[:port]/folder/"; a path starting with "/~/" is in
    // the login's home folder. "davs://host[:port]/folder/" (HTTPS) or
    // "dav://host[:port]/folder/" (plain HTTP) for WebDAV, with the user in
    // user. A password in the address is refused.
    std::string url;
    std::string user;     // the login name; when empty, the one in the address
    std::string password; // the login password, or with keyFile the key's passphrase
    std::string keyFile;  // a private key (OpenSSH or PEM format): key login instead of a password
    // S3-compatible stores ("s3://bucket/prefix/"): the access key (the
    // secret key is password), the endpoint URL ("https://host:port") and
    // the region of the signature.
    std::string accessKey;
    std::string endpoint;
    std::string region;
    // HTTPS (WebDAV, S3): an extra CA file (PEM) trusted besides the
    // system's certificates; "" for none.
    std::string caFile;
    // Known-hosts files checked together, in the format of OpenSSH. Empty:
    // DefaultKnownHostsFiles().
    std::vector<std::string> knownHostsFiles;
    std::chrono::seconds connectTimeout{30};
    std::chrono::seconds stallTimeout{120};
};

struct RemoteEntry {
    std::string name; // plain file in the target folder
    std::uint64_t size = 0;
};

// A server's host key as the server showed it.
struct HostKey {
    std::string host;
    std::uint16_t port = 22;
    std::string type;        // "ssh-ed25519", "ecdsa-sha2-nistp256", "ssh-rsa", ...
    std::string base64;      // the key blob as a known-hosts line holds it
    std::string fingerprint; // "SHA256:" + unpadded base64 of the blob's SHA-256, as ssh shows it
};

class RemoteTarget {
public:
    virtual ~RemoteTarget() = default;

    // The address without user name or secrets, for status lines and texts.
    [[nodiscard]] virtual std::string displayAddress() const = 0;
    // Stores each local file under its file name in the target folder, in
    // order; an existing file of that name is replaced. Throws
    // ETransferError (errors.h) on the first failure or a cancel.
    virtual void uploadFiles(const std::vector<std::string>& localPaths, UploadObserver& observer) = 0;
    // The plain files of the target folder.
    [[nodiscard]] virtual std::vector<RemoteEntry> list(UploadObserver& observer) = 0;
    // Deletes these files of the target folder.
    virtual void remove(const std::vector<std::string>& names, UploadObserver& observer) = 0;
    // Copies the target folder's file name to localPath (created or
    // replaced) and checks that the copy has the stored file's size (as a
    // listing gives it). The bytes go to a temporary file beside localPath
    // that is renamed into place when complete. Throws ERemoteError
    // (errors.h; Missing when there is no such file) on a failure or a
    // cancel; a failed copy leaves no file behind and localPath untouched.
    virtual void download(const std::string& name, const std::string& localPath, UploadObserver& observer) = 0;
};

// The FTP upload of ftp_upload.h as a target: uploadFiles stores the first
// file as the archive and the second as the report in one session (its
// errors are EFtpError, as the upload's always were). list and download
// each run in a session of their own and throw ERemoteError; deleting is
// not offered (it throws ERemoteError).
class FtpTarget final : public RemoteTarget {
public:
    explicit FtpTarget(FtpUploadSettings settings) : m_settings(std::move(settings)) {}
    [[nodiscard]] std::string displayAddress() const override;
    void uploadFiles(const std::vector<std::string>& localPaths, UploadObserver& observer) override;
    [[nodiscard]] std::vector<RemoteEntry> list(UploadObserver& observer) override;
    void remove(const std::vector<std::string>& names, UploadObserver& observer) override;
    void download(const std::string& name, const std::string& localPath, UploadObserver& observer) override;

private:
    FtpUploadSettings m_settings;
};

// an FTP server (ftp_upload.h), an SFTP server, a WebDAV server (davs://
// over HTTPS, dav:// over plain HTTP) or an S3-compatible object store, each
// driven through libcurl.
//
// Storing a file is safe against breaks: an SFTP or WebDAV target writes it
// under a temporary name (TemporaryUploadName) in the target folder, renames
// it into place (SFTP rename, WebDAV MOVE) and then checks that the stored
// file has the local file's size. A break leaves at most the temporary file,
// which the next run of the same profile finds (NameOfTemporaryUpload): the
// transfer of the same file continues it where the server allows it, else
// it is deleted. An S3 target ("s3://bucket/prefix/", detail/s3_target.h)
// stores large files by a multipart upload, which shows the object only once
// complete; it lists an upload a break left pending under the temporary name
// of its object, and deleting that name aborts the upload.
//
// HTTPS checks the server's certificate and host name, always; a profile
// may name an extra CA file trusted besides the system's certificates.
// (Settings) for an address of another kind or a malformed one.
[[nodiscard]] std::unique_ptr<RemoteTarget> OpenRemoteTarget(const RemoteSettings& settings);

// The user's ~/.ssh/known_hosts and the program's own file
// (ProgramKnownHostsFile), in this order.
[[nodiscard]] std::vector<std::string> DefaultKnownHostsFiles();
// <configuration folder>/Kastello/known_hosts
[[nodiscard]] std::string ProgramKnownHostsFile();

// Connects to the SFTP server of settings.url and returns its host key
// without logging in or checking it. Throws ERemoteError when the server
// cannot be reached.
[[nodiscard]] HostKey FetchHostKey(const RemoteSettings& settings);
// Appends key to the known-hosts file knownHostsFile (created with its
// folder when missing, readable by the user only), so the server is
// trusted from now on. Throws ERemoteError (LocalFile) when it cannot be
// written.
void TrustHostKey(const HostKey& key, const std::string& knownHostsFile);

// "." + name + ".kastello-upload"
[[nodiscard]] std::string TemporaryUploadName(const std::string& name);
// The final name of a temporary upload's name; "" for any other name.
[[nodiscard]] std::string NameOfTemporaryUpload(const std::string& entryName);

} // namespace transfer
