// SPDX-License-Identifier: GPL-3.0-or-later
// Where the random bytes of the ciphers come from: the ten random bytes of a
// traditional encryption header and the entropy that feeds the AES salt
// generator. The engine takes a RandomSource by reference so that tests can
// inject a deterministic one; production code uses osRandomSource().
#pragma once

#include <cstdint>
#include <mutex>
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

// The operating system's random generator (platform::fillRandom). Never a clock.
class OsRandomSource final : public RandomSource {
public:
    // Throws platform::Exception with the system's reason when the generator
    // cannot be read.
    void fill(std::span<std::uint8_t> buffer) override;
};

// A process-wide OsRandomSource; it holds no state.
RandomSource& osRandomSource();

// Another source behind a mutex, for a source that several threads draw
// from (the injected ones of tests need not be thread-safe).
class SerializedRandomSource final : public RandomSource {
public:
    explicit SerializedRandomSource(RandomSource& inner) : m_inner(&inner) {}
    void fill(std::span<std::uint8_t> buffer) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_inner->fill(buffer);
    }
    // Draws from another source from now on.
    void setInner(RandomSource& inner)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_inner = &inner;
    }

private:
    RandomSource* m_inner;
    std::mutex m_mutex;
};

} // namespace archive::crypto
