// SPDX-License-Identifier: GPL-3.0-or-later
// The data step of the extraction run: the password check, reading input
// blocks (across parts), decryption, the decoders (stored, inflate, legacy)
// and the output step, which writes or counts each block, computes the CRC-32
// and reports progress.
#include "archive/format/errors.h"
#include "archive/reader/detail/extraction_run.h"
#include "archive/reader/method_decoder.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

namespace archive::reader {

using namespace archive::format;

bool ExtractionRun::checkPassword(int index)
{
    if (!m_encrypted) {
        return true;
    }
    if (m_work.stored_compression_method() == MethodAes && m_work.EncryptionStrength == esPKStandard) {
        // AES without a known key strength: no password can open it.
        skip(srBadPassword, m_work.FullName(), index);
        return false;
    }
    const std::size_t header = crypto::encryptionHeaderSize(m_strength);
    const std::size_t trailer = crypto::encryptionTrailerSize(m_strength);
    if (m_compressedLeft < header + trailer) {
        throw EntryFailure{efDamagedData, "the data are too short for their encryption header"};
    }
    for (;;) {
        bool passed = false;
        if (m_strength == 0) {
            const std::uint8_t check =
                crypto::traditionalCheckByte(m_work.general_purpose_bit_flag, m_work.crc32,
                                             static_cast<std::uint16_t>(m_work.last_mod_file_date_time & 0xFFFFu));
            passed = m_r.FCipher.ReadTraditionalHeader(m_r.Password, *m_in) == check || m_r.Tag != 0;
            if (!passed) {
                m_in->seek(-static_cast<std::int64_t>(header), platform::soCurrent);
            }
        } else {
            passed = m_r.FCipher.CheckAesPassword(m_r.Password, m_strength, *m_in);
        }
        if (passed) {
            m_compressedLeft -= header + trailer;
            return true;
        }
        if (m_r.OnBadPassword) {
            std::string newPassword = m_r.Password;
            m_r.OnBadPassword(m_r, index, newPassword);
            if (newPassword != m_r.Password) {
                m_r.Password = newPassword;
                continue;
            }
        }
        skip(srBadPassword, m_work.FullName(), index);
        return false;
    }
}

// Memory output. Without a caller's buffer the engine's buffer starts small
// and grows as data arrive (the stated size caps it through the output step),
// so a header claiming a large size costs nothing until the data are there.
void ExtractionRun::prepareMemory()
{
    m_memPos = 0;
    if (!memory->empty()) {
        return;
    }
    const std::uint64_t claimed = m_work.uncompressed_size();
    if (claimed >= MaxMemoryExtraction) {
        throw EDADEveException("Entry " + m_work.FullName() + " is too large for memory extraction (" +
                               std::to_string(claimed) + " bytes)");
    }
    if (m_r.BufferLength > 0) {
        memory->assign(static_cast<std::size_t>(
                           std::min<std::uint64_t>(static_cast<std::uint64_t>(m_r.BufferLength), claimed + 1)),
                       0);
        return;
    }
    memory->reserve(static_cast<std::size_t>(std::min<std::uint64_t>(claimed + 1, PipelineBlockSize)));
    m_engineBuffer = true;
}

std::size_t ExtractionRun::readInputBlock(std::uint8_t* buffer, std::size_t max)
{
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>({m_compressedLeft, PipelineBlockSize, max}));
    if (want == 0) {
        return 0;
    }
    m_r.pollUserInterface();
    std::size_t got = m_in->read(buffer, want);
    while (got < want) {
        if (!m_r.isMultiPart() || m_r.FCurrentDisk + 1 >= m_r.FNumDisks) {
            throw EFatalUnzipError("Premature end of file reached");
        }
        m_r.AskForNewDisk(m_r.FCurrentDisk + 2);
        m_in = m_r.theZipFile;
        const std::size_t more = m_in->read(buffer + got, want - got);
        if (more == 0 && m_in->size() == 0) {
            throw EFatalUnzipError("Premature end of file reached");
        }
        got += more;
    }
    m_compressedLeft -= got;
    if (m_encrypted && !m_r.EncryptBeforeCompress && m_work.compression_method() != MethodStored) {
        decryptBlock(buffer, got);
    }
    return got;
}

void ExtractionRun::decryptBlock(std::uint8_t* data, std::size_t n)
{
    if (m_r.OnDecrypt) {
        m_r.OnDecrypt(m_r, data, n, m_r.Password);
    } else {
        m_r.FCipher.decrypt_buff(std::span<std::uint8_t>(data, n));
    }
}

