// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/writer/entry_writer.h"

#include "archive/crypto/traditional_cipher.h"
#include "archive/format/crc32.h"
#include "archive/format/errors.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace archive::writer {

using format::crc32Finish;
using format::crc32Update;

// ------------------------------------------------------------------ sources

StreamEntrySource::StreamEntrySource(platform::Stream& stream) : m_stream(stream)
{
    m_stream.seek(0, platform::soBeginning);
    m_size = static_cast<std::uint64_t>(std::max<std::int64_t>(m_stream.size(), 0));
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

EntryProducer::EntryProducer(int level, crypto::EntryCipher& cipher)
    : m_level(std::clamp(level, 1, 9)), m_cipher(cipher), m_block(ProductionBlockSize)
{
}

EntryProducer::~EntryProducer() = default;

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
            m_cipher.encrypt_buff(block);
        }
    }
    if (out.write(block.data(), block.size()) != block.size()) {
        throw ENotEnoughRoom("Not enough room to write archive");
    }
    if (hooks.poll) {
        hooks.poll();
    }
}

ProducedEntry EntryProducer::produce(EntrySource& source, const EntryRecipe& recipe, platform::Stream& out,
                                     const ProductionHooks& hooks)
{
    ProducedEntry result;
    const bool encrypted = recipe.encryptStrength >= 0;
    std::uint16_t checkWord = 0;
    if (encrypted) {
        // Only the traditional header carries a check word from the CRC, so
        // only it needs the data read once before (AES checks with its code).
        if (recipe.encryptStrength == 0) {
            const std::uint32_t firstCrc = crcPass(source, hooks);
            checkWord = crypto::traditionalCheckWord(recipe.generalPurposeFlags, firstCrc, recipe.dosTime);
        }
        m_cipher.WriteEncryptionHeader(recipe.password, recipe.encryptStrength, checkWord, out);
        result.storedBytes += crypto::encryptionHeaderSize(recipe.encryptStrength);
    }

    std::uint32_t crc = format::Crc32Begin;
    const auto readBlock = [&]() -> std::size_t {
        const std::size_t got = source.read(m_block);
        if (got > 0) {
            crc = crc32Update(crc, m_block.data(), got);
            result.bytesRead += got;
            if (hooks.afterRead) {
                hooks.afterRead(got);
            }
        }
        return got;
    };

    if (recipe.deflate) {
        if (!m_deflate) {
            m_deflate = std::make_unique<DeflateStream>(m_level, RawDeflateWindowBits, 8, ProductionBlockSize);
        } else {
            m_deflate->reset();
        }
        const DeflateStream::Emit emit = [&](std::span<std::uint8_t> packed) {
            writeStep(packed, encrypted, out, hooks);
        };
        // A block is deflated in slices: data on which deflate is slow (long
        // hash chains with short matches, such as text of two letters, runs
        // at well under 1 MB/s at level 9) would otherwise keep the caller's
        // hook waiting for seconds. The hook runs after a slice once
        // DeflatePollInterval has passed since it last ran.
        auto lastPoll = std::chrono::steady_clock::now();
        for (;;) {
            const std::size_t got = readBlock();
            if (got == 0) {
                break;
            }
            lastPoll = std::chrono::steady_clock::now();
            for (std::size_t offset = 0; offset < got; offset += DeflateSliceSize) {
                const std::size_t slice = std::min(DeflateSliceSize, got - offset);
                result.storedBytes +=
                    m_deflate->feed(std::span<const std::uint8_t>(m_block.data() + offset, slice), false, emit);
                const auto now = std::chrono::steady_clock::now();
                if (hooks.poll && now - lastPoll >= DeflatePollInterval) {
                    hooks.poll();
                    lastPoll = std::chrono::steady_clock::now();
                }
            }
        }
        result.storedBytes += m_deflate->feed({}, true, emit);
    } else {
        for (;;) {
            const std::size_t got = readBlock();
            if (got == 0) {
                break;
            }
            writeStep(std::span<std::uint8_t>(m_block.data(), got), encrypted, out, hooks);
            result.storedBytes += got;
        }
    }

    result.crc32 = crc32Finish(crc);
    if (encrypted) {
        if (recipe.encryptStrength > 0) {
            m_cipher.WriteAesAuthCode(out);
            result.storedBytes += crypto::encryptionTrailerSize(recipe.encryptStrength);
        } else {
            result.headerMatchesData =
                crypto::traditionalCheckWord(recipe.generalPurposeFlags, result.crc32, recipe.dosTime) == checkWord;
        }
        m_cipher.reset();
    }
    return result;
}

} // namespace archive::writer
