// SPDX-License-Identifier: GPL-3.0-or-later
// Deflate (ZIP method 8) and Deflate64 (ZIP method 9), one decoder for both.
// Deflate64 is deflate with a 64 KiB window. It differs from deflate in three
// places: length code 285 stands for a base length of 3 and 16 extra bits
// (lengths up to 65,538) instead of 258, distance codes 30 and 31 exist (base
// distances 32,769 and 49,153 with 14 extra bits each) and matches reach up to
// 65,536 bytes back. Everything else (block types, the code length alphabet,
// the fixed codes) is deflate's.
//
// Huffman codes are decoded through tables: a first table indexed by the next
// few bits of input (10 for literals/lengths, 8 for distances) gives the
// symbol and its code length directly for the short codes; for a longer code
// it points to a second table indexed by the bits that follow.
//
// Output is collected in a buffer much larger than the window; when it is
// nearly full, what is new in it goes to the pipeline and its last 64 KiB
// move to its front as the history of the matches to come.
#include "archive/reader/method_decoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace archive::reader {

namespace {

constexpr std::size_t WindowSize = 65536;
constexpr std::size_t MaxLength = 65538;
constexpr std::size_t BufferSize = 512 * 1024;
// Room behind a match for the 8-byte steps of the copy.
constexpr std::size_t CopySlack = 16;
constexpr std::size_t FlushMark = BufferSize - MaxLength - CopySlack;
// Zero bytes read after the end of the data before the data count as cut
// short (a valid stream never needs more than the refill's 8).
constexpr unsigned MaxPadding = 16;

constexpr unsigned LiteralRootBits = 10;
constexpr unsigned DistanceRootBits = 8;
constexpr unsigned LengthRootBits = 7;
constexpr unsigned MaxCodeLength = 15;

constexpr unsigned LiteralSymbols = 288;
constexpr unsigned DistanceSymbols = 32;
constexpr unsigned CodeLengthSymbols = 19;

// A table entry: symbol (or offset of a second table) in bits 0-15, the
// number of bits to drop (or the index width of the second table) in bits
// 16-23, and the flags.
constexpr std::uint32_t SecondTable = 1u << 24;
constexpr std::uint32_t NoCode = 1u << 25;

constexpr std::array<std::uint16_t, 29> LengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr std::array<std::uint8_t, 29> LengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
constexpr std::array<std::uint32_t, 32> DistanceBase = {
    1,   2,   3,   4,   5,    7,    9,    13,   17,   25,   33,   49,    65,    97,    129,   193,
    257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::array<std::uint8_t, 32> DistanceExtra = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                                        7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
constexpr std::array<std::uint8_t, CodeLengthSymbols> CodeLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                                         11, 4,  12, 3, 13, 2, 14, 1, 15};

// Unwinds the decoder when the data are invalid (cut: the input ended
// before the stream did).
struct DamagedData {
    bool cut = false;
};

// A decoding table: the first table and room for second tables (at most one
// per symbol, each at most 2^(15 - rootBits) entries).
template <unsigned RootBits, unsigned Symbols> struct HuffmanTable {
    static constexpr std::size_t Capacity = (std::size_t{1} << RootBits) + Symbols * (1u << (MaxCodeLength - RootBits));
    std::array<std::uint32_t, Capacity> entries{};

    // Builds the table for the given code lengths (0: symbol unused). An
    // incomplete code is accepted: its unused bit patterns decode as invalid.
    // False for an over-subscribed code.
    bool build(const std::uint8_t* lengths, unsigned count)
    {
        std::array<unsigned, MaxCodeLength + 1> perLength{};
        for (unsigned s = 0; s < count; ++s) {
            ++perLength[lengths[s]];
        }
        perLength[0] = 0;
        int left = 1;
        for (unsigned len = 1; len <= MaxCodeLength; ++len) {
            left = left * 2 - static_cast<int>(perLength[len]);
            if (left < 0) {
                return false;
            }
        }
        std::array<unsigned, MaxCodeLength + 2> next{};
        unsigned code = 0;
        for (unsigned len = 1; len <= MaxCodeLength; ++len) {
            code = (code + perLength[len - 1]) << 1;
            next[len] = code;
        }
        constexpr unsigned RootSize = 1u << RootBits;
        std::fill_n(entries.begin(), RootSize, NoCode);
        std::array<std::uint16_t, Symbols> codes{};
        std::array<std::uint8_t, RootSize> widest{};
        for (unsigned s = 0; s < count; ++s) {
            const unsigned len = lengths[s];
            if (len == 0) {
                continue;
            }
            codes[s] = static_cast<std::uint16_t>(next[len]++);
            if (len > RootBits) {
                const unsigned prefix = codes[s] >> (len - RootBits);
                widest[prefix] = static_cast<std::uint8_t>(std::max<unsigned>(widest[prefix], len - RootBits));
            }
        }
        std::size_t used = RootSize;
        for (unsigned s = 0; s < count; ++s) {
            const unsigned len = lengths[s];
            if (len == 0) {
                continue;
            }
            if (len <= RootBits) {
                const std::uint32_t entry = s | len << 16;
                for (unsigned i = reversed(codes[s], len); i < RootSize; i += 1u << len) {
                    entries[i] = entry;
                }
                continue;
            }
            const unsigned prefix = codes[s] >> (len - RootBits);
            const unsigned rootIndex = reversed(prefix, RootBits);
            const unsigned width = widest[prefix];
            if ((entries[rootIndex] & SecondTable) == 0) {
                entries[rootIndex] = SecondTable | width << 16 | static_cast<std::uint32_t>(used);
                std::fill_n(entries.begin() + static_cast<std::ptrdiff_t>(used), std::size_t{1} << width, NoCode);
                used += std::size_t{1} << width;
            }
            const std::size_t base = entries[rootIndex] & 0xFFFFu;
            const unsigned rest = len - RootBits;
            const std::uint32_t entry = s | rest << 16;
            for (unsigned i = reversed(codes[s] & ((1u << rest) - 1u), rest); i < (1u << width); i += 1u << rest) {
                entries[base + i] = entry;
            }
        }
        return true;
    }

    static unsigned reversed(unsigned code, unsigned len)
    {
        unsigned r = 0;
        for (unsigned i = 0; i < len; ++i) {
            r = (r << 1) | ((code >> i) & 1u);
        }
        return r;
    }
};

using LiteralTable = HuffmanTable<LiteralRootBits, LiteralSymbols>;
using DistanceTable = HuffmanTable<DistanceRootBits, DistanceSymbols>;
using LengthTable = HuffmanTable<LengthRootBits, CodeLengthSymbols>;

// Length code 285 of deflate: 258 without extra bits.
constexpr std::uint16_t DeflateLength285 = 258;

class Inflater {
public:
    // block (of blockSize bytes) receives the input.
    Inflater(LegacyIo& io, std::uint8_t* block, std::size_t blockSize, bool deflate64)
        : m_io(io), m_block(block), m_blockSize(blockSize), m_deflate64(deflate64)
    {
    }

