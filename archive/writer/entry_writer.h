// SPDX-License-Identifier: GPL-3.0-or-later
// Production of one entry's stored bytes: read the source, compute its CRC-32,
// deflate or store it, encrypt it, and hand every block to an output stream.
//
// This is the part of adding a file that does not touch the archive's
// structure: it knows nothing of local headers, directories or offsets. The
// run (zip_run.cpp) writes the local header before and after it. Because the
// producer only needs a source, a recipe and an output, several entries could
// be produced side by side into separate outputs and copied into the archive
// afterwards.
//
// The stages, per block:
//   source --read step--> CRC --> deflate (or nothing) --write step--> output
// The read step reports the block to the run (progress); the write step
// encrypts the block in place when the entry is protected, writes it (a short
// write raises ENotEnoughRoom "Not enough room to write archive") and lets
// the run poll for cancel and pause.
//
// Protected entries: the traditional header carries CRC bits 16-31, so the
// whole source is read once beforehand for its CRC (then rewound). Should the
// source change between the two passes, the header no longer fits the data;
// the producer reports that (ProducedEntry::headerMatchesData false) and the
// run writes the entry again.
#pragma once

#include "archive/concurrency/worker_pool.h"
#include "archive/crypto/entry_cipher.h"
#include "archive/writer/fast_deflate.h"
#include "platform/stream.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace archive::writer {

using concurrency::WorkerPool;

// Where an entry's data comes from.
class EntrySource {
public:
    virtual ~EntrySource() = default;
    // Reads up to buffer.size() bytes; 0 at the end of the data.
    virtual std::size_t read(std::span<std::uint8_t> buffer) = 0;
    // Back to the first byte.
    virtual void rewind() = 0;
    // The size found when the source was opened.
    [[nodiscard]] virtual std::uint64_t expectedSize() const = 0;
    // True when a source that delivers fewer bytes than expected is worth a
    // message (files and streams; a memory block cannot shrink).
    [[nodiscard]] virtual bool canShrink() const { return true; }
};

// A stream read from position 0 to its end (a source file or a caller's
// stream). The stream must outlive the source.
class StreamEntrySource : public EntrySource {
public:
    explicit StreamEntrySource(platform::Stream& stream);
    // With the size the caller just read from the open stream.
    StreamEntrySource(platform::Stream& stream, std::uint64_t size);
    std::size_t read(std::span<std::uint8_t> buffer) override;
    void rewind() override;
    [[nodiscard]] std::uint64_t expectedSize() const override { return m_size; }

private:
    platform::Stream& m_stream;
    std::uint64_t m_size;
};

// A caller's memory block; it must outlive the source.
class MemoryEntrySource : public EntrySource {
public:
    explicit MemoryEntrySource(std::span<const std::uint8_t> block) : m_block(block) {}
    std::size_t read(std::span<std::uint8_t> buffer) override;
    void rewind() override { m_pos = 0; }
    [[nodiscard]] std::uint64_t expectedSize() const override { return m_block.size(); }
    [[nodiscard]] bool canShrink() const override { return false; }

private:
    std::span<const std::uint8_t> m_block;
    std::size_t m_pos = 0;
};

// How one entry is to be produced.
struct EntryRecipe {
    bool deflate = true; // false: stored
    // -1: not protected; 0: traditional cipher; 1..3: AES-128/192/256.
    int encryptStrength = -1;
    std::string_view password;
    // For the traditional check word: the entry's flags and DOS time word.
    std::uint16_t generalPurposeFlags = 0;
    std::uint16_t dosTime = 0;
    // Read a traditionally protected source once for its CRC before the data
    // pass, whatever its size (after the source outgrew a buffer).
    bool crcFirst = false;
    // The entry's number in the run (EntryCipher::sequencedEncryption), or
    // NoSequence: its random bytes are then drawn fresh.
    std::size_t sequence = NoSequence;
    static constexpr std::size_t NoSequence = static_cast<std::size_t>(-1);
};

// An entry's data made in advance from a whole buffer (by a worker thread):
// its CRC, its length, and its deflate data (or the data themselves when
// stored), encrypted or not.
struct PreparedData {
    std::uint32_t crc32 = 0;
    std::uint64_t bytesRead = 0;
    bool deflated = true;
    std::vector<std::uint8_t> packed;
    // Encrypted by the worker: packed is enciphered, header and trailer are
    // the encryption's bytes before and after it.
    bool encrypted = false;
    std::vector<std::uint8_t> header;
    std::vector<std::uint8_t> trailer;
};

// Makes the prepared data of a whole entry: CRC, and deflate through
// deflater unless stored. data is taken over (it becomes packed when stored).
[[nodiscard]] PreparedData prepareWhole(std::vector<std::uint8_t> data, bool deflate, WholeDeflater& deflater);
// Encrypts prepared data with the entry's own encryption (the traditional
// check word from its CRC: no data descriptor).
void encryptPrepared(PreparedData& data, crypto::EntryEncryption& encryption);

