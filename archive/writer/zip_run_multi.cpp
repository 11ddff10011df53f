// SPDX-License-Identifier: GPL-3.0-or-later
// The multi-part side of a run: the part output with its first-part reserve,
// new entries produced into a temporary file each and then copied into the
// parts behind their local header, the central directory and end records
// across parts, and finishing (final part name, the writer's new directory,
// the ".zfc" copy of the central directory).
//
// Progress: the total to process is doubled when the parts are opened, as
// every entry passes twice (compressed into its temporary file, then copied
// into the parts). While an entry is compressed its file percentage runs to
// 50; when the copy starts the total gives up the entry's second
// uncompressed size for its compressed size, and the file percentage goes on
// as (uncompressed + copied) of (uncompressed + compressed).
#include "archive/writer/detail/zip_run.h"

#include "archive/format/errors.h"
#include "archive/writer/archive_output.h"
#include "archive/writer/multi_part_output.h"
#include "archive/writer/zip_writer.h"
#include "platform/file_system.h"
#include "platform/paths.h"

#include <algorithm>

namespace archive::writer::detail {

using namespace archive::format;

namespace {

constexpr std::size_t PartBufferSize = 1024 * 1024;
// Copy blocks while progress is reported (else the run's large copy block).
constexpr std::size_t ProgressCopyBlock = 16384;
// Room added to the reserve for the ".zfc" copy beside the central records.
constexpr std::int64_t DirectoryCopySlack = 2048;
constexpr auto CentralRecordFixedBytes = static_cast<std::int64_t>(central_file_header::Size);
constexpr std::int64_t DefaultClusterBytes = 4096;
// A protected entry whose source keeps changing is tried this often.
constexpr int MaxSpannedAttempts = 3;
constexpr int CentralRecordsPerPoll = 256;

// The last part of an earlier set of this name: once this run overwrites the
// earlier parts, it would look like a complete set whose parts no longer fit.
bool isLastPartOfASet(const std::string& name)
{
    try {
        platform::FileStream file(name, platform::fmOpenRead);
        TEndCentral end;
        return end.ReadFromStream(file) && end.this_disk() > 0;
    } catch (const platform::EStreamError&) {
        return false;
    }
}

} // namespace

void ZipRun::openMultiPartOutput()
{
    if (m_streamArchive) {
        throw EDADEveException("A multi-part archive cannot be written into a stream");
    }
    const TMultiZipInfo& info = w.FMultiZipInfo;
    const bool splitting = !w.FSplitBase.empty();
    MultiPartPlan plan;
    plan.mode = m_multiMode;
    plan.partBytes = info.BlockSize;
    plan.firstPartBytes = info.FirstBlockSize > 0 ? info.FirstBlockSize : info.BlockSize;
    plan.firstPartReserve = splitting ? 0 : firstPartReserve();
    plan.writeDiskLabels = info.WriteDiskLabels;
    plan.bufferSize = std::max(w.BufferedStreamSize, PartBufferSize);
    plan.syncOnClose = w.FlushFilesOnClose;

    MultiPartHooks hooks;
    const std::string base = splitting ? w.FSplitBase : w.FPartBase;
    hooks.partName = [this, base](int partNumber, reader::TSplitPartType type) {
        std::string name = base;
        if (w.OnFileNameForSplitPart) {
            w.OnFileNameForSplitPart(w, name, partNumber, type);
        } else {
            w.DefaultFileNameForSplitPart(name, partNumber, type);
        }
        return name;
    };
    hooks.askForDisk = [this](int diskNumber) {
        std::string name = w.ZipName();
        if (w.OnGetNextDisk) {
            w.OnGetNextDisk(w, diskNumber, name);
        } else {
            w.DefaultGetNextDisk(diskNumber, name);
        }
        return name;
    };
    hooks.prepareDisk = [this](int diskNumber) {
        if (w.OnPrepareNextDisk) {
            w.OnPrepareNextDisk(w, diskNumber);
        }
    };
    hooks.freeSpace = [this](const std::string& name) { return w.freeSpaceOf(name); };

    if (m_multiMode == reader::mmBlocks && !splitting && isLastPartOfASet(w.ZipName())) {
        platform::deleteFile(w.ZipName());
    }
    m_multi = std::make_unique<MultiPartOutput>(plan, std::move(hooks));
    m_out = m_multi.get();
    if (!splitting) {
        m_total *= 2;
    }
}

std::int64_t ZipRun::firstPartReserve() const
{
    const TMultiZipInfo& info = w.FMultiZipInfo;
    std::int64_t reserve = std::max<std::int64_t>(info.SaveOnFirstDisk, 0);
    if (!info.SaveZipInfoOnFirstDisk) {
        return reserve;
    }
    // Room for the central records of the files to add, the end record with
    // the comment, and some slack.
    const std::int64_t averageName = m_reserveLines > 0 ? m_reserveNameBytes / m_reserveLines : 0;
    reserve += m_reserveLines * (averageName + CentralRecordFixedBytes) + w.ecrec->Fecrec.zip_comment_length +
               static_cast<std::int64_t>(end_of_central::Size) + DirectoryCopySlack;
    if (m_multiMode == reader::mmSpan) {
        const std::string folder = platform::extractFileDir(w.ZipName());
        const std::int64_t cluster = platform::clusterSize(folder.empty() ? "." : folder);
        reserve += cluster > 0 ? cluster : DefaultClusterBytes;
    }
    return reserve;
}

void ZipRun::placeLocalHeader(TZipHeaderInfo& entry)
{
    if (!m_multi) {
        return;
    }
    platform::MemoryStream header;
    entry.SaveLocalToStream(header);
    m_multi->ensureRoom(static_cast<std::uint64_t>(header.size()), RoomRule::NextWhenEqual);
    entry.set_disk_number_start(static_cast<std::uint32_t>(m_multi->partIndex()));
}

bool ZipRun::produceSpanned(TZipHeaderInfo& entry, EntrySource& source, const std::string& fileName,
                            const EntryRecipe& recipe)
{
    const std::uint64_t size = source.expectedSize();
    const bool ownFolder = !w.TempPath.empty() && platform::directoryExists(w.TempPath);
    const std::string folder = ownFolder ? w.TempPath : platform::tempFolder();
    const std::unique_ptr<ArchiveOutputFile> temp =
        ArchiveOutputFile::createUnique(folder, "KST", 0600, ProductionBlockSize);
    temp->setShownName(platform::includeTrailingPathDelimiter(folder) + platform::extractFileName(m_target));

    ProducedEntry produced;
    std::optional<PreparedData> prepared = takePrefetched(recipe);
    if (prepared) {
        m_fileRead = 0;
        m_fileSize = 2 * size; // the copy into the parts is the second half
        reportPrefetchedReading(*prepared);
        produced = m_producer.writePrepared(*prepared, recipe, temp->stream(), m_hooks);
    }
    EntryRecipe attemptRecipe = recipe;
    for (int attempt = 1; !prepared; ++attempt) {
        temp->stream().seek(0, platform::soBeginning);
        m_fileRead = 0;
        m_fileSize = 2 * size; // the copy into the parts is the second half
        const std::int64_t doneBefore = m_done;
        produced = m_producer.produce(source, attemptRecipe, temp->stream(), m_hooks);
        if (produced.headerMatchesData) {
            break;
        }
        m_done = doneBefore;
        source.rewind();
        attemptRecipe.crcFirst = true;
        if (attempt == MaxSpannedAttempts) {
            return false; // the file keeps changing under the encryption
        }
    }
    temp->close(false);

    entry.crc32 = produced.crc32;
    reportShrink(source, produced, fileName);
    entry.set_uncompressed_size(produced.bytesRead);
    entry.set_compressed_size(produced.storedBytes);
    placeLocalHeader(entry);
    entry.SaveLocalToStream(*m_out);

    if (w.OnStartSpanCopy) {
        w.OnStartSpanCopy(w, entry.filename(), static_cast<std::int64_t>(produced.storedBytes));
    }
    m_total += static_cast<std::int64_t>(produced.storedBytes) - static_cast<std::int64_t>(size);
    m_fileRead = produced.bytesRead;
    m_fileSize = produced.bytesRead + produced.storedBytes;
    platform::FileStream data(temp->fileName(), platform::fmOpenRead);
    copyIntoParts(data, produced.storedBytes);
    return true;
}

void ZipRun::copyIntoParts(platform::Stream& data, std::uint64_t length)
{
    const bool progress = w.OnFilePercentDone || w.OnTotalPercentDone;
    const std::size_t block = progress ? ProgressCopyBlock : m_copyBlock.size();
    std::uint64_t copied = 0;
    while (copied < length) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(length - copied, block));
        const std::size_t got = data.read(m_copyBlock.data(), want);
        if (got == 0) {
            throw platform::EStreamError("The temporary entry file ends after " + std::to_string(copied) + " of " +
                                         std::to_string(length) + " bytes");
        }
        m_multi->writeSpanning(m_copyBlock.data(), got);
        copied += got;
        readProgress(got);
        w.pollUserInterface();
    }
}

