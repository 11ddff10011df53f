// SPDX-License-Identifier: GPL-3.0-or-later
// The reading of a WebDAV server's PROPFIND answer (a DAV multistatus
// document): just enough XML for the files of one folder and their sizes.
#pragma once

#include "transfer/remote_target.h"

#include <string>
#include <string_view>
#include <vector>

namespace transfer::detail {

// The plain files (no collections) directly inside folder (decoded, ending
// with "/") of a PROPFIND answer (a DAV multistatus document). Entries
// whose href is not a name inside folder are left out. Throws ERemoteError
// (Protocol) for a document that is not well formed enough to read.
[[nodiscard]] std::vector<RemoteEntry> ParseDavListing(std::string_view xml, const std::string& folder);

} // namespace transfer::detail
