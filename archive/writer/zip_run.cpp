// SPDX-License-Identifier: GPL-3.0-or-later
// The run as a whole: the plan for the old entries, the output,
// the merge, the central directory and putting the archive in place. The
// single entries are in zip_run_entries.cpp, gathering in zip_run_gather.cpp.
#include "archive/writer/detail/zip_run.h"

#include "archive/format/errors.h"
#include "archive/format/wildcard.h"
#include "archive/writer/archive_output.h"
#include "archive/writer/file_gatherer.h"
#include "archive/writer/multi_part_output.h"
#include "archive/writer/zip_writer.h"
#include "platform/dos_time.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/paths.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <unordered_map>

namespace archive::writer::detail {

using namespace archive::format;

namespace {

// Output buffer of the archive: large writes keep system calls rare.
constexpr std::size_t OutputBufferSize = 1024 * 1024;
// Read buffer over the old archive while its entries are copied.
constexpr std::size_t OldArchiveBufferSize = 512 * 1024;
// Central records written between two polls of the user interface.
constexpr int CentralRecordsPerPoll = 256;
// Source bytes of files read ahead and waiting to be written, at most.
constexpr std::size_t PrefetchBudget = 8 * 1024 * 1024;
// Files of at most this size are made on the run's own thread: handing one
// to a worker and taking it back costs more than making it.
// (Measured with 10,000 files of 1 KiB: the same time, a quarter less
// processor time; files of 4 KiB are made faster on the workers.)
constexpr std::size_t InlineEntryLimit = 1024;

} // namespace

ZipRun::ZipRun(TDADEve& writer, ExternalSource* external)
    : w(writer), m_external(external), m_nameOptions(writer.nameOptions()), m_level(std::clamp(writer.PackLevel, 0, 9)),
      m_streamArchive(writer.FArchiveStream != nullptr), m_sequential(m_streamArchive && writer.SequentialOutput),
      m_multiMode(writer.FSplitBase.empty() ? writer.MultiMode : reader::mmBlocks),
      m_entries(std::make_unique<TSortedZip>(dupError)), m_end(std::make_unique<TEndCentral>()),
      m_pool(std::make_unique<WorkerPool>(WorkerPool::workersFor(writer.ThreadCount))),
      m_producer(m_level, writer.FCipher, m_pool.get()), m_copyBlock(OldArchiveBufferSize)
{
    m_hooks.afterRead = [this](std::size_t blockBytes) {
        readProgress(blockBytes);
        w.pollUserInterface();
    };
    m_hooks.poll = [this] { w.pollUserInterface(); };
    // Entries draw their random bytes by their number in this run.
    w.FCipher.restartSequence();
    if (w.OnEncrypt) {
        m_hooks.encrypt = [this](std::span<std::uint8_t> block) {
            w.OnEncrypt(w, block.data(), block.size(), w.Password);
        };
    }
}

ZipRun::~ZipRun()
{
    w.FCipher.dropPlannedKeys();
    // A failed run that wrote straight into the caller's empty stream leaves
    // it empty again (file outputs delete themselves).
    if (!m_committed && m_out != nullptr && m_out == w.FArchiveStream) {
        try {
            m_out->setSize(0);
        } catch (...) {
            // The stream cannot be shortened; the caller's archive is invalid either way.
        }
    }
}

int ZipRun::execute()
{
    if (!w.FDeleting) {
        gather();
        announce();
    }
    // A multi-part archive is written anew; Split reads the archive it cuts.
    m_rewrite = (m_multiMode == reader::mmNone || !w.FSplitBase.empty()) && archiveExists();
    if (!m_streamArchive) {
        m_target = platform::resolveLinkedFile(w.FAltTarget.empty() ? w.ZipName() : w.FAltTarget);
    }
    if (m_rewrite) {
        openOldArchive();
    } else if (w.files) {
        // The archive is gone since its directory was read (deleted or
        // rotated away): nothing of that directory can be copied.
        w.freeDirectory();
        if (!w.ecrec->Modified) {
            w.ecrec = std::make_unique<TEndCentral>();
        }
    }
    makePlan();
    if (m_rewrite && planChangesNothing()) {
        return finishUnchanged();
    }
    openOutput();
    startPrefetch();
    noteRegularFiles();
    // The records of gathering served the plan and the prefetcher; the
    // entries to come need the memory more.
    FoundFiles().swap(m_found);
    startEndRecord();
    mergeOldEntries();
    addNewEntries();
    writeCentralDirectory();
    finish();
    return m_added;
}

// ------------------------------------------------------------ the old archive

bool ZipRun::archiveExists() const
{
    if (m_streamArchive) {
        return w.FArchiveStream->size() > 0;
    }
    platform::SearchRec rec;
    return platform::findFile(w.ZipName(), platform::AttrAnyFile, rec) &&
           (rec.attributes & platform::AttrDirectory) == 0;
}

void ZipRun::openOldArchive()
{
    // Reading the directory replaces the end record: a comment set before the
    // directory was read must survive that.
    const bool commentChanged = w.ecrec->Modified;
    const std::string newComment = w.ecrec->ZipComment;
    w.openZip();
    if (commentChanged && !w.ecrec->Modified) {
        w.ecrec->SetNewZipComment(newComment);
        w.ecrec->Modified = true;
    }
    if (w.FNumDisks > 1) {
        throw EDADEveException("Updating a multi-part archive is not supported: " + w.ZipName());
    }
    (void)w.ZipComment(); // loaded now, while the directory is known to be current
    if (m_streamArchive) {
        return;
    }
    m_oldFile = std::make_unique<platform::FileStream>(w.ZipName(), platform::fmOpenRead);
    m_oldLookupFile = std::make_unique<platform::FileStream>(w.ZipName(), platform::fmOpenRead);
    m_oldBuffered = std::make_unique<ReadAheadStream>(*m_oldFile, OldArchiveBufferSize);
    platform::SearchRec rec;
    if (platform::findFile(w.ZipName(), platform::AttrAnyFile, rec)) {
        m_oldMode = rec.mode & 07777u;
    }
}

platform::Stream& ZipRun::oldArchiveData()
{
    return m_streamArchive ? *w.FArchiveStream : *m_oldBuffered;
}

platform::Stream* ZipRun::oldArchiveLookup()
{
    if (!m_rewrite) {
        return nullptr;
    }
    return m_streamArchive ? w.FArchiveStream : m_oldLookupFile.get();
}

// ------------------------------------------------------------------ the plan

bool ZipRun::fileIsNewer(const std::string& line, const std::optional<FileState>& gathered, const TZipHeaderInfo& entry,
                         std::uint32_t now, FileState& state) const
{
    // Both times as DOS date-times (two-second resolution); packed DOS values
    // of valid dates order like the times they stand for, so no conversion
    // (and no time-zone lookup) is needed. What is not a valid date counts
    // as now.
    const auto validOrNow = [now](std::uint32_t dos) { return platform::isValidDosDateTime(dos) ? dos : now; };
    bool known = false;
    if (gathered) {
        state = *gathered; // as gathering just saw it
        known = true;
    } else {
        const bool isFolder = !line.empty() && line.back() == '/';
        platform::SearchRec rec;
        known = platform::findFile(isFolder ? platform::excludeTrailingPathDelimiter(line) : line,
                                   platform::AttrAnyFile, rec);
        state = FileState::of(rec);
    }
    if (entry.UnixModified) {
        // The entry's UTC seconds against the file's: the same answer in
        // every time zone, and to the second.
        std::int64_t fileSeconds = static_cast<std::int64_t>(std::time(nullptr));
        if (known) {
            fileSeconds = state.mtimeNs / 1'000'000'000;
            if (state.mtimeNs % 1'000'000'000 < 0) {
                --fileSeconds; // towards the past
            }
        }
        return fileSeconds > static_cast<std::int64_t>(*entry.UnixModified);
    }
    const std::uint32_t fileTime = known ? validOrNow(SanitizeDosDateTime(state.dosTime)) : now;
    return fileTime > validOrNow(entry.last_mod_file_date_time);
}

void ZipRun::makePlan()
{
    const int count = w.files ? w.files->Count() : 0;
    m_plan.assign(static_cast<std::size_t>(count), PlanItem{});
    if (w.FDeleting) {
        planDeletion();
        return;
    }
    std::vector<std::string>& lines = w.FilesList;

    const auto gathered = [this](std::size_t l) {
        return l < m_found.size() ? m_found[l] : std::optional<FileState>();
    };

    // The first line of each stored name; names are compared exactly, as
    // the file system tells files apart. A new archive has no entry to
    // match: then only folder lines are looked at (a file's stored name is
    // never empty).
    std::unordered_map<std::string, std::size_t> lineOf;
    if (count > 0) {
        lineOf.reserve(lines.size());
    }
    std::vector<bool> taken(lines.size(), false);
    const std::uint32_t now = platform::dosDateTimeFromUnix(std::time(nullptr));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (count == 0 && (lines[i].empty() || lines[i].back() != '/')) {
            continue;
        }
        std::string stored = storedPathOf(lines[i], m_nameOptions);
        if (stored.empty()) {
            taken[i] = true; // a folder that is the stored root: it gives no entry
        } else if (count > 0) {
            lineOf.try_emplace(std::move(stored), i);
        }
    }

