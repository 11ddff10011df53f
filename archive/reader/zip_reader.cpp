// SPDX-License-Identifier: GPL-3.0-or-later
// Naming and opening an archive, parts of multi-part archives, comments and
// the directory's views. Reading the directory and the recovery scan are in
// zip_directory.cpp, extraction and testing in the extract_*.cpp files.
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
    // Finds the last "/" so that a dot inside a folder name is never used. For "dir/a.b.zip" the
    // search starts at index 4, the dot is at 5, and the result is "dir/a". A name with no dot in
    // its file-name part is returned whole.
    const std::size_t slash = name.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = name.find('.', start);
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// Keeps the reader's Busy flag and operation mode for the length of a call.
class BusyScope {
public:
    // Saves the current flag and mode before overwriting them, so that nested calls get back their
    // caller's values. The destructor restores them on a normal return and also while an exception
    // unwinds.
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
    // Copying is disabled because two copies holding the same references would each restore the
    // saved values.
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    bool& m_busy;
    TOperationMode& m_mode;
    bool m_oldBusy;
    TOperationMode m_oldMode;
};

} // namespace

// ecrec is never null. ZipComment, isZip64 and SetFileComment dereference it without a check, so
// every reset replaces it rather than releasing it.
TZEZIrUzo::TZEZIrUzo() : ecrec(std::make_unique<TEndCentral>()) {}

TZEZIrUzo::~TZEZIrUzo() = default;

// ------------------------------------------------------------------ naming

void TZEZIrUzo::SetZipName(const std::string& value)
{
    // Setting the same name in file mode keeps the directory that was already read. If a caller's
    // stream is set, even the same name switches back to file mode.
    if (value == FZipName && FArchiveStream == nullptr) {
        return;
    }
    FZipName = value;
    FPartBase = partBaseOf(value);
    freeDirectory();
    filesDate = 0;
    // A fresh end record keeps the previous archive's comment and offsets from being reused.
    ecrec = std::make_unique<TEndCentral>();
    closeZip();
    ZipIsBad = false;
    FArchiveStream = nullptr;
}

void TZEZIrUzo::SetArchiveStream(platform::Stream* stream)
{
    // ClearZip runs while the old stream pointer is still set, so a caller's stream is only
    // dropped and never closed. In file mode the owned file is closed and the name is cleared.
    ClearZip();
    FArchiveStream = stream;
    if (stream != nullptr) {
        KeepZipOpen = true;
    }
}

void TZEZIrUzo::ClearZip()
{
    // A caller's stream is never closed here; only the pointer to it is dropped.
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
    // In stream mode the name is kept, because it does not identify the data being read.
    if (FArchiveStream == nullptr) {
        FZipName.clear();
        FPartBase.clear();
    }
}

void TZEZIrUzo::freeDirectory()
{
    // The sort view holds pointers to entries owned by files, so it is released first. Nulling
    // sortfiles makes Count() return 0.
    FSortView.reset();
    sortfiles = nullptr;
    files.reset();
    FHaveDirectory = false;
    FNumSelected = 0;
    FAnnouncedEntries = 0;
}

// ----------------------------------------------------------------- opening

std::time_t TZEZIrUzo::archiveFileDate() const
{
    // A stream has no file date, so the current time is returned. openZip treats a stream as
    // unchanged regardless. A file whose date cannot be read gives 0.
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
    // A filesDate of 0 means no date was recorded, which forces a read. If the file's write time
    // differs from the recorded one, the directory is read again.
    const bool unchanged = FArchiveStream != nullptr || (filesDate != 0 && archiveFileDate() == filesDate);
    if (!FHaveDirectory || !unchanged) {
        readDirectory();
    }
    return *theZipFile;
}

