// SPDX-License-Identifier: GPL-3.0-or-later
// The extraction run: select the entries, announce them (OnStartUnzipInfo),
// then per entry: locate its local header, announce it (OnStartUnZip), check
// the password, prepare the output, decode while the output step computes the
// CRC-32, report the outcome. An entry whose check fails with a new password
// from OnBadPassword runs again.
//
// Safety rules of the run: an entry never writes outside the destination
// folder and never through an existing file (see extract_files.cpp); output
// never grows beyond the entry's stated size, and the run's output never
// beyond MaxOutputRatio times the archive's size; entries whose data overlap
// each other or the central directory fail; damaged data fail their entry
// alone; sizes from the archive never size an allocation.
#include "archive/format/errors.h"
#include "archive/format/wildcard.h"
#include "archive/format/zip_records.h"
#include "archive/reader/detail/extraction_run.h"
#include "platform/file_system.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace archive::reader {

using namespace archive::format;

namespace {

// Output bytes of entries decoded ahead and waiting, at most.
constexpr std::size_t DecodeAheadBudget = 8 * 1024 * 1024;
// Entries this small (packed and unpacked) are decoded on the run's own
// thread: handing one to a worker and taking it back costs more than
// decoding it.
// (Measured: testing 10,000 entries of 4 KiB takes two thirds of the time
// it takes with workers.)
constexpr std::uint64_t InlineDecodeLimit = 4 * 1024;

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b)
{
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::uint64_t saturatingMul(std::uint64_t a, std::uint64_t b)
{
    return b != 0 && a > std::numeric_limits<std::uint64_t>::max() / b ? std::numeric_limits<std::uint64_t>::max()
                                                                       : a * b;
}

} // namespace

int ExtractionRun::run()
{
    TZEZIrUzo& r = m_r;
    const TOperationMode oldMode = r.FOperationMode;
    const bool oldKeep = r.KeepZipOpen;
    const bool oldBusy = r.FBusy;
    const TZipSortMode oldSort = r.FSortMode;
    r.FOperationMode = omUnZip;
    r.FBusy = true;
    r.FFlags.cancel = false;
    bool sortChanged = false;
    auto cleanup = [&]() {
        discardOutput();
        applyFolderAttributes();
        r.FilesList.clear();
        if (sortChanged) {
            r.Sort(oldSort);
        }
        if (r.OnUnZipComplete) {
            r.OnUnZipComplete(r, m_good);
        }
        r.KeepZipOpen = oldKeep;
        r.FOperationMode = oldMode;
        r.FBusy = oldBusy;
        r.FFlags.cancel = false;
        r.closeZipUnlessKept();
    };
    try {
        r.openZip();
        r.KeepZipOpen = true;
        startRun();
        if (r.isMultiPart() && r.FSortMode != ByNone) {
            r.Sort(ByNone);
            sortChanged = true;
        }
        std::vector<Chosen> chosen;
        choose(chosen);
        bool stop = false;
        if (r.OnStartUnzipInfo) {
            const auto total = static_cast<std::int64_t>(
                std::min<std::uint64_t>(m_totalUncompressed, std::numeric_limits<std::int64_t>::max()));
            r.OnStartUnzipInfo(r, static_cast<int>(chosen.size()), total, stop);
        }
        if (!stop) {
            startDecodeAhead(chosen);
            for (std::size_t i = 0; i < chosen.size(); ++i) {
                m_sequence = i;
                bool retry = false;
                do {
                    processEntry(chosen[i], retry);
                } while (retry);
            }
        }
    } catch (...) {
        cleanup();
        throw;
    }
    cleanup();
    return m_good;
}

// The destination, the output limit and the ranges the data of no entry may
// overlap.
void ExtractionRun::startRun()
{
    if (toFiles()) {
        openDestination();
    }
    if (m_r.MaxOutputRatio > 0) {
        const auto archiveSize = static_cast<std::uint64_t>(std::max<std::int64_t>(m_r.theZipFile->size(), 1));
        m_outputLimit =
            saturatingMul(saturatingMul(archiveSize, static_cast<std::uint64_t>(m_r.FNumDisks)), m_r.MaxOutputRatio);
    }
    if (!m_r.ZipIsBad && !m_r.isMultiPart() && m_r.ecrec->size_central() > 0) {
        const std::uint64_t start = m_r.ecrec->offset_central();
        m_centralRange = ClaimedRange{start, saturatingAdd(start, m_r.ecrec->size_central()), 0, -1};
    }
}

