// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/detail/percent_encoding.h"

namespace transfer::detail {

// Each byte outside the unreserved set and kept turns into three characters, so
// reserve(text.size()) is only a lower bound; "a b" with kept empty becomes "a%20b".
std::string PercentEncoded(std::string_view text, std::string_view kept)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Converting to unsigned char keeps bytes above 0x7F positive, so byte >> 4 and byte &
        // 0x0F both index Hex within 0..15; the byte 0xC3 becomes "%C3".
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                                byte == '~';
        if (unreserved || kept.find(c) != std::string_view::npos) {
            out += c;
        } else {
            out += '%';
            out += Hex[byte >> 4];
            out += Hex[byte & 0x0F];
        }
    }
    return out;
}

std::string PercentDecoded(std::string_view text)
{
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        // at + 2 < text.size() makes sure both digits exist, so a trailing "%4" or a "%zz" is
        // copied as it is; lower-case digits such as "%2f" decode too.
        if (text[at] == '%' && at + 2 < text.size() && hex(text[at + 1]) >= 0 && hex(text[at + 2]) >= 0) {
            out += static_cast<char>(hex(text[at + 1]) * 16 + hex(text[at + 2]));
            at += 2;
        } else {
            out += text[at];
        }
    }
    return out;
}

} // namespace transfer::detail
