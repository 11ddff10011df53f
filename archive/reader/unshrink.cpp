// SPDX-License-Identifier: GPL-3.0-or-later
// Unshrink (method 1).
//
// How it works
// ------------
// Shrink is LZW over bytes. Codes 0 to 255 stand for themselves, 256 is an
// escape, 257 to 8191 are strings, each stored as (prefix code, last byte).
// Codes start 9 bits wide. The escape 256 is followed by a control code:
//   1  the code width grows by one bit (never beyond 13);
//   2  partial clear: every string that is no other string's prefix (a leaf)
//      is freed; freed codes are reused from the lowest one upwards;
//   any other value is ignored.
// The encoder defines a new code after each code it sends, from the previous
// string plus the first byte of the current one, in the lowest free slot.
//
// Tables (in the work area): prefix[8193] (0xFFFF = free), suffix[8193] and a
// 8192-byte stack on which a string is spelled from its last byte backwards
// and then emitted from its top.
//
// States: the decoder runs to completion in one call; it pulls input as it
// needs it and pushes output blocks as they fill. There is no resumption:
// an exception from the pipeline abandons the call, and the next entry starts
// from fresh tables.
//
// End: the first refill that cannot deliver a whole code ends the data; the
// output block is then flushed. Hostile streams are contained as follows:
//   - codes are at most 13 bits, so every code indexes the 8193-entry tables;
//   - a code that is not defined (the KwKwK case, or any code above the next
//     free one) is spelled as the previous string plus its first byte; chains
//     that never reach a byte code (cycles built from undefined codes) are cut
//     when the stack is full, which stops the entry;
//   - the partial clear never touches a free slot's prefix;
//   - a first code above 255 cannot be valid and stops the entry.
#include "archive/reader/unshrink.h"

#include "archive/reader/legacy_io.h"

#include <cstring>
#include <new>

namespace archive::reader {

namespace {

using detail::BitReader;
using detail::ShrinkTables;

constexpr std::uint16_t FreeCode = 0xFFFF;
constexpr std::uint16_t LeafMark = 0x8000;
constexpr std::uint16_t EscapeCode = 256;
constexpr std::uint16_t FirstStringCode = 257;
constexpr std::uint16_t CodeLimit = 8192;
constexpr unsigned InitialCodeBits = 9;
constexpr unsigned MaxCodeBits = 13;

class Unshrinker {
public:
    Unshrinker(ShrinkTables& tables, BitReader& bits, detail::OutputBlock& output) noexcept
        : m_t(tables), m_bits(bits), m_output(output)
    {
    }

    LegacyResult run();

private:
    void resetTables() noexcept;
    bool readCode(std::uint16_t& code);
    // Reads the next code that is not an escape sequence, acting on the
    // escapes on the way. False at the end of the input.
    bool readDataCode(std::uint16_t& code);
    void partialClear() noexcept;
    void advanceNextFree() noexcept;
    // Spells the string of code onto the stack; false when it does not fit.
    bool spell(std::uint16_t code);

    bool push(std::uint8_t byte) noexcept
    {
        if (m_top == 0) {
            return false;
        }
        m_t.stack[--m_top] = byte;
        return true;
    }

