// SPDX-License-Identifier: GPL-3.0-or-later
// TDADEve: the archive writer component. It derives from the reader
// TZEZIrUzo and shares its archive name, directory, end record, FilesList,
// Password, cancel/pause flags and message hook.
//
// One operation, Zip(), creates a new archive or rewrites an existing one:
// it gathers the files of FilesList (file_gatherer.h), decides for every old
// entry whether it is kept, replaced or dropped, writes each new entry
// (entry_writer.h: deflate or store, CRC-32, encryption when Password is set),
// writes the central directory and the end records, and puts the new archive
// in the place of the old one (archive_output.h).
//
// An existing archive is always rewritten through a temporary file (prefix
// "KST" in TempPath, or in the system's temporary folder when TempPath does
// not name a folder); the old archive is replaced only when the new one is
// complete and on disk. On any exception the temporary file is deleted and the
// old archive is left byte for byte as it was; the writer's directory still
// describes it. A new archive is written directly under its name and deleted
// when the run fails.
//
// Events are optional std::function members (sender first, "var" arguments
// as references the writer reads back). Problems with one file (missing,
// unreadable, duplicate name, excluded, skipped by a handler) are reported
// through OnNoSuchFile / OnSkippingFile and the run goes on; problems with the
// archive or the run raise the engine's exceptions: EUserCanceled (cancel
// seen, "User Aborted Operation"; StopNow in OnStartZipInfo, "User canceled
// Zip operation"), ENotEnoughRoom (short write), EZCompressionError (zlib),
// EBadZipFile (an old entry cannot be found where the directory says),
// platform::EStreamError and its children (opening, reading, writing files).
//
// Settings of the reader that the writer ignores: EncryptBeforeCompress (an
// entry encrypted before compression cannot be read by any ZIP reader).
// Store83Names has no effect (no short names on Linux).
//
// Multi-part output (MultiMode mmBlocks or mmSpan, settings in
// TMultiZipInfo) is always written anew; see multi_part_output.h for where
// parts end, split.h for Split, repair.h for DeleteEntries, SaveModifiedZipFile
// and FixZip.
//
// Names of entries written here: "/" separated, the stored-name rule of
// stored_name.h; non-ASCII names are stored as UTF-8 with flag bit 11
// (OEMConvert), names that are not valid UTF-8 byte for byte. Entries carry
// host Unix in "version made by", the DOS attribute bits in the low byte of
// the external attributes and st_mode in its high 16 bits.
#pragma once

#include "archive/reader/zip_reader.h"
#include "archive/writer/multi_zip_info.h"
#include "archive/writer/stored_name.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace archive::writer {

// Why FixZip leaves an entry out.
enum class TRepairLoss {
    BadPassword, // encrypted, and no password given or the password does not open it
    BadCRC,      // the data decodes, but its CRC-32 (or size) is wrong
    DamagedData, // the local header or the data cannot be read or decoded
};

namespace detail {
class ZipRun;
struct ExternalSource;
struct GatheredLine;
} // namespace detail

using format::TZipHeaderInfo;

// What happens to an existing entry (OnUpdate).
enum TUpdateAction {
    uaReplacing, // a newer (or forced) file takes its place
    uaKeeping,   // copied unchanged into the new archive
};

// Message number of a source that delivered fewer bytes than its size.
inline constexpr int MsgSourceShrank = 208;

class TDADEve : public reader::TZEZIrUzo {
public:
    TDADEve();
    ~TDADEve() override;

    // ------------------------------------------------------------ operations
    // Creates or updates ZipName (or the archive stream) from FilesList.
    // Returns the number of entries added (new and replacing files and
    // directory entries; entries copied unchanged do not count). 0 without
    // doing anything when ZipName is blank and no archive stream is set.
    // FilesList is empty afterwards, whatever happened.
    int Zip();
    // Adds one entry named FName whose data is the whole of theStream (read
    // from position 0); after it, OnGetNextStream may hand over more. With
    // FreeStreamWhenDone the writer deletes every stream after adding it.
    // Returns 0 without doing anything when FName is blank or theStream null.
    int ZipFromStream(platform::Stream* theStream, const std::string& FName, bool FreeStreamWhenDone = false);
    // The same for a memory block; 0 when FName is blank or Buffer is empty.
    int ZipFromBuffer(std::span<const std::uint8_t> Buffer, const std::string& FName);
    // Runs only the gathering step: FilesList becomes the final list of files.
    void ExpandFilesList(int& NumFiles, std::int64_t& TotalBytes);
    // Copies every setting and handler of the writer (the members under
    // "settings" and "events" below, and the name options) from another
    // writer. Left as they are: the passwords (Password, OldPassword), which
    // stay with the writer they were given to, and the reader's own settings
    // and handlers, which the reader's part of the object keeps.
    void Assign(const TDADEve& Source);