    void run()
    {
        if (!nextBlock()) {
            return; // no data: an empty entry
        }
        bool last = false;
        while (!last) {
            need(3);
            last = take(1) != 0;
            block<false>();
        }
        // Bits of the zero padding were used: the data ended inside the stream.
        if (m_count < m_padding * 8u) {
            throw DamagedData{true};
        }
        flush(false);
    }

    // Goes through a whole stream held in one input block without making
    // its output: where its last block starts and where it ends (in bits
    // from the start of the input) and how many bytes it stands for.
    DeflateWalk walk()
    {
        if (!nextBlock()) {
            throw DamagedData{true};
        }
        DeflateWalk result;
        bool last = false;
        while (!last) {
            need(3);
            result.lastBlockBit = bitsTaken();
            last = take(1) != 0;
            block<true>();
        }
        if (m_count < m_padding * 8u) {
            throw DamagedData{true};
        }
        result.endBit = bitsTaken();
        result.size = m_pos;
        return result;
    }

    // Bits of the zero bytes put behind the input's end were used.
    [[nodiscard]] bool ranPastInput() const { return m_count < m_padding * 8u; }

private:
    // One block after its final-block bit. Walk: its output is only counted.
    template <bool Walk> void block()
    {
        switch (take(2)) {
        case 0:
            storedBlock<Walk>();
            break;
        case 1:
            if (!m_fixedReady) {
                buildFixed();
            }
            codedBlock<Walk>(m_fixedLiterals, m_fixedDistances);
            break;
        case 2:
            readDynamicTables();
            codedBlock<Walk>(m_literals, m_distances);
            break;
        default:
            throw DamagedData{};
        }
    }

