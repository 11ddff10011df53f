// SPDX-License-Identifier: GPL-3.0-or-later
// Percent-encoding of names in URLs (RFC 3986) and its reverse.
#pragma once

#include <string>
#include <string_view>

namespace transfer::detail {

// Every byte but the unreserved characters of a URL (A-Z a-z 0-9 - . _ ~)
// and those in kept as "%XX", with upper-case hex digits.
[[nodiscard]] std::string PercentEncoded(std::string_view text, std::string_view kept = {});

// text with each "%XX" (two hex digits) replaced by its byte; a "%" not
// followed by two hex digits stays as it is.
[[nodiscard]] std::string PercentDecoded(std::string_view text);

} // namespace transfer::detail
