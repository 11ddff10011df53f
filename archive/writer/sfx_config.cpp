// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/writer/sfx_config.h"

#include "archive/format/byte_cursor.h"
#include "platform/codepage.h"

namespace archive::writer {

namespace {

// Windows-1252 bytes of a UTF-8 text, "?" for what has no form there.
std::string singleByte(const std::string& utf8)
{
    if (auto ansi = platform::utf8ToAnsi(utf8)) {
        return *ansi;
    }
    std::string out;
    const std::u16string wide = platform::utf8ToUtf16(utf8);
    for (char16_t c : wide) {
        const std::string one = platform::utf16ToUtf8(std::u16string(1, c));
        auto ansi = platform::utf8ToAnsi(one);
        out += ansi ? *ansi : std::string("?");
    }
    return out;
}

} // namespace

void TSFXConfig::CreateHeader()
{
    // Option bits: 0x01 command line may be disabled, 0x02 files may be
    // chosen, 0x04 overwrite mode fixed, 0x08 always, 0x10 never, 0x40 auto.
    std::uint8_t options = 0;
    if (UserCanDisableCmdLine) {
        options |= 0x01;
    }
    if (UserCanChooseFiles) {
        options |= 0x02;
    }
    if (!UserCanChangeOverwrite) {
        options |= 0x04;
    }
    if (OverwriteMode == omAlways) {
        options |= 0x08;
    } else if (OverwriteMode == omNever) {
        options |= 0x10;
    }
    if (AutoExtract) {
        options |= 0x40;
    }
    const std::string texts[5] = {singleByte(Caption), singleByte(DefaultPath), singleByte(CmdLine),
                                  singleByte(InfoText), singleByte(InfoTitle)};
    // One-byte lengths keep the length modulo 256 (the info text's two bytes
    // modulo 65536); the text then occupies exactly that many bytes.
    const std::size_t lengths[5] = {texts[0].size() % 256, texts[1].size() % 256, texts[2].size() % 256,
                                    texts[3].size() % 65536, texts[4].size() % 256};
    format::ByteWriter w;
    w.bytes("M\0P\0U\0", 6);
    w.u8(options);
    w.u8(static_cast<std::uint8_t>(lengths[0]));
    w.u8(static_cast<std::uint8_t>(lengths[1]));
    w.u8(static_cast<std::uint8_t>(lengths[2]));
    w.u16(static_cast<std::uint16_t>(lengths[3]));
    w.u8(static_cast<std::uint8_t>(lengths[4]));
    std::size_t total = 15;
    for (int i = 0; i < 5; ++i) {
        w.bytes(texts[i].data(), lengths[i]);
        total += lengths[i];
    }
    w.u16(static_cast<std::uint16_t>(total));
    m_header = w.data();
}

} // namespace archive::writer