void ExtractionRun::choose(std::vector<Chosen>& chosen)
{
    std::vector<std::string> patterns;
    for (const std::string& p : m_r.FilesList) {
        patterns.push_back(lowerText(p));
    }
    for (int i = 0; i < m_r.Count(); ++i) {
        TZipHeaderInfo* e = m_r.sortfiles->Items(i);
        if (e->filename().empty() && !m_r.RecreateDirs) {
            continue;
        }
        bool take = false;
        if (onlyIndex >= 0) {
            take = i == onlyIndex;
        } else if (selectedOnly) {
            if (e->Selected) {
                e->Selected = false;
                --m_r.FNumSelected;
                take = true;
            }
        } else if (m_r.DoAll) {
            take = true;
        } else {
            const std::string name = lowerText(e->FullName());
            take = std::any_of(patterns.begin(), patterns.end(),
                               [&name](const std::string& p) { return isWildcardMatch(p, name); });
        }
        if (take) {
            chosen.push_back({e, i});
            m_totalUncompressed = saturatingAdd(m_totalUncompressed, e->uncompressed_size());
        }
    }
}

void ExtractionRun::skip(TSkipReason reason, const std::string& name, int index)
{
    m_totalUncompressed -= std::min(m_totalUncompressed, m_work.uncompressed_size());
    if (m_r.OnSkippingFile) {
        bool retry = false;
        m_r.OnSkippingFile(m_r, reason, name, index, retry);
    }
}

void ExtractionRun::startDecodeAhead(const std::vector<Chosen>& chosen)
{
    const int workers = concurrency::WorkerPool::workersFor(m_r.ThreadCount);
    // Workers read the archive file through a handle of their own: a single
    // file on disk.
    if (workers == 0 || m_r.isMultiPart() || m_r.FArchiveStream != nullptr || m_r.FZipName.empty() ||
        chosen.size() < 2) {
        return;
    }
    std::vector<DecodeAhead::Candidate> candidates(chosen.size());
    bool anyWork = false;
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        const TZipHeaderInfo& e = *chosen[i].entry;
        const std::uint16_t method = e.compression_method();
        DecodeAhead::Candidate& c = candidates[i];
        const bool plain = !e.filename().empty() && !e.Encrypted();
        const bool whole = e.compressed_size() <= WholeDecodeLimit && e.uncompressed_size() <= WholeDecodeLimit;
        const bool tiny = e.compressed_size() <= InlineDecodeLimit && e.uncompressed_size() <= InlineDecodeLimit;
        c.wanted = plain && (method == MethodStored || method == MethodDeflated) && whole && !tiny;
        // Checked ahead only within the run's output limit, which a worker
        // does not see: it stops at the stated size.
        c.checkOnly = plain && m_test && method == MethodDeflated && !whole &&
                      (m_outputLimit == 0 || e.uncompressed_size() <= m_outputLimit);
        c.wanted = c.wanted || c.checkOnly;
        c.offset = e.relative_offset();
        c.compressedSize = e.compressed_size();
        c.uncompressedSize = e.uncompressed_size();
        c.method = method;
        c.crc32 = e.crc32;
        // A long deflated entry is inflated by a worker while this thread writes.
        anyWork = anyWork || c.wanted || (plain && method == MethodDeflated && !whole);
    }
    if (!anyWork) {
        return; // every entry is done here: no workers needed
    }
    m_pool = std::make_unique<concurrency::WorkerPool>(workers);
    m_ahead = std::make_unique<DecodeAhead>(*m_pool, m_r.FZipName, std::move(candidates), DecodeAheadBudget);
    m_ahead->start();
}

void ExtractionRun::processEntry(const Chosen& c, bool& retry)
{
    retry = false;
    m_currentIndex = c.index;
    m_work.Clear();
    m_work.Assign(*c.entry);
    if (m_work.filename().empty()) {
        processFolderEntry(c.index);
        return;
    }
    try {
        locateLocalHeader();
        if (!announceEntry(c.index) || !checkPassword(c.index) || !prepareOutput(c.index)) {
            discardOutput();
            return;
        }
        const DataOutcome outcome = decodeData();
        reportOutcome(c.index, outcome, retry);
    } catch (const EntryFailure& failure) {
        discardOutput();
        failEntry(c.index, failure);
    } catch (...) {
        discardOutput();
        throw;
    }
}