    // Bits taken from the input so far (the input in one block).
    [[nodiscard]] std::size_t bitsTaken() const
    {
        return (static_cast<std::size_t>(m_p - m_block) + m_padding) * 8u - m_count;
    }

    // Bit input: m_bits holds m_count bits, least significant first.
    void refill()
    {
        if (m_end - m_p >= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, m_p, 8);
            if constexpr (std::endian::native == std::endian::big) {
                word = __builtin_bswap64(word);
            }
            m_bits |= word << m_count;
            m_p += (63u - m_count) >> 3;
            m_count |= 56u;
            return;
        }
        while (m_count <= 56) {
            if (m_p == m_end && !nextBlock()) {
                if (++m_padding > MaxPadding) {
                    throw DamagedData{true};
                }
                m_count += 8;
                continue;
            }
            m_bits |= static_cast<std::uint64_t>(*m_p++) << m_count;
            m_count += 8;
        }
    }

    bool nextBlock()
    {
        if (m_inputEnded) {
            return false;
        }
        const std::size_t n = m_io.readInput(m_block, m_blockSize);
        m_inputEnded = n == 0;
        if (m_inputEnded) {
            return false; // the position stays behind the last byte read
        }
        m_p = m_block;
        m_end = m_block + n;
        return true;
    }

    void need(unsigned n)
    {
        if (m_count < n) {
            refill();
        }
    }

    std::uint32_t take(unsigned n)
    {
        const auto value = static_cast<std::uint32_t>(m_bits & ((std::uint64_t{1} << n) - 1u));
        m_bits >>= n;
        m_count -= n;
        return value;
    }

    // Decodes one symbol; at least 15 bits must be held.
    template <typename Table, unsigned RootBits> unsigned decode(const Table& table)
    {
        std::uint32_t entry = table.entries[m_bits & ((1u << RootBits) - 1u)];
        if ((entry & SecondTable) != 0) {
            m_bits >>= RootBits;
            m_count -= RootBits;
            const unsigned width = (entry >> 16) & 0xFFu;
            entry = table.entries[(entry & 0xFFFFu) + (m_bits & ((1u << width) - 1u))];
        }
        if ((entry & NoCode) != 0) {
            throw DamagedData{};
        }
        const unsigned len = (entry >> 16) & 0xFFu;
        m_bits >>= len;
        m_count -= len;
        return entry & 0xFFFFu;
    }

    template <bool Walk> void storedBlock()
    {
        take(m_count & 7u);
        need(32);
        const std::uint32_t len = take(16);
        if ((take(16) ^ 0xFFFFu) != len) {
            throw DamagedData{};
        }
        std::uint32_t left = len;
        while (left > 0 && m_count >= 8) {
            if (m_count <= m_padding * 8u) {
                throw DamagedData{true};
            }
            const auto byte = static_cast<std::uint8_t>(take(8));
            if constexpr (Walk) {
                ++m_pos;
            } else {
                m_buffer[m_pos++] = byte;
            }
            --left;
        }
        if (m_count == 0) {
            // Bits above the held ones may be those of the bytes copied next.
            m_bits = 0;
        }
        while (left > 0) {
            if (m_p == m_end && !nextBlock()) {
                throw DamagedData{true};
            }
            const auto n = static_cast<std::uint32_t>(std::min<std::ptrdiff_t>(left, m_end - m_p));
            if constexpr (!Walk) {
                std::memcpy(m_buffer.get() + m_pos, m_p, n);
            }
            m_pos += n;
            m_p += n;
            left -= n;
        }
        if (!Walk && m_pos >= FlushMark) {
            flush(true);
        }
    }