    std::string name; // the entry's full name, one buffer for all
    for (int i = 0; i < count; ++i) {
        w.pollUserInterface();
        const TZipHeaderInfo& entry = *w.files->Items(i);
        PlanItem& item = m_plan[static_cast<std::size_t>(i)];
        if (w.Fixing && entry.FileIsOK == EntryCheck::BadOrUnderTest) {
            item.action = Action::Drop; // marked bad by the repair check
            continue;
        }
        name.assign(entry.directory()).append(entry.filename());
        item.encryptionDiffers = encryptionDiffers(entry);
        const auto match = lineOf.find(name);
        if (match != lineOf.end() && !taken[match->second]) {
            const std::size_t l = match->second;
            taken[l] = true;
            FileState state;
            const bool compareTimes = m_external == nullptr && w.ZipAction != zaReplace;
            if (!compareTimes || fileIsNewer(lines[l], gathered(l), entry, now, state) || item.encryptionDiffers) {
                item.action = Action::Replace;
                item.line = lines[l];
                item.found = gathered(l);
                continue;
            }
            // Up to date: the entry stays and counts as saved.
            if (w.Dispose) {
                m_dispose.emplace_back(lines[l], state);
            }
            m_total -= state.sizeBytes;
        }
        m_total += static_cast<std::int64_t>(entry.compressed_size());
    }

