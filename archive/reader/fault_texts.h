// SPDX-License-Identifier: GPL-3.0-or-later
// Why an entry was not extracted, in the words the programs show their users
// (kastello-zip, the self-extractor, the window's restore): German, short,
// to follow "name: ". The reader's own exception texts stay English; these
// describe its per-entry events.
#pragma once

#include "archive/reader/zip_reader.h"

#include <string>

namespace archive::reader {

// A skip reported through OnSkippingFile; for srCreateError the reader's
// CreateFault() and CreateErrno() tell more.
[[nodiscard]] std::string skipReasonText(const TZEZIrUzo& reader, TSkipReason reason);
// An entry whose data could not be extracted (OnEntryFailed).
[[nodiscard]] std::string entryFaultText(TEntryFault fault, const std::string& detail);
// An entry whose data do not give its stored CRC-32 (OnBadCRC).
[[nodiscard]] std::string badCrcText(std::uint32_t calculated, std::uint32_t stored);

// A symbolic link written as a small file holding its target (OnLinkKeptAsFile).
[[nodiscard]] std::string linkKeptAsFileText(const std::string& target);

// Said of an archive whose entries came from the recovery scan because its
// central directory is missing (ImproperZip), without a closing full stop.
[[nodiscard]] std::string recoveredDirectoryText();

} // namespace archive::reader
