// SPDX-License-Identifier: GPL-3.0-or-later
// What the replies of an S3-compatible store say: the listings, the texts
// of error and upload replies (flat XML), sizes and ETags. The text comes
// from the server: malformed parts are skipped, never trusted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace transfer::detail {

// What one page of a listing (ListObjectsV2 or ListMultipartUploads) says.
struct S3ListPage {
    struct Item {
        std::string key;
        std::string uploadId; // ListMultipartUploads only
        std::uint64_t size = 0;
    };
    std::vector<Item> items;
    bool truncated = false;
    std::string nextToken;          // ListObjectsV2: NextContinuationToken
    std::string nextKeyMarker;      // ListMultipartUploads
    std::string nextUploadIdMarker; // ListMultipartUploads
};

// Reads a listing's XML; returns false when it is no listing at all.
bool ParseS3ListPage(std::string_view xml, S3ListPage& page);

// The decoded text of the first element name in xml, "" when there is none.
[[nodiscard]] std::string XmlText(std::string_view xml, std::string_view name);

// A decimal size of at most 19 digits and nothing else; false otherwise.
[[nodiscard]] bool ParseSize(const std::string& text, std::uint64_t& size);

// text without white space at its ends.
[[nodiscard]] std::string Trimmed(std::string_view text);

// An ETag as the server sends it ("\"abc\"", sometimes W/ or upper case)
// as plain lower-case text.
[[nodiscard]] std::string PlainETag(std::string etag);

// A text the server sent, fit for a message: printable and short.
[[nodiscard]] std::string ShownServerText(std::string text);

} // namespace transfer::detail
