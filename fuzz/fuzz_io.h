// SPDX-License-Identifier: GPL-3.0-or-later
// The stand-in pipeline of the decoder fuzz targets: it hands the input out
// in chunks of a chosen size, refuses output beyond the stated size (as the
// real pipeline does, by the same exception), traps a block that breaks the
// decoders' block contract and reads every byte handed over.
#pragma once

#include "archive/format/errors.h"
#include "archive/reader/legacy_decoder.h"
#include "archive/reader/legacy_work_area.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace fuzzing {

class FuzzIo : public archive::reader::LegacyIo {
public:
    FuzzIo(const std::uint8_t* data, std::size_t size, std::size_t chunk, std::uint64_t limit)
        : m_data(data), m_size(size), m_chunk(chunk), m_limit(limit)
    {
    }

    std::size_t readInput(std::uint8_t* buffer, std::size_t maxBytes) override
    {
        const std::size_t n = std::min({maxBytes, m_chunk, m_size - m_pos});
        std::copy_n(m_data + m_pos, n, buffer);
        m_pos += n;
        return n;
    }

    void writeOutput(const std::uint8_t* data, std::size_t byteCount) override
    {
        if (byteCount == 0 || byteCount > archive::reader::LegacyBlockSize) {
            __builtin_trap(); // the block contract of writeOutput
        }
        if (m_written + byteCount > m_limit) {
            throw archive::EBiggerThanUncompressed("File is larger than uncompressed size!");
        }
        for (std::size_t i = 0; i < byteCount; ++i) {
            m_sum = m_sum * 31u + data[i]; // reads every byte handed over
        }
        m_written += byteCount;
    }

    void showMessage(int, std::string_view, std::string_view) override {}

    [[nodiscard]] std::uint32_t sum() const { return m_sum; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_chunk;
    std::uint64_t m_limit;
    std::size_t m_pos = 0;
    std::uint64_t m_written = 0;
    std::uint32_t m_sum = 0;
};

} // namespace fuzzing