void ZipRun::writeMultiPartCentral()
{
    MultiPartOutput& out = *m_multi;
    platform::Stream* lookup = oldArchiveLookup();
    const bool keepCopy = w.FMultiZipInfo.SaveZipInfoOnFirstDisk;
    int startPart = out.partIndex();
    std::int64_t start = out.position();
    std::uint64_t centralBytes = 0;
    std::uint32_t onThisPart = 0;
    int sincePoll = 0;
    for (TZipHeaderInfo* e : *m_entries) {
        platform::MemoryStream record;
        e->SaveCentralToStream(record, lookup);
        const int before = out.partIndex();
        out.ensureRoom(static_cast<std::uint64_t>(record.size()), RoomRule::FitsWhenEqual);
        if (out.partIndex() != before) {
            onThisPart = 0;
            if (centralBytes == 0) {
                startPart = out.partIndex(); // the directory starts at offset 0 of the new part
                start = out.position();
            }
        }
        const std::int64_t at = out.position();
        out.writeBuffer(record.data().data(), record.data().size());
        e->central_offset = at;
        e->FOriginalExtraOffset = at + static_cast<std::int64_t>(central_file_header::Size) + e->filename_length;
        e->FOriginalCExtra_field_length = e->Cextra_field_length;
        if (keepCopy) {
            m_centralCopy.insert(m_centralCopy.end(), record.data().begin(), record.data().end());
        }
        centralBytes += record.data().size();
        ++onThisPart;
        if (++sincePoll == CentralRecordsPerPoll) {
            sincePoll = 0;
            w.pollUserInterface();
        }
    }

    m_end->set_start_central_disk(static_cast<std::uint32_t>(startPart));
    m_end->set_num_entries(static_cast<std::uint64_t>(m_entries->Count()));
    m_end->set_size_central(centralBytes);
    m_end->set_offset_central(static_cast<std::uint64_t>(start));
    m_end->set_this_disk(static_cast<std::uint32_t>(out.partIndex()));
    m_end->set_num_entries_this_disk(onThisPart);
    platform::MemoryStream measure;
    m_end->SaveToStream(measure);
    const int before = out.partIndex();
    out.ensureRoom(static_cast<std::uint64_t>(measure.size()), RoomRule::FitsWhenEqual);
    if (out.partIndex() != before) {
        m_end->set_this_disk(static_cast<std::uint32_t>(out.partIndex()));
        m_end->set_num_entries_this_disk(0);
    }
    m_end->SaveToStream(out);
}

