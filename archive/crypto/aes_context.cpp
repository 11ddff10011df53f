// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/crypto/aes_context.h"

#include "archive/crypto/detail/primitives.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace archive::crypto {

namespace {

// Wipes a local buffer of derived bytes whatever way the scope is left.
template <std::size_t N> struct WipedBytes {
    // The array always spans all N bytes, and the destructor wipes all of them, including any this
    // mode does not use.
    std::array<std::uint8_t, N> bytes{};
    WipedBytes() = default;
    WipedBytes(const WipedBytes&) = delete;
    WipedBytes& operator=(const WipedBytes&) = delete;
    ~WipedBytes() { detail::secureWipe(bytes.data(), bytes.size()); }
};

} // namespace

// The HMAC object exists for the whole life of the context; only its key is set per entry, in
// aes_ctx_init_derived.
AesContext::AesContext() : m_hmac(std::make_unique<detail::HmacSha1>()) {}

AesContext::~AesContext()
{
    clear();
}

int AesContext::aes_ctx_init(int mode, std::string_view password, std::span<const std::uint8_t> salt,
                             AesVerifier& verifier)
{
    // A too-long password or an unknown strength is reported by return code, while a salt of the
    // wrong length throws.
    if (password.size() > kAesMaxPasswordLength) {
        return kAesPasswordTooLong;
    }
    if (!isAesStrength(mode)) {
        return kAesBadMode;
    }
    const std::size_t keyLength = aesKeyLength(mode);
    if (salt.size() != aesSaltLength(mode)) {
        throw std::invalid_argument("AES salt of " + std::to_string(salt.size()) + " bytes, " +
                                    std::to_string(aesSaltLength(mode)) + " expected");
    }

    // The buffer is sized for the longest key (32 bytes) twice plus the verifier, and d views only
    // what this mode needs. With a 16-byte key, the AES key is in bytes 0-15, the HMAC key in
    // bytes 16-31, and the verifier starts at byte 32.
    WipedBytes<2 * 32 + kAesVerifierSize> derived;
    const std::span<std::uint8_t> d(derived.bytes.data(), 2 * keyLength + kAesVerifierSize);
    deriveKeys(mode, password, salt, d);
    return aes_ctx_init_derived(mode, d, verifier);
}

void AesContext::deriveKeys(int mode, std::string_view password, std::span<const std::uint8_t> salt,
                            std::span<std::uint8_t> derived)
{
    // The buffer must hold exactly two keys and the verifier for this mode; any other size throws
    // before anything is derived.
    if (!isAesStrength(mode) || derived.size() != 2 * aesKeyLength(mode) + kAesVerifierSize) {
        throw std::invalid_argument("AES key derivation for mode " + std::to_string(mode));
    }
    detail::pbkdf2HmacSha1(password, salt, kAesKeyDerivationIterations, derived);
}

int AesContext::aes_ctx_init_derived(int mode, std::span<const std::uint8_t> d, AesVerifier& verifier)
{
    if (!isAesStrength(mode)) {
        return kAesBadMode;
    }
    const std::size_t keyLength = aesKeyLength(mode);
    if (d.size() != 2 * keyLength + kAesVerifierSize) {
        throw std::invalid_argument("AES keys of " + std::to_string(d.size()) + " bytes");
    }
    try {
        // Both key objects are built before m_active is set, so a failure here leaves the context
        // inactive.
        m_aes = std::make_unique<detail::AesBlockEncryptor>(d.first(keyLength));
        m_hmac->begin(d.subspan(keyLength, keyLength));
    } catch (...) {
        // Only a library failure gets here; never leave half a key behind.
        clear();
        throw;
    }
    // The two verifier bytes come right after the two keys.
    verifier = {d[2 * keyLength], d[2 * keyLength + 1]};

    m_counter = 0;
    // With the counter at 0 and incremented before use, the first block uses counter 1. Setting
    // the position to the end forces a refill on the first byte processed.
    m_position = kKeyStreamSize;
    m_mode = mode;
    m_active = true;
    return kAesInitOk;
}

void AesContext::aes_ctx_encrypt(std::span<std::uint8_t> buffer)
{
    requireActive("encrypt");
    applyKeyStream(buffer);
    // The HMAC is taken over the encrypted bytes, so here it is fed after the key stream is
    // applied.
    m_hmac->update(buffer);
}

void AesContext::aes_ctx_decrypt(std::span<std::uint8_t> buffer)
{
    requireActive("decrypt");
    // Fed before decryption, so the MAC covers the same encrypted bytes as when writing.
    m_hmac->update(buffer);
    applyKeyStream(buffer);
}

AesAuthCode AesContext::aes_ctx_finish()
{
    requireActive("finish");
    detail::Sha1Digest mac = m_hmac->finish();
    AesAuthCode code{};
    // Only the first code.size() bytes of the SHA-1 digest are kept; the whole digest is wiped
    // afterwards.
    std::copy_n(mac.begin(), code.size(), code.begin());
    detail::secureWipe(mac.data(), mac.size());
    // Afterwards the context is inactive, and a new aes_ctx_init is needed before further
    // encryption.
    clear();
    return code;
}

void AesContext::clear() noexcept
{
    m_aes.reset();
    detail::secureWipe(m_keyStream.data(), m_keyStream.size());
    m_position = kKeyStreamSize;
    m_counter = 0;
    m_active = false;
}

void AesContext::requireActive(const char* step) const
{
    if (!m_active) {
        throw std::logic_error(std::string("AES ") + step + " without a key (aes_ctx_init first)");
    }
}

void AesContext::applyKeyStream(std::span<std::uint8_t> buffer)
{
    std::size_t done = 0;
    while (done < buffer.size()) {
        if (m_position == kKeyStreamSize) {
            refillKeyStream();
        }
        // Takes whatever is smaller, the rest of the buffer or the rest of the key stream. With 10
        // key-stream bytes left and 25 to do, 10 are used, then a refill supplies the other 15.
        const std::size_t n = std::min(buffer.size() - done, kKeyStreamSize - m_position);
        std::uint8_t* data = buffer.data() + done;
        const std::uint8_t* key = m_keyStream.data() + m_position;
        for (std::size_t i = 0; i < n; ++i) {
            data[i] ^= key[i];
        }
        done += n;
        m_position += n;
    }
}

void AesContext::refillKeyStream()
{
    // Counter blocks: bytes 0-7 the counter, little-endian (it wraps at 2^64,
    // the carry never reaches byte 8); bytes 8-15 zero.
    for (std::size_t offset = 0; offset < kKeyStreamSize; offset += detail::kAesBlockSize) {
        ++m_counter;
        for (std::size_t i = 0; i < 8; ++i) {
            m_keyStream[offset + i] = static_cast<std::uint8_t>(m_counter >> (8 * i));
        }
        std::fill_n(m_keyStream.begin() + static_cast<std::ptrdiff_t>(offset + 8), 8, std::uint8_t{0});
    }
    // All counter blocks of the stream are encrypted in place in one call.
    m_aes->encryptBlocks(m_keyStream, m_keyStream);
    m_position = 0;
}

} // namespace archive::crypto
