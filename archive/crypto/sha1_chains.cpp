// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/crypto/detail/sha1_chains.h"

#include <stdexcept>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define KASTELLO_SHA_EXTENSIONS 1
#endif

namespace archive::crypto::detail {

#if KASTELLO_SHA_EXTENSIONS

bool sha1ExtensionsAvailable() noexcept
{
    // Asked once: in a virtual machine every CPUID is a trip to the host.
    static const bool available = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_SSE4_1) == 0 || (c & bit_SSSE3) == 0) {
            return false;
        }
        return __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0 && (b & bit_SHA) != 0;
    }();
    return available;
}

#define SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))

namespace {

// Register layout of the SHA instructions: A, B, C, D in one register with A
// in the top lane; E alone in the top lane of another (the lower lanes are
// kept zero). A message block is four registers, word 0 in the top lane of
// the first.
struct Lane {
    __m128i abcd;
    __m128i e;
    __m128i w[4];
};

template <int F> SHA_TARGET inline __m128i rounds4(__m128i abcd, __m128i e)
{
    return _mm_sha1rnds4_epu32(abcd, e, F);
}

// Rounds 4G .. 4G+3 of every chain (G >= 1); from G = 4 on the message
// schedule makes the four words in the slot of W[G-4].
template <std::size_t N, int G> SHA_TARGET inline void roundGroup(Lane (&lanes)[N], __m128i (&prev)[N])
{
    constexpr int s = G % 4;
    for (std::size_t k = 0; k < N; ++k) {
        Lane& l = lanes[k];
        if constexpr (G >= 4) {
            l.w[s] = _mm_sha1msg2_epu32(_mm_xor_si128(_mm_sha1msg1_epu32(l.w[s], l.w[(s + 1) % 4]), l.w[(s + 2) % 4]),
                                        l.w[(s + 3) % 4]);
        }
        const __m128i e = _mm_sha1nexte_epu32(prev[k], l.w[s]);
        prev[k] = l.abcd;
        l.abcd = rounds4<G / 5>(l.abcd, e);
    }
}

// One compression per chain, all chains interleaved. The message registers
// are used up.
template <std::size_t N> SHA_TARGET inline void compress(Lane (&lanes)[N])
{
    __m128i abcd0[N];
    __m128i e0[N];
    __m128i prev[N];
    for (std::size_t k = 0; k < N; ++k) {
        Lane& l = lanes[k];
        abcd0[k] = l.abcd;
        e0[k] = l.e;
        prev[k] = l.abcd;
        l.abcd = rounds4<0>(l.abcd, _mm_add_epi32(l.e, l.w[0]));
    }
    [&]<int... G>(std::integer_sequence<int, G...>)
    {
        (roundGroup<N, G + 1>(lanes, prev), ...);
    }
    (std::make_integer_sequence<int, 19>{});
    for (std::size_t k = 0; k < N; ++k) {
        lanes[k].e = _mm_sha1nexte_epu32(prev[k], e0[k]);
        lanes[k].abcd = _mm_add_epi32(lanes[k].abcd, abcd0[k]);
    }
}

SHA_TARGET inline __m128i abcdOf(const Sha1State& s)
{
    return _mm_set_epi32(static_cast<int>(s[0]), static_cast<int>(s[1]), static_cast<int>(s[2]),
                         static_cast<int>(s[3]));
}

SHA_TARGET inline __m128i eOf(const Sha1State& s)
{
    return _mm_set_epi32(static_cast<int>(s[4]), 0, 0, 0);
}

SHA_TARGET inline Sha1State stateOf(__m128i abcd, __m128i e)
{
    return {
        static_cast<std::uint32_t>(_mm_extract_epi32(abcd, 3)), static_cast<std::uint32_t>(_mm_extract_epi32(abcd, 2)),
        static_cast<std::uint32_t>(_mm_extract_epi32(abcd, 1)), static_cast<std::uint32_t>(_mm_extract_epi32(abcd, 0)),
        static_cast<std::uint32_t>(_mm_extract_epi32(e, 3))};
}

template <std::size_t N>
SHA_TARGET void iterate(const Sha1State& inner, const Sha1State& outer, Sha1State* u, Sha1State* t, unsigned steps)
{
    const __m128i innerAbcd = abcdOf(inner);
    const __m128i innerE = eOf(inner);
    const __m128i outerAbcd = abcdOf(outer);
    const __m128i outerE = eOf(outer);
    // A 20-byte message behind the 64-byte key block: word 5 holds the 0x80
    // end mark, word 15 the length of 84 bytes in bits.
    const __m128i endMark = _mm_set_epi32(0, static_cast<int>(0x80000000u), 0, 0);
    const __m128i length = _mm_set_epi32(0, 0, 0, 84 * 8);
    const __m128i zero = _mm_setzero_si128();

    __m128i uAbcd[N];
    __m128i uE[N];
    __m128i tAbcd[N];
    __m128i tE[N];
    for (std::size_t k = 0; k < N; ++k) {
        uAbcd[k] = abcdOf(u[k]);
        uE[k] = eOf(u[k]);
        tAbcd[k] = abcdOf(t[k]);
        tE[k] = eOf(t[k]);
    }
    Lane lanes[N];
    for (unsigned i = 0; i < steps; ++i) {
        for (std::size_t k = 0; k < N; ++k) {
            lanes[k] = Lane{innerAbcd, innerE, {uAbcd[k], _mm_or_si128(uE[k], endMark), zero, length}};
        }
        compress<N>(lanes);
        for (std::size_t k = 0; k < N; ++k) {
            lanes[k] = Lane{outerAbcd, outerE, {lanes[k].abcd, _mm_or_si128(lanes[k].e, endMark), zero, length}};
        }
        compress<N>(lanes);
        for (std::size_t k = 0; k < N; ++k) {
            uAbcd[k] = lanes[k].abcd;
            uE[k] = lanes[k].e;
            tAbcd[k] = _mm_xor_si128(tAbcd[k], uAbcd[k]);
            tE[k] = _mm_xor_si128(tE[k], uE[k]);
        }
    }
    for (std::size_t k = 0; k < N; ++k) {
        u[k] = stateOf(uAbcd[k], uE[k]);
        t[k] = stateOf(tAbcd[k], tE[k]);
    }
    // The registers' copies of key material go with the stack frame; the
    // callers wipe their own state.
}

} // namespace

void hmacSha1IterateChains(const Sha1State& inner, const Sha1State& outer, std::span<Sha1State> u,
                           std::span<Sha1State> t, unsigned steps)
{
    if (u.size() != t.size() || u.size() > kMaxSha1Chains || !sha1ExtensionsAvailable()) {
        throw std::invalid_argument("SHA-1 chains: bad arguments or no SHA extensions");
    }
    switch (u.size()) {
    case 1:
        iterate<1>(inner, outer, u.data(), t.data(), steps);
        break;
    case 2:
        iterate<2>(inner, outer, u.data(), t.data(), steps);
        break;
    case 3:
        iterate<3>(inner, outer, u.data(), t.data(), steps);
        break;
    case 4:
        iterate<4>(inner, outer, u.data(), t.data(), steps);
        break;
    default:
        break;
    }
}

#else

bool sha1ExtensionsAvailable() noexcept
{
    return false;
}

void hmacSha1IterateChains(const Sha1State&, const Sha1State&, std::span<Sha1State>, std::span<Sha1State>, unsigned)
{
    throw std::invalid_argument("SHA-1 chains: no SHA extensions on this processor");
}

#endif

} // namespace archive::crypto::detail
