// SPDX-License-Identifier: GPL-3.0-or-later
// Gathering: turns the writer's FilesList into the final list of files to add
// (ExpandFilesList). Explicit lines are checked, wildcard lines are expanded by
// walking folders, and the exclusion, attribute, date, archive-bit and freshen
// filters drop files, each with the event that tells why.
//
// FilesList lines:
//   ends in "/"            a directory entry (the folder itself, not its contents)
//   holds * ? < > |        a wildcard line: folder part + file pattern, walked;
//                          a leading "|" turns recursion off, ">" turns it on;
//                          but a line that names an existing file as it
//                          stands is that one file
//   anything else          one file; without a folder part it lies in RootDir
//
// A walk leaves out links to folders (never followed) and dangling links;
// each one it passes over is reported (srLinkToFolder, srDanglingLink), as
// is every other file left out. With StoreLinks it lists them instead.
#pragma once

#include "archive/format/engine_types.h"
#include "archive/writer/stored_name.h"
#include "platform/file_system.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace archive::writer {

// The writer settings that gathering reads.
struct GatherSettings {
    std::uint32_t SearchAttr = 505; // DOS attribute bits admitted (platform/file_system.h)
    bool Recurse = false;
    bool AddDirEntriesOnRecurse = false;
    // Links are listed as themselves (their record is the link's), links to
    // folders and dangling links included.
    bool StoreLinks = false;
    std::string RootDir; // folder of lines without a folder part
    std::vector<std::string> ExcludeList;
    bool SkipIfArchiveBitNotSet = false;
    TZipAction ZipAction = zaUpdate;
    // Date window for walked files, in whole local days: a file is kept when
    // its modification day lies from the day of FilterDateFrom to the day of
    // FilterDateTo (the times of day are ignored).
    bool FilterByDateFrom = false;
    bool FilterByDateTo = false;
    std::time_t FilterDateFrom = 0;
    std::time_t FilterDateTo = 0;
    // The archive file; a walked file that is this file is left out. Empty
    // when the archive is held in a stream.
    std::string ZipName;
    // Options of the stored-name rule, for the freshen lookup.
    StoredNameOptions NameOptions;
    bool DoProcessMessages = true;
};

// Callbacks of gathering; any may be empty.
struct GatherEvents {
    std::function<void(TSkipReason, const std::string&)> OnSkippingFile;
    std::function<void(const std::string&)> OnNoSuchFile;
    // Every path the walker yields, before any filter.
    std::function<void(const std::string&)> OnRecursingFile;
    // Freshen lookup: does the existing archive hold an entry with this stored
    // name (directory + filename, compared exactly)? Empty: it holds none.
    std::function<bool(const std::string& storedName)> HasEntry;
    // Fed with every line that stays in FilesList (directory entries included),
    // in order, for the first-part reserve of multi-part output.
    std::function<void(const std::string& line)> ReserveFirstPart;
    // Fed with every line that stays, in the order of the final list, and
    // the search record it was found with (nullptr for explicit directory
    // lines, which are not looked up), so that the writer need not look the
    // file up again.
    std::function<void(const std::string& line, const platform::SearchRec* rec)> OnListed;
    // The message hook run between walked files when DoProcessMessages is set.
    std::function<void()> ProcessMessages;
};

class TFileGatherer {
public:
    // settings, events and flags must outlive the gatherer. flags may be null
    // (no cancel or pause possible).
    TFileGatherer(const GatherSettings& settings, const GatherEvents& events, OperationFlags* flags);

    // Rewrites FilesList in place: surviving explicit lines and directory
    // entries in their order, then the expansions of the wildcard lines in
    // line order and walk order. Returns the total size in bytes of the files
    // listed. Throws EUserCanceled "User Aborted Operation" when a cancel is
    // seen (FilesList is then left partly expanded). Missing and filtered
    // files never end gathering.
    std::int64_t ExpandFilesList(std::vector<std::string>& FilesList);

private:
    void checkExplicitLine(std::vector<std::string>& FilesList, std::size_t& index);
    [[nodiscard]] std::string inRootDir(const std::string& line) const;
    [[nodiscard]] bool namesExistingFile(const std::string& line) const;
    void expandWildcardLine(std::string line, std::vector<std::string>& FilesList);
    void takeWalkedPath(const std::string& path, const platform::SearchRec& rec, std::vector<std::string>& FilesList);
    [[nodiscard]] bool inDateWindow(const platform::SearchRec& rec) const;
    [[nodiscard]] bool isArchiveItself(const std::string& path, const platform::SearchRec& rec) const;
    [[nodiscard]] bool hasEntryToFreshen(const std::string& path) const;
    void poll();
    void keep(const std::string& line, const platform::SearchRec* rec);
    void skip(TSkipReason reason, const std::string& path) const;

    const GatherSettings& m_settings;
    const GatherEvents& m_events;
    OperationFlags* m_flags;
    std::int64_t m_total = 0;
    long m_fromDay = 0; // yyyymmdd of the date window's bounds
    long m_toDay = 0;
    bool m_archiveFound = false; // m_archiveId is valid
    std::pair<std::uint64_t, std::uint64_t> m_archiveId{0, 0};
};

} // namespace archive::writer