    // The lines left and their records stay side by side.
    const bool withRecords = m_found.size() == lines.size();
    std::size_t keep = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!taken[i]) {
            if (keep != i) {
                lines[keep] = std::move(lines[i]);
                if (withRecords) {
                    m_found[keep] = m_found[i];
                }
            }
            ++keep;
        }
    }
    lines.resize(keep);
    if (withRecords) {
        m_found.resize(keep);
    }
}

bool ZipRun::encryptionDiffers(const TZipHeaderInfo& entry) const
{
    // Only runs that add files decide by encryption (not deleting, repairing,
    // splitting or adding a caller's stream); folder entries carry no data
    // and are never encrypted.
    if (w.FDeleting || w.Fixing || !w.FSplitBase.empty() || m_external != nullptr || entry.FullName().empty() ||
        entry.FullName().back() == '/') {
        return false;
    }
    const bool runEncrypts = !w.Password.empty();
    if (entry.Encrypted() != runEncrypts) {
        return true;
    }
    return runEncrypts && (w.RenewPassword || entry.EncryptionStrength != w.EncryptStrength);
}

void ZipRun::keptWithOwnEncryption(const PlanItem& item, const TZipHeaderInfo& entry)
{
    if (item.encryptionDiffers && w.OnEncryptionChange) {
        w.OnEncryptionChange(w, entry.FullName(), false);
    }
}

bool ZipRun::planChangesNothing() const
{
    if (w.ecrec->Modified || !w.FilesList.empty() || m_external != nullptr || w.ZipIsBad || !w.FAltTarget.empty() ||
        w.FSFXStub != nullptr || m_multiMode != reader::mmNone) {
        return false;
    }
    if (std::any_of(m_plan.begin(), m_plan.end(), [this](const PlanItem& p) {
            return p.action != Action::Keep || (p.encryptionDiffers && w.ReEncryptKeptEntries);
        })) {
        return false;
    }
    // Rewriting would drop a leading stub.
    return m_plan.empty() || w.PreserveStubs || w.files->Items(0)->relative_offset() == 0;
}

int ZipRun::finishUnchanged()
{
    for (std::size_t i = 0; i < m_plan.size(); ++i) {
        if (w.OnUpdate) {
            w.OnUpdate(w, uaKeeping, static_cast<int>(i));
        }
        keptWithOwnEncryption(m_plan[i], *w.files->Items(static_cast<int>(i)));
    }
    afterSuccess();
    return 0;
}

