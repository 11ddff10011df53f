// SPDX-License-Identifier: GPL-3.0-or-later
// One extraction or test run of TZEZIrUzo. One pipeline serves extraction to
// files, to a caller's stream and to memory, and testing (which writes
// nothing). Its parts:
//   extract_run.cpp    selection, the phases of one entry, the outcome
//   extract_data.cpp   password check, reading, decoding, the output step
//   extract_files.cpp  names, folders, the temporary output file, overwriting,
//                      folder modes and times
//   extract_api.cpp    the public operations
#pragma once

#include "archive/concurrency/worker_pool.h"
#include "archive/format/crc32.h"
#include "archive/reader/detail/decode_ahead.h"
#include "archive/reader/legacy_decoder.h"
#include "archive/reader/zip_reader.h"
#include "platform/directory_handle.h"
#include "platform/stream.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace archive::reader {

enum class Target { Files, Stream, Memory };

class ExtractionRun : private LegacyIo {
public:
    ExtractionRun(TZEZIrUzo& r, Target target, bool test) : m_r(r), m_target(target), m_test(test) {}

    platform::Stream* stream = nullptr;          // Target::Stream
    std::vector<std::uint8_t>* memory = nullptr; // Target::Memory
    bool selectedOnly = false;
    int onlyIndex = -1; // a single view index, or -1

    int run();

private:
    struct Chosen {
        TZipHeaderInfo* entry;
        int index;
    };
    // The entry's data cannot be extracted: it fails alone (caught per entry).
    struct EntryFailure {
        TEntryFault fault;
        std::string detail;
    };
    // How the data step of an entry ended.
    struct DataOutcome {
        bool overrun = false;        // output reached the stated size and went on
        bool undecodable = false;    // deciphered noise (a wrong password passed the check byte)
        bool bufferCanceled = false; // chunked memory extraction stopped by the caller
        bool authOk = true;          // AES authentication code
    };
    // Folder mode and time of a directory entry, applied at the end of the run.
    struct FolderAttributes {
        std::vector<std::string> folders; // names below the destination
        std::uint32_t mode = 0;           // 0: leave the mode
        std::time_t modified = 0;
        std::optional<std::pair<std::uint32_t, std::uint32_t>> owner; // UID and GID to restore
    };

    // ---------------------------------------------------------------- run
    void startRun();
    void choose(std::vector<Chosen>& chosen);
    void processEntry(const Chosen& c, bool& retry);

    // ------------------------------------------- phases of one file entry
    void locateLocalHeader();
    [[nodiscard]] bool announceEntry(int index);
    [[nodiscard]] bool prepareOutput(int index);
    [[nodiscard]] DataOutcome decodeData();
    void reportOutcome(int index, const DataOutcome& outcome, bool& retry);
    void failEntry(int index, const EntryFailure& failure);
    void discardOutput();
    void claimDataRange(std::uint32_t disk, std::uint64_t start, std::uint64_t end);
    void skip(TSkipReason reason, const std::string& name, int index);

    // ------------------------------------------------- files (extract_files)
    void openDestination();
    [[nodiscard]] bool resolveName(int index);
    [[nodiscard]] bool useCallersPath(int index, const std::string& path);
    [[nodiscard]] bool openOutputFolder(int index);
    [[nodiscard]] bool decideOverwrite(int index);
    [[nodiscard]] bool openOutputFile(int index);
    [[nodiscard]] bool openTemporaryFile(int index);
    [[nodiscard]] bool commitFile(int index);
    // A link entry checked: made as a link when its target stays inside the
    // destination, else kept as the file holding the target text.
    [[nodiscard]] bool commitLink(int index);
    void processFolderEntry(int index);
    void applyFolderAttributes() noexcept;
    // The entry's owner and group when they are to be restored.
    [[nodiscard]] std::optional<std::pair<std::uint32_t, std::uint32_t>> ownerToRestore() const;
    void createFault(TCreateFault fault, int error, const std::string& name, int index);
    [[nodiscard]] platform::DirectoryHandle walkFolders(const std::vector<std::string>& folders, bool create,
                                                        int& error);

    // -------------------------------------------------- data (extract_data)
    [[nodiscard]] bool checkPassword(int index);
    void prepareMemory();
    void decode();
    void decodeStored();
    void inflateData();
    // Raw deflate over the input blocks that next() hands over (0 at their end).
    void inflateStream(const std::function<std::size_t(std::uint8_t*)>& next);
    [[nodiscard]] bool decodedAhead();
    void outputWhole(std::uint8_t* data, std::size_t n);
    void startDecodeAhead(const std::vector<Chosen>& chosen);
    void outputBlock(std::uint8_t* data, std::size_t n);
    void outputToMemory(const std::uint8_t* data, std::size_t take);
    std::size_t readInputBlock(std::uint8_t* buffer, std::size_t max);
    void decryptBlock(std::uint8_t* data, std::size_t n);

