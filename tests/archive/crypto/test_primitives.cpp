// SPDX-License-Identifier: GPL-3.0-or-later
// Known-answer tests of the library building blocks: PBKDF2-HMAC-SHA1
// (RFC 6070), HMAC-SHA1 (RFC 2202), AES (FIPS-197) and the SHA-1 compression
// function (FIPS 180 examples "abc" and the two-block message).
#include "archive/crypto/detail/primitives.h"
#include "tests/archive/crypto/crypto_test_support.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace archive::crypto::detail;
using crypto_test::Bytes;
using crypto_test::bytesOf;
using crypto_test::fromHex;
using crypto_test::toHex;

// Checks pbkdf2HmacSha1 against OpenSSL's PKCS5_PBKDF2_HMAC_SHA1 over 2 paths × 7 password lengths
// × 5 output lengths, which is 70 derivations, each with 1000 iterations and one 16-byte salt.
// Output lengths that are not multiples of 20 test the cut last block: 34 bytes needs two 20-byte
// blocks and keeps 14 bytes of the second.
TEST(Pbkdf2HmacSha1, AgreesWithTheLibraryForEveryKeyAndOutputLength)
{
    // Passwords around the 64-byte HMAC block (longer keys are hashed first),
    // the output lengths of the three AES strengths and a longer one; with
    // and without the vector unit (where the processor has no AVX-512, both
    // runs take the other path).
    for (const bool vectorUnit : {false, true}) {
        for (std::size_t passwordLength : {0, 1, 20, 63, 64, 65, 128}) {
            for (std::size_t outLength : {20, 34, 50, 66, 101}) {
                SCOPED_TRACE(testing::Message() << vectorUnit << "/" << passwordLength << "/" << outLength);
                std::string password;
                for (std::size_t i = 0; i < passwordLength; ++i) {
                    // Each character is '!' + (i*7)%90, so it stays between '!' (33) and 'z' (122)
                    // and every run builds the same password; length 0 gives the empty string.
                    password += static_cast<char>('!' + (i * 7) % 90);
                }
                const Bytes salt = bytesOf("0123456789abcdef");
                Bytes ours(outLength);
                Bytes library(outLength);
                // The last argument chooses the vector path or the scalar path for this run.
                pbkdf2HmacSha1(password, salt, 1000, ours, vectorUnit);
                // ASSERT rather than EXPECT: if OpenSSL does not return 1, library holds no result
                // and the comparison below would mean nothing, so the test stops.
                ASSERT_EQ(PKCS5_PBKDF2_HMAC_SHA1(password.data(), static_cast<int>(password.size()), salt.data(),
                                                 static_cast<int>(salt.size()), 1000, static_cast<int>(outLength),
                                                 library.data()),
                          1);
                // Comparing hex strings makes a failure print both outputs in readable form.
                EXPECT_EQ(toHex(ours), toHex(library));
            }
        }
    }
}

// The batch call must give the same bytes as one pbkdf2HmacSha1 call per salt, with one password
// and one iteration count shared by all.
TEST(Pbkdf2HmacSha1, ABatchGivesWhatSingleDerivationsGive)
{
    // Five salts of 4 blocks each: more chains than run side by side at once.
    std::vector<Bytes> salts;
    std::vector<Bytes> outs;
    for (std::size_t j = 0; j < 5; ++j) {
        salts.push_back(bytesOf("salt " + std::to_string(j)));
        // 66 bytes needs four 20-byte blocks (60 < 66 ≤ 80). The fifth output has 30 bytes, which
        // is two blocks, so the batch holds 4×4+2 = 18 blocks of mixed lengths.
        outs.emplace_back(j == 4 ? 30 : 66);
    }
    // These spans point into salts and outs, so neither vector may grow after this line.
    std::vector<std::span<const std::uint8_t>> saltViews(salts.begin(), salts.end());
    std::vector<std::span<std::uint8_t>> outViews(outs.begin(), outs.end());
    pbkdf2HmacSha1Batch("Geheim-42", saltViews, 1000, outViews);
    for (std::size_t j = 0; j < salts.size(); ++j) {
        SCOPED_TRACE(j);
        Bytes single(outs[j].size());
        // The reference uses the scalar path (false), so the batch is checked against the single
        // derivation that does not use the vector unit.
        pbkdf2HmacSha1("Geheim-42", salts[j], 1000, single, false);
        EXPECT_EQ(toHex(outs[j]), toHex(single));
    }
}