    // Encrypts a block in place with the keys of the entry being written.
    void encrypt_buff(std::span<std::uint8_t> buff) { FCipher.encrypt_buff(buff); }
    // Draws the random bytes of encrypted entries (headers, salts) from
    // random instead of the system's generator: a given source gives the
    // same archive whatever the thread count. random must outlive the runs.
    void UseRandomSource(crypto::RandomSource& random) { FCipher.useRandomSource(random); }

    // Raw zlib operations at PackLevel (zlib_compress.h); they do not touch
    // the archive. ZLibCompressStream polls cancel and pause after every block
    // and raises OnFilePercentDone.
    std::uint64_t ZLibCompressStream(platform::Stream& inStream, platform::Stream& outStream, bool HttpCompression);
    [[nodiscard]] std::vector<std::uint8_t> ZLibCompressBuffer(std::span<const std::uint8_t> inBuffer,
                                                               bool HttpCompression) const;
    [[nodiscard]] std::vector<std::uint8_t> ZLibCompressStr(const std::string& s, bool HttpCompression) const;
    [[nodiscard]] std::vector<std::uint8_t> ZLibCompressString(const std::u16string& s, bool HttpCompression) const;

    // ------------------------------------------------------- linked settings
    // The options that shape stored names (stored_name.h), RootDir included:
    // storedPathOf(path, nameOptions()) is the name a file gets.
    [[nodiscard]] StoredNameOptions nameOptions() const;
    [[nodiscard]] bool StorePaths() const { return m_nameOptions.StorePaths; }
    // false also clears StoreVolumes and RelativePaths.
    void SetStorePaths(bool value);
    [[nodiscard]] bool RelativePaths() const { return m_nameOptions.RelativePaths; }
    // true also sets StorePaths and Recurse.
    void SetRelativePaths(bool value);
    [[nodiscard]] bool StoreVolumes() const { return m_nameOptions.StoreVolumes; }
    // true also sets StorePaths.
    void SetStoreVolumes(bool value);

    // The search attribute: 511 at first, the four setters flip their bit;
    // 505 after construction (hidden and system cleared).
    [[nodiscard]] std::uint32_t SearchAttribute() const { return FSearchAttr; }
    [[nodiscard]] bool IncludeHiddenFiles() const { return (FSearchAttr & 0x02) != 0; }
    void SetIncludeHiddenFiles(bool value) { setSearchBit(0x02, value); }
    [[nodiscard]] bool IncludeSysFiles() const { return (FSearchAttr & 0x04) != 0; }
    void SetIncludeSysFiles(bool value) { setSearchBit(0x04, value); }
    [[nodiscard]] bool IncludeReadOnlyFiles() const { return (FSearchAttr & 0x01) != 0; }
    void SetIncludeReadOnlyFiles(bool value) { setSearchBit(0x01, value); }
    [[nodiscard]] bool IncludeArchiveFiles() const { return (FSearchAttr & 0x20) != 0; }
    void SetIncludeArchiveFiles(bool value) { setSearchBit(0x20, value); }

    // ---- self-extracting archives
    // Writes FName as stub (SFXStub, followed by the Options header when
    // OptionsLen > 0) plus the archive of FilesList; an existing FName with
    // the extension ".zip" stays and the result goes beside it as ".exe".
    // Returns the count of Zip; 0 when SFXStub or FName is empty.
    int MakeNewSFX(const std::string& SFXStub, const std::string& FName, const std::uint8_t* Options, int OptionsLen);
    // Writes a self-extracting copy of the current archive beside it (".exe").
    void MakeSFX(const std::string& SFXStub, bool ModHeaders = false);
    // The same, with the copy's name given (no effect without ZipName).
    void MakeSFXAs(const std::string& SFXStub, const std::string& target);
    // Writes a plain copy (".zip") of the current self-extracting archive,
    // loads it, and with DeleteSFX deletes the self-extracting file.
    void SFXToZip(bool DeleteSFX);