    ShrinkTables& m_t;
    BitReader& m_bits;
    detail::OutputBlock& m_output;
    unsigned m_codeBits = InitialCodeBits;
    std::uint16_t m_nextFree = FirstStringCode;
    std::uint16_t m_oldCode = 0;
    std::uint8_t m_finChar = 0;
    std::size_t m_top = ShrinkTables::StackSize;
};

void Unshrinker::resetTables() noexcept
{
    std::memset(m_t.suffix, 0, sizeof m_t.suffix);
    for (unsigned c = 0; c < 256; ++c) {
        m_t.prefix[c] = 0;
        m_t.suffix[c] = static_cast<std::uint8_t>(c);
    }
    for (std::size_t c = EscapeCode; c < ShrinkTables::CodeCount; ++c) {
        m_t.prefix[c] = FreeCode;
    }
}

bool Unshrinker::readCode(std::uint16_t& code)
{
    if (!m_bits.fillWide(m_codeBits)) {
        return false;
    }
    code = static_cast<std::uint16_t>(m_bits.take(m_codeBits));
    return true;
}

bool Unshrinker::readDataCode(std::uint16_t& code)
{
    if (!readCode(code)) {
        return false;
    }
    while (code == EscapeCode) {
        if (!readCode(code)) {
            return false;
        }
        if (code == 1) {
            if (m_codeBits < MaxCodeBits) {
                ++m_codeBits;
            }
        } else if (code == 2) {
            partialClear();
        }
        if (!readCode(code)) {
            return false;
        }
    }
    return true;
}

void Unshrinker::partialClear() noexcept
{
    // Mark every string as a leaf, unmark those that serve as a prefix, free
    // what stays marked. Free slots (0xFFFF) are left alone throughout.
    for (std::uint16_t c = FirstStringCode; c < m_nextFree; ++c) {
        if (m_t.prefix[c] != FreeCode) {
            m_t.prefix[c] |= LeafMark;
        }
    }
    for (std::uint16_t c = FirstStringCode; c < m_nextFree; ++c) {
        if (m_t.prefix[c] == FreeCode) {
            continue;
        }
        const std::uint16_t parent = m_t.prefix[c] & static_cast<std::uint16_t>(~LeafMark);
        if (parent >= FirstStringCode && m_t.prefix[parent] != FreeCode) {
            m_t.prefix[parent] &= static_cast<std::uint16_t>(~LeafMark);
        }
    }
    for (std::uint16_t c = FirstStringCode; c < m_nextFree; ++c) {
        if (m_t.prefix[c] != FreeCode && (m_t.prefix[c] & LeafMark) != 0) {
            m_t.prefix[c] = FreeCode;
        }
    }
    m_nextFree = FirstStringCode;
    advanceNextFree();
}

void Unshrinker::advanceNextFree() noexcept
{
    while (m_nextFree < CodeLimit && m_t.prefix[m_nextFree] != FreeCode) {
        ++m_nextFree;
    }
}

bool Unshrinker::spell(std::uint16_t code)
{
    m_top = ShrinkTables::StackSize;
    if (m_t.prefix[code] == FreeCode) {
        // Not defined yet: the previous string followed by its own first byte.
        if (!push(m_finChar)) {
            return false;
        }
        code = m_oldCode;
    }
    while (code >= FirstStringCode) {
        if (m_t.prefix[code] == FreeCode) {
            if (!push(m_finChar)) {
                return false;
            }
            code = m_oldCode;
        } else {
            if (!push(m_t.suffix[code])) {
                return false;
            }
            code = m_t.prefix[code];
        }
    }
    m_finChar = m_t.suffix[code];
    return push(m_finChar);
}

LegacyResult Unshrinker::run()
{
    resetTables();
    std::uint16_t code = 0;
    if (!readCode(code)) {
        return LegacyResult::Complete;
    }
    if (code > 255) {
        return LegacyResult::BadData;
    }
    m_oldCode = code;
    m_finChar = static_cast<std::uint8_t>(code);
    m_output.put(&m_finChar, 1);

    while (readDataCode(code)) {
        const std::uint16_t inCode = code;
        if (!spell(code)) {
            m_output.flush();
            return LegacyResult::BadData;
        }
        m_output.put(m_t.stack + m_top, ShrinkTables::StackSize - m_top);
        if (m_nextFree < CodeLimit) {
            m_t.prefix[m_nextFree] = m_oldCode;
            m_t.suffix[m_nextFree] = m_finChar;
            advanceNextFree();
        }
        m_oldCode = inCode;
    }
    m_output.flush();
    return LegacyResult::Complete;
}

} // namespace

LegacyResult unshrink(LegacyIo& io, LegacyWorkArea& workArea)
{
    auto& tables = *::new (static_cast<void*>(workArea.tables)) ShrinkTables;
    detail::InputBytes input(io, workArea.input.data(), workArea.input.size());
    BitReader bits(input);
    detail::OutputBlock output(io, workArea.output.data(), workArea.output.size());
    return Unshrinker(tables, bits, output).run();
}

} // namespace archive::reader
