// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the directory and the recovery scan.
//
// In short: find the end record (or the ".zfc" copy of a multi-part set),
// position at the central directory, read one central record per entry into
// `files` (physical order, duplicates refused). When a record cannot be read
// or two records claim the same position, the local headers are scanned
// instead (once per archive, `ZipIsBad`), and the central records that can
// still be read are merged into the scanned entries.
#include "archive/reader/zip_reader.h"

#include "archive/format/errors.h"
#include "archive/format/wildcard.h"
#include "archive/reader/detail/data_descriptor.h"
#include "platform/drives.h"
#include "platform/file_system.h"
#include "platform/paths.h"

#include <algorithm>

namespace archive::reader {

using namespace archive::format;

// --------------------------------------------------------- directory read

void TZEZIrUzo::readDirectory()
{
    platform::Stream* s = theZipFile;
    filesDate = archiveFileDate();
    freeDirectory();
    ecrec = std::make_unique<TEndCentral>();
    FCurrentDisk = 0;

    s->seek(0, platform::soBeginning);
    bool found = ecrec->ReadFromStream(*s) && ecrec->start_central_disk() <= ecrec->this_disk();

    // A multi-part set whose last part is missing may have left a copy of its
    // directory beside the first part.
    std::unique_ptr<TLFNFileStream> zfc;
    if (!found && FArchiveStream == nullptr) {
        const std::string zfcName = platform::changeFileExt(FZipName, ".zfc");
        if (platform::fileExists(zfcName)) {
            zfc = std::make_unique<TLFNFileStream>(zfcName, platform::fmOpenRead | platform::fmShareDenyWrite, false,
                                                   BufferedStreamSize);
            auto copy = std::make_unique<TEndCentral>();
            if (copy->ReadFromStream(*zfc) && copy->num_entries() > 0) {
                ecrec = std::move(copy);
                s = zfc.get();
                found = true;
            } else {
                zfc.reset();
            }
        }
    }

    bool placed = true; // the stream stands at the first central record
    if (found) {
        FCurrentDisk = zfc ? 0 : static_cast<int>(ecrec->this_disk());
        if (ecrec->this_disk() > 0 && MultiMode == mmNone) {
            MultiMode = (FArchiveStream == nullptr && platform::isRemovableDrive(FZipName)) ? mmSpan : mmBlocks;
        } else if (ecrec->this_disk() == 0) {
            MultiMode = mmNone;
        }
        FNumDisks = static_cast<int>(std::min<std::uint32_t>(ecrec->this_disk(), 0x7FFFFFFE)) + 1;
        if (ecrec->num_entries() > 0) {
            if (!zfc && isMultiPart() && ecrec->start_central_disk() != static_cast<std::uint32_t>(FCurrentDisk)) {
                AskForNewDisk(static_cast<int>(ecrec->start_central_disk()) + 1);
                s = theZipFile;
            }
            placed = seekWithin(*s, zfc ? 0 : ecrec->offset_central());
        }
    } else {
        TIncompleteZipMode mode = IncompleteZipMode;
        if (!Fixing) {
            if (OnInCompleteZip) {
                OnInCompleteZip(*this, mode);
            }
            if (mode == izAssumeNotAZip) {
                throw ENotAZipFile("Not a valid zip file!");
            }
            if (mode == izAssumeMulti) {
                throw EIncompleteZip("Incomplete Zip File");
            }
        }
        if (!recoveryScan()) {
            ClearZip();
            throw EBadZipFile("Not a valid zip file!");
        }
        placed = seekWithin(*s, ecrec->offset_central());
    }
    if (!files) {
        files = std::make_unique<TSortedZip>(dupError);
        sortfiles = files.get();
    }
    if (!ZipIsBad) {
        FNumDisks = static_cast<int>(std::min<std::uint32_t>(ecrec->this_disk(), 0x7FFFFFFE)) + 1;
    }

    bool merging = ZipIsBad;
    while (!placed || !readCentralEntries(s, merging)) {
        // The directory could not be read: recover from the local headers
        // and merge what the central records still tell.
        if (isMultiPart() || ZipIsBad || !recoveryScan()) {
            ClearZip();
            throw EBadZipFile("Not a valid zip file!");
        }
        merging = true;
        s = theZipFile;
        placed = seekWithin(*s, ecrec->offset_central());
    }

    if (isMultiPart() && ecrec->ZipHasComment()) {
        if (zfc) {
            zfc->seek(ecrec->ZipCommentPos, platform::soBeginning);
        } else if (FCurrentDisk != static_cast<int>(ecrec->this_disk())) {
            AskForNewDisk(static_cast<int>(ecrec->this_disk()) + 1);
        }
        platform::Stream& cs = zfc ? static_cast<platform::Stream&>(*zfc) : *theZipFile;
        cs.seek(ecrec->ZipCommentPos, platform::soBeginning);
        std::string comment(ecrec->Fecrec.zip_comment_length, '\0');
        comment.resize(cs.read(comment.data(), comment.size()));
        ecrec->ZipComment = comment;
    }
    if (!zfc && !ZipIsBad) {
        FCurrentDisk = static_cast<int>(ecrec->this_disk());
    }
    FHaveDirectory = true;
    Sort(FSortMode);
}

// Positions s at offset when that lies within the stream; an offset beyond
// the end (a damaged end record) leaves s where it is.
bool TZEZIrUzo::seekWithin(platform::Stream& s, std::uint64_t offset)
{
    if (offset > static_cast<std::uint64_t>(s.size())) {
        return false;
    }
    s.seek(static_cast<std::int64_t>(offset), platform::soBeginning);
    return true;
}

// Reads the announced central records. False when a record could not be read
// (or two records clash) outside merging mode: the caller recovers.
bool TZEZIrUzo::readCentralEntries(platform::Stream*& s, bool merging)
{
    const std::uint64_t announced = ecrec->num_entries();
    std::uint16_t prevExtra = 0;
    TZipHeaderInfo* prev = nullptr;
    const bool multi = isMultiPart() && !ZipIsBad;
    TNewDiskEvent nextPart;
    if (multi) {
        nextPart = [this](platform::Stream*& stream) {
            AskForNewDisk(FCurrentDisk + 2);
            stream = theZipFile;
        };
    }
    FAnnouncedEntries = announced;
    // An end record may announce fewer entries than its directory holds
    // (a 16-bit count that wrapped, or a damaged record): further central
    // records within the directory's stated size are read as well, and
    // AnnouncedEntries() tells the caller about the difference.
    const std::uint64_t directoryEnd = ecrec->offset_central() + ecrec->size_central();
    auto moreRecordsFollow = [&]() {
        if (merging || multi || s->position() < 0 || static_cast<std::uint64_t>(s->position()) >= directoryEnd) {
            return false;
        }
        std::uint8_t sig[4];
        const std::int64_t here = s->position();
        const bool central = s->read(sig, sizeof sig) == sizeof sig && loadLe32(sig) == signatures().central;
        s->seek(here, platform::soBeginning);
        return central;
    };
    for (std::uint64_t i = 0; i < announced || moreRecordsFollow();) {
        pollUserInterface();
        auto entry = std::make_unique<TZipHeaderInfo>();
        entry->OEMConvert = OEMConvert;
        bool ok = entry->ReadCentralFromStream(s, nextPart);
        if (!ok && prevExtra > 0) {
            // The previous record may have announced extra bytes it did not
            // carry: read this one again from where those bytes began.
            if (prev != nullptr) {
                prev->Cextra_field_length = 0;
            }
            s->seek(-static_cast<std::int64_t>(prevExtra), platform::soCurrent);
            prev = nullptr;
            ok = entry->ReadCentralFromStream(s, nextPart);
        }
        prevExtra = 0;
        if (!ok) {
            // After the scan: keep what was merged. Beyond the announced
            // count: keep what was read.
            return merging || i >= announced;
        }
        const std::int64_t skip = std::int64_t{entry->Cextra_field_length} + entry->file_comment_length;
        if (merging) {
            const int at = files->IndexOf(entry.get());
            if (at >= 0) {
                TZipHeaderInfo* scanned = files->Items(at);
                const std::uint64_t offset = scanned->relative_offset();
                scanned->Assign(*entry);
                scanned->set_relative_offset(offset);
            }
            s->seek(skip, platform::soCurrent);
            ++i;
            continue;
        }
        try {
            files->AddObject(entry.get());
        } catch (const EListError&) {
            return false;
        }
        TZipHeaderInfo* added = entry.release();
        if (multi && added->file_comment_length != 0) {
            const std::int64_t here = s->position();
            std::string comment(added->file_comment_length, '\0');
            s->seek(here + added->Cextra_field_length, platform::soBeginning);
            comment.resize(s->read(comment.data(), comment.size()));
            added->SetNewFileComment(comment);
            s->seek(here, platform::soBeginning);
        }
        s->seek(skip, platform::soCurrent);
        if (added->Cextra_field_length != 0) {
            prevExtra = added->Cextra_field_length;
            prev = added;
        }
        ++i;
    }
    return true;
}

// Scans the archive for local headers when its directory is unusable.
bool TZEZIrUzo::recoveryScan()
{
    if (ZipIsBad) {
        return false;
    }
    ZipIsBad = true;
    FImproperZip = true;
    freeDirectory();
    platform::Stream& s = *theZipFile;
    const std::int64_t size = s.size();
    std::int64_t pos = lowerText(platform::extractFileExt(FZipName)) == ".exe" ? 14000 : 0;

    // Find "PK\3\4" followed by a version-needed value whose high byte is
    // below 10.
    const auto& sig = signatures().localBytes;
    std::vector<std::uint8_t> buf(64 * 1024);
    std::int64_t found = -1;
    std::int64_t sinceUi = 0;
    while (found < 0 && pos + 6 <= size) {
        s.seek(pos, platform::soBeginning);
        const std::size_t n = s.read(buf.data(), buf.size());
        if (n < 6) {
            break;
        }
        for (std::size_t i = 0; i + 6 <= n; ++i) {
            if (buf[i] == sig[0] && buf[i + 1] == sig[1] && buf[i + 2] == sig[2] && buf[i + 3] == sig[3] &&
                buf[i + 5] < 10) {
                found = pos + static_cast<std::int64_t>(i);
                break;
            }
        }
        pos += static_cast<std::int64_t>(n) - 5;
        sinceUi += static_cast<std::int64_t>(n);
        if (sinceUi >= 10240) {
            sinceUi = 0;
            pollUserInterface();
        }
    }
    if (found < 0) {
        return false;
    }
    files = std::make_unique<TSortedZip>(dupError);
    sortfiles = files.get();
    s.seek(found, platform::soBeginning);
    for (;;) {
        pollUserInterface();
        auto entry = std::make_unique<TZipHeaderInfo>();
        entry->OEMConvert = OEMConvert;
        if (!entry->ReadLocalFromStream(s)) {
            break;
        }
        std::int64_t next = s.position() + entry->Lextra_field_length;
        if (entry->HasDescriptor()) {
            // CRC and sizes follow the data: find where it ends.
            const detail::DescriptorQuery query{next, size,
                                                entry->compression_method() == MethodStored && !entry->Encrypted()};
            const auto descriptor = detail::findDataDescriptor(s, query, [this] { pollUserInterface(); });
            if (!descriptor) {
                break;
            }
            entry->crc32 = descriptor->crc32;
            entry->set_compressed_size(descriptor->compressedSize);
            entry->set_uncompressed_size(descriptor->uncompressedSize);
            next += static_cast<std::int64_t>(descriptor->compressedSize) + descriptor->length;
        } else {
            const std::uint64_t packed = entry->compressed_size();
            if (packed > static_cast<std::uint64_t>(size)) {
                break;
            }
            next += static_cast<std::int64_t>(packed);
        }
        try {
            files->AddObject(entry.get());
        } catch (const EListError&) {
            break;
        }
        entry.release();
        if (next > size) {
            break;
        }
        s.seek(next, platform::soBeginning);
    }
    const std::int64_t stop = s.position();
    ecrec->set_this_disk(0);
    FCurrentDisk = 0;
    ecrec->set_offset_central(static_cast<std::uint64_t>(stop));
    ecrec->set_num_entries(static_cast<std::uint64_t>(files->Count()));
    FNumDisks = 1;
    return files->Count() > 0;
}

} // namespace archive::reader