    // LegacyIo
    std::size_t readInput(std::uint8_t* buffer, std::size_t maxBytes) override
    {
        return readInputBlock(buffer, maxBytes);
    }
    void writeOutput(const std::uint8_t* data, std::size_t n) override;
    void showMessage(int id, std::string_view text, std::string_view caption) override;

    [[nodiscard]] bool toFiles() const { return m_target == Target::Files && !m_test; }

    TZEZIrUzo& m_r;
    Target m_target;
    bool m_test;

    TZipHeaderInfo m_work;            // working copy of the current entry
    int m_currentIndex = -1;          // its view index
    platform::Stream* m_in = nullptr; // archive part being read
    std::uint64_t m_compressedLeft = 0;
    std::uint64_t m_outputDone = 0;
    std::uint32_t m_crc = format::Crc32Begin;
    bool m_encrypted = false;
    int m_strength = 0;

    // Totals of the run. Sizes from the archive are summed saturating.
    std::uint64_t m_totalUncompressed = 0;
    std::uint64_t m_totalDone = 0;
    std::uint64_t m_runOutput = 0;
    std::uint64_t m_outputLimit = 0; // 0: none
    int m_good = 0;

    // Data ranges claimed by the entries of this run and the central
    // directory: part, start, end and view index (-1 for the directory).
    // Entries mostly come in the order of their data, so their claims are
    // appended to a sorted vector (24 bytes each, where a map node costs
    // three times that in a run of hundreds of thousands); a claim out of
    // that order goes into the map beside it. The claims never overlap, so
    // each structure's neighbours of a new range are all that can.
    struct ClaimedRange {
        std::uint64_t start = 0;
        std::uint64_t end = 0;
        std::uint32_t disk = 0;
        int index = -1;
    };
    std::optional<ClaimedRange> m_centralRange;
    std::vector<ClaimedRange> m_inOrder;
    std::map<std::pair<std::uint32_t, std::uint64_t>, ClaimedRange> m_outOfOrder;

    // Files.
    platform::DirectoryHandle m_dest;   // the destination folder
    platform::DirectoryHandle m_folder; // the current entry's folder
    // The folders below m_dest walked to last, outermost first, each opened
    // from the one before: the next entry opens only the names that differ.
    std::vector<std::pair<std::string, platform::DirectoryHandle>> m_walked;
    std::vector<std::string> m_outFolders;
    std::string m_outName;      // file name inside m_folder
    std::string m_outPath;      // the output path as reported
    std::string m_tempName;     // temporary file inside m_folder while the entry is written
    bool m_freshFolder = false; // m_folder is one this run created
    bool m_direct = false;      // the entry is written under its own name (m_tempName is m_outName)
    std::unique_ptr<platform::FileStream> m_file;
    std::vector<FolderAttributes> m_folderAttributes;
    // Folders this run created ("a/b" below the destination): only these
    // take the mode and time of their folder entries.
    std::set<std::string> m_createdFolders;
    std::uint32_t m_defaultMode = 0644;
    // The destination as absolute paths split into names (as given and with
    // its links resolved): where an absolute link target must lie.
    std::vector<std::vector<std::string>> m_destRoots;

    // Memory.
    int m_bufferNum = 0;
    std::int64_t m_memPos = 0; // position in the caller's buffer
    bool m_engineBuffer = false;

    // Workers decoding the next entries (none with one thread); the decoder
    // goes first on destruction, then the pool waits for running tasks.
    std::unique_ptr<concurrency::WorkerPool> m_pool;
    std::unique_ptr<DecodeAhead> m_ahead;
    std::size_t m_sequence = 0;    // place of the current entry among the chosen
    bool m_crcKnown = false;       // the output step leaves the CRC to the decoder
    std::uint64_t m_dataStart = 0; // offset of the current entry's data in its part
    // The size of the archive file (part) being read, asked once per part.
    platform::Stream* m_sizedInput = nullptr;
    int m_sizedDisk = -1;
    std::int64_t m_inputSize = 0;

    std::vector<std::uint8_t> m_inBlock = std::vector<std::uint8_t>(PipelineBlockSize + 1);
    std::vector<std::uint8_t> m_out = std::vector<std::uint8_t>(PipelineBlockSize + 1);
    std::unique_ptr<LegacyWorkArea> m_work_area;
};

} // namespace archive::reader
