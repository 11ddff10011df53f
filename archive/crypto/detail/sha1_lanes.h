// SPDX-License-Identifier: GPL-3.0-or-later
// The inner loop of PBKDF2-HMAC-SHA1 on the processor's vector unit.
//
// Every PBKDF2 iteration is two SHA-1 compressions of one padded 20-byte
// message (inner key state, then outer key state), and each depends on the
// one before. The output blocks of a derivation, and the derivations of
// several salts, are independent chains: with AVX-512 sixteen of them run
// side by side, one 32-bit lane each, which costs a fraction of sixteen
// single compressions. Internal to archive/crypto.
#pragma once

#include "archive/crypto/detail/primitives.h"

#include <span>

namespace archive::crypto::detail {

// Chains run side by side on the vector unit.
inline constexpr std::size_t kSha1Lanes = 16;

// True when the processor and the operating system support AVX-512.
[[nodiscard]] bool sha1LanesAvailable() noexcept;

// For every chain k (u.size() == t.size(), any number, run sixteen at a
// time): `steps` times
//   u[k] = HMAC-SHA1 of the 20-byte message u[k]   (inner, then outer state)
//   t[k] ^= u[k]
// States and digests are the five SHA-1 words (h0..h4) as host integers; the
// bytes of a digest are their big-endian form. Needs sha1LanesAvailable().
void hmacSha1IterateLanes(const Sha1State& inner, const Sha1State& outer, std::span<Sha1State> u,
                          std::span<Sha1State> t, unsigned steps);

} // namespace archive::crypto::detail