void TZEZIrUzo::closeZip()
{
    // Only a file the reader opened itself is closed.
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
    // When DoProcessMessages is off, pause is not honoured. A pending cancel is consumed, so the
    // next run does not abort at once, and it ends this run with EUserCanceled.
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
    // Busy and the unzip mode hold until ReadZip returns or throws.
    BusyScope busy(FBusy, FOperationMode, omUnZip);
    // After EIncompleteZip the archive is reopened and read again, but only while OnInCompleteZip
    // is assigned. Otherwise ReadZip returns with the archive closed and the state left as
    // readDirectory left it.
    for (;;) {
        try {
            if (FArchiveStream == nullptr && theZipFile == nullptr) {
                FOwnedFile = std::make_unique<TLFNFileStream>(
                    FZipName, platform::fmOpenRead | platform::fmShareDenyWrite, FlushFilesOnClose, BufferedStreamSize);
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
            // Any other failure resets the reader to an empty, unnamed state before the exception
            // propagates.
            ClearZip();
            throw;
        }
    }
    closeZipUnlessKept();
}

// ------------------------------------------------------------------- views

int TZEZIrUzo::Count() const
{
    return sortfiles != nullptr ? sortfiles->Count() : 0;
}

void TZEZIrUzo::Sort(TZipSortMode mode)
{
    // The mode is stored even when no directory has been read yet.
    FSortMode = mode;
    if (!files) {
        return;
    }
    FSortView.reset();
    // ByNone makes the view the directory itself, in the order the entries were read.
    if (mode == ByNone) {
        sortfiles = files.get();
        return;
    }
    // dupAccept keeps entries whose sort keys are equal. DestroyObjects is false because the
    // entries belong to files.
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
    // With 3 entries, index 3 raises "Index 3 is out of range". Indexes refer to the current view,
    // so after Sort the same index can name a different entry.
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
    // An entry without a usable time reports the current time.
    return Entry(index).ModifiedTime().value_or(std::time(nullptr));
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
    // Comments are read from the archive lazily, only once, and only when the record announces
    // one.
    if (entry.file_comment_length == 0 || !entry.filecomment().empty()) {
        return;
    }
    platform::Stream& s = openZip();
    // The stream position is restored afterwards, so a read already in progress is not disturbed.
    const std::int64_t keep = s.position();
    s.seek(entry.central_offset, platform::soBeginning);
    central_file_header h;
    if (readCentralHeader(s, h)) {
        // Skips the name and extra field that lie between the central header and its comment.
        s.seek(std::int64_t{h.filename_length} + h.extra_field_length, platform::soCurrent);
        std::string comment(h.file_comment_length, '\0');
        // A short read shrinks the comment to the bytes actually obtained.
        comment.resize(s.read(comment.data(), comment.size()));
        entry.SetNewFileComment(comment);
    }
    s.seek(keep, platform::soBeginning);
    // The part stream of a multi-part archive is left open.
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
    // Only the in-memory entry changes; the end record is flagged as modified.
    ecrec->Modified = true;
}

bool TZEZIrUzo::SelectedEntry(int index) const
{
    return Entry(index).Selected;
}

void TZEZIrUzo::SetSelectedEntry(int index, bool value)
{
    TZipHeaderInfo& e = Entry(index);
    // The count changes only on a real change, so selecting an entry twice counts it once.
    if (e.Selected != value) {
        e.Selected = value;
        FNumSelected += value ? 1 : -1;
    }
}

void TZEZIrUzo::ClearSelected()
{
    if (files) {
        // Walks files rather than the view, so every entry is cleared whatever the sort mode.
        for (TZipHeaderInfo* e : *files) {
            e->Selected = false;
        }
    }
    FNumSelected = 0;
}

void TZEZIrUzo::ResetFileIsOK(int index)
{
    Entry(index).FileIsOK = archive::format::EntryCheck::Untested;
}

void TZEZIrUzo::GetDecryptHeaderPtr(int index, crypto::DecryptHeaderType& dh)
{
    // The header is zeroed first, so unencrypted entries and failed reads both yield all zeros.
    dh.fill(0);
    TZipHeaderInfo& e = Entry(index);
    if (!e.Encrypted()) {
        return;
    }
    platform::Stream& s = openZip();
    // disk_number_start is zero-based, while AskForNewDisk takes a one-based number. An entry on
    // disk 2 asks for disk 3, which sets FCurrentDisk to 2.
    if (isMultiPart() && static_cast<int>(e.disk_number_start()) != FCurrentDisk) {
        AskForNewDisk(static_cast<int>(e.disk_number_start()) + 1);
    }
    // Reads through theZipFile because AskForNewDisk may have replaced the stream that s refers
    // to.
    platform::Stream& in = *theZipFile;
    in.seek(static_cast<std::int64_t>(e.relative_offset()), platform::soBeginning);
    local_file_header local;
    if (readLocalHeader(in, local)) {
        in.seek(std::int64_t{local.filename_length} + local.extra_field_length, platform::soCurrent);
        // A partial read gives zeros rather than a partial header.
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
    // Once the comment has been read, it is served from the end record.
    if (ecrec->ZipComment.empty()) {
        platform::Stream& s = openZip();
        const std::int64_t keep = s.position();
        s.seek(ecrec->ZipCommentPos, platform::soBeginning);
        std::string comment(ecrec->Fecrec.zip_comment_length, '\0');
        // A short read shrinks the comment to the bytes actually read.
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
    // With neither a name nor a stream, nothing is opened. Otherwise openZip may read the
    // directory first.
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
    // 0xFFFFFFFF and 0xFFFF are the largest values the classic end-record fields hold, so reaching
    // them means Zip64 fields are in use.
    return ecrec->offset_central() >= 0xFFFFFFFFull || ecrec->num_entries() >= 0xFFFF || (files && files->isZip64());
}

void TZEZIrUzo::FillList(std::vector<std::string>& list)
{
    // Indexed by method number 0 to 8; methods 9 and above get an empty name.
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
        const std::time_t when = e.ModifiedTime().value_or(std::time(nullptr));
        std::tm tm{};
        localtime_r(&when, &tm);
        char date[32];
        char time[32];
        std::snprintf(date, sizeof date, "%02d/%02d/%02d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year % 100);
        // Converts the hour to a 12-hour clock, with a suffix added below. Hour 0 shows as "12am"
        // and hour 13 as "01pm".
        const int hour12 = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
        std::snprintf(time, sizeof time, "%02d:%02d%s", hour12, tm.tm_min, tm.tm_hour < 12 ? "am" : "pm");
        const std::uint16_t method = e.compression_method();
        const char* methodName = method < 9 ? methodNames[method] : "";
        char line[160];
        std::snprintf(line, sizeof line, "\t%8s\t%7s\t%8llu\t%8llu\t%3d%%\t%s\t", date, time,
                      static_cast<unsigned long long>(e.uncompressed_size()),
                      static_cast<unsigned long long>(e.compressed_size()),
                      PercentOf(e.uncompressed_size(), e.compressed_size()), methodName);
        // Each line is the name with its "#" (encrypted) and "@" (comment) marks, then the
        // tab-separated date, time, sizes, percentage and method, then the directory.
        std::string out = name + line + e.directory();
        // Only ASCII capitals are lowered, and this applies to the name and directory too. Other
        // bytes stay as they are.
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
    // Cancel clears pause, so a paused run can see the cancel.
    FFlags.cancel = true;
    FFlags.pause = false;
}

void TZEZIrUzo::PauseTheOperation()
{
    // Pause clears a pending cancel.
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
    // For part 3, classic mode gives ".003", and standard mode gives ".z03" or ".zip" for the last
    // part. The suffix is appended to fileName.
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
    // Only spanned sets prompt for a disk.
    if (MultiMode != mmSpan) {
        return;
    }
    const int r =
        HandleMessage(MsgInsertDisk, "Please insert disk " + std::to_string(nextDisk) + " of the multi-disk set.", "",
                      MB_OKCANCEL | MB_ICONQUESTION);
    // Cancel empties the name, which AskForNewDisk treats as the user cancelling. Without
    // OnHandleMessage the default answer to MB_OKCANCEL is IDCANCEL, so the default prompt
    // cancels.
    if (r == IDCANCEL) {
        fileName.clear();
    }
}

int TZEZIrUzo::DefaultHandleMessage(int /*messageId*/, const std::string& msg1, const std::string& msg2, unsigned flags)
{
    std::cerr << (msg2.empty() ? std::string() : msg2 + ": ") << msg1 << '\n';
    // The low four bits select the buttons and the icon bits are ignored. For example, MB_OKCANCEL
    // | MB_ICONQUESTION is 0x21, masked to 0x01, which answers IDCANCEL.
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
        // A handler that leaves result untouched answers OK.
        int result = IDOK;
        OnHandleMessage(*this, messageId, msg1, msg2, flags, result);
        return result;
    }
    return DefaultHandleMessage(messageId, msg1, msg2, flags);
}

void TZEZIrUzo::AskForNewDisk(int newDisk)
{
    // The current part is closed before the next one is opened.
    closeZip();
    std::string name;
    if (MultiMode == mmBlocks) {
        // With FNumDisks 3 while unzipping, disks 1, 2 and 3 are first, middle and last. While
        // zipping, no part is marked last here.
        TSplitPartType type = newDisk == 1 ? spFirst : spMiddle;
        if (FOperationMode == omUnZip && newDisk == FNumDisks) {
            type = spLast;
        }
        // For "dir/a.b.zip" the default name for part 2 is "dir/a.z02".
        name = FPartBase;
        if (OnFileNameForSplitPart) {
            OnFileNameForSplitPart(*this, name, newDisk, type);
        } else {
            DefaultFileNameForSplitPart(name, newDisk, type);
            // The fallback "dir/a.b.z02" is used only if it exists; otherwise the first name is
            // kept.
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
        // Asks again until the returned name exists. The name starts from FZipName on every round.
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
            // The label's last three characters must equal the disk number padded to three digits,
            // for example "002" for disk 2. On a mismatch the user is asked again.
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
    // FCurrentDisk is zero-based.
    FCurrentDisk = newDisk - 1;
    FZipName = name;
    // FZipName now names the part, and recording its date keeps openZip from reading the directory
    // again.
    filesDate = archiveFileDate();
}

} // namespace archive::reader
