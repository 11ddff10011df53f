// SPDX-License-Identifier: GPL-3.0-or-later
// Lines of folder listings as servers send them, read into RemoteEntry.
// Only plain files count; folders, links and anything unreadable are left
// out.
#pragma once

#include "transfer/remote_target.h"

#include <string>

namespace transfer::detail {

// A line in the long form of "ls -l" (an SFTP listing, an FTP LIST):
// permissions, links, owner, group, size, month, day, time or year, name.
[[nodiscard]] bool ParseLongListingLine(const std::string& line, RemoteEntry& entry);

// A line of an FTP MLSD listing: "fact=value;fact=value; name", a plain
// file being "type=file" with a "size" fact.
[[nodiscard]] bool ParseMlsdLine(const std::string& line, RemoteEntry& entry);

} // namespace transfer::detail