    void buildFixed()
    {
        std::array<std::uint8_t, LiteralSymbols> lengths{};
        std::fill_n(lengths.begin(), 144, 8);
        std::fill_n(lengths.begin() + 144, 112, 9);
        std::fill_n(lengths.begin() + 256, 24, 7);
        std::fill_n(lengths.begin() + 280, 8, 8);
        (void)m_fixedLiterals.build(lengths.data(), LiteralSymbols);
        // Deflate's fixed code has 30 distance codes (30 and 31 never occur).
        std::fill_n(lengths.begin(), DistanceSymbols, 5);
        (void)m_fixedDistances.build(lengths.data(), m_deflate64 ? DistanceSymbols : 30);
        m_fixedReady = true;
    }

    void readDynamicTables()
    {
        need(14);
        const unsigned literals = take(5) + 257;
        const unsigned distances = take(5) + 1;
        const unsigned lengthCodes = take(4) + 4;
        // Deflate has no literal/length codes 286 and 287 nor distance codes
        // 30 and 31.
        if (!m_deflate64 && (literals > 286 || distances > 30)) {
            throw DamagedData{};
        }
        std::array<std::uint8_t, CodeLengthSymbols> codeLengths{};
        for (unsigned i = 0; i < lengthCodes; ++i) {
            need(3);
            codeLengths[CodeLengthOrder[i]] = static_cast<std::uint8_t>(take(3));
        }
        if (!m_lengthCodes.build(codeLengths.data(), CodeLengthSymbols)) {
            throw DamagedData{};
        }
        std::array<std::uint8_t, LiteralSymbols + DistanceSymbols> lengths{};
        const unsigned total = literals + distances;
        unsigned i = 0;
        while (i < total) {
            need(32);
            const unsigned symbol = decode<LengthTable, LengthRootBits>(m_lengthCodes);
            if (symbol < 16) {
                lengths[i++] = static_cast<std::uint8_t>(symbol);
                continue;
            }
            std::uint8_t value = 0;
            unsigned repeat = 0;
            if (symbol == 16) {
                if (i == 0) {
                    throw DamagedData{};
                }
                value = lengths[i - 1];
                repeat = 3 + take(2);
            } else if (symbol == 17) {
                repeat = 3 + take(3);
            } else {
                repeat = 11 + take(7);
            }
            if (repeat > total - i) {
                throw DamagedData{};
            }
            std::fill_n(lengths.begin() + i, repeat, value);
            i += repeat;
        }
        if (lengths[256] == 0 || !m_literals.build(lengths.data(), literals) ||
            !m_distances.build(lengths.data() + literals, distances)) {
            throw DamagedData{};
        }
    }