// ------------------------------------------------------------------- output

void ZipRun::openOutput()
{
    if (m_multiMode != reader::mmNone) {
        openMultiPartOutput();
        return;
    }
    if (m_streamArchive) {
        if (m_rewrite) {
            m_memoryOut = std::make_unique<platform::MemoryStream>();
            m_out = m_memoryOut.get();
        } else {
            m_out = w.FArchiveStream;
            m_out->seek(0, platform::soBeginning);
        }
        return;
    }
    // Every archive is written under a new unique name and renamed into
    // place when it is complete: an interrupted run never leaves a truncated
    // archive under the final name, and no link at that name is followed.
    // A rewrite is written in the temporary folder (the old archive stays
    // readable meanwhile), a new archive beside its target.
    const std::size_t bufferSize = std::max(w.BufferedStreamSize, OutputBufferSize);
    // Error texts name the archive, never the temporary name: a rewrite by
    // the archive's name in the folder where it is written.
    if (m_rewrite) {
        const bool ownFolder = !w.TempPath.empty() && platform::directoryExists(w.TempPath);
        const std::string folder = ownFolder ? w.TempPath : platform::tempFolder();
        m_outFile = ArchiveOutputFile::createUnique(folder, "KST", 0600, bufferSize);
        m_outFile->setShownName(platform::includeTrailingPathDelimiter(folder) + platform::extractFileName(m_target));
    } else {
        if (platform::directoryExists(m_target)) {
            throw platform::EFCreateError("Cannot create file \"" + m_target + "\". It is a folder.", EISDIR);
        }
        try {
            m_outFile = ArchiveOutputFile::createUnique(platform::extractFilePath(m_target), "KST", 0666, bufferSize);
        } catch (const platform::EFCreateError& error) {
            throw platform::EFCreateError("Cannot create file \"" + m_target + "\". " +
                                              platform::errnoText(error.errnoValue()),
                                          error.errnoValue());
        }
        m_outFile->setShownName(m_target);
    }
    m_out = &m_outFile->stream();
    if (w.FSFXStub != nullptr) {
        // Offsets count from the start of the whole file, stub included.
        w.FSFXStub->seek(0, platform::soBeginning);
        m_out->copyFrom(*w.FSFXStub, -1);
    }
}

void ZipRun::startEndRecord()
{
    if (m_rewrite || w.ecrec->Modified) {
        m_end->Assign(*w.ecrec);
    }
}

void ZipRun::startPrefetch()
{
    // The workers encrypt what they prepare, unless OnEncrypt encrypts on
    // this thread or a data descriptor's check word needs the entry's time.
    EntryPrefetcher::Encryption encryption;
    if (!w.Password.empty() && !w.OnEncrypt && !m_sequential) {
        encryption.cipher = &w.FCipher;
        encryption.password = w.Password;
        encryption.strength = static_cast<int>(w.EncryptStrength);
    }
    // Stored files are only worth reading ahead when they are encrypted;
    // empty and tiny files are made here (see InlineEntryLimit).
    if (m_pool->workers() == 0 || m_external != nullptr || (m_level == 0 && encryption.cipher == nullptr)) {
        return;
    }
    std::vector<EntryPrefetcher::Candidate> candidates;
    const auto add = [&](const std::string& line, const std::optional<FileState>& found) {
        EntryPrefetcher::Candidate c;
        // A link stored as a link is no file to read ahead.
        const bool link = w.StoreLinks && platform::isSymbolicLink(line);
        if (!line.empty() && line.back() != '/' && found &&
            found->sizeBytes > static_cast<std::int64_t>(InlineEntryLimit) && !link) {
            c.path = line;
            c.size = static_cast<std::uint64_t>(found->sizeBytes);
            c.deflate = m_level > 0 && !isNoCompress(w.NoCompressList, storedNameOf(line, m_nameOptions).filename);
        }
        candidates.push_back(std::move(c));
    };
    for (const PlanItem& item : m_plan) {
        if (item.action == Action::Replace) {
            add(item.line, item.found);
        }
    }
    for (std::size_t i = 0; i < w.FilesList.size(); ++i) {
        add(w.FilesList[i], i < m_found.size() ? m_found[i] : std::nullopt);
    }
    m_prefetch = std::make_unique<EntryPrefetcher>(*m_pool, std::move(candidates), std::max(m_level, 1),
                                                   platform::fmOpenRead | (w.FileOpenMode & 0xF0u), PrefetchBudget,
                                                   std::move(encryption));
    m_prefetch->start();
}