    // The archive comment: setting it marks the archive modified; the next
    // Zip() writes it (with an empty FilesList it rewrites the archive with
    // every entry kept).
    void SetZipComment(const std::string& comment);
    [[nodiscard]] bool IsModified() const;

    // ---- multi-part archives, deletion and repair (split.cpp, repair.cpp)
    // The multi-part settings; MultiMode and CheckDiskLabels are the reader's
    // fields (multi_zip_info.h).
    [[nodiscard]] TMultiZipInfo MultiZipInfo() const;
    void SetMultiZipInfo(const TMultiZipInfo& value);
    // Cuts the archive ZipName into split parts without recompressing (split.h).
    bool Split(bool DeleteOriginal);
    // Deletes the selected entries, or those FilesList names (repair.h).
    // Returns the number deleted.
    int DeleteEntries();
    // Writes a changed archive comment or entry comments; nothing when unchanged.
    void SaveModifiedZipFile();
    // Copies every entry of InputFile that tests good into OutputFile, which
    // becomes the current archive (repair.h). Every entry left out is
    // reported through OnRepairLeftOut. Always returns 0.
    int FixZip(const std::string& InputFile, const std::string& OutputFile);

    // --------------------------------------------------------------- settings
    int PackLevel = 6; // 0 stores every file; 1..9 zlib levels
    bool Recurse = false;
    // After a successful run delete every source file that was added,
    // replaced or found up to date (only once the archive is on disk).
    bool Dispose = false;
    TZipAction ZipAction = zaUpdate;
    bool Store83Names = false; // no short names on Linux: has no effect
    std::string TempPath;
    bool SkipIfArchiveBitNotSet = false;
    // Clear the archive attribute of each source once the archive is on disk.
    bool ResetArchiveBitOnZip = false;
    std::vector<std::string> ExcludeList;
    std::vector<std::string> NoCompressList;
    bool AddDirEntriesOnRecurse = false;
    // Symbolic links become entries of their own (Unix mode S_IFLNK, the
    // target text stored as data) instead of the file they point to; links
    // to folders and dangling links are kept too instead of being left out.
    bool StoreLinks = false;
    // The archive stream (SetArchiveStream) cannot go back, like a pipe: a new
    // archive is written front to back, every entry's CRC and sizes follow
    // its data in a data descriptor (with 8-byte sizes where the local header
    // reserves a Zip64 block), and nothing is ever read from the stream.
    bool SequentialOutput = false;
    format::TEncryptStrength EncryptStrength = format::esPKStandard;
    // Update and freshen: an old entry whose encryption (none, traditional,
    // AES and its strength) differs from this run's (Password, EncryptStrength)
    // counts as changed and is written again from its file. With RenewPassword
    // every encrypted entry counts as differing: the run's Password replaces
    // the one the entries were written with.
    bool RenewPassword = false;
    // With ReEncryptKeptEntries, an old entry whose encryption differs and
    // that no file of the run replaces (its file is gone, filtered or
    // unreadable) is written again from its own data: decoded from the old
    // archive (an encrypted one with OldPassword, the password it was written
    // with, when known) and encoded with the run's setting. An entry whose
    // data cannot be decoded so is kept as it is (OnEncryptionChange tells).
    bool ReEncryptKeptEntries = false;
    std::string OldPassword;
    bool FilterByDateFrom = false;
    bool FilterByDateTo = false;
    std::time_t FilterDateFrom = 0;
    std::time_t FilterDateTo = 0;
    bool PreserveStubs = false;
    std::uint32_t FileOpenMode = platform::fmOpenRead | platform::fmShareDenyNone; // 64