    // The hot loop keeps the bit buffer, the input position and the output
    // position in locals: stores into the output could otherwise alias them.
    template <bool Walk> void codedBlock(const LiteralTable& literals, const DistanceTable& distances)
    {
        std::uint8_t* const out = m_buffer.get();
        std::uint64_t bits = m_bits;
        unsigned count = m_count;
        const std::uint8_t* p = m_p;
        const std::uint8_t* end = m_end;
        std::size_t pos = m_pos;
        const auto save = [&] {
            m_bits = bits;
            m_count = count;
            m_p = p;
            m_pos = pos;
        };
        const auto load = [&] {
            bits = m_bits;
            count = m_count;
            p = m_p;
            end = m_end;
            pos = m_pos;
        };
        const auto fill = [&] {
            if (end - p >= 8) {
                std::uint64_t word = 0;
                std::memcpy(&word, p, 8);
                if constexpr (std::endian::native == std::endian::big) {
                    word = __builtin_bswap64(word);
                }
                bits |= word << count;
                p += (63u - count) >> 3;
                count |= 56u;
            } else {
                save();
                refill();
                load();
            }
        };
        const auto take = [&](unsigned n) {
            const auto value = static_cast<std::uint32_t>(bits & ((std::uint64_t{1} << n) - 1u));
            bits >>= n;
            count -= n;
            return value;
        };
        const auto decode = [&](const std::uint32_t* table, unsigned rootBits) {
            std::uint32_t entry = table[bits & ((1u << rootBits) - 1u)];
            if ((entry & SecondTable) != 0) {
                bits >>= rootBits;
                count -= rootBits;
                entry = table[(entry & 0xFFFFu) + (bits & ((1u << ((entry >> 16) & 0xFFu)) - 1u))];
            }
            if ((entry & NoCode) != 0) {
                throw DamagedData{};
            }
            const unsigned len = (entry >> 16) & 0xFFu;
            bits >>= len;
            count -= len;
            return entry & 0xFFFFu;
        };
        try {
            for (;;) {
                if (count < 32) {
                    fill();
                }
                const unsigned symbol = decode(literals.entries.data(), LiteralRootBits);
                if (symbol < 256) {
                    if constexpr (Walk) {
                        ++pos;
                        continue;
                    }
                    out[pos++] = static_cast<std::uint8_t>(symbol);
                    if (pos >= FlushMark) {
                        save();
                        flush(true);
                        load();
                    }
                    continue;
                }
                if (symbol == 256) {
                    save();
                    return;
                }
                const unsigned index = symbol - 257;
                if (index >= LengthBase.size()) {
                    throw DamagedData{};
                }
                const std::size_t length =
                    index == 28 && !m_deflate64 ? DeflateLength285 : LengthBase[index] + take(LengthExtra[index]);
                if (count < 32) {
                    fill();
                }
                const unsigned code = decode(distances.entries.data(), DistanceRootBits);
                const std::size_t distance = DistanceBase[code] + take(DistanceExtra[code]);
                if (distance > pos) {
                    throw DamagedData{}; // before the first byte of output
                }
                if constexpr (Walk) {
                    pos += length;
                    continue;
                }
                copyMatch(out + pos, distance, length);
                pos += length;
                if (pos >= FlushMark) {
                    save();
                    flush(true);
                    load();
                }
            }
        } catch (const DamagedData&) {
            save(); // where the fault was met, for ranPastInput
            throw;
        }
    }

    // Appends length bytes from distance bytes back; may write up to 7 bytes
    // beyond them (the buffer has room).
    static void copyMatch(std::uint8_t* to, std::size_t distance, std::size_t length)
    {
        const std::uint8_t* from = to - distance;
        if (distance >= 8) {
            std::uint8_t* const stop = to + length;
            while (to < stop) {
                std::memcpy(to, from, 8);
                to += 8;
                from += 8;
            }
            return;
        }
        if (distance == 1) {
            std::memset(to, *from, length);
            return;
        }
        for (std::size_t i = 0; i < length; ++i) {
            to[i] = from[i];
        }
    }

    // Hands over the new output; with keepWindow, moves the window's worth
    // of history to the front of the buffer.
    void flush(bool keepWindow)
    {
        for (std::size_t at = m_handed; at < m_pos; at += LegacyBlockSize) {
            m_io.writeOutput(m_buffer.get() + at, std::min(LegacyBlockSize, m_pos - at));
        }
        if (keepWindow) {
            std::memmove(m_buffer.get(), m_buffer.get() + m_pos - WindowSize, WindowSize);
            m_pos = WindowSize;
        }
        m_handed = m_pos;
    }

    LegacyIo& m_io;
    std::uint8_t* m_block;
    std::size_t m_blockSize;
    bool m_deflate64;
    const std::uint8_t* m_p = nullptr;
    const std::uint8_t* m_end = nullptr;
    bool m_inputEnded = false;
    std::uint64_t m_bits = 0;
    unsigned m_count = 0;
    unsigned m_padding = 0;

