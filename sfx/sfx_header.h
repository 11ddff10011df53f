// SPDX-License-Identifier: GPL-3.0-or-later
// The self-extractor header ("MPU" block) that may sit between the stub
// program and the archive of a self-extracting file:
//
//   0   6  signature 'M' 0 'P' 0 'U' 0
//   6   1  option bits: 0x01 user may disable the command line, 0x02 user may
//          choose files, 0x04 user may NOT change the overwrite mode,
//          0x08 overwrite always, 0x10 overwrite never (neither: ask),
//          0x40 extract without asking
//   7   1  caption length         8  1  default path length
//   9   1  command line length   10  2  info text length
//  12   1  info title length
//  13      caption, default path, command line, info text, info title
//  end-2 2 total header length (15 + the five lengths)
//
// Texts are single-byte Windows-1252.
#pragma once

#include "platform/stream.h"

#include <cstdint>
#include <optional>
#include <string>

namespace sfx {

inline constexpr std::uint8_t OptUserCanDisableCmdLine = 0x01;
inline constexpr std::uint8_t OptUserCanChooseFiles = 0x02;
inline constexpr std::uint8_t OptUserCannotChangeOverwrite = 0x04;
inline constexpr std::uint8_t OptOverwriteAlways = 0x08;
inline constexpr std::uint8_t OptOverwriteNever = 0x10;
inline constexpr std::uint8_t OptAutoExtract = 0x40;

struct SfxHeader {
    std::uint8_t options = 0;
    std::string caption;     // UTF-8
    std::string defaultPath; // UTF-8
    std::string cmdLine;     // UTF-8
    std::string infoText;    // UTF-8
    std::string infoTitle;   // UTF-8
};

// Reads the header that ends right before archiveStart in s, if there is one.
[[nodiscard]] std::optional<SfxHeader> readSfxHeader(platform::Stream& s, std::int64_t archiveStart);

} // namespace sfx
