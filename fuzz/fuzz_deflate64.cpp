// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of the Deflate64 decoder. The input is a small header followed
// by the compressed data:
//   bytes 0-3   stated uncompressed size, little endian (at most 4 MiB used)
//   byte 4      input chunk size: 0 for whole blocks, else that many bytes
// The stand-in pipeline refuses output beyond the stated size, as the real one
// does. Whatever the data, the decoder must end with a result, never read or
// write outside its buffers and never loop without input.
#include "archive/format/errors.h"
#include "archive/reader/method_decoder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

using namespace archive::reader;

constexpr std::size_t kHeaderSize = 5;
constexpr std::uint64_t kMaxOutput = 4u << 20;

class FuzzIo : public LegacyIo {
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
        if (byteCount == 0 || byteCount > LegacyBlockSize) {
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

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_chunk;
    std::uint64_t m_limit;
    std::size_t m_pos = 0;
    std::uint64_t m_written = 0;
    std::uint32_t m_sum = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < kHeaderSize) {
        return 0;
    }
    static const auto area = std::make_unique<LegacyWorkArea>();
    const std::uint64_t stated = static_cast<std::uint64_t>(data[0]) | static_cast<std::uint64_t>(data[1]) << 8 |
                                 static_cast<std::uint64_t>(data[2]) << 16 | static_cast<std::uint64_t>(data[3]) << 24;
    const std::size_t chunk = data[4] == 0 ? LegacyBlockSize : data[4];
    FuzzIo io(data + kHeaderSize, size - kHeaderSize, chunk, std::min(stated, kMaxOutput));
    try {
        static_cast<void>(inflate64(io, *area));
    } catch (const archive::EBiggerThanUncompressed&) {
        // more output than stated: the pipeline fails such an entry
    }
    return 0;
}
