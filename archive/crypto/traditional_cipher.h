// SPDX-License-Identifier: GPL-3.0-or-later
// The traditional PKWARE stream cipher of the ZIP format.
//
// A protected entry's stored bytes are preceded by a 12-byte encryption header
// (DecryptHeaderType) that is enciphered as the first 12 bytes of the stream:
//   offset 0, 10 bytes: random
//   offset 10, 2 bytes: the check word, little-endian. Normally bits 16-31 of
//                       the entry's CRC-32; when general-purpose flag bit 3 is
//                       set (CRC only known after the data) the DOS time word.
// A reader deciphers the header with a candidate password and compares the
// last byte with the high byte of the check word; 1 wrong password in 256
// passes, the CRC comparison after extraction catches those.
//
// One TraditionalCipher holds one key state (three 32-bit words) and works on
// one entry at a time: the state is initialised from the password at each
// header and carries on through the last data byte, so an entry may be
// processed in blocks of any size.
#pragma once

#include "archive/crypto/random_source.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace archive::crypto {

inline constexpr std::size_t kTraditionalHeaderSize = 12;

using DecryptHeaderType = std::array<std::uint8_t, kTraditionalHeaderSize>;

// The key state of the traditional cipher.
struct DecryptKey {
    std::uint32_t key0 = 0;
    std::uint32_t key1 = 0;
    std::uint32_t key2 = 0;
};

// General-purpose flag bit 3: sizes and CRC-32 follow the data.
inline constexpr std::uint16_t kFlagDataDescriptor = 0x0008;

// The two bytes at offsets 10 and 11 of the plain header (little-endian):
// the DOS time word (low 16 bits of last_mod_file_date_time) when flag bit 3
// is set, else bits 16-31 of the CRC-32.
[[nodiscard]] std::uint16_t traditionalCheckWord(std::uint16_t generalPurposeFlags, std::uint32_t crc32,
                                                 std::uint16_t dosTime) noexcept;

// The byte a reader compares with the deciphered header byte 11: the high byte
// of traditionalCheckWord().
[[nodiscard]] std::uint8_t traditionalCheckByte(std::uint16_t generalPurposeFlags, std::uint32_t crc32,
                                                std::uint16_t dosTime) noexcept;

class TraditionalCipher {
public:
    TraditionalCipher() = default;
    // Wipes the key state.
    ~TraditionalCipher();
    TraditionalCipher(const TraditionalCipher&) = delete;
    TraditionalCipher& operator=(const TraditionalCipher&) = delete;

    // Cipher steps. Passwords are byte strings (Windows-1252 as converted by
    // the caller) without a terminating zero.
    void init_keys(std::string_view password) noexcept;
    void update_keys(std::uint8_t plain) noexcept;
    // Next key-stream byte; the key state does not change.
    [[nodiscard]] std::uint8_t decrypt_byte() const noexcept;
    // Enciphers one plain byte and advances the key state with it.
    std::uint8_t encrypt_byte(std::uint8_t plain) noexcept;
    // Deciphers one byte and advances the key state with the plain result.
    std::uint8_t decipherByte(std::uint8_t enciphered) noexcept;

    // In-place transforms over the entry's bytes, continuing the key state.
    void encrypt_buff(std::span<std::uint8_t> buff) noexcept;
    void decrypt_buff(std::span<std::uint8_t> buff) noexcept;

    // init_keys(password), deciphers the 12 header bytes in order and returns
    // the deciphered byte at offset 11. The key state is left ready for the
    // entry's first data byte.
    [[nodiscard]] std::uint8_t DecryptHeaderByte(std::string_view password, const DecryptHeaderType& dh) noexcept;
    // The same for 12 bytes given by address (dh must point at 12 bytes).
    [[nodiscard]] std::uint8_t DecryptHeaderByteByPtr(std::string_view password, const std::uint8_t* dh) noexcept;

    // Builds the enciphered header of an entry to be written: init_keys, ten
    // bytes from random, then the check word (see traditionalCheckWord; the
    // writer, which never uses a data descriptor, passes CRC bits 16-31).
    // The key state is left ready for the entry's first data byte. Throws
    // what random.fill throws.
    [[nodiscard]] DecryptHeaderType makeHeader(std::string_view password, std::uint16_t checkWord,
                                               RandomSource& random);

    [[nodiscard]] const DecryptKey& Key() const noexcept { return m_key; }

private:
    DecryptKey m_key;
};

} // namespace archive::crypto
