// SPDX-License-Identifier: GPL-3.0-or-later
// The German status lines and error texts of the FTP upload, in one place.
// Server replies quoted in them have already had the password removed.
#pragma once

#include <cstdint>
#include <string>

namespace transfer::detail {

// Status lines, in the order an upload usually shows them.
[[nodiscard]] std::string statusResolving(const std::string& host);
[[nodiscard]] std::string statusConnecting(const std::string& host, std::uint16_t port);
[[nodiscard]] std::string statusConnected(const std::string& host, std::uint16_t port);
[[nodiscard]] std::string statusLoggingIn(const std::string& user);
[[nodiscard]] std::string statusLoggedIn();
[[nodiscard]] std::string statusChangingFolder(const std::string& folder);
[[nodiscard]] std::string statusStoring(const std::string& name);
[[nodiscard]] std::string statusStored(const std::string& name);
[[nodiscard]] std::string statusRestricting(const std::string& name);
[[nodiscard]] std::string statusRestricted(const std::string& name);
[[nodiscard]] std::string statusRestrictRefused(const std::string& name, const std::string& reply);
[[nodiscard]] std::string statusListing();
[[nodiscard]] std::string statusFetching(const std::string& name);
[[nodiscard]] std::string statusFetched(const std::string& name);
[[nodiscard]] std::string statusDisconnecting();
[[nodiscard]] std::string statusDisconnected();

// Error texts. reply: the server's last reply line, or empty.
[[nodiscard]] std::string errorNoHost();
[[nodiscard]] std::string errorBadHost(const std::string& host);
[[nodiscard]] std::string errorControlCharacters(const std::string& what);
[[nodiscard]] std::string errorNoFileName(const std::string& path);
[[nodiscard]] std::string errorLocalFile(const std::string& path, const std::string& reason);
[[nodiscard]] std::string errorResolve(const std::string& host);
// reason: a short German cause ("Verbindung abgelehnt") or empty.
[[nodiscard]] std::string errorConnect(const std::string& host, std::uint16_t port, const std::string& reason);
[[nodiscard]] std::string errorConnectTimeout(const std::string& host, std::uint16_t port, long seconds);
[[nodiscard]] std::string errorStalled(long seconds);
[[nodiscard]] std::string errorNotFtp(const std::string& host, std::uint16_t port);
[[nodiscard]] std::string errorTlsRefused(const std::string& host);
// detail: libcurl's description of what failed in the certificate check.
[[nodiscard]] std::string errorTlsCertificate(const std::string& host, const std::string& detail);
[[nodiscard]] std::string errorTlsHandshake(const std::string& host, const std::string& detail);
[[nodiscard]] std::string errorLogin(const std::string& user, const std::string& reply);
[[nodiscard]] std::string errorFolder(const std::string& folder, const std::string& reply);
[[nodiscard]] std::string errorStore(const std::string& name, const std::string& reply);
[[nodiscard]] std::string errorList(const std::string& reply);
[[nodiscard]] std::string errorFetch(const std::string& name, const std::string& reply);
// name: the file being fetched, or empty when no transfer was running.
[[nodiscard]] std::string errorFetchCanceled(const std::string& name);
// name: the file being stored, or empty when no transfer was running.
[[nodiscard]] std::string errorCanceled(const std::string& name);
[[nodiscard]] std::string errorOther(const std::string& cause, const std::string& reply);

// The German cause of a failed connection for an errno value; empty when
// there is no short text for it.
[[nodiscard]] std::string connectCause(int errnoValue);

} // namespace transfer::detail
