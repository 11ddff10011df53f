// SPDX-License-Identifier: GPL-3.0-or-later
// A salted, slow one-way hash of a password, for telling later whether a
// password is the one used before without keeping the password itself (the
// program remembers this way which password protected the entries of an
// archive).
//
// The hash is text: "pbkdf2-sha256$<iterations>$<salt, hex>$<hash, hex>",
// PBKDF2-HMAC-SHA256 over a 16-byte random salt, 32 bytes of output.
#pragma once

#include "archive/crypto/random_source.h"

#include <string>
#include <string_view>

namespace archive::crypto {

// Iterations of a new hash: slow enough that guessing passwords from a
// stored hash costs about as much as guessing them from the archive.
inline constexpr unsigned kPasswordHashIterations = 600'000;
// A stored hash asking for more iterations is not evaluated (a hand-edited
// value must not keep the program busy for minutes).
inline constexpr unsigned kPasswordHashMaxIterations = 10'000'000;

// The hash of password with a fresh salt. Throws std::invalid_argument for an
// empty password or iterations out of range, std::runtime_error when the
// library or the random source fails.
[[nodiscard]] std::string hashPassword(std::string_view password, unsigned iterations = kPasswordHashIterations,
                                       RandomSource& random = osRandomSource());

// True when hash was made from password. False for a hash that is not in the
// form above (empty, damaged, too many iterations) and for an empty password.
[[nodiscard]] bool passwordMatchesHash(std::string_view password, std::string_view hash);

} // namespace archive::crypto
