// SPDX-License-Identifier: GPL-3.0-or-later
// Decoders for the three oldest ZIP compression methods, which the engine
// reads but never writes: 1 (shrunk), 2 to 5 (reduced with compression factor
// 1 to 4) and 6 (imploded).
//
// The extraction pipeline drives a decoder through LegacyIo: the decoder pulls
// the entry's compressed bytes with readInput() (the pipeline's block reader,
// which also decrypts) and pushes its output in blocks of at most
// LegacyBlockSize bytes to writeOutput() (the pipeline's output step: CRC-32,
// progress, writing). Both may throw (premature end of the archive, cancel,
// output larger than the stated size, write failure); the decoders let every
// exception pass and keep no state that outlives the call.
//
// Damaged data never throw and never make a decoder touch memory outside its
// work area: the decoder stops the entry early, so the pipeline sees less (or
// different) output than the entry's stated size and the entry fails its CRC
// comparison.
#pragma once

#include "archive/reader/legacy_work_area.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace archive::reader {

// The pipeline side of a legacy decoder.
class LegacyIo {
public:
    virtual ~LegacyIo() = default;

    // Copies up to maxBytes of the entry's compressed (already decrypted)
    // data into buffer and returns how many it copied; 0 means the entry's
    // data are exhausted. May throw; the decoder does not catch.
    virtual std::size_t readInput(std::uint8_t* buffer, std::size_t maxBytes) = 0;

    // Takes the next byteCount (1 to LegacyBlockSize) bytes of uncompressed
    // output. May throw; the decoder does not catch.
    virtual void writeOutput(const std::uint8_t* data, std::size_t byteCount) = 0;

    // The engine's message hook: shows text with the given caption.
    // messageId is the engine's message number (193 for the only message a
    // legacy decoder shows).
    virtual void showMessage(int messageId, std::string_view text, std::string_view caption) = 0;
};

// What a decoder needs to know about the entry, taken from its header.
struct LegacyEntry {
    int method = 0;                     // 1 to 6
    std::uint16_t flags = 0;            // general purpose bit flag
    std::uint64_t compressedSize = 0;   // without any encryption header
    std::uint64_t uncompressedSize = 0; // stated size of the output
};

// General purpose flag bits that matter to explode (method 6).
inline constexpr std::uint16_t ImplodeFlag8KDictionary = 0x0002;
inline constexpr std::uint16_t ImplodeFlagThreeTrees = 0x0004;

// Message shown (number 193, caption "Error") when explode cannot get the
// memory for its decoding tables.
inline constexpr int LegacyOutOfMemoryMessageId = 193;
inline constexpr std::string_view LegacyOutOfMemoryText = "*** inflate out of memory ***";
inline constexpr std::string_view LegacyOutOfMemoryCaption = "Error";

// How a decoder ended. Only Complete can yield a good entry; every other
// value means the output is shorter than it should be. The pipeline needs no
// action on any of them: the CRC comparison decides the entry.
enum class LegacyResult {
    Complete,    // shrink: the input ended; reduce/implode: the stated size was produced
    InputEnded,  // reduce/implode: the compressed data ended before the stated size
    BadData,     // invalid tree description, code or table reference
    OutOfMemory, // explode: the decoding tables could not be allocated (message shown)
};

// True for the methods decodeLegacy handles (1 to 6).
[[nodiscard]] constexpr bool isLegacyMethod(int method) noexcept
{
    return method >= 1 && method <= 6;
}

// Decodes one entry with the decoder its method selects. workArea is the
// extraction's working memory; it may be reused for any number of entries.
// Throws std::invalid_argument for a method that is not a legacy method;
// passes on whatever the LegacyIo calls throw.
[[nodiscard]] LegacyResult decodeLegacy(const LegacyEntry& entry, LegacyIo& io, LegacyWorkArea& workArea);

} // namespace archive::reader
