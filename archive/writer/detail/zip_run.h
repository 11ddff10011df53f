// SPDX-License-Identifier: GPL-3.0-or-later
// One run of TDADEve::Zip: the working state and the steps, from gathering to
// putting the new archive in place. Internal to the writer.
//
// Order of a run:
//   gather      FilesList expanded (file_gatherer.h), total size known
//   announce    OnStartZipInfo (may stop the run)
//   plan        each old entry: keep, replace (by which line) or drop; the
//               lines that matched an entry leave FilesList. When the plan
//               changes nothing (no entry replaced or dropped, no new line,
//               no comment changed) the old archive is left as it is.
//   output      a temporary file (old archive rewritten), the archive file
//               itself (new archive), a memory stream (archive stream
//               rewritten) or the caller's empty stream
//   merge       old entries in their order: copied, or replaced in place by
//               their file (when that file cannot be added after all, the old
//               entry is copied instead)
//   add         the remaining lines (or the caller's streams) as new entries
//   central     central directory and end records
//   finish      output closed and forced to disk, moved over the old archive;
//               then the writer's directory becomes the new one, sources are
//               disposed and archive attributes cleared
// Any exception before the archive is in place discards the output; the old
// archive and the writer's directory stay as they were.
#pragma once

#include "archive/concurrency/worker_pool.h"
#include "archive/format/end_central.h"
#include "archive/format/engine_types.h"
#include "archive/format/sorted_zip.h"
#include "archive/reader/zip_reader.h"
#include "archive/writer/entry_prefetch.h"
#include "archive/writer/entry_writer.h"
#include "archive/writer/run_streams.h"
#include "archive/writer/stored_name.h"
#include "platform/file_system.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace archive::writer {

class TDADEve;
class ArchiveOutputFile;
class MultiPartOutput;

namespace detail {

// A caller's stream (ZipFromStream) or memory block (ZipFromBuffer), added
// instead of the files of FilesList.
struct ExternalSource {
    bool fromStream = false;            // streams (more may follow), else one memory block
    platform::Stream* stream = nullptr; // the current stream; nullptr once released
    bool freeStreams = false;           // delete every stream once added
    std::span<const std::uint8_t> memory;
    std::string name;
};

// What a run remembers of a source file: enough to compare its time with an
// entry's and to tell afterwards whether it changed since it was read.
struct FileState {
    std::uint32_t dosTime = 0;
    bool regular = false; // a regular file (or a link to one)
    std::int64_t sizeBytes = 0;
    std::int64_t mtimeNs = 0;

    static FileState of(const platform::SearchRec& rec)
    {
        return {rec.dosTime, rec.regular(), rec.sizeBytes, rec.mtimeNs};
    }
    [[nodiscard]] bool sameAs(const platform::SearchRec& rec) const
    {
        return rec.mtimeNs == mtimeNs && rec.sizeBytes == sizeBytes;
    }
};

// A line of the writer's list as gathering left it: the line's hash (to see
// that the list still holds it) and its record.
struct GatheredLine {
    std::size_t hash = 0;
    std::optional<FileState> state;
};

// The exact names (the file system's identity) of the new archive's
// entries. Only a hash of each name is kept, with its entry: the names live
// in the entries, and a set of copies would cost a hundred bytes per entry.
class EntryNames {
public:
    [[nodiscard]] bool contains(const std::string& name) const;
    // False (and nothing added) when the name is there already. The entry
    // must stay where it is while it is listed here.
    bool insert(const std::string& name, const format::TZipHeaderInfo& entry);
    void erase(const std::string& name, const format::TZipHeaderInfo& entry);

private:
    std::unordered_multimap<std::size_t, const format::TZipHeaderInfo*> m_byHash;
};

class ZipRun {
public:
    ZipRun(TDADEve& writer, ExternalSource* external);
    ~ZipRun();
    ZipRun(const ZipRun&) = delete;
    ZipRun& operator=(const ZipRun&) = delete;

    // The whole operation. Returns the number of entries added.
    int execute();
    // Records of the files found by gathering, one per FilesList line in
    // the list's order (none for explicit folder lines, which are not
    // looked up). A vector, not a map by line: a map's nodes cost a hundred
    // bytes per file and leave the heap too fragmented for the entries that
    // follow.
    using FoundFiles = std::vector<std::optional<FileState>>;
    // Gathering alone: expands the writer's FilesList, returns the total size;
    // found (when given) receives the record of every line, reserve (when
    // given) every line that stays (the first-part reserve of multi-part output).
    static std::int64_t gatherFiles(TDADEve& writer, FoundFiles* found = nullptr,
                                    const std::function<void(const std::string&)>& reserve = {});

private:
    enum class Action : std::uint8_t { Keep, Replace, Drop };
    struct PlanItem {
        Action action = Action::Keep;
        std::string line;               // the replacing line
        std::optional<FileState> found; // ... as gathering saw it
        bool encryptionDiffers = false; // the entry's encryption is not the run's
    };

