// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/crypto/traditional_cipher.h"
#include "tests/archive/crypto/crypto_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using archive::crypto::DecryptHeaderType;
using archive::crypto::kFlagDataDescriptor;
using archive::crypto::traditionalCheckByte;
using archive::crypto::traditionalCheckWord;
using archive::crypto::TraditionalCipher;
using crypto_test::Bytes;
using crypto_test::FixedRandomSource;

// Gives repeatable test bytes (i*131) ^ (i>>3), truncated to 8 bits. For example, i = 8 gives 1048
// ^ 1 = 0x419, stored as 0x19.
Bytes sampleData(std::size_t size)
{
    Bytes data(size);
    for (std::size_t i = 0; i < size; ++i) {
        data[i] = static_cast<std::uint8_t>((i * 131) ^ (i >> 3));
    }
    return data;
}

// A new cipher per call. The key state carries from one encrypt_buff call to the next, so the
// chunk size must not change the output. The last chunk may be shorter.
Bytes encryptInChunks(std::string_view password, const Bytes& plain, std::size_t chunk)
{
    TraditionalCipher cipher;
    cipher.init_keys(password);
    Bytes data = plain;
    for (std::size_t at = 0; at < data.size(); at += chunk) {
        cipher.encrypt_buff(std::span<std::uint8_t>(data).subspan(at, std::min(chunk, data.size() - at)));
    }
    return data;
}

TEST(TraditionalCipher, InitialKeysAndKeyStreamStep)
{
    TraditionalCipher cipher;
    // An empty password leaves the three initial key values unchanged.
    cipher.init_keys("");
    EXPECT_EQ(cipher.Key().key0, 0x12345678U);
    EXPECT_EQ(cipher.Key().key1, 0x23456789U);
    EXPECT_EQ(cipher.Key().key2, 0x34567890U);
    // t = 0x7892 | 2 = 0x7892; (t * (t ^ 1)) >> 8 & 0xFF
    EXPECT_EQ(cipher.decrypt_byte(), static_cast<std::uint8_t>((0x7892U * 0x7893U) >> 8));
    // decrypt_byte only reads the keys, so asking twice gives the same byte.
    const std::uint8_t before = cipher.decrypt_byte();
    EXPECT_EQ(cipher.decrypt_byte(), before) << "decrypt_byte must not change the keys";
}

TEST(TraditionalCipher, RoundTripsForEveryPassword)
{
    // Covers the empty password, bytes above 0x7F in a 9-byte string, and a 300-byte password.
    const std::string passwords[] = {"", "a", "secret", std::string("Passw\xF6rt\x80", 9), std::string(300, 'x')};
    const Bytes plain = sampleData(1000);
    for (const std::string& password : passwords) {
        SCOPED_TRACE(password.size());
        const Bytes enciphered = encryptInChunks(password, plain, plain.size());
        EXPECT_NE(enciphered, plain);

        TraditionalCipher reader;
        reader.init_keys(password);
        Bytes back = enciphered;
        reader.decrypt_buff(back);
        EXPECT_EQ(back, plain);

        // init_keys resets the reader, so a different password must give different bytes.
        reader.init_keys(password + "!");
        Bytes wrong = enciphered;
        reader.decrypt_buff(wrong);
        EXPECT_NE(wrong, plain);
    }
}

TEST(TraditionalCipher, ChunkSizeDoesNotChangeTheResult)
{
    const Bytes plain = sampleData(5000);
    const Bytes whole = encryptInChunks("pw", plain, plain.size());
    // 5000 bytes in chunks of 4096 leaves a 904-byte tail.
    for (const std::size_t chunk : {1U, 7U, 12U, 4096U}) {
        SCOPED_TRACE(chunk);
        EXPECT_EQ(encryptInChunks("pw", plain, chunk), whole);
    }
}

TEST(TraditionalCipher, CheckByteFollowsFlagBit3)
{
    struct Case {
        std::uint16_t flags;
        std::uint32_t crc;
        std::uint16_t time;
        std::uint16_t word;
    };
    // Without the data-descriptor flag, the word is the high 16 bits of the CRC (0xA4D8FD47 gives
    // 0xA4D8). With the flag, it is the time field. Other flag bits do not matter, and the check
    // byte is the word's high byte.
    const Case cases[] = {
        {0x0001, 0xA4D8FD47, 0x1234, 0xA4D8},
        {0x0001 | kFlagDataDescriptor, 0xA4D8FD47, 0x1234, 0x1234},
        {0x0801 | kFlagDataDescriptor, 0, 0xBF7A, 0xBF7A},
        {0x0000, 0x00FF0000, 0xFFFF, 0x00FF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(traditionalCheckWord(c.flags, c.crc, c.time), c.word);
        EXPECT_EQ(traditionalCheckByte(c.flags, c.crc, c.time), c.word >> 8);
    }
}

TEST(TraditionalCipher, HeaderCarriesRandomBytesAndCheckWord)
{
    FixedRandomSource random(3);
    TraditionalCipher writer;
    // The header is 12 bytes, encrypted under "pw", with check word 0xBEEF.
    const DecryptHeaderType header = writer.makeHeader("pw", 0xBEEF, random);

    // The plain header is ten bytes of the random source, then the check word.
    Bytes expected(10);
    // A new source with seed 3 repeats the bytes makeHeader drew.
    FixedRandomSource(3).fill(expected);
    // The check word follows little-endian: 0xEF, then 0xBE.
    expected.push_back(0xEF);
    expected.push_back(0xBE);
    TraditionalCipher reader;
    reader.init_keys("pw");
    Bytes plain(header.begin(), header.end());
    reader.decrypt_buff(plain);
    EXPECT_EQ(plain, expected);

    // DecryptHeaderByte yields the check byte and leaves the key state where
    // the writer's is, ready for the data.
    TraditionalCipher checker;
    // The result is the last decrypted header byte, which is the high byte of 0xBEEF.
    EXPECT_EQ(checker.DecryptHeaderByte("pw", header), 0xBE);
    EXPECT_EQ(checker.DecryptHeaderByteByPtr("pw", header.data()), 0xBE);
    // After the header, the reader's keys must match the writer's so the data that follows
    // decrypts.
    EXPECT_EQ(checker.Key().key0, writer.Key().key0);
    EXPECT_EQ(checker.Key().key1, writer.Key().key1);
    EXPECT_EQ(checker.Key().key2, writer.Key().key2);
    // With these random bytes, the wrong password "PW" happens not to yield 0xBE.
    EXPECT_NE(checker.DecryptHeaderByte("PW", header), 0xBE); // fixed bytes: this one fails
}

TEST(TraditionalCipher, HeadersFromTheSystemGeneratorDiffer)
{
    TraditionalCipher cipher;
    const DecryptHeaderType a = cipher.makeHeader("pw", 0, archive::crypto::osRandomSource());
    const DecryptHeaderType b = cipher.makeHeader("pw", 0, archive::crypto::osRandomSource());
    // The ten random bytes come from the system, so two headers must differ.
    EXPECT_NE(a, b);
}

} // namespace
