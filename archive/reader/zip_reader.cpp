// SPDX-License-Identifier: GPL-3.0-or-later
// Naming and opening an archive, reading its directory, the recovery scan,
// parts of multi-part archives, comments and the directory's views.
//
// Directory reading, in short: find the end record (or the ".zfc" copy of a
// multi-part set), position at the central directory, read one central record
// per announced entry into `files` (physical order, duplicates refused). When
// a record cannot be read or two records claim the same position, the local
// headers are scanned instead (once per archive, `ZipIsBad`), and the central
// records that can still be read are merged into the scanned entries.
#include "archive/reader/zip_reader.h"

#include "archive/format/errors.h"
#include "archive/format/wildcard.h"
#include "platform/dos_time.h"
#include "platform/drives.h"
#include "platform/file_system.h"
#include "platform/paths.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

namespace archive::reader {

using namespace archive::format;

namespace {

// Name part before the first "." of the file-name part.
std::string partBaseOf(const std::string& name)
{
    const std::size_t slash = name.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = name.find('.', start);
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// Keeps the reader's Busy flag and operation mode for the length of a call.
class BusyScope {
public:
    BusyScope(bool& busy, TOperationMode& mode, TOperationMode newMode)
        : m_busy(busy), m_mode(mode), m_oldBusy(busy), m_oldMode(mode)
    {
        m_busy = true;
        m_mode = newMode;
    }
    ~BusyScope()
    {
        m_busy = m_oldBusy;
        m_mode = m_oldMode;
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    bool& m_busy;
    TOperationMode& m_mode;
    bool m_oldBusy;
    TOperationMode m_oldMode;
};

} // namespace

TZEZIrUzo::TZEZIrUzo() : ecrec(std::make_unique<TEndCentral>()) {}

TZEZIrUzo::~TZEZIrUzo() = default;

// ------------------------------------------------------------------ naming

void TZEZIrUzo::SetZipName(const std::string& value)
{
    if (value == FZipName && FArchiveStream == nullptr) {
        return;
    }
    FZipName = value;
    FPartBase = partBaseOf(value);
    freeDirectory();
    filesDate = 0;
    ecrec = std::make_unique<TEndCentral>();
    closeZip();
    ZipIsBad = false;
    FArchiveStream = nullptr;
}

void TZEZIrUzo::SetArchiveStream(platform::Stream* stream)
{
    ClearZip();
    FArchiveStream = stream;
    if (stream != nullptr) {
        KeepZipOpen = true;
    }
}

void TZEZIrUzo::ClearZip()
{
    if (FArchiveStream == nullptr) {
        closeZip();
    } else {
        theZipFile = nullptr;
    }
    freeDirectory();
    ecrec = std::make_unique<TEndCentral>();
    ZipIsBad = false;
    FImproperZip = false;
    filesDate = 0;
    FNumDisks = 1;
    MultiMode = mmNone;
    if (FArchiveStream == nullptr) {
        FZipName.clear();
        FPartBase.clear();
    }
}

void TZEZIrUzo::freeDirectory()
{
    FSortView.reset();
    sortfiles = nullptr;
    files.reset();
    FHaveDirectory = false;
    FNumSelected = 0;
}

// ----------------------------------------------------------------- opening

std::time_t TZEZIrUzo::archiveFileDate() const
{
    if (FArchiveStream != nullptr) {
        return std::time(nullptr);
    }
    return platform::lastWriteTime(FZipName).value_or(0);
}

platform::Stream& TZEZIrUzo::openZip()
{
    if (FArchiveStream != nullptr) {
        theZipFile = FArchiveStream;
    } else if (theZipFile == nullptr) {
        FOwnedFile = std::make_unique<TLFNFileStream>(FZipName, platform::fmOpenRead | platform::fmShareDenyWrite,
                                                      FlushFilesOnClose, BufferedStreamSize);
        theZipFile = FOwnedFile.get();
    }
    const bool unchanged = FArchiveStream != nullptr || (filesDate != 0 && archiveFileDate() == filesDate);
    if (!FHaveDirectory || !unchanged) {
        readDirectory();
    }
    return *theZipFile;
}

void TZEZIrUzo::closeZip()
{
    if (FArchiveStream == nullptr) {
        FOwnedFile.reset();
    }
    theZipFile = nullptr;
}

void TZEZIrUzo::closeZipUnlessKept()
{
    if (!KeepZipOpen && FArchiveStream == nullptr) {
        closeZip();
    }
}

void TZEZIrUzo::pollUserInterface()
{
    if (DoProcessMessages) {
        pollOperation(FFlags, OnProcessMessages);
    } else if (FFlags.cancel) {
        FFlags.cancel = false;
        throw EUserCanceled("User Aborted Operation");
    }
}

void TZEZIrUzo::ReadZip()
{
    FFlags.cancel = false;
    FImproperZip = false;
    BusyScope busy(FBusy, FOperationMode, omUnZip);
    for (;;) {
        try {
            if (FArchiveStream == nullptr && theZipFile == nullptr) {
                FOwnedFile = std::make_unique<TLFNFileStream>(
                    FZipName, platform::fmOpenRead | platform::fmShareDenyWrite, FlushFilesOnClose,
                    BufferedStreamSize);
                theZipFile = FOwnedFile.get();
            } else if (FArchiveStream != nullptr) {
                theZipFile = FArchiveStream;
            }
            readDirectory();
            break;
        } catch (const EIncompleteZip&) {
            closeZip();
            if (!OnInCompleteZip) {
                return;
            }
        } catch (...) {
            ClearZip();
            throw;
        }
    }
    closeZipUnlessKept();
}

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
    for (std::uint64_t i = 0; i < announced;) {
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
            return merging; // after the scan: keep what was merged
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
        const std::uint64_t packed = entry->compressed_size();
        if (packed > static_cast<std::uint64_t>(size)) {
            break;
        }
        next += static_cast<std::int64_t>(packed);
        if (entry->HasDescriptor()) {
            next += 16;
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

// ------------------------------------------------------------------- views

int TZEZIrUzo::Count() const
{
    return sortfiles != nullptr ? sortfiles->Count() : 0;
}

void TZEZIrUzo::Sort(TZipSortMode mode)
{
    FSortMode = mode;
    if (!files) {
        return;
    }
    FSortView.reset();
    if (mode == ByNone) {
        sortfiles = files.get();
        return;
    }
    auto view = std::make_unique<TSortedZip>(dupAccept);
    view->DestroyObjects = false;
    view->SortMode = mode;
    for (TZipHeaderInfo* e : *files) {
        view->AddObject(e);
    }
    FSortView = std::move(view);
    sortfiles = FSortView.get();
}

void TZEZIrUzo::checkIndex(int index) const
{
    if (index < 0 || index >= Count()) {
        throw EListError("Index " + std::to_string(index) + " is out of range");
    }
}

TZipHeaderInfo& TZEZIrUzo::Entry(int index) const
{
    checkIndex(index);
    return *sortfiles->Items(index);
}

std::string TZEZIrUzo::Filename(int index) const
{
    return Entry(index).filename();
}

std::string TZEZIrUzo::FullName(int index) const
{
    return Entry(index).FullName();
}

std::time_t TZEZIrUzo::DateTime(int index) const
{
    return platform::unixFromDosDateTime(Entry(index).last_mod_file_date_time).value_or(std::time(nullptr));
}

std::uint64_t TZEZIrUzo::UncompressedSize(int index) const
{
    return Entry(index).uncompressed_size();
}

bool TZEZIrUzo::EncryptedEntry(int index) const
{
    return Entry(index).Encrypted();
}

void TZEZIrUzo::loadEntryComment(TZipHeaderInfo& entry)
{
    if (entry.file_comment_length == 0 || !entry.filecomment().empty()) {
        return;
    }
    platform::Stream& s = openZip();
    const std::int64_t keep = s.position();
    s.seek(entry.central_offset, platform::soBeginning);
    std::uint8_t raw[central_file_header::Size];
    if (s.read(raw, sizeof raw) == sizeof raw && loadLe32(raw) == signatures().central) {
        ByteReader r(raw);
        central_file_header h;
        h.read(r);
        s.seek(std::int64_t{h.filename_length} + h.extra_field_length, platform::soCurrent);
        std::string comment(h.file_comment_length, '\0');
        comment.resize(s.read(comment.data(), comment.size()));
        entry.SetNewFileComment(comment);
    }
    s.seek(keep, platform::soBeginning);
    if (!isMultiPart()) {
        closeZipUnlessKept();
    }
}

std::string TZEZIrUzo::FileComment(int index)
{
    TZipHeaderInfo& e = Entry(index);
    loadEntryComment(e);
    return e.filecomment();
}

void TZEZIrUzo::SetFileComment(int index, const std::string& comment)
{
    Entry(index).SetNewFileComment(comment);
    ecrec->Modified = true;
}

bool TZEZIrUzo::SelectedEntry(int index) const
{
    return Entry(index).Selected;
}

void TZEZIrUzo::SetSelectedEntry(int index, bool value)
{
    TZipHeaderInfo& e = Entry(index);
    if (e.Selected != value) {
        e.Selected = value;
        FNumSelected += value ? 1 : -1;
    }
}

void TZEZIrUzo::ClearSelected()
{
    if (files) {
        for (TZipHeaderInfo* e : *files) {
            e->Selected = false;
        }
    }
    FNumSelected = 0;
}

void TZEZIrUzo::ResetFileIsOK(int index)
{
    Entry(index).FileIsOK = 0;
}

void TZEZIrUzo::GetDecryptHeaderPtr(int index, crypto::DecryptHeaderType& dh)
{
    dh.fill(0);
    TZipHeaderInfo& e = Entry(index);
    if (!e.Encrypted()) {
        return;
    }
    platform::Stream& s = openZip();
    if (isMultiPart() && static_cast<int>(e.disk_number_start()) != FCurrentDisk) {
        AskForNewDisk(static_cast<int>(e.disk_number_start()) + 1);
    }
    platform::Stream& in = *theZipFile;
    in.seek(static_cast<std::int64_t>(e.relative_offset()), platform::soBeginning);
    std::uint8_t raw[local_file_header::Size];
    if (in.read(raw, sizeof raw) == sizeof raw && loadLe32(raw) == signatures().local) {
        in.seek(std::int64_t{loadLe16(raw + 26)} + loadLe16(raw + 28), platform::soCurrent);
        if (in.read(dh.data(), dh.size()) != dh.size()) {
            dh.fill(0);
        }
    }
    (void)s;
    closeZipUnlessKept();
}

std::string TZEZIrUzo::ZipComment()
{
    if (ecrec->Fecrec.zip_comment_length == 0) {
        return {};
    }
    if (ecrec->ZipComment.empty()) {
        platform::Stream& s = openZip();
        const std::int64_t keep = s.position();
        s.seek(ecrec->ZipCommentPos, platform::soBeginning);
        std::string comment(ecrec->Fecrec.zip_comment_length, '\0');
        comment.resize(s.read(comment.data(), comment.size()));
        ecrec->ZipComment = comment;
        s.seek(keep, platform::soBeginning);
        if (!isMultiPart()) {
            closeZipUnlessKept();
        }
    }
    return ecrec->ZipComment;
}

std::int64_t TZEZIrUzo::ZipSize()
{
    if (FZipName.empty() && FArchiveStream == nullptr) {
        return 0;
    }
    const std::int64_t size = openZip().size();
    if (!isMultiPart()) {
        closeZipUnlessKept();
    }
    return size;
}

bool TZEZIrUzo::isZip64() const
{
    return ecrec->offset_central() >= 0xFFFFFFFFull || ecrec->num_entries() >= 0xFFFF ||
           (files && files->isZip64());
}

void TZEZIrUzo::FillList(std::vector<std::string>& list)
{
    static const char* const methodNames[] = {"STOR", "SHR", "RED1", "RED2", "RED3", "RED4", "IMP", "TOK", "DEF"};
    list.clear();
    for (int i = 0; i < Count(); ++i) {
        const TZipHeaderInfo& e = Entry(i);
        std::string name = e.filename();
        if (e.Encrypted()) {
            name += '#';
        }
        if (e.HasComment()) {
            name += '@';
        }
        const auto parts = platform::splitDosDateTime(e.last_mod_file_date_time);
        std::tm tm{};
        if (platform::unixFromDosDateTime(e.last_mod_file_date_time)) {
            tm.tm_year = parts.year - 1900;
            tm.tm_mon = parts.month - 1;
            tm.tm_mday = parts.day;
            tm.tm_hour = parts.hour;
            tm.tm_min = parts.minute;
        } else {
            const std::time_t now = std::time(nullptr);
            localtime_r(&now, &tm);
        }
        char date[32];
        char time[32];
        std::snprintf(date, sizeof date, "%02d/%02d/%02d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year % 100);
        const int hour12 = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
        std::snprintf(time, sizeof time, "%02d:%02d%s", hour12, tm.tm_min, tm.tm_hour < 12 ? "am" : "pm");
        const std::uint16_t method = e.compression_method();
        const char* methodName = method < 9 ? methodNames[method] : "";
        char line[160];
        std::snprintf(line, sizeof line, "\t%8s\t%7s\t%8llu\t%8llu\t%3d%%\t%s\t", date, time,
                      static_cast<unsigned long long>(e.uncompressed_size()),
                      static_cast<unsigned long long>(e.compressed_size()),
                      PercentOf(static_cast<std::int64_t>(e.uncompressed_size()),
                                static_cast<std::int64_t>(e.compressed_size())),
                      methodName);
        std::string out = name + line + e.directory();
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c + 32);
            }
        }
        list.push_back(std::move(out));
    }
}

// ----------------------------------------------------------- cancel/pause

void TZEZIrUzo::CancelTheOperation()
{
    FFlags.cancel = true;
    FFlags.pause = false;
}

void TZEZIrUzo::PauseTheOperation()
{
    FFlags.pause = true;
    FFlags.cancel = false;
}

void TZEZIrUzo::RestartTheOperation()
{
    FFlags.pause = false;
}

// ------------------------------------------------------------- multi-part

void TZEZIrUzo::DefaultFileNameForSplitPart(std::string& fileName, int partNum, TSplitPartType splitType) const
{
    char suffix[16];
    if (BlockMode == bmClassic) {
        std::snprintf(suffix, sizeof suffix, ".%03d", partNum);
    } else if (splitType == spLast) {
        std::snprintf(suffix, sizeof suffix, ".zip");
    } else {
        std::snprintf(suffix, sizeof suffix, ".z%02d", partNum);
    }
    fileName += suffix;
}

void TZEZIrUzo::DefaultGetNextDisk(int nextDisk, std::string& fileName)
{
    if (MultiMode != mmSpan) {
        return;
    }
    const int r = HandleMessage(MsgInsertDisk,
                                "Please insert disk " + std::to_string(nextDisk) + " of the multi-disk set.", "",
                                MB_OKCANCEL | MB_ICONQUESTION);
    if (r == IDCANCEL) {
        fileName.clear();
    }
}

int TZEZIrUzo::DefaultHandleMessage(int /*messageId*/, const std::string& msg1, const std::string& msg2,
                                    unsigned flags)
{
    std::cerr << (msg2.empty() ? std::string() : msg2 + ": ") << msg1 << '\n';
    switch (flags & 0x0F) {
    case MB_OKCANCEL:
        return IDCANCEL;
    case MB_YESNO:
        return IDNO;
    default:
        return IDOK;
    }
}

int TZEZIrUzo::HandleMessage(int messageId, const std::string& msg1, const std::string& msg2, unsigned flags)
{
    if (OnHandleMessage) {
        int result = IDOK;
        OnHandleMessage(*this, messageId, msg1, msg2, flags, result);
        return result;
    }
    return DefaultHandleMessage(messageId, msg1, msg2, flags);
}

void TZEZIrUzo::AskForNewDisk(int newDisk)
{
    closeZip();
    std::string name;
    if (MultiMode == mmBlocks) {
        TSplitPartType type = newDisk == 1 ? spFirst : spMiddle;
        if (FOperationMode == omUnZip && newDisk == FNumDisks) {
            type = spLast;
        }
        name = FPartBase;
        if (OnFileNameForSplitPart) {
            OnFileNameForSplitPart(*this, name, newDisk, type);
        } else {
            DefaultFileNameForSplitPart(name, newDisk, type);
            if (!platform::fileExists(name)) {
                // Sets of other archivers keep every "." of the name but the
                // last in their part names ("a.b.z01" beside "a.b.zip").
                std::string full = platform::changeFileExt(FZipName, "");
                DefaultFileNameForSplitPart(full, newDisk, type);
                if (platform::fileExists(full)) {
                    name = full;
                }
            }
        }
    } else {
        for (;;) {
            name = FZipName;
            if (OnGetNextDisk) {
                OnGetNextDisk(*this, newDisk, name);
            } else {
                DefaultGetNextDisk(newDisk, name);
            }
            if (name.empty()) {
                throw EUserCanceled("User canceled loading new disk.");
            }
            if (CheckDiskLabels && MultiMode == mmSpan) {
                // Spanned disks carry the label "PKBACK# nnn".
                char number[16];
                std::snprintf(number, sizeof number, "%03d", newDisk);
                const std::string label = platform::volumeLabel(name);
                if (label.size() < 3 || label.compare(label.size() - 3, 3, number) != 0) {
                    continue;
                }
            }
            if (platform::fileExists(name)) {
                break;
            }
        }
    }
    FOwnedFile = std::make_unique<TLFNFileStream>(name, platform::fmOpenRead | platform::fmShareDenyNone, false,
                                                  BufferedStreamSize);
    theZipFile = FOwnedFile.get();
    FCurrentDisk = newDisk - 1;
    FZipName = name;
    filesDate = archiveFileDate();
}

} // namespace archive::reader