    // ---- zip_run.cpp: the run
    void gather();
    // Takes the records of the writer's last ExpandFilesList when FilesList
    // is still those lines (in their order, some maybe dropped); false, with
    // nothing taken, when it is not.
    bool takeGathered(const std::function<void(const std::string&)>& reserve);
    void announce();
    [[nodiscard]] bool archiveExists() const;
    void openOldArchive();
    [[nodiscard]] platform::Stream& oldArchiveData();
    [[nodiscard]] platform::Stream* oldArchiveLookup();
    void makePlan();
    // now: the current time as a DOS date-time; gathered: the line's record
    // from gathering, if any (else the file is looked up).
    [[nodiscard]] bool fileIsNewer(const std::string& line, const std::optional<FileState>& gathered,
                                   const format::TZipHeaderInfo& entry, std::uint32_t now, FileState& state) const;
    [[nodiscard]] bool encryptionDiffers(const format::TZipHeaderInfo& entry) const;
    void keptWithOwnEncryption(const PlanItem& item, const format::TZipHeaderInfo& entry);
    // Writes old entry index again from its own decoded data with the run's
    // encryption (ReEncryptKeptEntries); false, with nothing written, when
    // its data cannot be decoded.
    bool rewriteFromOwnData(int index, format::TZipHeaderInfo& old);
    [[nodiscard]] bool planChangesNothing() const;
    int finishUnchanged();
    void openOutput();
    void startEndRecord();
    void mergeOldEntries();
    void addNewEntries();
    void writeCentralDirectory();
    void finish();
    void takeNewDirectory();
    void afterSuccess();

    // ---- zip_run_entries.cpp: single entries
    bool addLine(const std::string& line);
    bool addFileEntry(const std::string& path);
    bool addLinkEntry(const std::string& path, const platform::SearchRec& rec, const std::string& target);
    bool addDirectoryEntry(const std::string& line);
    bool addExternalEntry();
    [[nodiscard]] std::unique_ptr<format::TZipHeaderInfo> newEntry(const StoredName& name) const;
    bool writeEntry(std::unique_ptr<format::TZipHeaderInfo> entry, EntrySource* source, const std::string& fileName,
                    const platform::SearchRec* rec);
    bool produceData(format::TZipHeaderInfo& entry, EntrySource& source, const std::string& fileName);
    // Method and flags of a new entry with data, and the recipe to produce it.
    EntryRecipe prepareEntry(format::TZipHeaderInfo& entry) const;
    void reportShrink(const EntrySource& source, const ProducedEntry& produced, const std::string& fileName);
    // Completes an entry whose data stands in the archive from its local
    // header at start: CRC and sizes into the rewritten local header, the
    // shrink report, the sizes the central record takes.
    // The local header before the data: with the expected size, or (into a
    // stream that cannot go back) with zeros and flag bit 3.
    void writeFirstLocalHeader(format::TZipHeaderInfo& entry, std::uint64_t size, bool reserveZip64);
    void finishEntry(format::TZipHeaderInfo& entry, const EntrySource& source, const ProducedEntry& produced,
                     const std::string& fileName, std::int64_t start, bool reserveZip64);
    void commitEntry(std::unique_ptr<format::TZipHeaderInfo> entry, const std::string& fileName,
                     const platform::SearchRec* rec);
    void copyOldEntry(format::TZipHeaderInfo& old);
    void loadComment(format::TZipHeaderInfo& old);
    void copyStub(std::uint64_t length);
    // Copies length bytes from the old archive's current position.
    void copyOldBytes(std::uint64_t length, const std::string& what, bool countsAsProgress);
    void readProgress(std::size_t blockBytes);
    void skipping(TSkipReason reason, const std::string& fileName, bool& retry);
    void skipped(TSkipReason reason, const std::string& fileName, std::uint64_t sizeBytes);

