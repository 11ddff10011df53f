// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/detail/dav_listing.h"

#include "transfer/detail/curl_options.h"
#include "transfer/detail/percent_encoding.h"
#include "transfer/detail/xml_text.h"
#include "transfer/errors.h"

#include <charconv>
#include <cstdint>
#include <utility>

namespace transfer::detail {

namespace {

// Keeps what follows the first colon, so a prefixed name such as "D:href" compares as "href"; a
// name without a colon is returned unchanged.
std::string_view localName(std::string_view qualified)
{
    const std::size_t colon = qualified.find(':');
    return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

// The decoded path of an href: a full URL loses its scheme and authority.
std::string hrefPath(std::string href)
{
    // Whitespace around the href text is dropped at both ends first, since the text between tags
    // may carry line breaks and indentation.
    while (!href.empty() && (href.back() == ' ' || href.back() == '\n' || href.back() == '\r' || href.back() == '\t'))
        href.pop_back();
    const std::size_t first = href.find_first_not_of(" \n\r\t");
    href.erase(0, first == std::string::npos ? href.size() : first);
    const std::size_t scheme = href.find("://");
    if (scheme != std::string::npos && href.find('/') > scheme) {
        const std::size_t path = href.find('/', scheme + 3);
        href = path == std::string::npos ? "/" : href.substr(path);
    }
    // Decoding comes last, so an encoded "%2F" inside a name turns into "/" here and the name
    // check in finishResponse then drops the entry.
    return PercentDecoded(href);
}

} // namespace

std::vector<RemoteEntry> ParseDavListing(std::string_view xml, const std::string& folder)
{
    const auto malformed = [] {
        return ERemoteError(RemoteErrorKind::Protocol,
                            "Die Antwort des Servers auf das Auflisten des Ordners ist kein lesbares XML.");
    };
    // Only what is needed: per <response> its own <href>, whether its
    // <resourcetype> holds <collection/>, and its <getcontentlength>.
    constexpr std::size_t MaxValueBytes = 8 * 1024;
    std::vector<RemoteEntry> entries;
    // depth counts the elements open at the cursor. responseDepth is the depth at which the
    // current <response> opened, or -1 outside any response.
    int depth = 0;
    int responseDepth = -1;
    bool inResourceType = false;
    enum class Capture { None, Href, Length } capture = Capture::None;
    bool hrefSeen = false;
    bool collection = false;
    bool valueTooLong = false;
    std::string href;
    std::string length;

    const auto finishResponse = [&] {
        // The path must be longer than folder and start with it, so the folder's own entry (path
        // equal to folder) is skipped. With folder "/dav/", "/dav/a.txt" gives the name "a.txt",
        // and "/dav/sub/b" gives "sub/b", which the next check drops.
        const std::string path = hrefPath(href);
        if (!hrefSeen || collection || valueTooLong || path.size() <= folder.size() || !path.starts_with(folder))
            return;
        std::string name = path.substr(folder.size());
        if (name.empty() || name.find('/') != std::string::npos || hasControlCharacters(name) || name == "." ||
            name == "..")
            return;
        RemoteEntry entry;
        entry.name = std::move(name);
        std::uint64_t size = 0;
        // The size is taken only when the whole text is digits that fit in 64 bits. Text such as
        // "", "12 " or a value too large for 64 bits leaves entry.size as RemoteEntry sets it, and
        // the entry is still listed.
        const auto [ptr, error] = std::from_chars(length.data(), length.data() + length.size(), size);
        if (error == std::errc() && ptr == length.data() + length.size())
            entry.size = size;
        entries.push_back(std::move(entry));
    };

    // A value beyond MaxValueBytes is dropped, and its entry with it.
    const auto capped = [&valueTooLong](std::string& value) {
        // Clearing bounds the memory held. valueTooLong then stays set until the next <response>
        // resets it, so later short text cannot restore the entry.
        if (value.size() > MaxValueBytes) {
            valueTooLong = true;
            value.clear();
        }
    };
    // Where closing stands in xml after from; not at all is malformed.
    const auto endOf = [&xml, &malformed](std::string_view closing, std::size_t from) {
        const std::size_t end = xml.find(closing, from);
        if (end == std::string_view::npos)
            throw malformed();
        return end;
    };

    std::size_t at = 0;
    // Each pass takes the text up to the next '<' and then exactly one comment, CDATA section,
    // processing instruction or tag.
    while (at < xml.size()) {
        const std::size_t open = xml.find('<', at);
        const std::string_view text = xml.substr(at, (open == std::string_view::npos ? xml.size() : open) - at);
        // Text is kept only while an href or a content length is being captured; all other
        // character data is skipped.
        std::string* target = capture == Capture::Href ? &href : capture == Capture::Length ? &length : nullptr;
        if (target != nullptr) {
            AppendXmlText(*target, text);
            capped(*target);
        }
        if (open == std::string_view::npos)
            break;
        const std::string_view rest = xml.substr(open);
        if (rest.starts_with("<!--")) {
            // A comment is skipped whole. Text before and after it joins in the same captured
            // value.
            at = endOf("-->", open + 4) + 3;
            continue;
        }
        if (rest.starts_with("<![CDATA[")) {
            const std::size_t end = endOf("]]>", open + 9);
            if (target != nullptr) {
                // CDATA content is appended as it stands, without going through AppendXmlText.
                target->append(xml.substr(open + 9, end - open - 9));
                capped(*target);
            }
            at = end + 3;
            continue;
        }
        if (rest.starts_with("<?")) {
            // This also skips the "<?xml ...?>" declaration at the top of the answer.
            at = endOf("?>", open + 2) + 2;
            continue;
        }
        if (rest.starts_with("<!"))
            throw malformed(); // a document type declaration: not in a DAV answer
        // A tag: its end is the first '>' outside quoted attribute values.
        std::size_t end = open + 1;
        char quote = 0;
        for (; end < xml.size(); ++end) {
            const char c = xml[end];
            if (quote != 0) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                break;
            }
        }
        if (end >= xml.size())
            throw malformed();
        std::string_view tag = xml.substr(open + 1, end - open - 1);
        at = end + 1;
        // "</a>" is a closing tag and "<a/>" an empty element. Attributes are ignored: the name
        // ends at the first whitespace.
        const bool closing = !tag.empty() && tag.front() == '/';
        const bool empty = !tag.empty() && tag.back() == '/';
        if (closing)
            tag.remove_prefix(1);
        if (empty)
            tag.remove_suffix(1);
        const std::size_t nameEnd = tag.find_first_of(" \t\r\n");
        const std::string_view name = localName(tag.substr(0, nameEnd));
        if (name.empty())
            throw malformed();

        if (closing) {
            --depth;
            if (depth < 0)
                throw malformed();
            // Only the close at the depth where the response opened finishes it, so the response's
            // own end tag is the one that adds the entry.
            if (name == "response" && depth == responseDepth) {
                finishResponse();
                responseDepth = -1;
            } else if (name == "resourcetype") {
                inResourceType = false;
            }
            // Any end tag stops capturing, so text after </href> or </getcontentlength> is not
            // added to the value.
            capture = Capture::None;
            continue;
        }
        // A start tag (or an empty element).
        if (name == "response" && responseDepth < 0) {
            responseDepth = depth;
            hrefSeen = false;
            collection = false;
            valueTooLong = false;
            href.clear();
            length.clear();
        } else if (responseDepth >= 0) {
            // Only the first href that is a direct child of the response counts. Hrefs deeper
            // inside, for example within a propstat, are ignored.
            if (name == "href" && depth == responseDepth + 1 && !hrefSeen) {
                hrefSeen = true;
                capture = empty ? Capture::None : Capture::Href;
            } else if (name == "getcontentlength") {
                // A later getcontentlength inside the same response replaces the earlier value.
                length.clear();
                capture = empty ? Capture::None : Capture::Length;
            } else if (name == "resourcetype") {
                // An empty <resourcetype/> has no children, so the entry stays a plain file.
                inResourceType = !empty;
            } else if (name == "collection" && inResourceType) {
                collection = true;
            }
        }
        // Empty elements open and close in one tag, so they leave depth unchanged.
        if (!empty)
            ++depth;
    }
    // A closing tag without a matching start raises malformed as soon as depth drops below zero.
    // An element left open at the end raises it here.
    if (depth != 0)
        throw malformed();
    return entries;
}

} // namespace transfer::detail