void ExtractionRun::writeOutput(const std::uint8_t* data, std::size_t n)
{
    std::memcpy(m_out.data(), data, n);
    outputBlock(m_out.data(), n);
}

void ExtractionRun::showMessage(int id, std::string_view text, std::string_view caption)
{
    m_r.HandleMessage(id, std::string(text), std::string(caption), MB_OK | MB_ICONERROR);
}

void ExtractionRun::outputBlock(std::uint8_t* data, std::size_t n)
{
    if (m_encrypted && !m_r.Password.empty() &&
        (m_r.EncryptBeforeCompress || m_work.compression_method() == MethodStored)) {
        decryptBlock(data, n);
    }
    const std::uint64_t stated = m_work.uncompressed_size();
    const std::uint64_t room = stated - std::min(stated, m_outputDone);
    const bool tooLong = n > room;
    const std::size_t take = tooLong ? static_cast<std::size_t>(room) : n;
    m_runOutput += take;
    if (m_outputLimit != 0 && m_runOutput > m_outputLimit) {
        throw EExtractionLimit("Extraction stopped: the output exceeds " + std::to_string(m_r.MaxOutputRatio) +
                               " times the archive's size");
    }
    if (!m_test && take > 0) {
        if (m_target == Target::Memory) {
            outputToMemory(data, take);
        } else {
            platform::Stream& out = m_target == Target::Stream ? *stream : static_cast<platform::Stream&>(*m_file);
            if (out.write(data, take) != take) {
                throw ECantWriteUCF("Cant write uncompressed file");
            }
        }
    }
    if (!m_crcKnown) {
        m_crc = crc32Update(m_crc, data, take);
    }
    m_outputDone += take;
    if (m_r.OnFilePercentDone) {
        m_r.OnFilePercentDone(m_r, PercentOf(stated, m_outputDone));
    }
    if (m_r.OnTotalPercentDone) {
        m_totalDone += take;
        m_r.OnTotalPercentDone(m_r, PercentOf(m_totalUncompressed, m_totalDone));
    }
    if (tooLong) {
        throw EBiggerThanUncompressed("File is larger than uncompressed size!");
    }
}

void ExtractionRun::outputToMemory(const std::uint8_t* data, std::size_t take)
{
    if (m_engineBuffer) {
        memory->insert(memory->end(), data, data + take);
        return;
    }
    const std::uint64_t stated = m_work.uncompressed_size();
    std::size_t done = 0;
    while (done < take) {
        std::int64_t limit = static_cast<std::int64_t>(memory->size());
        if (m_r.BufferLength > 0) {
            limit = std::min<std::int64_t>(limit, m_r.BufferLength);
        }
        const std::size_t space = static_cast<std::size_t>(std::max<std::int64_t>(0, limit - m_memPos));
        const std::size_t part = std::min(space, take - done);
        if (part > 0) {
            std::memcpy(memory->data() + m_memPos, data + done, part);
        }
        m_memPos += static_cast<std::int64_t>(part);
        done += part;
        if (part == 0 || (m_r.BufferLength > 0 && m_memPos >= limit)) {
            if (m_r.BufferLength <= 0) {
                throw EBiggerThanUncompressed("File is larger than uncompressed size!");
            }
            const std::uint64_t left = stated - (m_outputDone + done);
            bool quit = left == 0;
            ++m_bufferNum;
            if (m_r.OnGetNextBuffer) {
                m_r.OnGetNextBuffer(m_r, *memory, m_work.FullName(), m_memPos, m_bufferNum, quit);
            }
            if (quit && left > 0) {
                throw ECanceledUnzipToBuffer("User canceled Buffered Memory UnZip");
            }
            m_memPos = 0;
        }
    }
}

// The entry's data as a worker decoded them, if it did: handed to the output
// step in blocks (the CRC is the worker's).
bool ExtractionRun::decodedAhead()
{
    const std::uint16_t method = m_work.compression_method();
    if (!m_ahead || m_encrypted || (method != MethodStored && method != MethodDeflated)) {
        return false;
    }
    std::optional<DecodeAhead::Decoded> decoded = m_ahead->take(m_sequence, [this] { m_r.pollUserInterface(); });
    if (!decoded) {
        return false;
    }
    m_compressedLeft = 0;
    m_crcKnown = true;
    // A long entry of a test was only checked: its blocks are counted (the
    // output step reads no data when testing and the CRC is known).
    const bool checked = decoded->data.empty();
    const std::uint64_t total = checked ? m_work.uncompressed_size() : decoded->data.size();
    try {
        for (std::uint64_t at = 0; at < total; at += PipelineBlockSize) {
            m_r.pollUserInterface();
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(PipelineBlockSize, total - at));
            outputBlock(checked ? m_out.data() : decoded->data.data() + at, n);
        }
    } catch (...) {
        m_crcKnown = false;
        throw;
    }
    m_crcKnown = false;
    m_crc = decoded->crcState;
    return true;
}