    // ---- zip_run_multi.cpp: multi-part output (and Split)
    void openMultiPartOutput();
    [[nodiscard]] std::int64_t firstPartReserve() const;
    // Makes room for the entry's local header in the current part and
    // records the part in the entry (no-op for single-file output).
    void placeLocalHeader(format::TZipHeaderInfo& entry);
    bool produceSpanned(format::TZipHeaderInfo& entry, EntrySource& source, const std::string& fileName,
                        const EntryRecipe& recipe);
    void copyIntoParts(platform::Stream& data, std::uint64_t length);
    void writeMultiPartCentral();
    void finishMultiPart();
    void writeDirectoryCopy();

    // ---- repair.cpp: deleting entries
    void planDeletion();

    // ---- entries made ahead on the workers
    void startPrefetch();
    void noteRegularFiles();
    // The current file's data as a worker made them, if it did and they
    // suit the recipe (taken or dropped either way).
    [[nodiscard]] std::optional<PreparedData> takePrefetched(const EntryRecipe& recipe);
    void reportPrefetchedReading(const PreparedData& data);
    bool writePrefetched(format::TZipHeaderInfo& entry, EntrySource& source, const std::string& fileName,
                         const EntryRecipe& recipe);

    TDADEve& w;
    ExternalSource* m_external;
    StoredNameOptions m_nameOptions;
    int m_level;
    bool m_streamArchive;     // the archive is the caller's stream
    bool m_sequential;        // ... which cannot go back: data descriptors
    bool m_rewrite = false;   // an existing archive is rewritten
    bool m_committed = false; // the new archive is in place
    bool m_externalAdded = false;
    reader::TMultiMode m_multiMode; // mmNone: one file (Split: mmBlocks)
    std::uint32_t m_oldMode = 0;    // permission bits of the old archive file
    // The file the finished archive is renamed to (one file, not a stream):
    // the archive name or the alternative target, a link to an existing file
    // resolved once at the start, so the real file is replaced, not the link.
    std::string m_target;

    FoundFiles m_found;
    std::vector<PlanItem> m_plan;
    // Sources to delete (Dispose) and to mark saved (ResetArchiveBitOnZip)
    // after success, with their state when they were read.
    std::vector<std::pair<std::string, FileState>> m_dispose;
    std::vector<std::pair<std::string, FileState>> m_archiveBits;

    // output
    std::unique_ptr<ArchiveOutputFile> m_outFile;
    std::unique_ptr<platform::MemoryStream> m_memoryOut;
    platform::Stream* m_out = nullptr;
    std::unique_ptr<MultiPartOutput> m_multi; // m_out when writing parts
    // Gathered lines and the bytes of their stored names (first-part reserve).
    std::int64_t m_reserveLines = 0;
    std::int64_t m_reserveNameBytes = 0;
    std::vector<std::uint8_t> m_centralCopy; // central records for the ".zfc" copy

    // the old archive: buffered for copying entries, unbuffered for the
    // random reads of comments and central extra fields
    std::unique_ptr<platform::FileStream> m_oldFile;
    std::unique_ptr<platform::FileStream> m_oldLookupFile;
    std::unique_ptr<ReadAheadStream> m_oldBuffered;
    // A reader of the old archive that decodes entries written again from
    // their own data; made when the first one is.
    std::unique_ptr<reader::TZEZIrUzo> m_oldDecoder;

    // the new archive
    std::unique_ptr<format::TSortedZip> m_entries; // physical order, owns the entries
    EntryNames m_names;
    std::unique_ptr<format::TEndCentral> m_end;
    // The workers (none with one thread); the prefetcher and the producer use
    // them, so they are made first and, as tasks keep their own state, may go
    // last.
    std::unique_ptr<WorkerPool> m_pool;
    EntryProducer m_producer;
    std::unique_ptr<EntryPrefetcher> m_prefetch;
    // The place of the line being added among the prefetcher's candidates
    // (the replacing lines in plan order, then FilesList); npos for others.
    std::size_t m_sequence = static_cast<std::size_t>(-1);
    // By that place: gathering found a regular file there, so it is opened
    // straight away and described from the open file (one path lookup
    // instead of two). A bit a line: the records themselves are gone by
    // then, for the memory of the entries.
    std::vector<bool> m_knownRegular;
    ProductionHooks m_hooks;
    platform::ByteBlock m_copyBlock;
    int m_added = 0;

    // progress
    std::int64_t m_total = 0;
    std::int64_t m_done = 0;
    std::uint64_t m_fileRead = 0;
    std::uint64_t m_fileSize = 0;
};

} // namespace detail
} // namespace archive::writer