void ZipRun::finishMultiPart()
{
    const int parts = m_multi->partCount();
    m_oldBuffered.reset();
    m_oldFile.reset();
    m_oldLookupFile.reset();
    const std::string last = m_multi->finish();
    m_committed = true;
    if (last != w.ZipName()) {
        w.SetZipName(last);
    }
    takeNewDirectory();
    w.MultiMode = m_multiMode;
    w.FNumDisks = parts;
    w.FCurrentDisk = parts - 1;
    afterSuccess();
    if (w.FMultiZipInfo.SaveZipInfoOnFirstDisk && parts > 1) {
        writeDirectoryCopy();
    }
}

void ZipRun::writeDirectoryCopy()
{
    const auto fail = [] { return EConfigFileSaveError("Unable to save Zip Configuration File to disk"); };
    std::string beside = w.ZipName();
    if (m_multiMode == reader::mmSpan) {
        // The copy goes onto the first disk, which is asked for once more.
        if (w.OnGetNextDisk) {
            w.OnGetNextDisk(w, 1, beside);
        } else {
            w.DefaultGetNextDisk(1, beside);
        }
        if (beside.empty()) {
            throw fail();
        }
    }
    const std::string name = platform::changeFileExt(beside, ".zfc");
    try {
        ArchiveOutputFile copy(name, PartBufferSize);
        copy.stream().writeBuffer(m_centralCopy.data(), m_centralCopy.size());
        w.ecrec->SaveToStream(copy.stream());
        copy.close(w.FlushFilesOnClose);
        copy.keep();
    } catch (const platform::Exception&) {
        throw fail();
    }
}

} // namespace archive::writer::detail
