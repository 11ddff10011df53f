// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/crypto/aes_context.h"
#include "archive/crypto/detail/primitives.h"
#include "tests/archive/crypto/crypto_test_support.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using namespace archive::crypto;
using crypto_test::Bytes;
using crypto_test::toHex;

// Fills a salt of the mode's length with 0xA0, 0xA1, and so on, so mode 3 gets 0xA0 through 0xAF.
// A fixed salt makes two contexts with the same password derive the same keys.
Bytes saltFor(int mode)
{
    Bytes salt(aesSaltLength(mode));
    for (std::size_t i = 0; i < salt.size(); ++i) {
        salt[i] = static_cast<std::uint8_t>(0xA0 + i);
    }
    return salt;
}

// Each byte is i*7 plus i/256, cut to 8 bits, so the pattern does not repeat every 256 bytes: byte
// 256 is 1 rather than 0.
Bytes sampleData(std::size_t size)
{
    Bytes data(size);
    for (std::size_t i = 0; i < size; ++i) {
        data[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
    }
    return data;
}

struct Enciphered {
    Bytes data;
    AesAuthCode code;
};

// Enciphers a copy of plain in steps of chunk bytes, with the last step taking what is left; 20000
// bytes in 4095-byte steps end with 3620. Returns the ciphertext with the code from
// aes_ctx_finish.
Enciphered encryptInChunks(int mode, const Bytes& plain, std::size_t chunk)
{
    AesContext ctx;
    AesVerifier verifier{};
    EXPECT_EQ(ctx.aes_ctx_init(mode, "password", saltFor(mode), verifier), kAesInitOk);
    Bytes data = plain;
    for (std::size_t at = 0; at < data.size(); at += chunk) {
        ctx.aes_ctx_encrypt(std::span<std::uint8_t>(data).subspan(at, std::min(chunk, data.size() - at)));
    }
    return {data, ctx.aes_ctx_finish()};
}

TEST(AesContext, StrengthTable)
{
    struct Case {
        int mode;
        std::size_t keyLength;
        std::size_t saltLength;
    };
    // Each strength's salt is half its key length.
    const Case cases[] = {{1, 16, 8}, {2, 24, 12}, {3, 32, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        EXPECT_TRUE(isAesStrength(c.mode));
        EXPECT_EQ(aesKeyLength(c.mode), c.keyLength);
        EXPECT_EQ(aesSaltLength(c.mode), c.saltLength);
    }
    EXPECT_FALSE(isAesStrength(0));
    EXPECT_FALSE(isAesStrength(4));
}

TEST(AesContext, InitResultsAndOrderOfChecks)
{
    struct Case {
        int mode;
        std::size_t passwordLength;
        int expected;
    };
    // Password lengths up to 128 are accepted, the empty one included, and 129 is refused; modes
    // outside 1 to 3 are refused.
    const Case cases[] = {
        {1, 0, kAesInitOk},   {3, 128, kAesInitOk},  {1, 129, kAesPasswordTooLong},  {0, 10, kAesBadMode},
        {4, 10, kAesBadMode}, {-1, 10, kAesBadMode}, {99, 129, kAesPasswordTooLong}, // the password is checked first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.passwordLength));
        AesContext ctx;
        AesVerifier verifier = {0xEE, 0xEE};
        // Invalid modes get an 8-byte salt, so the rejection comes from the mode check and not
        // from the salt length.
        const Bytes salt(isAesStrength(c.mode) ? aesSaltLength(c.mode) : 8, 1);
        EXPECT_EQ(ctx.aes_ctx_init(c.mode, std::string(c.passwordLength, 'p'), salt, verifier), c.expected);
        // active() holds only after a successful init.
        EXPECT_EQ(ctx.active(), c.expected == kAesInitOk);
        // A failing init must leave the caller's verifier untouched, which the 0xEE marker bytes
        // show.
        if (c.expected != kAesInitOk) {
            EXPECT_EQ(verifier, (AesVerifier{0xEE, 0xEE}));
        }
    }
}

TEST(AesContext, FailedInitLeavesAnActiveContextAlone)
{
    AesContext ctx;
    AesVerifier verifier{};
    ASSERT_EQ(ctx.aes_ctx_init(2, "pw", saltFor(2), verifier), kAesInitOk);
    const AesVerifier kept = verifier;
    // Re-init of an active context with a too-long password fails without touching the verifier,
    // the key or the mode.
    EXPECT_EQ(ctx.aes_ctx_init(2, std::string(129, 'p'), saltFor(2), verifier), kAesPasswordTooLong);
    EXPECT_EQ(verifier, kept);
    EXPECT_TRUE(ctx.active());
    EXPECT_EQ(ctx.mode(), 2);
}

TEST(AesContext, WrongSaltLengthIsRejected)
{
    AesContext ctx;
    AesVerifier verifier{};
    // Mode 3 needs a 16-byte salt and saltFor(1) gives 8. Bad modes and passwords return codes,
    // but a wrong salt length throws.
    EXPECT_THROW((void)ctx.aes_ctx_init(3, "pw", saltFor(1), verifier), std::invalid_argument);
}

// Keys and verifier are the PBKDF2 output in order; the key stream is AES of
// the little-endian counter 1, 2, ... (carry into byte 1 after 255); the code
// is the truncated HMAC-SHA1 of the enciphered bytes.
TEST(AesContext, DerivationCounterModeAndCode)
{
    for (const int mode : {1, 2, 3}) {
        SCOPED_TRACE(mode);
        const std::size_t kl = aesKeyLength(mode);
        // For mode 3 kl is 32, so the 66 bytes split into AES key 0..31, HMAC key 32..63 and
        // verifier bytes 64 and 65.
        Bytes derived(2 * kl + 2);
        detail::pbkdf2HmacSha1("password", saltFor(mode), 1000, derived);

        AesContext ctx;
        AesVerifier verifier{};
        ASSERT_EQ(ctx.aes_ctx_init(mode, "password", saltFor(mode), verifier), kAesInitOk);
        EXPECT_EQ(verifier[0], derived[2 * kl]);
        EXPECT_EQ(verifier[1], derived[2 * kl + 1]);

        // 300 blocks reach counter 300, past the carry at 256.
        Bytes stream(16 * 300, 0); // enciphering zeros yields the key stream
        ctx.aes_ctx_encrypt(stream);
        const AesAuthCode code = ctx.aes_ctx_finish();

        detail::AesBlockEncryptor aes(std::span<const std::uint8_t>(derived).first(kl));
        // Counter n fills the first two block bytes little-endian, and its key stream sits at
        // 16*(n-1). For 256 that is bytes 00 01 at offset 4080.
        for (const std::uint32_t counter : {1U, 2U, 255U, 256U, 257U, 300U}) {
            SCOPED_TRACE(counter);
            Bytes block(16, 0);
            block[0] = static_cast<std::uint8_t>(counter & 0xFF);
            block[1] = static_cast<std::uint8_t>(counter >> 8);
            aes.encryptBlocks(block, block);
            const auto at = static_cast<std::ptrdiff_t>(16 * (counter - 1));
            EXPECT_EQ(Bytes(stream.begin() + at, stream.begin() + at + 16), block);
        }

        // The code covers the enciphered bytes, here the key stream itself, and keeps the first 10
        // bytes of the digest.
        detail::HmacSha1 hmac;
        hmac.begin(std::span<const std::uint8_t>(derived).subspan(kl, kl));
        hmac.update(stream);
        const detail::Sha1Digest mac = hmac.finish();
        EXPECT_EQ(toHex(code), toHex(std::span<const std::uint8_t>(mac).first(10)));
    }
}

TEST(AesContext, EmptyDataGivesTheCodeOfNoBytes)
{
    AesContext ctx;
    AesVerifier verifier{};
    ASSERT_EQ(ctx.aes_ctx_init(3, "pw", saltFor(3), verifier), kAesInitOk);
    Bytes derived(66);
    // Same derivation with password "pw"; the HMAC runs with no update, so the code is that of an
    // empty message.
    detail::pbkdf2HmacSha1("pw", saltFor(3), 1000, derived);
    detail::HmacSha1 hmac;
    hmac.begin(std::span<const std::uint8_t>(derived).subspan(32, 32));
    const detail::Sha1Digest mac = hmac.finish();
    EXPECT_EQ(toHex(ctx.aes_ctx_finish()), toHex(std::span<const std::uint8_t>(mac).first(10)));
}

TEST(AesContext, ChunkSizeDoesNotChangeTheResult)
{
    const Bytes plain = sampleData(20000);
    for (const int mode : {1, 3}) {
        const Enciphered whole = encryptInChunks(mode, plain, plain.size());
        // Sizes 15, 16 and 17 end steps before, at and after a 16-byte block boundary, so the key
        // stream must carry over partial blocks. 32768 exceeds the data and gives a single step.
        for (const std::size_t chunk : {1U, 15U, 16U, 17U, 4095U, 4097U, 32768U}) {
            SCOPED_TRACE(std::to_string(mode) + "/" + std::to_string(chunk));
            const Enciphered chunked = encryptInChunks(mode, plain, chunk);
            EXPECT_EQ(chunked.data, whole.data);
            EXPECT_EQ(chunked.code, whole.code);

            // Deciphering with the same step size must restore the plain text and yield the same
            // code, since both directions take the code over the enciphered bytes.
            AesContext reader;
            AesVerifier verifier{};
            ASSERT_EQ(reader.aes_ctx_init(mode, "password", saltFor(mode), verifier), kAesInitOk);
            Bytes back = whole.data;
            for (std::size_t at = 0; at < back.size(); at += chunk) {
                reader.aes_ctx_decrypt(std::span<std::uint8_t>(back).subspan(at, std::min(chunk, back.size() - at)));
            }
            EXPECT_EQ(back, plain);
            EXPECT_EQ(reader.aes_ctx_finish(), whole.code);
        }
    }
}

TEST(AesContext, StepsNeedAKey)
{
    AesContext ctx;
    Bytes data(4, 0);
    // Without a successful init every step throws logic_error.
    EXPECT_THROW(ctx.aes_ctx_encrypt(data), std::logic_error);
    EXPECT_THROW(ctx.aes_ctx_decrypt(data), std::logic_error);
    EXPECT_THROW((void)ctx.aes_ctx_finish(), std::logic_error);
    AesVerifier verifier{};
    ASSERT_EQ(ctx.aes_ctx_init(1, "pw", saltFor(1), verifier), kAesInitOk);
    (void)ctx.aes_ctx_finish();
    // finish ends the keyed state, so any further step needs a new init.
    EXPECT_THROW(ctx.aes_ctx_encrypt(data), std::logic_error);
}

} // namespace