void ZipRun::noteRegularFiles()
{
    const auto regular = [](const std::optional<FileState>& found) { return found && found->regular; };
    for (const PlanItem& item : m_plan) {
        if (item.action == Action::Replace) {
            m_knownRegular.push_back(regular(item.found));
        }
    }
    for (std::size_t i = 0; i < w.FilesList.size(); ++i) {
        m_knownRegular.push_back(i < m_found.size() && regular(m_found[i]));
    }
}

void ZipRun::mergeOldEntries()
{
    std::size_t replacing = 0;
    for (std::size_t i = 0; i < m_plan.size(); ++i) {
        w.pollUserInterface();
        TZipHeaderInfo& old = *w.files->Items(static_cast<int>(i));
        const int index = static_cast<int>(i);
        // A new stub replaces the old archive's own stub.
        if (i == 0 && w.PreserveStubs && w.FSFXStub == nullptr && !m_multi && old.disk_number_start() == 0 &&
            old.relative_offset() > 0) {
            copyStub(old.relative_offset());
        }
        switch (m_plan[i].action) {
        case Action::Drop:
            break;
        case Action::Replace:
            if (w.OnUpdate) {
                w.OnUpdate(w, uaReplacing, index);
            }
            m_sequence = replacing++;
            if (m_external != nullptr ? addExternalEntry() : addLine(m_plan[i].line)) {
                m_sequence = static_cast<std::size_t>(-1);
                if (m_plan[i].encryptionDiffers && w.OnEncryptionChange) {
                    w.OnEncryptionChange(w, old.FullName(), true);
                }
                break;
            }
            m_sequence = static_cast<std::size_t>(-1);
            // The file could not be added after all: its last good copy stays.
            [[fallthrough]];
        case Action::Keep:
            if (m_plan[i].encryptionDiffers && rewriteFromOwnData(index, old)) {
                if (w.OnEncryptionChange) {
                    w.OnEncryptionChange(w, old.FullName(), true);
                }
                break;
            }
            if (w.OnUpdate) {
                w.OnUpdate(w, uaKeeping, index);
            }
            keptWithOwnEncryption(m_plan[i], old);
            copyOldEntry(old);
            break;
        }
    }
}

void ZipRun::addNewEntries()
{
    if (m_external == nullptr) {
        // Salts and keys of AES entries are made ahead on a helper thread
        // (folders among the lines get none; their keys are dropped unused).
        if (!w.Password.empty()) {
            w.FCipher.planAesEntries(w.Password, static_cast<int>(w.EncryptStrength), w.FilesList.size());
        }
        std::size_t sequence = static_cast<std::size_t>(
            std::count_if(m_plan.begin(), m_plan.end(), [](const PlanItem& p) { return p.action == Action::Replace; }));
        // The list is cleared after every run; a line's memory goes back as
        // soon as its entry stands, for the entries still to come.
        for (std::string& line : w.FilesList) {
            w.pollUserInterface();
            m_sequence = sequence++;
            addLine(line);
            std::string().swap(line);
        }
        m_sequence = static_cast<std::size_t>(-1);
        return;
    }
    if (!m_externalAdded) {
        addExternalEntry();
    }
    if (!m_external->fromStream) {
        return;
    }
    // More streams, as long as the caller hands them over.
    while (w.OnGetNextStream) {
        platform::Stream* next = nullptr;
        std::string nextName;
        w.OnGetNextStream(w, next, nextName);
        if (next == nullptr) {
            break;
        }
        m_external->stream = next;
        m_external->name = nextName;
        addExternalEntry();
    }
}

// ------------------------------------------------------- central directory

