// SPDX-License-Identifier: GPL-3.0-or-later
// The seam to OpenSSL libcrypto. Everything the ciphers of this folder need
// from a cryptographic library is declared here and implemented in
// primitives.cpp, the only file that includes OpenSSL headers:
//   - AES encryption of whole 16-byte blocks (ECB, no padding), used to turn a
//     batch of counter blocks into key stream;
//   - HMAC-SHA1 as a begin/update/finish transform;
//   - PBKDF2 with HMAC-SHA1 (its iterations on the vector unit are in
//     sha1_lanes.cpp);
//   - the bare SHA-1 compression function (no padding, no length);
//   - AES-256-GCM for sealing small secrets (sealed_box.h);
//   - wiping of secrets and a comparison that does not leak timing.
// Internal to archive/crypto; other folders use the public headers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace archive::crypto::detail {

inline constexpr std::size_t kAesBlockSize = 16;
inline constexpr std::size_t kSha1DigestSize = 20;
inline constexpr std::size_t kSha1BlockSize = 64;

using Sha1Digest = std::array<std::uint8_t, kSha1DigestSize>;
using Sha1State = std::array<std::uint32_t, 5>;

// Overwrites memory in a way the compiler may not optimise away.
void secureWipe(void* data, std::size_t size) noexcept;

// True when both ranges have the same length and content; the time taken does
// not depend on where they differ.
[[nodiscard]] bool equalConstantTime(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) noexcept;

// AES in the encryption direction with a 16, 24 or 32 byte key. Throws
// std::invalid_argument for another key length and std::runtime_error when the
// library fails (which it only does when it runs out of memory).
class AesBlockEncryptor {
public:
    explicit AesBlockEncryptor(std::span<const std::uint8_t> key);
    ~AesBlockEncryptor();
    AesBlockEncryptor(const AesBlockEncryptor&) = delete;
    AesBlockEncryptor& operator=(const AesBlockEncryptor&) = delete;

    // Encrypts in.size() / 16 independent blocks into out (same size, a
    // multiple of 16; in and out may be the same range).
    void encryptBlocks(std::span<const std::uint8_t> in, std::span<std::uint8_t> out);

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};

// HMAC-SHA1 (RFC 2104). begin() may be called again to start a new message
// with a new key; update() and finish() throw std::logic_error before begin().
class HmacSha1 {
public:
    HmacSha1();
    ~HmacSha1();
    HmacSha1(const HmacSha1&) = delete;
    HmacSha1& operator=(const HmacSha1&) = delete;

    void begin(std::span<const std::uint8_t> key);
    void update(std::span<const std::uint8_t> data);
    // Ends the message; a further update() needs a new begin().
    [[nodiscard]] Sha1Digest finish();

private:
    struct Context;
    std::unique_ptr<Context> m_context;
    bool m_started = false;
};

// PBKDF2 (RFC 2898) with HMAC-SHA1 as pseudo-random function; fills out.
// The iterations run on the vector unit when the processor has AVX-512 and
// useVectorUnit is left on (tests turn it off to check the other path).
void pbkdf2HmacSha1(std::string_view password, std::span<const std::uint8_t> salt, unsigned iterations,
                    std::span<std::uint8_t> out, bool useVectorUnit = true);
// The same for several salts with one password (outs[j] from salts[j]); the
// vector unit runs all their blocks side by side.
void pbkdf2HmacSha1Batch(std::string_view password, std::span<const std::span<const std::uint8_t>> salts,
                         unsigned iterations, std::span<const std::span<std::uint8_t>> outs, bool useVectorUnit = true);

// PBKDF2 (RFC 2898) with HMAC-SHA256 as pseudo-random function; fills out.
void pbkdf2HmacSha256(std::string_view password, std::span<const std::uint8_t> salt, unsigned iterations,
                      std::span<std::uint8_t> out);

// One run of the SHA-1 compression function over a 64-byte block (message
// words read big-endian), updating state in place.
void sha1Compress(Sha1State& state, std::span<const std::uint8_t, kSha1BlockSize> block);

// AES-256-GCM with a 12-byte nonce and a 16-byte tag. seal enciphers plain
// into cipher (same size) and writes the tag; open deciphers into plain and
// returns false when the tag does not match (nothing of plain may then be
// used). key must hold 32 bytes (else std::invalid_argument).
void aes256GcmSeal(std::span<const std::uint8_t> key, std::span<const std::uint8_t, 12> nonce,
                   std::span<const std::uint8_t> associated, std::span<const std::uint8_t> plain,
                   std::span<std::uint8_t> cipher, std::span<std::uint8_t, 16> tag);
[[nodiscard]] bool aes256GcmOpen(std::span<const std::uint8_t> key, std::span<const std::uint8_t, 12> nonce,
                                 std::span<const std::uint8_t> associated, std::span<const std::uint8_t> cipher,
                                 std::span<const std::uint8_t, 16> tag, std::span<std::uint8_t> plain);

} // namespace archive::crypto::detail
