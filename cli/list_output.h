// SPDX-License-Identifier: GPL-3.0-or-later
// The listing of l: the table for people and the two forms for programs
// (--format=tsv, --format=json), with the per-entry values they share.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace archive::format {
class TZipHeaderInfo;
}
namespace archive::reader {
class TZEZIrUzo;
}

namespace cli {

enum class ListFormat { Table, Tsv, Json };

// The format of --format's value ("tsv", "json", "tabelle"); Table when the
// option is absent (throws UsageError for another value).
ListFormat listFormat(const std::optional<std::string>& value);

// "ZipCrypto", "AES-128", "AES-192", "AES-256" ("AES" when the strength is
// not one of these); "" for an entry that is not encrypted.
std::string encryptionName(const archive::format::TZipHeaderInfo& entry);
// How much smaller the stored data are than the file, in percent; negative
// when they are larger (stored data that did not compress, encryption
// headers), 0 for an empty file.
int savedPercent(std::uint64_t size, std::uint64_t stored);
// The modification time in ISO 8601: UTC with "Z" when an extra block of the
// entry holds it, else the DOS time of the entry (local time, no zone).
std::string isoModified(const archive::format::TZipHeaderInfo& entry);

// A TSV field: backslash, tab, line feed and carriage return as \\ \t \n \r,
// other control characters as \xHH; all other bytes as they are.
std::string tsvField(const std::string& bytes);
// A JSON string literal of bytes: JSON's own escapes, every byte that is not
// part of valid UTF-8 as \ufffd.
std::string jsonString(const std::string& bytes);

// Writes the listing of every entry of zip (read already) in the machine
// format (Tsv or Json) to out. The archive name is shown as given.
void printMachineListing(archive::reader::TZEZIrUzo& zip, const std::string& archiveName, ListFormat format,
                         std::ostream& out);

} // namespace cli