// Positions the input behind the entry's local header (and its name and
// extra field) and claims the entry's data range.
void ExtractionRun::locateLocalHeader()
{
    const std::uint32_t disk = m_work.disk_number_start();
    if (m_r.isMultiPart() && static_cast<int>(disk) != m_r.FCurrentDisk) {
        m_r.AskForNewDisk(static_cast<int>(disk) + 1);
    }
    m_in = m_r.theZipFile;
    if (m_in != m_sizedInput || m_r.FCurrentDisk != m_sizedDisk) {
        m_inputSize = m_in->size();
        m_sizedInput = m_in;
        m_sizedDisk = m_r.FCurrentDisk;
    }
    const std::uint64_t offset = m_work.relative_offset();
    local_file_header local;
    if (offset > static_cast<std::uint64_t>(m_inputSize) ||
        (m_in->seek(static_cast<std::int64_t>(offset), platform::soBeginning), !readLocalHeader(*m_in, local))) {
        throw EntryFailure{efNoLocalHeader, "no local header at offset " + std::to_string(offset)};
    }
    const std::uint64_t dataStart = offset + local_file_header::Size + local.filename_length + local.extra_field_length;
    m_dataStart = dataStart;
    claimDataRange(disk, offset, saturatingAdd(dataStart, m_work.compressed_size()));
    m_in->seek(std::int64_t{local.filename_length} + local.extra_field_length, platform::soCurrent);
    m_compressedLeft = m_work.compressed_size();
    m_encrypted = m_work.Encrypted();
    m_strength = m_encrypted ? m_work.EncryptionStrength : 0;
}

// Local header and data of one entry may not reach into those of another
// entry or into the central directory: overlapping entries would read the
// same data again and again (a small archive expanding without bound).
void ExtractionRun::claimDataRange(std::uint32_t disk, std::uint64_t start, std::uint64_t end)
{
    const auto overlapping = [&](const ClaimedRange& r) { return r.disk == disk && r.start < end && start < r.end; };
    const auto before = [](const ClaimedRange& r, std::pair<std::uint32_t, std::uint64_t> key) {
        return std::pair(r.disk, r.start) < key;
    };
    const std::pair key(disk, start);
    const ClaimedRange* found = nullptr;
    if (m_centralRange && overlapping(*m_centralRange)) {
        found = &*m_centralRange;
    }
    if (found == nullptr) {
        const auto next = std::lower_bound(m_inOrder.begin(), m_inOrder.end(), key, before);
        if (next != m_inOrder.end() && overlapping(*next)) {
            found = &*next;
        } else if (next != m_inOrder.begin() && overlapping(*std::prev(next))) {
            found = &*std::prev(next);
        }
    }
    if (found == nullptr) {
        const auto next = m_outOfOrder.lower_bound(key);
        if (next != m_outOfOrder.end() && overlapping(next->second)) {
            found = &next->second;
        } else if (next != m_outOfOrder.begin() && overlapping(std::prev(next)->second)) {
            found = &std::prev(next)->second;
        }
    }
    if (found != nullptr) {
        if (found->start == start && found->end == end && found->index == m_currentIndex) {
            return; // the same entry again (a retry with another password)
        }
        throw EntryFailure{efOverlappingData, found->index < 0
                                                  ? std::string("local header or data overlap the central directory")
                                                  : "local header or data overlap those of another entry at offset " +
                                                        std::to_string(found->start)};
    }
    const ClaimedRange claim{start, end, disk, m_currentIndex};
    if (m_inOrder.empty() || before(m_inOrder.back(), key)) {
        m_inOrder.push_back(claim);
    } else {
        m_outOfOrder[key] = claim;
    }
}

bool ExtractionRun::announceEntry(int index)
{
    std::string fname;
    if (m_target == Target::Files) {
        if (toFiles() && !resolveName(index)) {
            return false;
        }
        fname = m_outPath;
    }
    bool skipIt = false;
    if (m_r.OnStartUnZip) {
        m_r.OnStartUnZip(m_r, index, fname, skipIt);
    }
    if (skipIt) {
        return false;
    }
    if (toFiles()) {
        if (fname != m_outPath && !useCallersPath(index, fname)) {
            return false;
        }
        return openOutputFolder(index);
    }
    return true;
}

