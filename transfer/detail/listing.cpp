// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/detail/listing.h"

#include <cctype>
#include <string_view>

namespace transfer::detail {

namespace {

// Digits only also rules out signs and blanks that std::stoull would otherwise accept; the empty
// check keeps stoull from ever seeing "".
bool digitsOnly(std::string_view text)
{
    // At most 19 digits: every such number fits in 64 bits.
    return !text.empty() && text.size() <= 19 && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Each char is cast to unsigned char first, because std::tolower is undefined for negative values
// other than EOF.
std::string lowered(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

// Only lines whose type character is '-' (a plain file) pass. The loop walks over eight
// space-separated fields and keeps field 4 as the size; the name is everything after the space
// that ends field 7, so inner spaces stay, e.g. "-rw-r--r-- 1 u g 1234 Jan 5 12:00 my file.txt"
// gives 1234 and "my file.txt".
bool ParseLongListingLine(const std::string& line, RemoteEntry& entry)
{
    if (line.empty() || line[0] != '-')
        return false;
    std::size_t at = 0;
    std::string size;
    for (int field = 0; field < 8; ++field) {
        const std::size_t start = line.find_first_not_of(' ', at);
        if (start == std::string::npos)
            return false;
        const std::size_t end = line.find(' ', start);
        if (end == std::string::npos)
            return false;
        if (field == 4)
            size = line.substr(start, end - start);
        at = end;
    }
    // at + 1 >= size means nothing follows the time or year field.
    if (at + 1 >= line.size() || !digitsOnly(size))
        return false;
    entry.name = line.substr(at + 1);
    entry.size = std::stoull(size);
    return !entry.name.empty();
}

// The facts end at the first space, and keys and the type value are compared in lower case. For
// "Type=File;Size=42; a.txt" the result is size 42 and name "a.txt". A trailing ';' only yields an
// empty fact, which is skipped.
bool ParseMlsdLine(const std::string& line, RemoteEntry& entry)
{
    const std::size_t space = line.find(' ');
    if (space == std::string::npos || space + 1 >= line.size())
        return false;
    const std::string_view facts = std::string_view(line).substr(0, space);
    bool isFile = false;
    std::string size;
    std::size_t at = 0;
    while (at < facts.size()) {
        std::size_t end = facts.find(';', at);
        if (end == std::string_view::npos)
            end = facts.size();
        const std::string_view fact = facts.substr(at, end - at);
        const std::size_t equals = fact.find('=');
        if (equals != std::string_view::npos) {
            const std::string key = lowered(fact.substr(0, equals));
            if (key == "type")
                isFile = lowered(fact.substr(equals + 1)) == "file";
            else if (key == "size")
                size = std::string(fact.substr(equals + 1));
        }
        at = end + 1;
    }
    // Entries with type dir, cdir or pdir, or with no size fact, are refused.
    if (!isFile || !digitsOnly(size))
        return false;
    entry.name = line.substr(space + 1);
    entry.size = std::stoull(size);
    return true;
}

} // namespace transfer::detail
