// SPDX-License-Identifier: GPL-3.0-or-later
// WinZip AES encryption (AE-1/AE-2, extra field 0x9901) of one entry.
//
// Layout of an AES entry's stored data, all counted in its compressed size:
//   salt       SL bytes (8, 12, 16 for strength 1, 2, 3)
//   verifier   2 bytes, the last two bytes derived from the password
//   data       n bytes, AES-CTR enciphered
//   code       10 bytes, the first 10 bytes of HMAC-SHA1 over the n bytes
//
// Key derivation: D = PBKDF2-HMAC-SHA1(password, salt, 1000, 2*KL+2);
// encryption key D[0..KL), authentication key D[KL..2KL), verifier D[2KL..].
//
// Counter mode: the counter block is 16 bytes with a little-endian 64-bit
// counter in bytes 0-7 and zeros in 8-15. The first key-stream block is AES of
// counter value 1. The key-stream position carries over between calls, so the
// result does not depend on how the entry is cut into blocks. Key stream is
// produced for many counter values per library call.
//
// Authentication: every enciphered byte enters one HMAC-SHA1 keyed with the
// authentication key (after enciphering when writing, before deciphering when
// reading).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace archive::crypto {

namespace detail {
class AesBlockEncryptor;
class HmacSha1;
} // namespace detail

// Results of AesContext::aes_ctx_init.
inline constexpr int kAesInitOk = 0;
inline constexpr int kAesPasswordTooLong = -100;
inline constexpr int kAesBadMode = -101;

inline constexpr std::size_t kAesMaxPasswordLength = 128;
inline constexpr unsigned kAesKeyDerivationIterations = 1000;
inline constexpr std::size_t kAesVerifierSize = 2;
inline constexpr std::size_t kAesAuthCodeSize = 10;

using AesVerifier = std::array<std::uint8_t, kAesVerifierSize>;
using AesAuthCode = std::array<std::uint8_t, kAesAuthCodeSize>;

// Strength (mode) s: 1 = AES-128, 2 = AES-192, 3 = AES-256.
[[nodiscard]] constexpr bool isAesStrength(int s) noexcept
{
    return s >= 1 && s <= 3;
}
// Key length KL in bytes: 16, 24, 32. Only meaningful when isAesStrength(s).
[[nodiscard]] constexpr std::size_t aesKeyLength(int s) noexcept
{
    return 8 * static_cast<std::size_t>(s & 3) + 8;
}
// Salt length SL in bytes: 8, 12, 16. Only meaningful when isAesStrength(s).
[[nodiscard]] constexpr std::size_t aesSaltLength(int s) noexcept
{
    return 4 * static_cast<std::size_t>(s & 3) + 4;
}

// The AES context of one entry: its keys, counter and authentication state.
// Not copyable; wipes its keys on destruction.
class AesContext {
public:
    AesContext();
    ~AesContext();
    AesContext(const AesContext&) = delete;
    AesContext& operator=(const AesContext&) = delete;

    // Derives the keys from password and salt and sets up the context for a
    // new entry. Returns kAesInitOk, kAesPasswordTooLong (password over 128
    // bytes) or kAesBadMode (mode outside 1..3), checked in that order before
    // anything is derived; on an error the context and verifier are left as
    // they were. salt must hold exactly aesSaltLength(mode) bytes (else
    // std::invalid_argument).
    [[nodiscard]] int aes_ctx_init(int mode, std::string_view password, std::span<const std::uint8_t> salt,
                                   AesVerifier& verifier);
    // The key derivation alone (2 x key length + 2 bytes into derived): pure,
    // so it may run ahead of time on another thread.
    static void deriveKeys(int mode, std::string_view password, std::span<const std::uint8_t> salt,
                           std::span<std::uint8_t> derived);
    // aes_ctx_init with keys that deriveKeys produced.
    [[nodiscard]] int aes_ctx_init_derived(int mode, std::span<const std::uint8_t> derived, AesVerifier& verifier);

    // AES-CTR in place, then the enciphered bytes into the HMAC.
    void aes_ctx_encrypt(std::span<std::uint8_t> buffer);
    // The enciphered bytes into the HMAC, then AES-CTR in place.
    void aes_ctx_decrypt(std::span<std::uint8_t> buffer);
    // Ends the entry: the first 10 bytes of the HMAC. The context then needs
    // a new aes_ctx_init.
    [[nodiscard]] AesAuthCode aes_ctx_finish();

    // Forgets keys and key stream; the context then needs aes_ctx_init.
    void clear() noexcept;

    // True between a successful aes_ctx_init and aes_ctx_finish or clear.
    [[nodiscard]] bool active() const noexcept { return m_active; }
    // The mode of the last successful aes_ctx_init (0 before).
    [[nodiscard]] int mode() const noexcept { return m_mode; }

    // encrypt/decrypt/finish on an inactive context throw std::logic_error.

private:
    // 256 counter blocks are turned into key stream per library call.
    static constexpr std::size_t kKeyStreamSize = 256 * 16;

    void requireActive(const char* step) const;
    void applyKeyStream(std::span<std::uint8_t> buffer);
    void refillKeyStream();

    std::unique_ptr<detail::AesBlockEncryptor> m_aes;
    std::unique_ptr<detail::HmacSha1> m_hmac;
    std::array<std::uint8_t, kKeyStreamSize> m_keyStream{};
    std::size_t m_position = kKeyStreamSize;
    std::uint64_t m_counter = 0;
    int m_mode = 0;
    bool m_active = false;
};

} // namespace archive::crypto
