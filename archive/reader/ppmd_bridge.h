// SPDX-License-Identifier: GPL-3.0-or-later
// The PPMd decoder of libarchive's ZIP reader, behind plain functions: its
// header declares a global `struct archive`, which cannot share a translation
// unit with the engine's namespace of the same name.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ppmd_bridge {

// Gives the next piece of the one-entry archive (*data, its size; 0 at the
// end); negative when the input failed (the caller keeps the reason).
using ReadFunction = long (*)(void* context, const void** data);
// Takes a piece of the entry's output; false when the output failed.
using WriteFunction = bool (*)(void* context, const std::uint8_t* data, std::size_t size);

enum class Result { Complete, Damaged, Failed };

// Reads the one entry of the archive that read() yields and hands its data to
// write() in pieces of at most blockSize bytes, decoded in block. Complete
// also when only the CRC does not match (the caller checks it). Failed: a
// callback failed.
Result decodeOneEntry(ReadFunction read, void* readContext, WriteFunction write, void* writeContext,
                      std::uint8_t* block, std::size_t blockSize);

} // namespace ppmd_bridge
