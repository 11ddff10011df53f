// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/list_output.h"

#include "archive/format/sorted_zip.h"
#include "archive/format/zip_header_info.h"
#include "archive/reader/zip_reader.h"
#include "cli/cli_support.h"
#include "platform/codepage.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <ostream>

namespace cli {

using archive::format::TZipHeaderInfo;

// Compares the value exactly and case-sensitively, so "JSON" or "Tsv" end in the UsageError. An
// absent option and an explicit "tabelle" both give Table, which printMachineListing does not
// handle; the caller keeps the table for itself.
ListFormat listFormat(const std::optional<std::string>& value)
{
    if (!value || *value == "tabelle") {
        return ListFormat::Table;
    }
    if (*value == "tsv") {
        return ListFormat::Tsv;
    }
    if (*value == "json") {
        return ListFormat::Json;
    }
    throw UsageError{"Unbekannter Wert für --format: " + *value + " (tsv, json, tabelle)."};
}

std::string encryptionName(const TZipHeaderInfo& entry)
{
    // Returns the empty string here, but printMachineListing never reaches this case, because it
    // writes "none" itself for an entry that is not encrypted.
    if (!entry.Encrypted()) {
        return {};
    }
    switch (entry.EncryptionStrength) {
    case archive::format::esAES128:
        return "AES-128";
    case archive::format::esAES192:
        return "AES-192";
    case archive::format::esAES256:
        return "AES-256";
    default:
        break;
    }
    // AES whose strength byte is none of the three keeps method 99.
    if (entry.stored_compression_method() == archive::format::MethodAes) {
        return "AES";
    }
    return "ZipCrypto";
}

int savedPercent(std::uint64_t size, std::uint64_t stored)
{
    // Returning early avoids a division by zero in both branches below.
    if (size == 0) {
        return 0;
    }
    // Data that did not grow go through PercentOf; only growth is computed here, and stored - size
    // cannot wrap because stored is larger on this path.
    if (stored <= size) {
        return 100 - archive::format::PercentOf(size, stored);
    }
    // The cap keeps the cast to int in range. Example: size 1000, stored 1200 gives grown = 200 *
    // 100 / 1000 = 20 and the result -20, while size 1, stored 20000001 gives 2000000000, which is
    // capped to -999999.
    constexpr long double Largest = 999999;
    const long double grown = static_cast<long double>(stored - size) * 100 / static_cast<long double>(size);
    return -static_cast<int>(std::min(grown, Largest));
}

std::string isoModified(const TZipHeaderInfo& entry)
{
    char text[40];
    if (entry.UnixModified) {
        const std::time_t seconds = *entry.UnixModified;
        std::tm tm{};
        // If gmtime_r cannot convert the seconds, the code falls through to the DOS time instead
        // of failing.
        if (gmtime_r(&seconds, &tm) != nullptr) {
            std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                          tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
            return text;
        }
    }
    // The fields are those of the MS-DOS date and time: year in bits 25–31 counted from 1980,
    // month 21–24, day 16–20, hour 11–15, minute 5–10, and seconds halved in bits 0–4. A seconds
    // field of 29 prints as 58, and no "Z" is added because DOS times carry no zone.
    const std::uint32_t dos = entry.last_mod_file_date_time;
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u", ((dos >> 25) & 0x7FU) + 1980, (dos >> 21) & 0x0FU,
                  (dos >> 16) & 0x1FU, (dos >> 11) & 0x1FU, (dos >> 5) & 0x3FU, (dos & 0x1FU) * 2);
    return text;
}

std::string tsvField(const std::string& bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // The switch is on the signed char but the range test below uses the unsigned b, so bytes
        // 0x80 and above fall through unchanged and UTF-8 names stay readable.
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            // Example: byte 0x01 becomes the four characters \x01, and DEL becomes \x7F.
            if (b < 0x20 || b == 0x7F) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02X", b);
                out += hex;
            } else {
                out += c;
            }
        }
    }
    return out;
}