// Each vector runs on both paths. The fifth case builds its password and salt with an explicit
// length (9 and 5), so the embedded NUL bytes stay part of the input.
TEST(Pbkdf2HmacSha1, Rfc6070Vectors)
{
    struct Case {
        std::string password;
        std::string salt;
        unsigned iterations;
        const char* expected;
    };
    const Case cases[] = {
        {"password", "salt", 1, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
        {"password", "salt", 2, "ea600e44311f192490414fa62d3027f05da0c066"},
        {"password", "salt", 4096, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
        {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
         "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
        {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096, "56fa6aa75548099dcc37d7f03425e0c3"},
    };
    for (const bool vectorUnit : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << vectorUnit << "/" << c.expected);
            // The output length comes from the expected hex: 40 digits give 20 bytes, 50 give 25
            // and 32 give 16.
            Bytes out(std::string(c.expected).size() / 2);
            const Bytes salt = bytesOf(c.salt);
            pbkdf2HmacSha1(c.password, salt, c.iterations, out, vectorUnit);
            EXPECT_EQ(toHex(out), c.expected);
        }
    }
}

// The last two cases use an 80-byte key, which is longer than the 64-byte block, so the key is
// hashed first.
TEST(HmacSha1, Rfc2202Vectors)
{
    struct Case {
        Bytes key;
        Bytes data;
        const char* expected;
    };
    const Case cases[] = {
        {Bytes(20, 0x0b), bytesOf("Hi There"), "b617318655057264e28bc0b6fb378c8ef146be00"},
        {bytesOf("Jefe"), bytesOf("what do ya want for nothing?"), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {Bytes(20, 0xaa), Bytes(50, 0xdd), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {fromHex("0102030405060708090a0b0c0d0e0f10111213141516171819"), Bytes(50, 0xcd),
         "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
        {Bytes(20, 0x0c), bytesOf("Test With Truncation"), "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
        {Bytes(80, 0xaa), bytesOf("Test Using Larger Than Block-Size Key - Hash Key First"),
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {Bytes(80, 0xaa), bytesOf("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data"),
         "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
    };
    HmacSha1 hmac; // one object for all cases: begin() starts afresh
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        hmac.begin(c.key);
        // Feed in two pieces to show update() accumulates.
        const std::span<const std::uint8_t> data(c.data);
        // Splits at size/2: "Hi There" gives 4 + 4 bytes and the 50-byte data gives 25 + 25. An
        // odd length puts the extra byte in the second piece.
        hmac.update(data.first(data.size() / 2));
        hmac.update(data.subspan(data.size() / 2));
        EXPECT_EQ(toHex(hmac.finish()), c.expected);
    }
}

// HmacSha1 requires begin() before update() or finish(). After finish(), update() is refused until
// the next begin().
TEST(HmacSha1, UseBeforeBeginIsALogicError)
{
    HmacSha1 hmac;
    const Bytes data(3, 1);
    EXPECT_THROW(hmac.update(data), std::logic_error);
    EXPECT_THROW((void)hmac.finish(), std::logic_error);
    hmac.begin(Bytes(16, 7));
    (void)hmac.finish();
    EXPECT_THROW(hmac.update(data), std::logic_error);
}

TEST(AesBlockEncryptor, Fips197Vectors)
{
    struct Case {
        const char* key;
        const char* plain;
        const char* expected;
    };
    const Case cases[] = {
        {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734", "3925841d02dc09fbdc118597196a0b32"},
        {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
         "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "00112233445566778899aabbccddeeff",
         "8ea2b7ca516745bfeafc49904b496089"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        AesBlockEncryptor aes(fromHex(c.key));
        // Two copies of the block in one call: blocks are independent (ECB).
        Bytes block = fromHex(c.plain);
        block.insert(block.end(), block.begin(), block.end());
        // Encrypts in place over 32 bytes, with the same span as input and output, so two blocks
        // go through one call.
        aes.encryptBlocks(block, block);
        // Each 16-byte block is encrypted on its own, so the expected result is the single-block
        // ciphertext written twice.
        EXPECT_EQ(toHex(block), std::string(c.expected) + c.expected);
    }
}

TEST(AesBlockEncryptor, RejectsBadKeysAndPartialBlocks)
{
    // 20 bytes is not one of the AES key lengths (16, 24 or 32 bytes).
    EXPECT_THROW(AesBlockEncryptor(Bytes(20, 0)), std::invalid_argument);
    AesBlockEncryptor aes(Bytes(16, 0));
    // 17 bytes is not a whole number of 16-byte blocks.
    Bytes partial(17, 0);
    EXPECT_THROW(aes.encryptBlocks(partial, partial), std::invalid_argument);
}

// The SHA-1 digest of a one- or two-block padded message equals the state
// after compressing its blocks from the initial hash value.
TEST(Sha1Compress, Fips180Examples)
{
    struct Case {
        std::string message;
        const char* digest;
    };
    const Case cases[] = {
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Bytes padded = bytesOf(c.message);
        padded.push_back(0x80);
        // Zeros go in until 8 bytes short of a 64-byte boundary, which leaves room for the length.
        // "abc" gives 3+1 bytes, padded to 56, plus 8 = one block. The 56-byte message gives 57
        // bytes, padded to 120, plus 8 = two blocks.
        while (padded.size() % 64 != 56) {
            padded.push_back(0);
        }
        // The message length in bits is appended big-endian: "abc" gives 24, so the last byte is
        // 0x18.
        const std::uint64_t bits = c.message.size() * 8;
        for (int i = 7; i >= 0; --i) {
            padded.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
        }
        // This is the standard SHA-1 initial hash value.
        Sha1State state = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
        for (std::size_t at = 0; at < padded.size(); at += 64) {
            sha1Compress(state, std::span<const std::uint8_t, 64>(padded.data() + at, 64));
        }
        Bytes digest;
        // The digest is the five state words written out big-endian.
        for (const std::uint32_t word : state) {
            for (int i = 3; i >= 0; --i) {
                digest.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
            }
        }
        EXPECT_EQ(toHex(digest), c.digest);
    }
}

// equalConstantTime returns false when the lengths differ and true for two empty inputs.
TEST(EqualConstantTime, ComparesLengthAndContent)
{
    EXPECT_TRUE(equalConstantTime(Bytes{}, Bytes{}));
    EXPECT_TRUE(equalConstantTime(Bytes{1, 2, 3}, Bytes{1, 2, 3}));
    EXPECT_FALSE(equalConstantTime(Bytes{1, 2, 3}, Bytes{1, 2, 4}));
    EXPECT_FALSE(equalConstantTime(Bytes{1, 2, 3}, Bytes{1, 2}));
}

} // namespace
