// SPDX-License-Identifier: GPL-3.0-or-later
// TZEZIrUzo: the archive reader component. It names and opens an archive,
// finds its end record, reads the central directory into a TSortedZip (with a
// recovery scan of the local headers when the directory is unusable), finds
// the parts of split and spanned archives, and extracts or tests entries to
// files, a caller's stream or memory. The writer TDADEve derives from it.
//
// Events are optional std::function members named as in the component's
// interface; "var" arguments are references the engine reads back. Problems
// with one entry are reported through events and the operation continues;
// problems with the archive or the run raise the engine's exceptions
// (archive/format/errors.h). Events, all writing and the directory run on the
// caller's thread; with ThreadCount other than 1, worker threads read,
// inflate, deflate, encrypt and check entry data ahead
// (archive/concurrency/worker_pool.h says who runs what). Between blocks of
// work, and every 20 ms while it waits for a worker, the engine calls
// OnProcessMessages (when DoProcessMessages is set), where a user interface
// may request cancel or pause.
#pragma once

#include "archive/crypto/entry_cipher.h"
#include "archive/format/buffer_stream.h"
#include "archive/format/end_central.h"
#include "archive/format/engine_types.h"
#include "archive/format/errors.h"
#include "archive/format/sorted_zip.h"

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace archive::reader {

using format::TZipHeaderInfo;
using format::TZipSortMode;

enum TIncompleteZipMode { izAssumeMulti = 0, izAssumeBad = 1, izAssumeNotAZip = 2 };
enum TMultiMode { mmNone = 0, mmSpan = 1, mmBlocks = 2 };
enum TBlockMode { bmStandard = 0, bmClassic = 1 };
enum TSplitPartType { spFirst = 0, spMiddle = 1, spLast = 2 };
enum TOperationMode { omZip = 0, omUnZip = 1, omNone = 2 };
enum TUZOverwriteMode { Prompt = 0, Always = 1, Never = 2, ifNewer = 3, ifOlder = 4 };

// Message-box styles and answers of the message hook (the classic values).
inline constexpr unsigned MB_OK = 0x00;
inline constexpr unsigned MB_OKCANCEL = 0x01;
inline constexpr unsigned MB_YESNO = 0x04;
inline constexpr unsigned MB_ICONERROR = 0x10;
inline constexpr unsigned MB_ICONQUESTION = 0x20;
inline constexpr unsigned MB_ICONWARNING = 0x30;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// Engine message numbers.
inline constexpr int MsgInsertDisk = 184;
inline constexpr int MsgReplaceFile = 196;
inline constexpr int MsgUnknownMethod = 197;

// Why an entry's data could not be extracted (OnEntryFailed). The entry fails
// alone: its output is removed and the run goes on with the next entry.
enum TEntryFault {
    efDamagedData = 0,       // the compressed data cannot be decoded
    efTruncated = 1,         // the archive ends inside the entry's data
    efNoLocalHeader = 2,     // no local header at the entry's offset
    efSizeMismatch = 3,      // the data give more or fewer bytes than the stated size
    efOverlappingData = 4,   // the entry's data overlap another entry's or the directory
    efUnsupportedMethod = 5, // no decoder for the entry's method (detail: its number)
};

// Why an output file or folder could not be made (with srCreateError; read it
// through TZEZIrUzo::CreateFault() inside OnSkippingFile).
enum TCreateFault {
    cfNone = 0,
    cfUnsafePath = 1,   // absolute name or ".." component: it would lead out of the destination
    cfControlChars = 2, // the name holds NUL or another control character
    cfBlockedPath = 3,  // a symbolic link, a file or a special file stands where a folder is needed
    cfPermission = 4,   // the system refused the access (permissions, read-only file or file system)
    cfOtherError = 5,   // any other system error (CreateErrno() tells which)
    cfNoName = 6,       // the name reduces to nothing ("", "./"): it would stand for the destination itself
};

// An extraction run stopped because its output exceeded MaxOutputRatio times
// the archive's size.
class EExtractionLimit : public EDADEveException {
public:
    using EDADEveException::EDADEveException;
};

// Block size of the extraction pipeline.
inline constexpr std::size_t PipelineBlockSize = 32768;
// Upper bound of one memory extraction: an entry claiming more cannot be
// extracted to memory (a lying header must not drive an allocation).
inline constexpr std::uint64_t MaxMemoryExtraction = 1ull << 30;

class TZEZIrUzo {
public:
    TZEZIrUzo();
    virtual ~TZEZIrUzo();
    TZEZIrUzo(const TZEZIrUzo&) = delete;
    TZEZIrUzo& operator=(const TZEZIrUzo&) = delete;

    // ---------------------------------------------------------- archive name
    [[nodiscard]] const std::string& ZipName() const { return FZipName; }
    void SetZipName(const std::string& value);
    // Reads the archive from the caller's stream (never closed by the reader);
    // nullptr returns to file mode.
    void SetArchiveStream(platform::Stream* stream);
    [[nodiscard]] platform::Stream* ArchiveStream() const { return FArchiveStream; }

    // ------------------------------------------------------------ directory
    void ReadZip();
    void ClearZip();
    [[nodiscard]] int Count() const;
    // The number of entries the end record announced. Count() is larger when
    // the directory holds more records than announced (all are read).
    [[nodiscard]] std::uint64_t AnnouncedEntries() const { return FAnnouncedEntries; }
    [[nodiscard]] TZipSortMode SortMode() const { return FSortMode; }
    void SetSortMode(TZipSortMode mode) { Sort(mode); }
    void Sort(TZipSortMode mode);

    // Per-entry accessors by view index; a bad index raises EListError.
    [[nodiscard]] TZipHeaderInfo& Entry(int index) const;
    [[nodiscard]] std::string Filename(int index) const;
    [[nodiscard]] std::string FullName(int index) const;
    [[nodiscard]] std::time_t DateTime(int index) const;
    [[nodiscard]] std::uint64_t UncompressedSize(int index) const;
    [[nodiscard]] bool EncryptedEntry(int index) const;
    [[nodiscard]] std::string FileComment(int index);
    void SetFileComment(int index, const std::string& comment);
    [[nodiscard]] bool SelectedEntry(int index) const;
    void SetSelectedEntry(int index, bool value);
    void ResetFileIsOK(int index);
    // The 12 bytes behind the entry's local header (zeros when not encrypted).
    void GetDecryptHeaderPtr(int index, crypto::DecryptHeaderType& dh);
    [[nodiscard]] int NumSelected() const { return FNumSelected; }
    void ClearSelected();

    [[nodiscard]] std::string ZipComment();
    [[nodiscard]] bool ZipHasComment() const { return ecrec->ZipHasComment(); }
    [[nodiscard]] std::int64_t ZipSize();
    [[nodiscard]] bool isZip64() const;
    // One tab-separated, lower-cased line per entry of the view.
    void FillList(std::vector<std::string>& list);

    // -------------------------------------------------- cancel and pause
    void CancelTheOperation();
    void PauseTheOperation();
    void RestartTheOperation();
    [[nodiscard]] bool Busy() const { return FBusy; }
    [[nodiscard]] TOperationMode OperationMode() const { return FOperationMode; }

    // ---------------------------------------------------------- multi-part
    void AskForNewDisk(int newDisk);
    void DefaultGetNextDisk(int nextDisk, std::string& fileName);
    void DefaultFileNameForSplitPart(std::string& fileName, int partNum, TSplitPartType splitType) const;
    // Writes Msg1 to standard error and answers the button that changes
    // nothing (OK, Cancel or No).
    int DefaultHandleMessage(int messageId, const std::string& msg1, const std::string& msg2, unsigned flags);
    // The message hook: OnHandleMessage when assigned, else the default.
    int HandleMessage(int messageId, const std::string& msg1, const std::string& msg2, unsigned flags);
    [[nodiscard]] int CurrentDisk() const { return FCurrentDisk; }
    [[nodiscard]] int NumDisks() const { return FNumDisks; }
    [[nodiscard]] bool ImproperZip() const { return FImproperZip; }

    // ---------------------------------------------------------- extraction
    int UnZip();
    int UnZipSelected();
    int UnZipToStream(platform::Stream* stream, const std::string& fileName);
    int UnZipToStreamByIndex(platform::Stream* stream, int index);
    // An empty buffer receives an engine-allocated buffer holding the entry's
    // data and one 0 byte; it grows as the data arrive, so memory follows
    // what the entry really holds, never what its header claims.
    int UnZipToBuffer(std::vector<std::uint8_t>& buffer, const std::string& fileName);
    int UnZipToBufferByIndex(std::vector<std::uint8_t>& buffer, int index);
    bool CheckArchive();
    bool TestEntry(int index);
    [[nodiscard]] const std::string& DestDir() const { return FDestDir; }
    void SetDestDir(const std::string& value);
    [[nodiscard]] const std::string& RootDir() const { return FRootDir; }
    void SetRootDir(const std::string& value);

    // ------------------------------------------------------------ settings
    TIncompleteZipMode IncompleteZipMode = izAssumeMulti;
    bool KeepZipOpen = false;
    bool DoProcessMessages = true;
    format::TOEMConvert OEMConvert = format::oemFlexible;
    std::size_t BufferedStreamSize = format::DefaultBufferSize;
    bool FlushFilesOnClose = false;
    bool CheckDiskLabels = true;
    TMultiMode MultiMode = mmNone;
    TBlockMode BlockMode = bmStandard;
    std::string Password; // bytes (Windows-1252)
    std::vector<std::string> RelativePathList;
    bool RecreateDirs = false;
    // Names with control characters (see format::HasControlChars) are
    // extracted with each such character replaced by "_" instead of being
    // refused with cfControlChars.
    bool ReplaceControlChars = false;
    TUZOverwriteMode OverwriteMode = Prompt;
    std::vector<std::string> FilesList;
    bool DoAll = false;
    bool RetainAttributes = true;
    // Files and folders get the owner and group their entries recorded (the
    // Unix owner field). Takes effect only when the process runs as root.
    bool RestoreOwners = false;
    bool ReplaceReadOnly = false;
    std::int64_t BufferLength = 0;
    bool EncryptBeforeCompress = false;
    int Tag = 0;
    // The output of one extraction or test run may reach this many times the
    // archive's size (0: no limit). Deflate cannot expand beyond about 1032:1,
    // so the default refuses only data that are read more than once.
    std::uint64_t MaxOutputRatio = 1100;
    // Threads that make and check entry data (writing, testing, extracting):
    // 0 for one per core, 1 for all work on the calling thread. Events reach
    // the caller on its own thread in the same order whatever the number, and
    // a written archive is byte for byte the same.
    int ThreadCount = 0;

    // The fault behind the latest srCreateError and its errno (0 when none).
    [[nodiscard]] TCreateFault CreateFault() const { return FCreateFault; }
    [[nodiscard]] int CreateErrno() const { return FCreateErrno; }

    // -------------------------------------------------------------- events
    std::function<void()> OnProcessMessages;
    std::function<void(TZEZIrUzo& sender, TIncompleteZipMode& mode)> OnInCompleteZip;
    std::function<void(TZEZIrUzo& sender, int nextDisk, std::string& fileName)> OnGetNextDisk;
    std::function<void(TZEZIrUzo& sender, std::string& fileName, int partNum, TSplitPartType type)>
        OnFileNameForSplitPart;
    std::function<void(TZEZIrUzo& sender, int messageId, const std::string& msg1, const std::string& msg2,
                       unsigned flags, int& result)>
        OnHandleMessage;
    std::function<void(TZEZIrUzo& sender, int numFiles, std::int64_t totalBytes, bool& stopNow)> OnStartUnzipInfo;
    std::function<void(TZEZIrUzo& sender, int fileIndex, std::string& fileName, bool& skip)> OnStartUnZip;
    std::function<void(TZEZIrUzo& sender, int fileIndex, const std::string& fileName)> OnEndUnZip;
    std::function<void(TZEZIrUzo& sender, bool& overwriteIt, int fileIndex, std::string& fileName)>
        OnPromptForOverwrite;
    std::function<void(TZEZIrUzo& sender, TSkipReason reason, const std::string& fileName, int fileIndex, bool& retry)>
        OnSkippingFile;
    std::function<void(TZEZIrUzo& sender, int fileIndex, std::string& newPassword)> OnBadPassword;
    std::function<void(TZEZIrUzo& sender, std::uint32_t calcCrc, std::uint32_t storedCrc, int fileIndex)> OnBadCRC;
    // An entry's data could not be extracted (see TEntryFault); detail is an
    // English text for the log.
    std::function<void(TZEZIrUzo& sender, int fileIndex, TEntryFault fault, const std::string& detail)> OnEntryFailed;
    // A symbolic-link entry whose target leads out of the destination (or is
    // no usable link text) was extracted as a small file holding the target.
    std::function<void(TZEZIrUzo& sender, int fileIndex, const std::string& fileName, const std::string& target)>
        OnLinkKeptAsFile;
    std::function<void(TZEZIrUzo& sender, int fileCount)> OnUnZipComplete;
    std::function<void(TZEZIrUzo& sender, std::vector<std::uint8_t>& buffer, const std::string& fileName,
                       std::int64_t amountUsed, int bufferNum, bool& quit)>
        OnGetNextBuffer;
    std::function<void(TZEZIrUzo& sender, std::uint8_t* buffer, std::size_t length, const std::string& password)>
        OnDecrypt;
    std::function<void(TZEZIrUzo& sender, int percent)> OnFilePercentDone;
    std::function<void(TZEZIrUzo& sender, int percent)> OnTotalPercentDone;

protected:
    // Opens the archive when no stream is open (re-reading a directory whose
    // file changed). Returns the archive stream.
    platform::Stream& openZip();
    void closeZip();
    void closeZipUnlessKept();
    // Processes pending user-interface events; honours cancel and pause.
    void pollUserInterface();
    void readDirectory();
    bool recoveryScan();
    void freeDirectory();
    [[nodiscard]] std::time_t archiveFileDate() const;
    [[nodiscard]] bool isMultiPart() const { return FNumDisks > 1 || MultiMode != mmNone; }
    void loadEntryComment(TZipHeaderInfo& entry);
    void checkIndex(int index) const;

    // State shared with the writer.
    std::string FZipName;
    std::string FPartBase; // archive name up to the first "." of its file-name part
    platform::Stream* FArchiveStream = nullptr;
    std::unique_ptr<format::TLFNFileStream> FOwnedFile;
    platform::Stream* theZipFile = nullptr;
    std::unique_ptr<format::TSortedZip> files;
    std::unique_ptr<format::TSortedZip> FSortView;
    format::TSortedZip* sortfiles = nullptr;
    std::unique_ptr<format::TEndCentral> ecrec;
    std::time_t filesDate = 0;
    bool FHaveDirectory = false;
    bool ZipIsBad = false;
    bool FImproperZip = false;
    bool Fixing = false;
    int FCurrentDisk = 0;
    int FNumDisks = 1;
    bool FBusy = false;
    TOperationMode FOperationMode = omNone;
    OperationFlags FFlags;
    TZipSortMode FSortMode = format::ByNone;
    int FNumSelected = 0;
    std::uint64_t FAnnouncedEntries = 0;
    std::string FDestDir;
    std::string FRootDir;
    crypto::EntryCipher FCipher;
    TCreateFault FCreateFault = cfNone;
    int FCreateErrno = 0;

private:
    friend class ExtractionRun;
    bool readCentralEntries(platform::Stream*& s, bool merging);
    static bool seekWithin(platform::Stream& s, std::uint64_t offset);
};

} // namespace archive::reader