namespace {

// The length of the valid UTF-8 sequence at bytes[at], 0 when none starts there.
std::size_t utf8Length(const std::string& bytes, std::size_t at)
{
    const auto byte = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // ASCII is always one byte long; the caller still escapes it as needed.
    if (lead < 0x80) {
        return 1;
    }
    // C0 and C1 are excluded because they could only start overlong two-byte forms, and F5 and
    // above are excluded because they would encode values past U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF; // nothing above U+10FFFF
    } else {
        return 0;
    }
    // The length is checked before any continuation byte is read, so a truncated sequence at the
    // end of the string gives 0 instead of reading past it.
    if (at + length > bytes.size()) {
        return 0;
    }
    // Only the second byte has the narrowed range. Example: E0 80 80 fails because 0x80 is below
    // 0xA0 (overlong), ED A0 80 fails as a surrogate, and F4 90 80 80 fails as past U+10FFFF.
    if (byte(at + 1) < low || byte(at + 1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

std::string hexBytes(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // Each byte gives two lowercase digits, high nibble first, so 0xC3 becomes "c3".
        out += digits[b >> 4];
        out += digits[b & 0x0F];
    }
    return out;
}

// "key": "text" and, when the bytes are not valid UTF-8, "key_hex": "..."
// with the bytes themselves.
std::string jsonTextMember(const std::string& key, const std::string& bytes)
{
    std::string out = "\"" + key + "\": " + jsonString(bytes);
    // When it is added, the _hex member carries every byte of the string, valid parts included, so
    // a reader can rebuild the exact name from it alone.
    if (!platform::isValidUtf8(bytes)) {
        out += ", \"" + key + "_hex\": \"" + hexBytes(bytes) + "\"";
    }
    return out;
}

std::string unixMode(const TZipHeaderInfo& entry)
{
    // The Unix mode sits in the upper 16 bits. Example: 0x81A40000 gives 0x81A4, printed in octal
    // as "100644". Zero means no mode was recorded, and the callers then write null or an empty
    // field.
    const std::uint32_t mode = entry.external_file_attributes >> 16;
    if (mode == 0) {
        return {};
    }
    char text[16];
    std::snprintf(text, sizeof text, "%o", mode);
    return text;
}

std::string crcText(const TZipHeaderInfo& entry)
{
    char text[16];
    // The value is zero-padded to eight lowercase hex digits, so 0x1F prints as "0000001f".
    std::snprintf(text, sizeof text, "%08x", entry.crc32);
    return text;
}

} // namespace

std::string jsonString(const std::string& bytes)
{
    std::string out = "\"";
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = utf8Length(bytes, at);
        if (length == 0) {
            out += "\\ufffd";
            ++at;
            continue;
        }
        // Multi-byte UTF-8 is copied raw, since JSON allows it unescaped; only single bytes need
        // the escapes below.
        if (length > 1) {
            out.append(bytes, at, length);
            at += length;
            continue;
        }
        const char c = bytes[at++];
        const auto b = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (b < 0x20 || b == 0x7F) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\u%04x", b);
                out += hex;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

void printMachineListing(archive::reader::TZEZIrUzo& zip, const std::string& archiveName, ListFormat format,
                         std::ostream& out)
{
    const bool json = format == ListFormat::Json;
    // The archive name and the comment can hold any bytes, so they go through jsonTextMember to
    // get the _hex fallback.
    if (json) {
        out << "{" << jsonTextMember("archive", archiveName) << ",\n "
            << jsonTextMember("comment", zip.ZipHasComment() ? zip.ZipComment() : std::string())
            << ",\n \"entries\": [";
    } else {
        // This header names the fields in the order that the per-entry line writes them, so both
        // must change together.
        out << "name\tsize\tcompressed_size\tmethod\tmethod_number\tcrc32\tmodified\tencryption\tunix_mode\tcomment\n";
    }
    for (int i = 0; i < zip.Count(); ++i) {
        const TZipHeaderInfo& e = zip.Entry(i);
        // The comment is fetched from the reader only when the entry says it has one; otherwise an
        // empty string is written.
        const std::string comment = e.HasComment() ? zip.FileComment(i) : std::string();
        const std::uint16_t method = e.compression_method();
        const std::string methodName = archive::format::MethodName(method);
        const std::string mode = unixMode(e);
        const std::string encryption = e.Encrypted() ? encryptionName(e) : std::string("none");
        if (json) {
            // The first entry opens without a comma, so the array stays valid JSON. A method
            // without a name is written as null here, while the TSV line below leaves that field
            // empty.
            out << (i == 0 ? "\n  {" : ",\n  {") << jsonTextMember("name", e.FullName())
                << ", \"size\": " << e.uncompressed_size() << ", \"compressed_size\": " << e.compressed_size()
                << ", \"method\": " << (methodName.empty() ? std::string("null") : jsonString(methodName))
                << ", \"method_number\": " << method << ", \"crc32\": \"" << crcText(e) << "\", \"modified\": \""
                << isoModified(e) << "\", \"encryption\": \"" << encryption
                << "\", \"unix_mode\": " << (mode.empty() ? std::string("null") : "\"" + mode + "\"") << ", "
                << jsonTextMember("comment", comment) << "}";
        } else {
            // Only the name and the comment go through tsvField, because the other fields are
            // numbers or fixed text that cannot hold a tab or a newline.
            out << tsvField(e.FullName()) << '\t' << e.uncompressed_size() << '\t' << e.compressed_size() << '\t'
                << methodName << '\t' << method << '\t' << crcText(e) << '\t' << isoModified(e) << '\t' << encryption
                << '\t' << mode << '\t' << tsvField(comment) << '\n';
        }
    }
    if (json) {
        // An empty archive closes as "entries": [] on one line; otherwise the closing bracket goes
        // on its own line after the last entry.
        out << (zip.Count() == 0 ? "]}\n" : "\n ]}\n");
    }
}

} // namespace cli
