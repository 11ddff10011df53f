// SPDX-License-Identifier: GPL-3.0-or-later
// The inner loop of PBKDF2-HMAC-SHA1 on the processor's SHA extensions.
//
// Every PBKDF2 iteration is two SHA-1 compressions of one padded 20-byte
// message (inner key state, then outer key state), and each depends on the
// one before: a single chain waits on the latency of the SHA instructions.
// The output blocks of one derivation are independent chains, so they run
// side by side here and fill the execution units. Internal to archive/crypto.
#pragma once

#include "archive/crypto/detail/primitives.h"

#include <span>

namespace archive::crypto::detail {

// At most this many chains run at once.
inline constexpr std::size_t kMaxSha1Chains = 4;

// True when the processor has the SHA extensions (and SSE4.1).
[[nodiscard]] bool sha1ExtensionsAvailable() noexcept;

// For every chain k (u.size() == t.size() <= kMaxSha1Chains): `steps` times
//   u[k] = HMAC-SHA1 of the 20-byte message u[k]   (inner, then outer state)
//   t[k] ^= u[k]
// States and digests are the five SHA-1 words (h0..h4) as host integers; the
// bytes of a digest are their big-endian form. Needs sha1ExtensionsAvailable().
void hmacSha1IterateChains(const Sha1State& inner, const Sha1State& outer, std::span<Sha1State> u,
                           std::span<Sha1State> t, unsigned steps);

} // namespace archive::crypto::detail
