// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/writer/entry_writer.h"

#include "archive/concurrency/polled_wait.h"
#include "archive/crypto/traditional_cipher.h"
#include "archive/format/crc32.h"
#include "archive/format/errors.h"
#include "archive/format/zip_records.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <mutex>

namespace archive::writer {

using format::crc32Finish;
using format::crc32Update;

// ------------------------------------------------------------------ sources

StreamEntrySource::StreamEntrySource(platform::Stream& stream) : m_stream(stream)
{
    m_stream.seek(0, platform::soBeginning);
    m_size = static_cast<std::uint64_t>(std::max<std::int64_t>(m_stream.size(), 0));
}

StreamEntrySource::StreamEntrySource(platform::Stream& stream, std::uint64_t size) : m_stream(stream), m_size(size)
{
    m_stream.seek(0, platform::soBeginning);
}

std::size_t StreamEntrySource::read(std::span<std::uint8_t> buffer)
{
    return m_stream.read(buffer.data(), buffer.size());
}

void StreamEntrySource::rewind()
{
    m_stream.seek(0, platform::soBeginning);
}

std::size_t MemoryEntrySource::read(std::span<std::uint8_t> buffer)
{
    const std::size_t n = std::min(buffer.size(), m_block.size() - m_pos);
    if (n > 0) {
        std::memcpy(buffer.data(), m_block.data() + m_pos, n);
        m_pos += n;
    }
    return n;
}

// ------------------------------------------------------------------- sizes

std::uint64_t maxStoredSize(std::uint64_t sourceSize, bool deflate, int encryptStrength)
{
    std::uint64_t size = sourceSize;
    if (deflate) {
        // zlib's own bound is about sourceSize / 3000 + 7 bytes; this one is
        // comfortably above it.
        size += (sourceSize >> 10) + 64;
    }
    if (encryptStrength >= 0) {
        size += crypto::encryptionHeaderSize(encryptStrength) + crypto::encryptionTrailerSize(encryptStrength);
    }
    return size;
}

// ---------------------------------------------------------------- producer

namespace {

// The calling thread's deflater of type Deflater at level, made anew when
// the level changes.
template <class Deflater> Deflater& threadDeflater(int level)
{
    thread_local std::unique_ptr<Deflater> deflater;
    thread_local int deflaterLevel = 0;
    if (!deflater || deflaterLevel != level) {
        deflater = std::make_unique<Deflater>(level);
        deflaterLevel = level;
    }
    return *deflater;
}

} // namespace

WholeDeflater& threadWholeDeflater(int level)
{
    return threadDeflater<WholeDeflater>(level);
}

PieceDeflater& threadPieceDeflater(int level)
{
    return threadDeflater<PieceDeflater>(level);
}

struct EntryProducer::PieceJob {
    std::size_t index = 0; // in the entry
    std::vector<std::uint8_t> input;
    bool last = false;
    int level = 6;
    std::vector<std::uint8_t> packed;
    std::exception_ptr error;
    bool done = false; // under PieceSync::mutex
};

namespace {

// Completion of the pieces of one entry, shared with the tasks that make them.
struct PieceSync {
    std::mutex mutex;
    std::condition_variable done;
    // The producer has gone (cancelled or failed): pieces still running
    // finish their piece (a few tens of milliseconds), those not started do
    // nothing.
    std::atomic<bool> abandoned{false};

    // Encryption of the pieces in their order: a worker that finished its
    // piece encrypts every piece that is next in line and made, unless
    // another worker is at it already. Null: the pieces stay plain.
    std::shared_ptr<crypto::EntryEncryption> encryption;
    std::map<std::size_t, std::shared_ptr<EntryProducer::PieceJob>> made; // waiting for their turn
    std::size_t nextToEncrypt = 0;
    bool encrypting = false;