    // ----------------------------------------------------------------- events
    std::function<void(TDADEve& sender, int numFiles, std::int64_t totalBytes, format::TEndCentral& endCentralRecord,
                       bool& stopNow)>
        OnStartZipInfo;
    std::function<void(TDADEve& sender, const std::string& fileName, TZipHeaderInfo& zipHeader, bool& skip)> OnStartZip;
    std::function<void(TDADEve& sender, const std::string& fileName, std::uint64_t uncompressedSize,
                       std::uint64_t compressedSize, std::int64_t currentZipSize)>
        OnEndZip;
    std::function<void(TDADEve& sender, TUpdateAction action, int fileIndex)> OnUpdate;
    std::function<void(TDADEve& sender, const std::string& fileName)> OnNoSuchFile;
    // An old entry (its stored name) whose encryption differed from the run's
    // (see RenewPassword): rewritten when it was written again with the run's
    // setting, false when it stays as it was, since no file of the run
    // replaced it and its own data could not be used (see
    // ReEncryptKeptEntries).
    std::function<void(TDADEve& sender, const std::string& entryName, bool rewritten)> OnEncryptionChange;
    std::function<void(TDADEve& sender, const std::string& fileName)> OnRecursingFile;
    std::function<void(TDADEve& sender, const std::string& fileName, bool& skip)> OnDisposeFile;
    std::function<void(TDADEve& sender, int fileCount)> OnZipComplete;
    // Replaces the built-in encryption of every output block when assigned.
    std::function<void(TDADEve& sender, std::uint8_t* buffer, std::size_t length, const std::string& password)>
        OnEncrypt;
    std::function<void(TDADEve& sender, platform::Stream*& stream, std::string& nextFileName)> OnGetNextStream;
    // Per entry chosen for deletion, with its stored name; skip keeps it.
    std::function<void(TDADEve& sender, const std::string& fileName, bool& skip)> OnDeleteEntry;
    // FixZip: an entry of the damaged archive that is not taken over, with
    // its stored name, why, and for damaged data the engine's text.
    std::function<void(TDADEve& sender, const std::string& fileName, TRepairLoss reason, const std::string& detail)>
        OnRepairLeftOut;
    // Spanned output: a disk (1-based) was obtained and an old file of the
    // archive's name deleted; raised before anything is written to it.
    std::function<void(TDADEve& sender, int diskNum)> OnPrepareNextDisk;
    // Multi-part output: an entry's compressed data (fileName without folder,
    // fileSize bytes) is about to be copied into the parts.
    std::function<void(TDADEve& sender, const std::string& fileName, std::int64_t fileSize)> OnStartSpanCopy;
    // OnSkippingFile (reason, name, index -1, var Retry: honoured for
    // srFileOpenError), OnFilePercentDone, OnTotalPercentDone, OnHandleMessage
    // and OnProcessMessages are the reader's. So are OnGetNextDisk and
    // OnFileNameForSplitPart, which multi-part output uses too.

protected:
    // Free bytes on the medium that holds fileName (the budget of a spanned
    // disk). Tests override it to simulate small media.
    [[nodiscard]] virtual std::int64_t freeSpaceOf(const std::string& fileName) const;

private:
    friend class detail::ZipRun;

    class RunScope;
    int runZip(detail::ExternalSource* external);
    void setSearchBit(std::uint32_t bit, bool value);

    // Run state of a self-extracting output: the stub copied in front of the
    // archive, and the name the finished archive goes to instead of ZipName.
    int runSelfExtracting(platform::Stream* stub, const std::string& altTarget);
    platform::Stream* FSFXStub = nullptr;
    std::string FAltTarget;

    // Multi-part settings but for MultiMode and CheckDiskLabels (the reader's).
    TMultiZipInfo FMultiZipInfo;
    // Run state of DeleteEntries (the run plans deletions instead of adding)
    // and of Split (the base name of the parts; empty in every other run).
    bool FDeleting = false;
    int FDeleted = 0;
    std::string FSplitBase;

    StoredNameOptions m_nameOptions;
    std::uint32_t FSearchAttr = 511;
    // What ExpandFilesList found, line by line, for the next run: a caller
    // that gathers first (and maybe drops lines) spares the run looking
    // every file up a second time. Used only while the lines still match.
    std::vector<detail::GatheredLine> FGathered;
};

} // namespace archive::writer
