// SPDX-License-Identifier: GPL-3.0-or-later
#include "sfx/sfx_header.h"

#include "archive/format/byte_cursor.h"
#include "platform/codepage.h"

#include <vector>

namespace sfx {

std::optional<SfxHeader> readSfxHeader(platform::Stream& s, std::int64_t archiveStart)
{
    // A header needs at least 15 bytes (the 13 fixed ones plus the trailing length), so an archive
    // that starts earlier in the file has none.
    if (archiveStart < 15) {
        return std::nullopt;
    }
    std::uint8_t lenBytes[2];
    s.seek(archiveStart - 2, platform::soBeginning);
    if (s.read(lenBytes, 2) != 2) {
        return std::nullopt;
    }
    // The last two bytes before the archive give the header's total length. For example,
    // archiveStart 100 and total 40 put the header at bytes 60..99.
    const std::uint16_t total = archive::format::loadLe16(lenBytes);
    if (total < 15 || total > archiveStart) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> raw(total);
    s.seek(archiveStart - total, platform::soBeginning);
    if (s.read(raw.data(), raw.size()) != raw.size()) {
        return std::nullopt;
    }
    static const std::uint8_t signature[6] = {'M', 0, 'P', 0, 'U', 0};
    // Only the six signature bytes are compared here; the sum check below rejects a chance match
    // whose length fields disagree.
    if (!std::equal(signature, signature + 6, raw.begin())) {
        return std::nullopt;
    }
    archive::format::ByteReader r(raw);
    r.skip(6);
    SfxHeader h;
    h.options = r.u8();
    const std::size_t captionLen = r.u8();
    const std::size_t pathLen = r.u8();
    const std::size_t cmdLen = r.u8();
    const std::size_t infoLen = r.u16();
    const std::size_t titleLen = r.u8();
    // The fixed 13 bytes, the five texts and the 2 length bytes must add up exactly. For example,
    // a 5-byte caption and no other text gives 20.
    if (13 + captionLen + pathLen + cmdLen + infoLen + titleLen + 2 != total) {
        return std::nullopt;
    }
    h.caption = platform::ansiToUtf8(r.bytes(captionLen));
    h.defaultPath = platform::ansiToUtf8(r.bytes(pathLen));
    h.cmdLine = platform::ansiToUtf8(r.bytes(cmdLen));
    h.infoText = platform::ansiToUtf8(r.bytes(infoLen));
    h.infoTitle = platform::ansiToUtf8(r.bytes(titleLen));
    if (!r.ok()) {
        return std::nullopt;
    }
    return h;
}

} // namespace sfx
