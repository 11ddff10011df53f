// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/crypto/sealed_box.h"

#include "archive/crypto/detail/primitives.h"

#include <stdexcept>

namespace archive::crypto {

namespace {

constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

} // namespace

void sealSecret(std::span<const std::uint8_t> key, std::span<const std::uint8_t> context,
                std::span<const std::uint8_t> plain, std::span<std::uint8_t> sealed, RandomSource& random)
{
    // The layout is nonce, cipher text, tag, so 10 plain bytes need a 38-byte output.
    if (sealed.size() != plain.size() + kSealOverhead) {
        throw std::invalid_argument("sealSecret: the output must be the plain text plus 28 bytes");
    }
    const auto nonce = sealed.first<kNonceSize>();
    // The random source writes the nonce straight into the first 12 bytes of the output, where
    // openSecret reads it back.
    random.fill(nonce);
    detail::aes256GcmSeal(key, nonce, context, plain, sealed.subspan(kNonceSize, plain.size()),
                          sealed.last<kTagSize>());
}

bool openSecret(std::span<const std::uint8_t> key, std::span<const std::uint8_t> context,
                std::span<const std::uint8_t> sealed, std::span<std::uint8_t> plain)
{
    // Wrong sizes are rejected before any decryption is attempted. The first test also keeps the
    // subtraction from wrapping below zero.
    if (sealed.size() < kSealOverhead || plain.size() != sealed.size() - kSealOverhead || key.size() != kSealKeySize) {
        wipeSecret(plain);
        return false;
    }
    const bool opened = detail::aes256GcmOpen(key, sealed.first<kNonceSize>(), context,
                                              sealed.subspan(kNonceSize, plain.size()), sealed.last<kTagSize>(), plain);
    // Whatever the open step left in plain is overwritten, so a failed open never hands back
    // partial output.
    if (!opened) {
        wipeSecret(plain);
    }
    return opened;
}

void wipeSecret(std::span<std::uint8_t> secret) noexcept
{
    detail::secureWipe(secret.data(), secret.size());
}

} // namespace archive::crypto
