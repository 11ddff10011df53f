// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/detail/s3_replies.h"

#include "transfer/detail/xml_text.h"

#include <algorithm>
#include <string>
#include <utility>

namespace transfer::detail {

namespace {

// The replies of S3 are flat: a root element holding simple elements and
// repeated groups of simple elements, without attributes on the elements
// read here, comments or CDATA. The reader finds elements by name; it never
// recurses and reads nothing outside the given text.

std::string xmlDecoded(std::string_view text)
{
    // Appends text through AppendXmlText into a fresh string and returns that string.
    std::string out;
    out.reserve(text.size());
    AppendXmlText(out, text);
    return out;
}

// The raw content of each element name in xml, in order ("<name/>" is
// empty content).
std::vector<std::string_view> xmlElements(std::string_view xml, std::string_view name)
{
    std::vector<std::string_view> found;
    const std::string open = "<" + std::string(name);
    const std::string close = "</" + std::string(name) + ">";
    std::size_t at = 0;
    // Each search resumes after the element just found, so matches come in document order and a
    // found element's content is not searched again.
    while ((at = xml.find(open, at)) != std::string_view::npos) {
        const std::size_t after = at + open.size();
        if (after >= xml.size())
            break;
        // "<Key/>" yields an empty view placed just after the tag, and the search continues from
        // there.
        if (xml[after] == '/' && after + 1 < xml.size() && xml[after + 1] == '>') {
            found.push_back(xml.substr(after + 2, 0));
            at = after + 2;
            continue;
        }
        // With name "Key", the text "<KeyCount>" matches open but is followed by 'C', so it is
        // skipped and the search continues from after.
        if (xml[after] != '>' && xml[after] != ' ') {
            at = after; // another element whose name starts alike
            continue;
        }
        // Content starts after the first '>', so an opening tag with attributes such as "<Key x>"
        // still yields only its content.
        const std::size_t contentStart = xml.find('>', after);
        if (contentStart == std::string_view::npos)
            break;
        const std::size_t end = xml.find(close, contentStart + 1);
        if (end == std::string_view::npos)
            break;
        // The view points into xml itself; ParseS3ListPage relies on this to find where each group
        // lies.
        found.push_back(xml.substr(contentStart + 1, end - contentStart - 1));
        at = end + close.size();
    }
    return found;
}

} // namespace

std::string PlainETag(std::string etag)
{
    // `W/"AB12"` first loses W/, then its quotes, and becomes "ab12"; a text of one quote mark is
    // kept as it is.
    if (etag.rfind("W/", 0) == 0)
        etag.erase(0, 2);
    if (etag.size() >= 2 && etag.front() == '"' && etag.back() == '"')
        etag = etag.substr(1, etag.size() - 2);
    std::transform(etag.begin(), etag.end(), etag.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return etag;
}

std::string Trimmed(std::string_view text)
{
    // Only space, tab, CR and LF count as white space; a text made only of them gives an empty
    // string.
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

std::string XmlText(std::string_view xml, std::string_view name)
{
    const std::vector<std::string_view> found = xmlElements(xml, name);
    return found.empty() ? std::string() : xmlDecoded(found.front());
}

bool ParseSize(const std::string& text, std::uint64_t& size)
{
    // Nineteen digits reach at most 9999999999999999999, below the uint64 maximum
    // 18446744073709551615, so stoull cannot overflow; signs, blanks and empty text are refused.
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    size = std::stoull(text);
    return true;
}

std::string ShownServerText(std::string text)
{
    // Control bytes, CR and LF included, become spaces so a server text cannot split a message
    // into lines; bytes above 0x7F are kept.
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == '\x7F')
            c = ' ';
    }
    // A 300-character text becomes its first 200 characters plus " ...", 204 in all.
    if (text.size() > 200)
        text = text.substr(0, 200) + " ...";
    return text;
}

bool ParseS3ListPage(std::string_view xml, S3ListPage& page)
{
    // The root element decides the kind: object listings hold Contents groups with Key and Size,
    // upload listings hold Upload groups with Key and UploadId.
    const bool objects = xml.find("<ListBucketResult") != std::string_view::npos;
    const bool uploads = xml.find("<ListMultipartUploadsResult") != std::string_view::npos;
    if (!objects && !uploads)
        return false;
    page = {};
    for (const std::string_view group : xmlElements(xml, objects ? "Contents" : "Upload")) {
        S3ListPage::Item item;
        item.key = XmlText(group, "Key");
        // A group without a key, a numeric size or an upload id is dropped; the rest of the page
        // is still read.
        if (item.key.empty())
            continue;
        if (objects) {
            if (!ParseSize(Trimmed(XmlText(group, "Size")), item.size))
                continue;
        } else {
            item.uploadId = XmlText(group, "UploadId");
            if (item.uploadId.empty())
                continue;
        }
        page.items.push_back(std::move(item));
    }
    // The flags of the page stand outside the groups.
    std::string outside;
    // Cutting out each group's content leaves only the top-level elements, so IsTruncated and the
    // markers are never taken from inside a group.
    std::size_t from = 0;
    const std::string_view group = objects ? "Contents" : "Upload";
    for (const std::string_view content : xmlElements(xml, group)) {
        // The pointer difference is a valid offset because xmlElements returns views into xml
        // itself.
        const auto at = static_cast<std::size_t>(content.data() - xml.data());
        outside.append(xml.substr(from, at - from));
        from = at + content.size();
    }
    outside.append(xml.substr(from));
    // Only the exact text "true" after trimming marks a truncated page; any other value ends
    // paging.
    page.truncated = Trimmed(XmlText(outside, "IsTruncated")) == "true";
    page.nextToken = XmlText(outside, "NextContinuationToken");
    page.nextKeyMarker = XmlText(outside, "NextKeyMarker");
    page.nextUploadIdMarker = XmlText(outside, "NextUploadIdMarker");
    return true;
}

} // namespace transfer::detail
