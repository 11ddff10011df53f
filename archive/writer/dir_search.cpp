// SPDX-License-Identifier: GPL-3.0-or-later
// How the walk works.
//
// The walker keeps an explicit stack of open enumerations (one TSearchData per
// level) instead of recursing, so one NextFile call can return in the middle
// of a folder and the next call resumes there. The stack is a growable vector:
// deep trees are walked completely, bounded only by the path length and the
// number of open directory handles the process may hold.
//
// NextFile loop:
//  1. Top level exhausted: drop it; at level 0 the walk is done. Otherwise
//     step back to the parent (on a wildcard level the folder-pattern index
//     goes back by one), advance the parent past the finished folder, repeat.
//  2. Wildcard level (depth < FNumWildDirs): a subfolder matching this level's
//     folder pattern is entered (with the next folder pattern, or the file
//     pattern below the last wildcard level); anything else is passed over.
//  3. File level, a subfolder: passed over unless recursing; else entered with
//     the file pattern and returned with a trailing "/" (the parent advances
//     only when the subfolder is finished: each folder precedes its contents).
//  4. File level, a file: a name without extension is tested with "."
//     appended (so "*.*" covers it); a match is returned.
// Items come in the file system's order; nothing is sorted.
#include "archive/writer/dir_search.h"

#include "archive/format/wildcard.h"

#include <algorithm>
#include <utility>

namespace archive::writer {

using namespace archive::format;

namespace {

bool isFolder(const platform::SearchRec& rec)
{
    return (rec.attributes & platform::AttrDirectory) != 0;
}

std::string withSlash(std::string path)
{
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    return path;
}

} // namespace

TSearchData::TSearchData(const std::string& Path, const std::string& MatchPattern, std::uint32_t SearchAttr,
                         platform::FolderSearch::PassedLinkHook onPassedLink)
    : m_directory(withSlash(Path)), m_pattern(MatchPattern), m_search(m_directory, SearchAttr, std::move(onPassedLink))
{
}

void TSearchData::Next()
{
    m_search.next();
}

TDirSearch::TDirSearch(const std::string& StartingDir, const std::string& Pattern, bool RecurseDirs,
                       std::uint32_t SearchAttr, LeftOutLink onLeftOutLink)
    : FPattern(Pattern), FRecurse(RecurseDirs), FSearchAttr(SearchAttr), m_onLeftOutLink(std::move(onLeftOutLink))
{
    std::string start = withSlash(StartingDir);
    if (isWildcardText(start) && !platform::directoryExists(start)) {
        const std::size_t wild = start.find_first_of("*?<>|");
        const std::size_t cut = wild == 0 ? std::string::npos : start.rfind('/', wild - 1);
        const std::size_t restBegin = cut == std::string::npos ? 0 : cut + 1;
        for (std::size_t pos = restBegin; pos < start.size();) {
            const std::size_t slash = start.find('/', pos);
            if (slash > pos) {
                FWildDirStack.push_back(start.substr(pos, slash - pos));
            }
            pos = slash + 1;
        }
        start.erase(restBegin);
        FNumWildDirs = static_cast<int>(FWildDirStack.size());
        FWildDirID = 0;
    }
    if (start.empty()) {
        start = "./"; // a relative start: the current folder
    }
    platform::SearchRec startRec;
    const bool found = platform::findFile(start + ".", platform::AttrAnyFile, startRec);
    m_stackIds.emplace_back(found ? startRec.device : 0, found ? startRec.inode : 0);
    FDirStack.push_back(std::make_unique<TSearchData>(start, FNumWildDirs > 0 ? FWildDirStack.front() : FPattern,
                                                      FSearchAttr, linkHookFor(start, 0)));
}

platform::FolderSearch::PassedLinkHook TDirSearch::linkHookFor(const std::string& folder, int level)
{
    // Only the levels whose files are taken leave anything out; a folder
    // pattern level passes over what it does not enter on purpose.
    if (!m_onLeftOutLink || level < FNumWildDirs) {
        return {};
    }
    return [this, directory = withSlash(folder)](const std::string& name, platform::PassedLink kind) {
        const bool leftOut = kind == platform::PassedLink::ToFolder ? FRecurse : matchesFilePattern(name);
        if (leftOut) {
            m_onLeftOutLink(directory + name, kind);
        }
    };
}

bool TDirSearch::matchesFilePattern(const std::string& name) const
{
    const bool hasExtension = name.find('.') != std::string::npos;
    // "*" takes every name; it is by far the most common pattern.
    return FPattern == "*" || isWildcardMatch(FPattern, hasExtension ? name : name + ".");
}

bool TDirSearch::isOpenOnStack(const platform::SearchRec& folder) const
{
    return std::find(m_stackIds.begin(), m_stackIds.end(), FolderId(folder.device, folder.inode)) != m_stackIds.end();
}

void TDirSearch::descend(const platform::SearchRec& folder, const std::string& pattern)
{
    const std::string path = FDirStack.back()->Directory() + folder.name;
    const int level = static_cast<int>(FDirStack.size());
    m_stackIds.emplace_back(folder.device, folder.inode);
    FDirStack.push_back(std::make_unique<TSearchData>(path, pattern, FSearchAttr, linkHookFor(path, level)));
}

std::string TDirSearch::NextFile(platform::SearchRec& SR)
{
    while (!FDirStack.empty()) {
        TSearchData& top = *FDirStack.back();
        const int level = static_cast<int>(FDirStack.size()) - 1;
        if (top.SearchResult() != 0) {
            FDirStack.pop_back();
            m_stackIds.pop_back();
            if (FDirStack.empty()) {
                break;
            }
            if (level - 1 < FNumWildDirs) {
                --FWildDirID;
            }
            FDirStack.back()->Next();
            continue;
        }
        const platform::SearchRec& item = top.SearchRec();
        if (level < FNumWildDirs) {
            if (isFolder(item) && !isOpenOnStack(item) &&
                isWildcardMatch(FWildDirStack[static_cast<std::size_t>(FWildDirID)], item.name)) {
                const int next = FWildDirID + 1;
                descend(item, next < FNumWildDirs ? FWildDirStack[static_cast<std::size_t>(next)] : FPattern);
                FWildDirID = next;
            } else {
                top.Next();
            }
            continue;
        }
        if (isFolder(item)) {
            if (!FRecurse || isOpenOnStack(item)) {
                top.Next();
                continue;
            }
            SR = item;
            std::string path = top.Directory() + item.name + "/";
            descend(item, FPattern);
            return path;
        }
        if (matchesFilePattern(item.name)) {
            SR = item;
            std::string path = top.Directory() + item.name;
            top.Next();
            return path;
        }
        top.Next();
    }
    return {};
}

} // namespace archive::writer
