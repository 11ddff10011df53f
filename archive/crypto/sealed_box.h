// SPDX-License-Identifier: GPL-3.0-or-later
// Sealing small secrets with a key of the caller's (the program keeps the
// passwords stored in profiles this way): AES-256-GCM with a fresh random
// nonce, bound to a caller's context text so that a value sealed for one use
// cannot be opened for another.
//
// A sealed value is nonce (12 bytes) || cipher text || tag (16 bytes).
#pragma once

#include "archive/crypto/random_source.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace archive::crypto {

inline constexpr std::size_t kSealKeySize = 32;
inline constexpr std::size_t kSealOverhead = 12 + 16;

// Seals plain into sealed (plain.size() + kSealOverhead bytes). Throws
// std::invalid_argument for a key that is not kSealKeySize bytes or a wrong
// output size, std::runtime_error when the library or the random source
// fails.
void sealSecret(std::span<const std::uint8_t> key, std::span<const std::uint8_t> context,
                std::span<const std::uint8_t> plain, std::span<std::uint8_t> sealed,
                RandomSource& random = osRandomSource());

// Opens a sealed value into plain (sealed.size() - kSealOverhead bytes).
// False when sealed is too short, was not sealed with this key and context,
// or was changed; plain is then wiped.
[[nodiscard]] bool openSecret(std::span<const std::uint8_t> key, std::span<const std::uint8_t> context,
                              std::span<const std::uint8_t> sealed, std::span<std::uint8_t> plain);

// Overwrites a secret in memory in a way the compiler may not leave out.
void wipeSecret(std::span<std::uint8_t> secret) noexcept;

} // namespace archive::crypto
