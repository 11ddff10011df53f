// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/detail/xml_text.h"

#include <charconv>
#include <cstdint>
#include <utility>

namespace transfer::detail {

namespace {

// Encodes one code point as UTF-8 in one to four bytes, chosen by its range; for example 0xE9 is
// below 0x800 and gives 0xC3 (0xC0 | 0xE9 >> 6) and 0xA9 (0x80 | 0xE9 & 0x3F). The only caller
// passes values from 1 to 0x10FFFF that are not surrogates.
void appendUtf8(std::string& out, std::uint32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

} // namespace

void AppendXmlText(std::string& out, std::string_view text)
{
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '&') {
            out += text[at];
            continue;
        }
        // A reference runs from '&' to the next ';'. With no ';', or one more than 12 characters
        // away, the '&' is copied as text and the following characters are copied one by one as
        // usual.
        const std::size_t end = text.find(';', at);
        if (end == std::string_view::npos || end - at > 12) {
            out += '&';
            continue;
        }
        const std::string_view name = text.substr(at + 1, end - at - 1);
        static const std::pair<std::string_view, char> named[] = {
            {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
        bool done = false;
        for (const auto& [entity, c] : named) {
            if (name == entity) {
                out += c;
                done = true;
            }
        }
        // Numeric references: "#65" is decimal and "#x41" hex. The whole digit string must parse,
        // so an empty, signed or overflowing number keeps the reference as written.
        if (!done && name.size() > 1 && name[0] == '#') {
            const bool hex = name[1] == 'x' || name[1] == 'X';
            const std::string_view digits = name.substr(hex ? 2 : 1);
            std::uint32_t code = 0;
            const auto [ptr, error] =
                std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
            if (error == std::errc() && ptr == digits.data() + digits.size() && code > 0 && code <= 0x10FFFF &&
                (code < 0xD800 || code > 0xDFFF)) {
                appendUtf8(out, code);
                done = true;
            }
        }
        // Jumping to the ';' lets the loop's ++at continue after it; "a&lt;b" gives at = 4, then
        // 'b'.
        if (done)
            at = end;
        else
            out += '&';
    }
}

} // namespace transfer::detail