    std::unique_ptr<std::uint8_t[]> m_buffer = std::make_unique_for_overwrite<std::uint8_t[]>(BufferSize);
    std::size_t m_pos = 0;
    std::size_t m_handed = 0;

    LengthTable m_lengthCodes;
    LiteralTable m_literals;
    DistanceTable m_distances;
    LiteralTable m_fixedLiterals;
    DistanceTable m_fixedDistances;
    bool m_fixedReady = false;
};

// The pipeline side of a raw inflate: input straight from next, output
// gathered into whole blocks for sink.
class BlockIo final : public LegacyIo {
public:
    struct Stop {};

    BlockIo(std::span<std::uint8_t> out, const std::function<std::size_t(std::uint8_t*)>& next,
            const std::function<bool(std::uint8_t*, std::size_t)>& sink)
        : m_out(out), m_next(next), m_sink(sink)
    {
    }

    std::size_t readInput(std::uint8_t* buffer, std::size_t) override { return m_next(buffer); }

    void writeOutput(const std::uint8_t* data, std::size_t byteCount) override
    {
        while (byteCount > 0) {
            const std::size_t n = std::min(byteCount, m_out.size() - m_filled);
            std::memcpy(m_out.data() + m_filled, data, n);
            m_filled += n;
            data += n;
            byteCount -= n;
            if (m_filled == m_out.size()) {
                handOver();
            }
        }
    }

    void showMessage(int, std::string_view, std::string_view) override {}

    void handOver()
    {
        if (m_filled > 0 && !m_sink(m_out.data(), m_filled)) {
            throw Stop{};
        }
        m_filled = 0;
    }

private:
    std::span<std::uint8_t> m_out;
    std::size_t m_filled = 0;
    const std::function<std::size_t(std::uint8_t*)>& m_next;
    const std::function<bool(std::uint8_t*, std::size_t)>& m_sink;
};

} // namespace

DeflateEnd inflateDeflate(std::span<std::uint8_t> in, std::span<std::uint8_t> out,
                          const std::function<std::size_t(std::uint8_t*)>& next,
                          const std::function<bool(std::uint8_t*, std::size_t)>& sink)
{
    BlockIo io(out, next, sink);
    auto inflater = std::make_unique<Inflater>(io, in.data(), in.size(), false);
    try {
        inflater->run();
        io.handOver();
    } catch (const DamagedData& damaged) {
        // Past the end of the input the decoder reads zero bits, which may
        // form codes (the fixed code's end of block) before they fail.
        return damaged.cut || inflater->ranPastInput() ? DeflateEnd::Cut : DeflateEnd::Damaged;
    } catch (const BlockIo::Stop&) {
        return DeflateEnd::Stopped;
    }
    return DeflateEnd::Ended;
}

std::optional<DeflateWalk> walkDeflate(std::span<const std::uint8_t> stream)
{
    if (stream.empty()) {
        return std::nullopt;
    }
    struct WholeInput final : LegacyIo {
        std::span<const std::uint8_t> stream;
        std::size_t readInput(std::uint8_t* buffer, std::size_t) override
        {
            if (!stream.empty()) {
                std::memcpy(buffer, stream.data(), stream.size());
            }
            return std::exchange(stream, {}).size();
        }
        void writeOutput(const std::uint8_t*, std::size_t) override {}
        void showMessage(int, std::string_view, std::string_view) override {}
    } io;
    io.stream = stream;
    std::vector<std::uint8_t> input(stream.size());
    auto inflater = std::make_unique<Inflater>(io, input.data(), input.size(), false);
    try {
        return inflater->walk();
    } catch (const DamagedData&) {
        return std::nullopt;
    }
}

MethodResult inflate64(LegacyIo& io, LegacyWorkArea& workArea)
{
    auto inflater = std::make_unique<Inflater>(io, workArea.input.data(), LegacyBlockSize, true);
    try {
        inflater->run();
    } catch (const DamagedData&) {
        return MethodResult::Damaged;
    }
    return MethodResult::Complete;
}

} // namespace archive::reader