// The outcome of one production.
struct ProducedEntry {
    std::uint32_t crc32 = 0;
    std::uint64_t bytesRead = 0;   // the uncompressed size
    std::uint64_t storedBytes = 0; // the compressed size, encryption header and trailer included
    // False when a protected entry's source changed between the CRC pass and
    // the data pass, so that the traditional header's check bytes are wrong.
    bool headerMatchesData = true;
};

// The run's part in every block; each hook is optional and may throw (the
// production then stops; the output holds a partial entry).
struct ProductionHooks {
    // After every block read in the data pass (not the CRC pass).
    std::function<void(std::size_t blockBytes)> afterRead;
    // After every block written, after every block of the CRC pass, and
    // every concurrency::PollInterval while the run waits for a worker.
    std::function<void()> poll;
    // Replaces the built-in encryption of a block (the writer's OnEncrypt).
    std::function<void(std::span<std::uint8_t> block)> encrypt;
};

// Block size of source reads and of the blocks handed to the output.
inline constexpr std::size_t ProductionBlockSize = 256 * 1024;
// Pieces of one long entry being made at once: at most this many, and two
// per worker.
inline constexpr std::size_t MaxPiecesInFlight = 8;

// The largest compressed size (encryption overhead included) that an entry
// of sourceSize bytes can get: deflate's worst case for incompressible data
// (stored blocks of at most 65535 bytes, 5 bytes each, plus the end block).
[[nodiscard]] std::uint64_t maxStoredSize(std::uint64_t sourceSize, bool deflate, int encryptStrength);

// Produces entries one after another. Data of up to WholeBufferLimit bytes
// are deflated in one piece on the calling thread; longer data in pieces,
// made on the pool's workers (or in the caller when the pool has none) and
// written in order. The pieces are encrypted on the workers as well, in
// order, each by the worker that finds it next in line (unless the writer's
// OnEncrypt replaces the encryption); stored data are encrypted on the
// calling thread, where every hook runs.
class EntryProducer {
public:
    // level: the level 1..9 used for deflated entries. The cipher does the
    // encryption (its key state is per entry). pool may be null (no workers).
    EntryProducer(int level, crypto::EntryCipher& cipher, WorkerPool* pool);
    ~EntryProducer();
    EntryProducer(const EntryProducer&) = delete;
    EntryProducer& operator=(const EntryProducer&) = delete;

    // Reads source from its current position (a fresh or rewound source) to
    // its end and writes the entry's stored bytes to out at out's position.
    // Throws what source, out, zlib (EZCompressionError), the cipher and the
    // hooks throw; a short write raises ENotEnoughRoom.
    ProducedEntry produce(EntrySource& source, const EntryRecipe& recipe, platform::Stream& out,
                          const ProductionHooks& hooks);
    // Writes data prepared in advance (recipe.deflate must match how they
    // were made): encryption header, the data in blocks, the AES code.
    ProducedEntry writePrepared(PreparedData& data, const EntryRecipe& recipe, platform::Stream& out,
                                const ProductionHooks& hooks);

    // One piece of a long entry on its way through a worker (internal).
    struct PieceJob;

private:
    // Reads up to want bytes into m_block, adding them to the CRC and the
    // entry's count and reporting them (afterRead); 0 at the source's end.
    std::size_t readCounted(EntrySource& source, std::size_t want, std::uint32_t& crc, ProducedEntry& result,
                            const ProductionHooks& hooks);
    std::uint32_t crcPass(EntrySource& source, const ProductionHooks& hooks);
    void writeStep(std::span<std::uint8_t> block, bool encrypted, platform::Stream& out, const ProductionHooks& hooks);
    void writeBlocks(std::span<std::uint8_t> data, bool encrypted, platform::Stream& out, const ProductionHooks& hooks);
    void writeHeader(const EntryRecipe& recipe, std::uint16_t checkWord, platform::Stream& out, ProducedEntry& result,
                     const ProductionHooks& hooks);
    void finishEntry(const EntryRecipe& recipe, std::uint16_t checkWord, platform::Stream& out, ProducedEntry& result,
                     const ProductionHooks& hooks);
    // The rest of a long entry after its first bytes (in m_whole).
    void producePieces(EntrySource& source, bool encrypted, std::uint32_t& crc, platform::Stream& out,
                       const ProductionHooks& hooks, ProducedEntry& result);

    int m_level;
    crypto::EntryCipher& m_cipher;
    // The encryption of the entry in progress (shared with the workers that
    // encrypt its pieces); null when the writer's OnEncrypt encrypts.
    std::shared_ptr<crypto::EntryEncryption> m_encryption;
    WorkerPool* m_pool;
    platform::ByteBlock m_block;
    std::vector<std::uint8_t> m_whole;
};

// The deflaters of the calling thread, made on its first use and kept for
// the thread's life (made anew when the level changes); every thread has its
// own.
[[nodiscard]] WholeDeflater& threadWholeDeflater(int level);
[[nodiscard]] PieceDeflater& threadPieceDeflater(int level);

} // namespace archive::writer
