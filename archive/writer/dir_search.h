// SPDX-License-Identifier: GPL-3.0-or-later
// The directory walker behind the wildcard lines of FilesList.
//
// TSearchData is one open folder enumeration; TDirSearch stacks them, one per
// level, and hands out matching paths one at a time, depth-first, each folder
// before its contents. See dir_search.cpp for the walk itself.
#pragma once

#include "platform/file_system.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace archive::writer {

// One open enumeration of every item of a folder that passes the search
// attribute, in the order the file system lists them.
class TSearchData {
public:
    // Appends "/" to Path when missing and moves to the first item. Links
    // passed over are told to onPassedLink with their name.
    TSearchData(const std::string& Path, const std::string& MatchPattern, std::uint32_t SearchAttr,
                platform::FolderSearch::PassedLinkHook onPassedLink = {});

    // Moves to the next item unless the enumeration is exhausted.
    void Next();

    // The folder being enumerated, ending in "/".
    [[nodiscard]] const std::string& Directory() const { return m_directory; }
    // The pattern given at creation (kept, not used for matching).
    [[nodiscard]] const std::string& Pattern() const { return m_pattern; }
    // 0 while SearchRec() is a valid item, 1 when exhausted or never started.
    [[nodiscard]] int SearchResult() const { return m_search.atEnd() ? 1 : 0; }
    // The current item.
    [[nodiscard]] const platform::SearchRec& SearchRec() const { return m_search.current(); }
    // True when the folder could not be enumerated at all.
    [[nodiscard]] bool NoFiles() const { return !m_search.opened(); }

private:
    std::string m_directory;
    std::string m_pattern;
    platform::FolderSearch m_search;
};

// Walks a folder for files whose names match a pattern.
//
// StartingDir may itself hold wildcards, one folder pattern per level (for
// example "/home/*/docs"): the levels from the first wildcard on are matched
// against folder names and only the folders below the last such level are
// searched for files. Folders on those levels are never returned.
//
// The walk has no depth limit (the level stack grows as needed), never
// follows a link to a folder, never enters a folder that is already open
// higher up the stack (a bind-mount loop), and never reports special files.
class TDirSearch {
public:
    // A link the walk leaves out, with its path: a link to a folder where the
    // walk recurses (the folder is not entered), or a dangling link whose
    // name matches the file pattern.
    using LeftOutLink = std::function<void(const std::string& path, platform::PassedLink kind)>;

    // StartingDir is taken literally when a folder of that name exists, even
    // when its name holds wildcard characters.
    TDirSearch(const std::string& StartingDir, const std::string& Pattern, bool RecurseDirs, std::uint32_t SearchAttr,
               LeftOutLink onLeftOutLink = {});
    TDirSearch(const TDirSearch&) = delete;
    TDirSearch& operator=(const TDirSearch&) = delete;

    // The next path: a matching file, or (when recursing) a subfolder with a
    // trailing "/" before its contents. SR receives the item's search record.
    // An empty result means the walk is finished (and stays finished).
    std::string NextFile(platform::SearchRec& SR);

private:
    using FolderId = std::pair<std::uint64_t, std::uint64_t>; // st_dev, st_ino

    [[nodiscard]] bool isOpenOnStack(const platform::SearchRec& folder) const;
    void descend(const platform::SearchRec& folder, const std::string& pattern);
    // The hook for the enumeration of folder at level (index into FDirStack).
    [[nodiscard]] platform::FolderSearch::PassedLinkHook linkHookFor(const std::string& folder, int level);
    [[nodiscard]] bool matchesFilePattern(const std::string& name) const;

    std::vector<std::unique_ptr<TSearchData>> FDirStack; // index = depth; 0 is the start folder
    std::vector<FolderId> m_stackIds;                    // identity of each open level's folder
    std::string FPattern;                                // the file pattern
    bool FRecurse;
    std::vector<std::string> FWildDirStack; // folder patterns of the wildcard levels, top-down
    int FNumWildDirs = 0;
    int FWildDirID = -1; // index into FWildDirStack for the current wildcard level
    std::uint32_t FSearchAttr;
    LeftOutLink m_onLeftOutLink;
};

} // namespace archive::writer