void ExtractionRun::outputWhole(std::uint8_t* data, std::size_t n)
{
    for (std::size_t at = 0; at < n; at += PipelineBlockSize) {
        outputBlock(data + at, std::min(PipelineBlockSize, n - at));
    }
}

void ExtractionRun::decode()
{
    if (decodedAhead()) {
        return;
    }
    const std::uint16_t method = m_work.compression_method();
    if (method == MethodStored) {
        decodeStored();
    } else if (method == MethodDeflated) {
        inflateData();
    } else if (isLegacyMethod(method) || isReadOnlyMethod(method)) {
        // The legacy methods and those read through a library share the
        // decoders' input and output (and the work area).
        if (!m_work_area) {
            m_work_area = std::make_unique<LegacyWorkArea>();
        }
        LegacyEntry le;
        le.method = method;
        le.flags = m_work.general_purpose_bit_flag;
        le.compressedSize = m_compressedLeft;
        le.uncompressedSize = m_work.uncompressed_size();
        if (isLegacyMethod(method)) {
            (void)decodeLegacy(le, *this, *m_work_area);
        } else if (decodeMethod(le, *this, *m_work_area) == MethodResult::Damaged) {
            throw EZCompressionError(Z_DATA_ERROR);
        }
    } else {
        // Tested or extracted, the entry fails for this reason alone.
        throw EntryFailure{efUnsupportedMethod, std::to_string(method)};
    }
}

void ExtractionRun::decodeStored()
{
    for (;;) {
        const std::size_t n = readInputBlock(m_out.data(), PipelineBlockSize);
        if (n == 0) {
            break;
        }
        outputBlock(m_out.data(), n);
    }
}

// Raw deflate. Data that fit a whole buffer (both sizes) are read whole and
// inflated in one call of libdeflate; when that does not end cleanly inside
// the stated size, the same input is decoded block by block, so damaged
// data and data longer than stated fail exactly as they do streamed.
void ExtractionRun::inflateData()
{
    const std::uint64_t stated = m_work.uncompressed_size();
    if (m_compressedLeft > WholeDecodeLimit || stated > WholeDecodeLimit) {
        // A worker inflates while this thread writes, when there are workers.
        if (m_ahead && !m_encrypted &&
            m_ahead->streamEntry(
                m_dataStart, m_compressedLeft, [this] { m_r.pollUserInterface(); },
                [this](std::uint8_t* data, std::size_t n) {
                    for (std::size_t at = 0; at < n; at += PipelineBlockSize) {
                        m_r.pollUserInterface();
                        outputBlock(data + at, std::min(PipelineBlockSize, n - at));
                    }
                })) {
            m_compressedLeft = 0;
            return;
        }
        inflateStream([this](std::uint8_t* block) { return readInputBlock(block, PipelineBlockSize); });
        return;
    }
    std::vector<std::uint8_t> packed(static_cast<std::size_t>(m_compressedLeft));
    std::size_t have = 0;
    while (have < packed.size()) {
        const std::size_t n = readInputBlock(packed.data() + have, packed.size() - have);
        if (n == 0) {
            break;
        }
        have += n;
    }
    packed.resize(have);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(stated) + 1);
    if (const auto made = inflateWhole(packed.data(), packed.size(), out.data(), out.size()); made && *made <= stated) {
        outputWhole(out.data(), *made);
        return;
    }
    std::size_t at = 0;
    inflateStream([&](std::uint8_t* block) {
        const std::size_t n = std::min(PipelineBlockSize, packed.size() - at);
        if (n > 0) {
            std::memcpy(block, packed.data() + at, n);
        }
        at += n;
        return n;
    });
}

// Raw deflate in blocks, handed on in whole blocks. Compressed data that
// end before the deflate stream does are damaged (EZCompressionError with
// Z_BUF_ERROR).
void ExtractionRun::inflateStream(const std::function<std::size_t(std::uint8_t*)>& next)
{
    throwIfDamaged(inflateDeflate(std::span(m_inBlock.data(), PipelineBlockSize),
                                  std::span(m_out.data(), PipelineBlockSize), next,
                                  [this](std::uint8_t* data, std::size_t n) {
                                      outputBlock(data, n);
                                      return true;
                                  }));
}

} // namespace archive::reader
