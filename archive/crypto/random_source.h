// SPDX-License-Identifier: GPL-3.0-or-later
// Where the random bytes of the ciphers come from: the ten random bytes of a
// traditional encryption header and the entropy that feeds the AES salt
// generator. The engine takes a RandomSource by reference so that tests can
// inject a deterministic one; production code uses osRandomSource().
#pragma once

#include <cstdint>
#include <span>

namespace archive::crypto {

class RandomSource {
public:
    RandomSource() = default;
    RandomSource(const RandomSource&) = delete;
    RandomSource& operator=(const RandomSource&) = delete;
    virtual ~RandomSource() = default;

    // Fills the whole buffer or throws (platform::Exception family).
    virtual void fill(std::span<std::uint8_t> buffer) = 0;
};

// The operating system's random generator (getrandom(2)). Never a clock.
class OsRandomSource final : public RandomSource {
public:
    // Throws platform::Exception with the system's reason when the generator
    // cannot be read.
    void fill(std::span<std::uint8_t> buffer) override;
};

// A process-wide OsRandomSource; it holds no state.
RandomSource& osRandomSource();

} // namespace archive::crypto
