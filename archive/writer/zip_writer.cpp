// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/writer/zip_writer.h"

#include "archive/format/wildcard.h"
#include "platform/file_system.h"
#include "platform/paths.h"

#include "archive/crypto/entry_cipher.h"
#include "archive/format/errors.h"
#include "archive/writer/detail/zip_run.h"
#include "archive/writer/zlib_compress.h"

#include <algorithm>

namespace archive::writer {

namespace {

// Strips spaces and tabs at both ends; a blank or empty string gives "". Example: "  a b\t" gives
// "a b".
std::string trimmed(const std::string& s)
{
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

} // namespace

// Keeps the writer's state (busy, operation mode, view, KeepZipOpen) for the
// length of an operation and restores it afterwards. A whole run also empties
// FilesList, whatever happened.
class TDADEve::RunScope {
public:
    // Saves the busy flag, operation mode, sort mode and KeepZipOpen before marking the writer
    // busy in the new mode.
    RunScope(TDADEve& w, reader::TOperationMode mode, bool wholeRun)
        : m_w(w), m_busy(w.FBusy), m_mode(w.FOperationMode), m_sortMode(w.FSortMode), m_keepOpen(w.KeepZipOpen),
          m_wholeRun(wholeRun)
    {
        w.FBusy = true;
        w.FOperationMode = mode;
    }
    ~RunScope()
    {
        // KeepZipOpen is restored before closeZipUnlessKept, so whether the archive is closed
        // follows the caller's own setting, not the true value a run sets.
        m_w.KeepZipOpen = m_keepOpen;
        // A destructor must not throw, so a failed re-sort is swallowed.
        try {
            m_w.Sort(m_sortMode);
        } catch (...) {
            // The view stays unsorted; the directory itself is intact.
        }
        m_w.closeZipUnlessKept();
        m_w.FBusy = m_busy;
        m_w.FOperationMode = m_mode;
        // Only whole runs clear FilesList and the stored gather results; ExpandFilesList keeps
        // both for the next run.
        if (m_wholeRun) {
            m_w.FilesList.clear();
            std::vector<detail::GatheredLine>().swap(m_w.FGathered);
        }
    }
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

private:
    TDADEve& m_w;
    bool m_busy;
    reader::TOperationMode m_mode;
    format::TZipSortMode m_sortMode;
    bool m_keepOpen;
    bool m_wholeRun;
};

// New writers leave hidden and system files out of searches.
TDADEve::TDADEve()
{
    SetIncludeHiddenFiles(false);
    SetIncludeSysFiles(false);
}

TDADEve::~TDADEve() = default;

// --------------------------------------------------------------- operations

int TDADEve::runZip(detail::ExternalSource* external)
{
    FFlags.cancel = false;
    // With no archive name (blank after trimming) and no archive stream, the file list is cleared
    // and 0 is returned without any events.
    if (trimmed(FZipName).empty() && FArchiveStream == nullptr) {
        FilesList.clear();
        return 0;
    }
    int added = 0;
    {
        RunScope scope(*this, reader::omZip, true);
        // The AES limit applies only when a password is set and the strength is not PK standard.
        if (!Password.empty() && EncryptStrength != format::esPKStandard && !crypto::aesPasswordAcceptable(Password)) {
            throw EDADEveException("AES password of " + std::to_string(Password.size()) +
                                   " bytes; at most 128 bytes can be used");
        }
        // The archive stays open and unsorted for the run; the scope puts back the caller's
        // KeepZipOpen and sort mode.
        KeepZipOpen = true;
        Sort(format::ByNone);
        detail::ZipRun run(*this, external);
        added = run.execute();
    }
    // The scope has closed before this point, so OnZipComplete sees the writer idle with FilesList
    // already empty.
    if (OnZipComplete) {
        OnZipComplete(*this, added);
    }
    return added;
}

int TDADEve::runSelfExtracting(platform::Stream* stub, const std::string& altTarget)
{
    if (MultiMode != reader::mmNone) {
        // A stub in front of a spanning marker gives a set no reader accepts.
        throw EDADEveException("A self-extracting archive cannot be written as a multi-part archive");
    }
    // The stub and alternative target are set only for this one run and are cleared again whether
    // it succeeds or throws.
    FSFXStub = stub;
    FAltTarget = altTarget;
    try {
        const int added = runZip(nullptr);
        FSFXStub = nullptr;
        FAltTarget.clear();
        return added;
    } catch (...) {
        FSFXStub = nullptr;
        FAltTarget.clear();
        throw;
    }
}

// Returns 0 when either name is empty. An existing FName with a ".zip" extension (any case) is
// kept, and the output goes to the same name with ".exe". With option bytes, the stub becomes a
// temporary copy of the stub file followed by those bytes.
int TDADEve::MakeNewSFX(const std::string& SFXStub, const std::string& FName, const std::uint8_t* Options,
                        int OptionsLen)
{
    if (SFXStub.empty() || FName.empty()) {
        return 0;
    }
    std::string alt;
    if (platform::fileExists(FName) && format::lowerText(platform::extractFileExt(FName)) == ".zip") {
        alt = platform::changeFileExt(FName, ".exe");
    }
    SetZipName(FName);
    // With a header, the stub is the stub file followed by the header, in a
    // temporary file of its own (a unique name, removed in every case).
    std::string tempStub;
    std::unique_ptr<platform::FileStream> stub;
    try {
        if (OptionsLen > 0 && Options != nullptr) {
            const bool ownFolder = !TempPath.empty() && platform::directoryExists(TempPath);
            tempStub = platform::createTempFile(ownFolder ? TempPath : platform::tempFolder(), "tmpstub");
            stub = std::make_unique<platform::FileStream>(tempStub, platform::fmCreate);
            platform::FileStream original(SFXStub, platform::fmOpenRead);
            stub->copyFrom(original, -1);
            stub->writeBuffer(Options, static_cast<std::size_t>(OptionsLen));
            // Rewinding lets the run read the combined stub from its first byte.
            stub->seek(0, platform::soBeginning);
        } else {
            // Without option bytes, the stub file itself is read as it is.
            stub = std::make_unique<platform::FileStream>(SFXStub, platform::fmOpenRead);
        }
        const int added = runSelfExtracting(stub.get(), alt);
        stub.reset();
        if (!tempStub.empty()) {
            platform::deleteFile(tempStub);
        }
        return added;
    } catch (...) {
        stub.reset();
        if (!tempStub.empty()) {
            platform::deleteFile(tempStub);
        }
        throw;
    }
}

void TDADEve::MakeSFX(const std::string& SFXStub, bool /*ModHeaders*/)
{
    // The self-extracting archive gets the archive's name with an ".exe" extension.
    MakeSFXAs(SFXStub, platform::changeFileExt(FZipName, ".exe"));
}

void TDADEve::MakeSFXAs(const std::string& SFXStub, const std::string& target)
{
    // Nothing happens without an archive name.
    if (FZipName.empty()) {
        return;
    }
    platform::FileStream stub(SFXStub, platform::fmOpenRead);
    runSelfExtracting(&stub, target);
}

void TDADEve::SFXToZip(bool DeleteSFX)
{
    const std::string sfxName = FZipName;
    const std::string zipName = platform::changeFileExt(sfxName, ".zip");
    // With an empty FilesList and PreserveStubs off, the run writes the existing entries to the
    // ".zip" target without the stub.
    PreserveStubs = false;
    FilesList.clear();
    FAltTarget = zipName;
    try {
        runZip(nullptr);
    } catch (...) {
        FAltTarget.clear();
        throw;
    }
    FAltTarget.clear();
    // Afterwards the writer points at the new ".zip" and reads its directory. PreserveStubs is set
    // back to true only on this success path.
    ClearZip();
    SetZipName(zipName);
    ReadZip();
    if (DeleteSFX) {
        platform::deleteFile(sfxName);
    }
    PreserveStubs = true;
}

int TDADEve::Zip()
{
    return runZip(nullptr);
}

int TDADEve::ZipFromStream(platform::Stream* theStream, const std::string& FName, bool FreeStreamWhenDone)
{
    detail::ExternalSource source;
    source.fromStream = true;
    source.stream = theStream;
    source.freeStreams = FreeStreamWhenDone;
    source.name = trimmed(FName);
    // Streams handed over are ours to free, also when the run fails.
    struct Release {
        detail::ExternalSource& s;
        ~Release()
        {
            if (s.freeStreams) {
                delete s.stream;
            }
        }
    } release{source};
    if (source.name.empty() || theStream == nullptr) {
        return 0;
    }
    FilesList = {source.name};
    return runZip(&source);
}

int TDADEve::ZipFromBuffer(std::span<const std::uint8_t> Buffer, const std::string& FName)
{
    detail::ExternalSource source;
    // The buffer is only viewed, never owned, so nothing is freed here.
    source.memory = Buffer;
    source.name = trimmed(FName);
    if (source.name.empty() || Buffer.empty()) {
        return 0;
    }
    FilesList = {source.name};
    return runZip(&source);
}

// Unlike Zip, this keeps FilesList, and NumFiles is its size after gathering. A result is stored
// for each line as (line hash, file state), but only when every line got exactly one result;
// otherwise FGathered stays empty and the next run gathers again.
void TDADEve::ExpandFilesList(int& NumFiles, std::int64_t& TotalBytes)
{
    FFlags.cancel = false;
    RunScope scope(*this, reader::omZip, false);
    FGathered.clear();
    detail::ZipRun::FoundFiles found;
    TotalBytes = detail::ZipRun::gatherFiles(*this, &found);
    NumFiles = static_cast<int>(FilesList.size());
    if (found.size() == FilesList.size()) {
        FGathered.reserve(found.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            FGathered.push_back({std::hash<std::string>{}(FilesList[i]), found[i]});
        }
    }
}

void TDADEve::Assign(const TDADEve& Source)
{
    // Assigning to itself does nothing. Only the settings and handlers named below are copied; the
    // file list and Password are not.
    if (&Source == this) {
        return;
    }
    PackLevel = Source.PackLevel;
    Recurse = Source.Recurse;
    Dispose = Source.Dispose;
    m_nameOptions = Source.m_nameOptions;
    ZipAction = Source.ZipAction;
    SetMultiZipInfo(Source.MultiZipInfo());
    Store83Names = Source.Store83Names;
    TempPath = Source.TempPath;
    SkipIfArchiveBitNotSet = Source.SkipIfArchiveBitNotSet;
    ResetArchiveBitOnZip = Source.ResetArchiveBitOnZip;
    ExcludeList = Source.ExcludeList;
    NoCompressList = Source.NoCompressList;
    PreserveStubs = Source.PreserveStubs;
    AddDirEntriesOnRecurse = Source.AddDirEntriesOnRecurse;
    StoreLinks = Source.StoreLinks;
    SequentialOutput = Source.SequentialOutput;
    EncryptStrength = Source.EncryptStrength;
    RenewPassword = Source.RenewPassword;
    ReEncryptKeptEntries = Source.ReEncryptKeptEntries;
    FilterByDateFrom = Source.FilterByDateFrom;
    FilterByDateTo = Source.FilterByDateTo;
    FilterDateFrom = Source.FilterDateFrom;
    FilterDateTo = Source.FilterDateTo;
    FileOpenMode = Source.FileOpenMode;
    OnStartZip = Source.OnStartZip;
    OnStartZipInfo = Source.OnStartZipInfo;
    OnEndZip = Source.OnEndZip;
    OnDisposeFile = Source.OnDisposeFile;
    OnDeleteEntry = Source.OnDeleteEntry;
    OnNoSuchFile = Source.OnNoSuchFile;
    OnZipComplete = Source.OnZipComplete;
    OnUpdate = Source.OnUpdate;
    OnEncryptionChange = Source.OnEncryptionChange;
    OnRecursingFile = Source.OnRecursingFile;
    OnEncrypt = Source.OnEncrypt;
    OnGetNextStream = Source.OnGetNextStream;
    OnRepairLeftOut = Source.OnRepairLeftOut;
    OnPrepareNextDisk = Source.OnPrepareNextDisk;
    OnStartSpanCopy = Source.OnStartSpanCopy;
}

// ------------------------------------------------------------------- zlib

std::uint64_t TDADEve::ZLibCompressStream(platform::Stream& inStream, platform::Stream& outStream, bool HttpCompression)
{
    FFlags.cancel = false;
    // PackLevel is clamped to 0..9. Each progress step polls the user interface and reports done
    // as a percentage of total.
    return writer::ZLibCompressStream(inStream, outStream, std::clamp(PackLevel, 0, 9), HttpCompression,
                                      [this](std::int64_t done, std::int64_t total) {
                                          pollUserInterface();
                                          if (OnFilePercentDone) {
                                              OnFilePercentDone(*this, format::PercentOf(total, done));
                                          }
                                      });
}

std::vector<std::uint8_t> TDADEve::ZLibCompressBuffer(std::span<const std::uint8_t> inBuffer,
                                                      bool HttpCompression) const
{
    return writer::ZLibCompressBuffer(inBuffer, std::clamp(PackLevel, 0, 9), HttpCompression);
}

std::vector<std::uint8_t> TDADEve::ZLibCompressStr(const std::string& s, bool HttpCompression) const
{
    return writer::ZLibCompressStr(s, std::clamp(PackLevel, 0, 9), HttpCompression);
}

std::vector<std::uint8_t> TDADEve::ZLibCompressString(const std::u16string& s, bool HttpCompression) const
{
    return writer::ZLibCompressString(s, std::clamp(PackLevel, 0, 9), HttpCompression);
}

// ---------------------------------------------------------------- settings

void TDADEve::SetStorePaths(bool value)
{
    // Switching stored paths off also switches off volumes and relative paths, since both need
    // paths.
    m_nameOptions.StorePaths = value;
    if (!value) {
        m_nameOptions.StoreVolumes = false;
        m_nameOptions.RelativePaths = false;
    }
}

void TDADEve::SetRelativePaths(bool value)
{
    // Relative paths turn on stored paths and recursion; switching them off leaves both as they
    // are.
    m_nameOptions.RelativePaths = value;
    if (value) {
        m_nameOptions.StorePaths = true;
        Recurse = true;
    }
}

void TDADEve::SetStoreVolumes(bool value)
{
    m_nameOptions.StoreVolumes = value;
    if (value) {
        m_nameOptions.StorePaths = true;
    }
}

void TDADEve::setSearchBit(std::uint32_t bit, bool value)
{
    // Sets or clears only the given bits of the search attributes.
    FSearchAttr = value ? (FSearchAttr | bit) : (FSearchAttr & ~bit);
}

StoredNameOptions TDADEve::nameOptions() const
{
    StoredNameOptions options = m_nameOptions;
    // The returned options carry the writer's current RelativePathList alongside the stored flags.
    options.RelativePathList = RelativePathList;
    return options;
}

void TDADEve::SetZipComment(const std::string& comment)
{
    ecrec->SetNewZipComment(comment);
    // A new comment marks the end record as modified, which is what IsModified reports.
    ecrec->Modified = true;
}

bool TDADEve::IsModified() const
{
    return ecrec->Modified;
}

} // namespace archive::writer