bool ExtractionRun::prepareOutput(int index)
{
    m_outputDone = 0;
    m_crc = Crc32Begin;
    m_engineBuffer = false;
    if (m_test) {
        return true;
    }
    switch (m_target) {
    case Target::Stream:
        stream->seek(0, platform::soBeginning);
        return true;
    case Target::Memory:
        prepareMemory();
        return true;
    case Target::Files:
        return openOutputFile(index);
    }
    return true;
}

ExtractionRun::DataOutcome ExtractionRun::decodeData()
{
    DataOutcome outcome;
    try {
        decode();
    } catch (const EBiggerThanUncompressed&) {
        outcome.overrun = true; // the data step ended at the stated size: the entry fails
    } catch (const ECanceledUnzipToBuffer&) {
        outcome.bufferCanceled = true;
    } catch (const EFatalUnzipError& e) {
        throw EntryFailure{efTruncated, e.what()};
    } catch (const EZCompressionError& e) {
        if (e.zlibCode() == Z_MEM_ERROR) {
            throw;
        }
        if (!m_encrypted) {
            throw EntryFailure{efDamagedData, "the compressed data cannot be decoded"};
        }
        // A wrong password can pass the one-byte traditional check (one time
        // in 256); what it deciphers is noise the decompressor rejects. That
        // is a bad password, like a CRC mismatch after a passed check.
        outcome.undecodable = true;
        m_r.FCipher.reset();
    }
    if (m_encrypted && m_strength > 0 && !outcome.bufferCanceled) {
        outcome.authOk = !outcome.undecodable && m_r.FCipher.checkAesAuthCode(*m_in);
    }
    return outcome;
}

void ExtractionRun::reportOutcome(int index, const DataOutcome& outcome, bool& retry)
{
    // AE-2 entries carry no CRC: their authentication code decides.
    const std::uint32_t finalCrc = crc32Finish(m_crc);
    const bool ae2 = m_encrypted && m_strength > 0 && m_work.AES() != nullptr && m_work.AES()->Version == 2;
    const bool complete = m_outputDone == m_work.uncompressed_size() && !outcome.overrun;
    const bool good = outcome.bufferCanceled ||
                      (complete && !outcome.undecodable && outcome.authOk && (ae2 || finalCrc == m_work.crc32));
    if (good) {
        if (m_engineBuffer) {
            memory->push_back(0); // the engine's buffer ends in a 0 byte
            m_engineBuffer = false;
        }
        if (toFiles() && !commitFile(index)) {
            return;
        }
        ++m_good;
        if (m_r.OnEndUnZip) {
            m_r.OnEndUnZip(m_r, index, m_target == Target::Files ? m_outPath : std::string());
        }
        return;
    }
    discardOutput();
    if (m_encrypted) {
        if (m_r.OnBadPassword) {
            std::string newPassword = m_r.Password;
            m_r.OnBadPassword(m_r, index, newPassword);
            if (newPassword != m_r.Password) {
                m_r.Password = newPassword;
                retry = true;
                return;
            }
        }
        skip(srBadPassword, m_work.FullName(), index);
    } else if (!complete) {
        failEntry(index, {efSizeMismatch, outcome.overrun ? "the data give more than the stated " +
                                                                std::to_string(m_work.uncompressed_size()) + " bytes"
                                                          : "the data give " + std::to_string(m_outputDone) +
                                                                " bytes instead of the stated " +
                                                                std::to_string(m_work.uncompressed_size())});
    } else if (m_r.OnBadCRC) {
        m_r.OnBadCRC(m_r, finalCrc, m_work.crc32, index);
    }
}

void ExtractionRun::failEntry(int index, const EntryFailure& failure)
{
    m_totalUncompressed -= std::min(m_totalUncompressed, m_work.uncompressed_size());
    if (m_r.OnEntryFailed) {
        m_r.OnEntryFailed(m_r, index, failure.fault, failure.detail);
    }
}

// Removes what a failed or skipped entry left: its temporary file, or the
// engine's memory buffer.
void ExtractionRun::discardOutput()
{
    if (m_file) {
        m_file.reset();
        (void)m_folder.removeFile(m_tempName);
        m_tempName.clear();
    }
    if (m_engineBuffer && memory != nullptr) {
        memory->clear();
        memory->shrink_to_fit();
        m_engineBuffer = false;
    }
}

} // namespace archive::reader
