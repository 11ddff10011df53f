// SPDX-License-Identifier: GPL-3.0-or-later
// The character data of the XML that servers answer with (WebDAV, S3).
#pragma once

#include <string>
#include <string_view>

namespace transfer::detail {

// Appends XML character data with its entity references (&amp; &lt; &gt;
// &quot; &apos;) and character references (&#N; &#xN;, as UTF-8) resolved.
// An unknown or malformed reference, or one naming no character (0, a
// surrogate, beyond U+10FFFF), stays as it is written.
void AppendXmlText(std::string& out, std::string_view text);

} // namespace transfer::detail