    // A piece is made: done at once, or once it and those before it are
    // encrypted. Called without the mutex.
    void finished(const std::shared_ptr<EntryProducer::PieceJob>& job)
    {
        std::unique_lock lock(mutex);
        if (!encryption) {
            job->done = true;
            lock.unlock();
            done.notify_all();
            return;
        }
        made.emplace(job->index, job);
        if (encrypting) {
            return; // the worker at it takes this piece in its turn
        }
        encrypting = true;
        for (auto next = made.find(nextToEncrypt); next != made.end() && !abandoned; next = made.find(nextToEncrypt)) {
            const std::shared_ptr<EntryProducer::PieceJob> piece = next->second;
            made.erase(next);
            lock.unlock();
            if (!piece->error) {
                try {
                    encryption->encrypt(piece->packed);
                } catch (...) {
                    piece->error = std::current_exception();
                }
            }
            lock.lock();
            piece->done = true;
            ++nextToEncrypt;
            done.notify_all();
        }
        encrypting = false;
    }
};

} // namespace

PreparedData prepareWhole(std::vector<std::uint8_t> data, bool deflate, WholeDeflater& deflater)
{
    PreparedData prepared;
    prepared.crc32 = format::crc32Of(data.data(), data.size());
    prepared.bytesRead = data.size();
    prepared.deflated = deflate;
    if (deflate) {
        deflater.deflate(data, prepared.packed);
    } else {
        prepared.packed = std::move(data);
    }
    return prepared;
}

void encryptPrepared(PreparedData& data, crypto::EntryEncryption& encryption)
{
    data.header = encryption.begin(crypto::traditionalCheckWord(0, data.crc32, 0));
    encryption.encrypt(data.packed);
    data.trailer = encryption.finish();
    data.encrypted = true;
}

EntryProducer::EntryProducer(int level, crypto::EntryCipher& cipher, WorkerPool* pool)
    : m_level(std::clamp(level, 1, 9)), m_cipher(cipher), m_pool(pool), m_block(ProductionBlockSize)
{
}

EntryProducer::~EntryProducer() = default;

std::size_t EntryProducer::readCounted(EntrySource& source, std::size_t want, std::uint32_t& crc, ProducedEntry& result,
                                       const ProductionHooks& hooks)
{
    const std::size_t got = source.read(std::span<std::uint8_t>(m_block.data(), want));
    if (got > 0) {
        crc = crc32Update(crc, m_block.data(), got);
        result.bytesRead += got;
        if (hooks.afterRead) {
            hooks.afterRead(got);
        }
    }
    return got;
}

std::uint32_t EntryProducer::crcPass(EntrySource& source, const ProductionHooks& hooks)
{
    std::uint32_t crc = format::Crc32Begin;
    for (;;) {
        const std::size_t got = source.read(m_block);
        if (got == 0) {
            break;
        }
        crc = crc32Update(crc, m_block.data(), got);
        if (hooks.poll) {
            hooks.poll();
        }
    }
    source.rewind();
    return crc32Finish(crc);
}

void EntryProducer::writeStep(std::span<std::uint8_t> block, bool encrypted, platform::Stream& out,
                              const ProductionHooks& hooks)
{
    if (encrypted) {
        if (hooks.encrypt) {
            hooks.encrypt(block);
        } else {
            m_encryption->encrypt(block);
        }
    }
    if (out.write(block.data(), block.size()) != block.size()) {
        throw ENotEnoughRoom("Not enough room to write archive");
    }
    if (hooks.poll) {
        hooks.poll();
    }
}

void EntryProducer::writeBlocks(std::span<std::uint8_t> data, bool encrypted, platform::Stream& out,
                                const ProductionHooks& hooks)
{
    for (std::size_t at = 0; at < data.size(); at += ProductionBlockSize) {
        writeStep(data.subspan(at, std::min(ProductionBlockSize, data.size() - at)), encrypted, out, hooks);
    }
}

namespace {

void writeAll(platform::Stream& out, std::span<const std::uint8_t> bytes)
{
    if (out.write(bytes.data(), bytes.size()) != bytes.size()) {
        throw ENotEnoughRoom("Not enough room to write archive");
    }
}

} // namespace

void EntryProducer::writeHeader(const EntryRecipe& recipe, std::uint16_t checkWord, platform::Stream& out,
                                ProducedEntry& result, const ProductionHooks& hooks)
{
    if (hooks.encrypt) {
        // The writer's OnEncrypt may encrypt with the writer's own cipher
        // state: it is set up for the entry.
        m_cipher.WriteEncryptionHeader(recipe.password, recipe.encryptStrength, checkWord, out);
    } else {
        if (recipe.sequence != EntryRecipe::NoSequence) {
            // Entries before this one are done: what they did not take goes.
            m_cipher.forgetSequenceBefore(recipe.sequence);
            m_encryption = m_cipher.sequencedEncryption(recipe.sequence, recipe.password, recipe.encryptStrength);
        } else {
            m_encryption = m_cipher.newEncryption(recipe.password, recipe.encryptStrength);
        }
        writeAll(out, m_encryption->begin(checkWord));
    }
    result.storedBytes += crypto::encryptionHeaderSize(recipe.encryptStrength);
}

void EntryProducer::finishEntry(const EntryRecipe& recipe, std::uint16_t checkWord, platform::Stream& out,
                                ProducedEntry& result, const ProductionHooks& hooks)
{
    if (recipe.encryptStrength < 0) {
        return;
    }
    if (recipe.encryptStrength > 0) {
        if (hooks.encrypt) {
            m_cipher.WriteAesAuthCode(out);
        } else {
            writeAll(out, m_encryption->finish());
        }
        result.storedBytes += crypto::encryptionTrailerSize(recipe.encryptStrength);
    } else {
        result.headerMatchesData =
            crypto::traditionalCheckWord(recipe.generalPurposeFlags, result.crc32, recipe.dosTime) == checkWord;
    }
    m_cipher.reset();
    m_encryption.reset();
}

ProducedEntry EntryProducer::writePrepared(PreparedData& data, const EntryRecipe& recipe, platform::Stream& out,
                                           const ProductionHooks& hooks)
{
    ProducedEntry result;
    result.bytesRead = data.bytesRead;
    result.crc32 = data.crc32;
    if (data.encrypted) {
        // Made and encrypted by a worker.
        writeAll(out, data.header);
        writeBlocks(data.packed, false, out, hooks);
        writeAll(out, data.trailer);
        result.storedBytes = data.header.size() + data.packed.size() + data.trailer.size();
        return result;
    }
    const bool encrypted = recipe.encryptStrength >= 0;
    std::uint16_t checkWord = 0;
    if (encrypted) {
        checkWord = crypto::traditionalCheckWord(recipe.generalPurposeFlags, data.crc32, recipe.dosTime);
        writeHeader(recipe, checkWord, out, result, hooks);
    }
    writeBlocks(data.packed, encrypted, out, hooks);
    result.storedBytes += data.packed.size();
    finishEntry(recipe, checkWord, out, result, hooks);
    return result;
}

ProducedEntry EntryProducer::produce(EntrySource& source, const EntryRecipe& recipe, platform::Stream& out,
                                     const ProductionHooks& hooks)
{
    ProducedEntry result;
    m_encryption.reset();
    const bool encrypted = recipe.encryptStrength >= 0;
    const bool traditional = recipe.encryptStrength == 0;
    std::uint16_t checkWord = 0;
    bool headerWritten = false;
    if (traditional && (recipe.generalPurposeFlags & format::FlagDescriptor) != 0) {
        // With a data descriptor the check word comes from the time alone.
        checkWord = crypto::traditionalCheckWord(recipe.generalPurposeFlags, 0, recipe.dosTime);
        writeHeader(recipe, checkWord, out, result, hooks);
        headerWritten = true;
    } else if (traditional && (recipe.crcFirst || source.expectedSize() > WholeBufferLimit)) {
        // The traditional header carries a check word from the CRC: a long
        // source is read once for it beforehand.
        const std::uint32_t firstCrc = crcPass(source, hooks);
        checkWord = crypto::traditionalCheckWord(recipe.generalPurposeFlags, firstCrc, recipe.dosTime);
        writeHeader(recipe, checkWord, out, result, hooks);
        headerWritten = true;
    } else if (encrypted && !traditional) {
        writeHeader(recipe, 0, out, result, hooks); // AES checks with its code at the end
        headerWritten = true;
    }

    // The first bytes, up to one more than a whole buffer holds: their
    // length decides how the entry is deflated.
    std::uint32_t crc = format::Crc32Begin;
    m_whole.clear();
    bool ended = false;
    while (m_whole.size() <= WholeBufferLimit) {
        const std::size_t want = std::min(m_block.size(), WholeBufferLimit + 1 - m_whole.size());
        const std::size_t got = readCounted(source, want, crc, result, hooks);
        if (got == 0) {
            ended = true;
            break;
        }
        m_whole.insert(m_whole.end(), m_block.data(), m_block.data() + got);
    }

    if (ended) {
        if (!headerWritten && encrypted) {
            checkWord = crypto::traditionalCheckWord(recipe.generalPurposeFlags, crc32Finish(crc), recipe.dosTime);
            writeHeader(recipe, checkWord, out, result, hooks);
        }
        if (recipe.deflate) {
            std::vector<std::uint8_t> packed;
            threadWholeDeflater(m_level).deflate(m_whole, packed);
            writeBlocks(packed, encrypted, out, hooks);
            result.storedBytes += packed.size();
        } else {
            writeBlocks(m_whole, encrypted, out, hooks);
            result.storedBytes += m_whole.size();
        }
    } else if (!headerWritten && encrypted) {
        // The source outgrew a buffer since it was opened: its check word
        // needs a CRC pass first, which the caller asks for on the next try.
        result.headerMatchesData = false;
        m_whole.clear();
        return result;
    } else if (recipe.deflate) {
        producePieces(source, encrypted, crc, out, hooks, result);
    } else {
        // Stored data are encrypted here: reading, CRC and encryption of a
        // stored file run at memory speed, and pieces on the workers made
        // it slower (measured: 100 MB with AES-256).
        writeBlocks(m_whole, encrypted, out, hooks);
        result.storedBytes += m_whole.size();
        for (;;) {
            const std::size_t got = readCounted(source, m_block.size(), crc, result, hooks);
            if (got == 0) {
                break;
            }
            writeStep(std::span<std::uint8_t>(m_block.data(), got), encrypted, out, hooks);
            result.storedBytes += got;
        }
    }
    if (m_whole.capacity() > 2 * WholeBufferLimit) {
        m_whole = {};
    }

    result.crc32 = crc32Finish(crc);
    finishEntry(recipe, checkWord, out, result, hooks);
    return result;
}

void EntryProducer::producePieces(EntrySource& source, bool encrypted, std::uint32_t& crc, platform::Stream& out,
                                  const ProductionHooks& hooks, ProducedEntry& result)
{
    const int workers = m_pool != nullptr ? m_pool->workers() : 0;
    const std::size_t window = workers > 0 ? std::min<std::size_t>(MaxPiecesInFlight, 2 * workers) : 1;
    auto sync = std::make_shared<PieceSync>();
    // The pieces come back encrypted unless OnEncrypt encrypts them here.
    sync->encryption = encrypted ? m_encryption : nullptr;
    const bool encryptHere = encrypted && !sync->encryption;
    struct Abandon {
        PieceSync& sync;
        ~Abandon() { sync.abandoned = true; }
    } abandon{*sync};
    std::deque<std::shared_ptr<PieceJob>> inFlight;
    std::vector<std::vector<std::uint8_t>> spare;

    const auto collectFront = [&] {
        std::shared_ptr<PieceJob> job = inFlight.front();
        {
            std::unique_lock lock(sync->mutex);
            concurrency::waitPolling(
                lock, sync->done, [&] { return job->done; }, hooks.poll);
        }
        inFlight.pop_front();
        if (job->error) {
            std::rethrow_exception(job->error);
        }
        writeBlocks(job->packed, encryptHere, out, hooks);
        result.storedBytes += job->packed.size();
        // The buffers serve the next pieces: no new allocation (and no new
        // pages) for every megabyte.
        spare.push_back(std::move(job->input));
        spare.push_back(std::move(job->packed));
    };
    const auto spareBuffer = [&spare]() {
        std::vector<std::uint8_t> buffer;
        if (!spare.empty()) {
            buffer = std::move(spare.back());
            spare.pop_back();
            buffer.clear();
        }
        return buffer;
    };

    std::vector<std::uint8_t> pending = std::move(m_whole);
    m_whole = {};
    bool ended = false;
    std::size_t index = 0;
    for (;;) {
        while (!ended && pending.size() <= PieceSize) {
            const std::size_t got = readCounted(source, m_block.size(), crc, result, hooks);
            if (got == 0) {
                ended = true;
                break;
            }
            pending.insert(pending.end(), m_block.data(), m_block.data() + got);
        }
        const bool last = ended && pending.size() <= PieceSize;
        const std::size_t n = last ? pending.size() : PieceSize;
        auto job = std::make_shared<PieceJob>();
        job->index = index++;
        job->input = spareBuffer();
        job->packed = spareBuffer();
        job->input.insert(job->input.end(), pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(n));
        job->last = last;
        job->level = m_level;
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(n));

        while (inFlight.size() >= window) {
            collectFront();
        }
        inFlight.push_back(job);
        const auto task = [job, sync] {
            try {
                if (!sync->abandoned) {
                    threadPieceDeflater(job->level).deflate(job->input, job->last, job->packed);
                }
            } catch (...) {
                job->error = std::current_exception();
            }
            sync->finished(job);
        };
        if (m_pool != nullptr) {
            m_pool->submit(task);
        } else {
            task();
        }
        if (last) {
            break;
        }
    }
    while (!inFlight.empty()) {
        collectFront();
    }
}

} // namespace archive::writer
