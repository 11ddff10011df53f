// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/crypto/traditional_cipher.h"

#include "archive/crypto/detail/primitives.h"

namespace archive::crypto {

namespace {

// CRC-32 of the ZIP format (reflected polynomial 0xEDB88320), byte-wise table.
constexpr std::array<std::uint32_t, 256> makeCrcTable() noexcept
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit) {
            c = (c & 1U) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
        }
        table[n] = c;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> kCrcTable = makeCrcTable();

constexpr std::uint32_t crc32Step(std::uint32_t c, std::uint8_t b) noexcept
{
    return kCrcTable[(c ^ b) & 0xFFU] ^ (c >> 8);
}

} // namespace

std::uint16_t traditionalCheckWord(std::uint16_t generalPurposeFlags, std::uint32_t crc32,
                                   std::uint16_t dosTime) noexcept
{
    if ((generalPurposeFlags & kFlagDataDescriptor) != 0) {
        return dosTime;
    }
    return static_cast<std::uint16_t>(crc32 >> 16);
}

std::uint8_t traditionalCheckByte(std::uint16_t generalPurposeFlags, std::uint32_t crc32,
                                  std::uint16_t dosTime) noexcept
{
    return static_cast<std::uint8_t>(traditionalCheckWord(generalPurposeFlags, crc32, dosTime) >> 8);
}

TraditionalCipher::~TraditionalCipher()
{
    detail::secureWipe(&m_key, sizeof m_key);
}

void TraditionalCipher::init_keys(std::string_view password) noexcept
{
    // Fixed starting words: every password starts from the same state, so the state depends only
    // on the password bytes fed in next. An empty password leaves these three words unchanged.
    m_key.key0 = 0x12345678U;
    m_key.key1 = 0x23456789U;
    m_key.key2 = 0x34567890U;
    for (const char c : password) {
        // The cast to an unsigned byte makes characters above 0x7F feed their byte value rather
        // than a sign-extended one.
        update_keys(static_cast<std::uint8_t>(c));
    }
}

void TraditionalCipher::update_keys(std::uint8_t plain) noexcept
{
    // The order matters. key0 takes in the plain byte, key1 takes in the low byte of the new key0
    // through a multiply-add that wraps modulo 2^32, and key2 takes in the top byte of the new
    // key1.
    m_key.key0 = crc32Step(m_key.key0, plain);
    m_key.key1 = (m_key.key1 + (m_key.key0 & 0xFFU)) * 134775813U + 1U;
    m_key.key2 = crc32Step(m_key.key2, static_cast<std::uint8_t>(m_key.key1 >> 24));
}

std::uint8_t TraditionalCipher::decrypt_byte() const noexcept
{
    // Only the low 16 bits of key2 count. t and t ^ 1 are consecutive integers below 65536, so
    // their product fits in 32 bits, and bits 8-15 of that product are the key-stream byte.
    const std::uint32_t t = (m_key.key2 & 0xFFFFU) | 2U;
    return static_cast<std::uint8_t>((t * (t ^ 1U)) >> 8);
}

std::uint8_t TraditionalCipher::encrypt_byte(std::uint8_t plain) noexcept
{
    // The key-stream byte is taken before the state advances, and the state advances with the
    // plain byte. decipherByte follows the same order, so both sides stay in step.
    const std::uint8_t k = decrypt_byte();
    update_keys(plain);
    return static_cast<std::uint8_t>(plain ^ k);
}

std::uint8_t TraditionalCipher::decipherByte(std::uint8_t enciphered) noexcept
{
    // The key byte comes from the current state, and then the state advances with the recovered
    // plain byte, not the enciphered one.
    const auto plain = static_cast<std::uint8_t>(enciphered ^ decrypt_byte());
    update_keys(plain);
    return plain;
}

void TraditionalCipher::encrypt_buff(std::span<std::uint8_t> buff) noexcept
{
    // Each output byte depends on the state left by all earlier bytes, so blocks must be passed in
    // stream order.
    for (std::uint8_t& b : buff) {
        b = encrypt_byte(b);
    }
}

void TraditionalCipher::decrypt_buff(std::span<std::uint8_t> buff) noexcept
{
    for (std::uint8_t& b : buff) {
        b = decipherByte(b);
    }
}

std::uint8_t TraditionalCipher::DecryptHeaderByte(std::string_view password, const DecryptHeaderType& dh) noexcept
{
    return DecryptHeaderByteByPtr(password, dh.data());
}

std::uint8_t TraditionalCipher::DecryptHeaderByteByPtr(std::string_view password, const std::uint8_t* dh) noexcept
{
    // Re-initialising here discards whatever state an earlier entry left.
    init_keys(password);
    std::uint8_t last = 0;
    for (std::size_t i = 0; i < kTraditionalHeaderSize; ++i) {
        // Every header byte passes through decipherByte, although only the last is returned,
        // because each one advances the key state.
        last = decipherByte(dh[i]);
    }
    return last;
}

DecryptHeaderType TraditionalCipher::makeHeader(std::string_view password, std::uint16_t checkWord,
                                                RandomSource& random)
{
    DecryptHeaderType header{};
    // Offsets 0-9 get random bytes (kTraditionalHeaderSize - 2 = 10).
    random.fill(std::span<std::uint8_t>(header.data(), kTraditionalHeaderSize - 2));
    // The low byte goes to offset 10 and the high byte to offset 11, which is the byte a reader
    // compares.
    header[10] = static_cast<std::uint8_t>(checkWord & 0xFFU);
    header[11] = static_cast<std::uint8_t>(checkWord >> 8);
    init_keys(password);
    // The header is enciphered as the first 12 bytes of the stream, leaving the state ready for
    // the data.
    encrypt_buff(header);
    return header;
}

} // namespace archive::crypto