void ZipRun::writeCentralDirectory()
{
    if (m_multi) {
        writeMultiPartCentral();
        return;
    }
    platform::Stream& out = *m_out;
    platform::Stream* lookup = oldArchiveLookup();
    const std::int64_t start = out.position();
    int sincePoll = 0;
    for (TZipHeaderInfo* e : *m_entries) {
        const std::int64_t at = out.position();
        e->SaveCentralToStream(out, lookup);
        // From now on the entry's record lives in the new archive.
        e->central_offset = at;
        e->FOriginalExtraOffset = at + static_cast<std::int64_t>(central_file_header::Size) + e->filename_length;
        e->FOriginalCExtra_field_length = e->Cextra_field_length;
        if (++sincePoll == CentralRecordsPerPoll) {
            sincePoll = 0;
            w.pollUserInterface();
        }
    }
    const std::int64_t end = out.position();
    const auto count = static_cast<std::uint64_t>(m_entries->Count());
    m_end->set_this_disk(0);
    m_end->set_start_central_disk(0);
    m_end->set_num_entries_this_disk(static_cast<std::uint32_t>(std::min<std::uint64_t>(count, 0xFFFFFFFFu)));
    m_end->set_num_entries(count);
    m_end->set_size_central(static_cast<std::uint64_t>(end - start));
    m_end->set_offset_central(static_cast<std::uint64_t>(start));
    m_end->SaveToStream(out);
    // An entry written twice (see writeEntry) may have left bytes behind the end.
    const std::int64_t finalSize = out.position();
    if (out.size() > finalSize) {
        out.setSize(finalSize);
    }
}

// ----------------------------------------------------------------- finishing

void ZipRun::finish()
{
    if (m_multi) {
        finishMultiPart();
        return;
    }
    if (m_outFile) {
        // A rewritten archive reaches the disk before it replaces anything.
        m_outFile->close(m_rewrite || w.FlushFilesOnClose);
        const std::string temp = m_outFile->fileName();
        if (m_rewrite) {
            if (m_oldMode != 0) {
                platform::setPermissions(temp, m_oldMode);
            }
            m_oldBuffered.reset();
            m_oldFile.reset();
            m_oldLookupFile.reset();
            w.closeZip();
        }
        moveIntoPlace(temp, m_target);
        m_outFile->keep();
    } else if (m_memoryOut) {
        // The rewritten archive replaces the content of the caller's stream.
        platform::Stream& target = *w.FArchiveStream;
        const std::vector<std::uint8_t>& bytes = m_memoryOut->data();
        target.seek(0, platform::soBeginning);
        target.writeBuffer(bytes.data(), bytes.size());
        if (target.size() > static_cast<std::int64_t>(bytes.size())) {
            target.setSize(static_cast<std::int64_t>(bytes.size()));
        }
    }
    m_committed = true;
    if (w.FSFXStub != nullptr || !w.FAltTarget.empty()) {
        // The self-extracting (or plain) copy went elsewhere or is not loaded:
        // the directory is read again when it is needed next.
        w.closeZip();
        w.FHaveDirectory = false;
        if (w.FSFXStub != nullptr) {
            platform::setPermissions(m_target, 0755);
        }
    } else {
        takeNewDirectory();
    }
    afterSuccess();
}

void ZipRun::takeNewDirectory()
{
    if (m_streamArchive) {
        w.ClearZip(); // keeps the stream
    } else {
        const std::string name = w.ZipName();
        w.ClearZip();
        w.SetZipName(name);
    }
    w.files = std::move(m_entries);
    w.sortfiles = w.files.get();
    w.ecrec = std::move(m_end);
    w.FHaveDirectory = true;
    w.FNumDisks = 1;
    w.FCurrentDisk = 0;
    w.filesDate = w.archiveFileDate();
}

void ZipRun::afterSuccess()
{
    // Only now is every written file safe in the archive on disk. A file
    // that changed since it was read keeps its archive attribute and is not
    // deleted: its new content is not in the archive.
    for (const auto& [path, seen] : m_archiveBits) {
        platform::SearchRec now;
        if (platform::findFile(path, platform::AttrAnyFile, now) && seen.sameAs(now)) {
            platform::clearArchiveAttribute(path);
        }
    }
    if (w.Dispose) {
        for (const auto& [path, seen] : m_dispose) {
            bool skip = false;
            if (w.OnDisposeFile) {
                w.OnDisposeFile(w, path, skip);
            }
            platform::SearchRec now;
            if (!skip && platform::findFile(path, platform::AttrAnyFile, now) && seen.sameAs(now)) {
                platform::deleteFile(path);
            }
        }
    }
    if (w.OnTotalPercentDone) {
        w.OnTotalPercentDone(w, 100);
    }
}

} // namespace archive::writer::detail
