// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/writer/file_gatherer.h"

#include "archive/format/wildcard.h"
#include "archive/writer/dir_search.h"

#include <ctime>

namespace archive::writer {

using namespace archive::format;

namespace {

// The local calendar day of a time as yyyymmdd; 0 when it cannot be converted.
long localDay(std::time_t t)
{
    // A zeroed record, so nothing is read from uninitialised fields when the conversion fails.
    std::tm parts{};
    if (::localtime_r(&t, &parts) == nullptr) {
        return 0;
    }
    // Year, month and day are packed into one number so that a later day always compares greater,
    // because month and day each fit in their two decimal digits.
    return (parts.tm_year + 1900L) * 10000L + (parts.tm_mon + 1L) * 100L + parts.tm_mday;
}

std::time_t secondsOf(std::int64_t ns)
{
    std::int64_t s = ns / 1'000'000'000;
    // Integer division truncates towards zero: ns = -1 gives s = 0 with remainder -1, so s becomes
    // -1, the whole second that contains that instant.
    if (ns % 1'000'000'000 < 0) {
        --s; // round towards the past
    }
    return static_cast<std::time_t>(s);
}

bool isDirectoryLine(const std::string& line)
{
    return !line.empty() && line.back() == '/';
}

} // namespace

TFileGatherer::TFileGatherer(const GatherSettings& settings, const GatherEvents& events, OperationFlags* flags)
    : m_settings(settings), m_events(events), m_flags(flags)
{
}

std::int64_t TFileGatherer::ExpandFilesList(std::vector<std::string>& FilesList)
{
    // State is reset on each call, and the date bounds are converted once here rather than once
    // per walked file.
    m_total = 0;
    m_fromDay = m_settings.FilterByDateFrom ? localDay(m_settings.FilterDateFrom) : 0;
    m_toDay = m_settings.FilterByDateTo ? localDay(m_settings.FilterDateTo) : 0;
    platform::SearchRec archiveRec;
    // archiveRec is read below even when no archive was found; m_archiveFound keeps
    // isArchiveItself from trusting those fields.
    m_archiveFound =
        !m_settings.ZipName.empty() && platform::findFile(m_settings.ZipName, platform::AttrAnyFile, archiveRec);
    m_archiveId = {archiveRec.device, archiveRec.inode};

    std::vector<std::string> wildcardLines;
    // The index advances only when a line stays; an erased line lets the next one move into the
    // same index. checkExplicitLine does one or the other.
    for (std::size_t index = 0; index < FilesList.size();) {
        const std::string& line = FilesList[index];
        if (isDirectoryLine(line)) {
            keep(line, nullptr);
            ++index;
        } else if (isWildcardText(line) && !namesExistingFile(line)) {
            wildcardLines.push_back(line);
            FilesList.erase(FilesList.begin() + static_cast<std::ptrdiff_t>(index));
        } else {
            checkExplicitLine(FilesList, index);
        }
    }
    for (std::string& line : wildcardLines) {
        expandWildcardLine(std::move(line), FilesList);
    }
    return m_total;
}

std::string TFileGatherer::inRootDir(const std::string& line) const
{
    // Any slash means the line already has a folder part. Otherwise RootDir "src" or "src/" with
    // line "a.txt" both give "src/a.txt".
    if (line.find('/') != std::string::npos || m_settings.RootDir.empty()) {
        return line;
    }
    const bool needsSlash = m_settings.RootDir.back() != '/';
    return m_settings.RootDir + (needsSlash ? "/" : "") + line;
}

bool TFileGatherer::namesExistingFile(const std::string& line) const
{
    // "f<1>.txt" or "a*b.txt" on disk: the user named that file. The
    // recursion markers keep their meaning.
    if (line.front() == '|' || line.front() == '>') {
        return false;
    }
    platform::SearchRec rec;
    // Only a match that is not a folder counts, so a folder whose name contains wildcard
    // characters is still walked as a pattern.
    return platform::findFile(inRootDir(line), platform::AttrAnyFile, rec) &&
           (rec.attributes & platform::AttrDirectory) == 0;
}

void TFileGatherer::checkExplicitLine(std::vector<std::string>& FilesList, std::size_t& index)
{
    std::string& line = FilesList[index];
    if (line.find('/') == std::string::npos) {
        line = inRootDir(line);
    }
    // Erasing without advancing index leaves the caller's loop on the line that followed.
    const auto drop = [&] { FilesList.erase(FilesList.begin() + static_cast<std::ptrdiff_t>(index)); };
    platform::SearchRec rec;
    std::string target;
    // Exclusion is tested before any disk lookup. With StoreLinks a link is found as itself;
    // otherwise findFile applies SearchAttr and the archive-bit option.
    if (isExcluded(m_settings.ExcludeList, line)) {
        skip(srExcludeList, line);
        drop();
    } else if (!(m_settings.StoreLinks && platform::findLink(line, rec, target)) &&
               !platform::findFile(line, m_settings.SearchAttr, rec, m_settings.SkipIfArchiveBitNotSet)) {
        if (m_events.OnNoSuchFile) {
            m_events.OnNoSuchFile(line);
        }
        drop();
    } else if (m_settings.SkipIfArchiveBitNotSet && (rec.attributes & platform::AttrArchive) == 0) {
        skip(srArchiveBitNotSet, line);
        drop();
    } else if (m_settings.ZipAction == zaFreshen && !hasEntryToFreshen(line)) {
        skip(srNoFileToFreshen, line);
        drop();
    } else {
        // The record is passed so that keep adds the file's size to the total.
        keep(line, &rec);
        ++index;
    }
}

void TFileGatherer::expandWildcardLine(std::string line, std::vector<std::string>& FilesList)
{
    bool recurse = m_settings.Recurse;
    // The prefix overrides the Recurse setting for this line only and is removed before the folder
    // and pattern are split.
    if (line.front() == '|' || line.front() == '>') {
        recurse = line.front() == '>';
        line.erase(0, 1);
    }
    const std::size_t slash = line.find_last_of('/');
    std::string folder;
    if (slash != std::string::npos) {
        folder = line.substr(0, slash == 0 ? 1 : slash); // "/" stays for the root
    }
    if (folder.empty()) {
        folder = m_settings.RootDir;
    }
    // The existence check uses "." for an empty folder. A folder part that itself holds wildcards
    // is not checked here and is left to the walker.
    if (!isWildcardText(folder) && !platform::directoryExists(folder.empty() ? "." : folder)) {
        if (m_events.OnNoSuchFile) {
            m_events.OnNoSuchFile(line);
        }
        return;
    }
    std::string pattern = slash == std::string::npos ? line : line.substr(slash + 1);
    if (pattern == "*.*") {
        pattern = "*";
    }
    TDirSearch walker(folder, pattern, recurse, m_settings.SearchAttr,
                      [this, &FilesList](const std::string& path, platform::PassedLink kind) {
                          platform::SearchRec link;
                          std::string target;
                          if (m_settings.StoreLinks && platform::findLink(path, link, target)) {
                              takeWalkedPath(path, link, FilesList);
                          } else if (!isExcluded(m_settings.ExcludeList, path)) {
                              skip(kind == platform::PassedLink::ToFolder ? srLinkToFolder : srDanglingLink, path);
                          }
                      });
    platform::SearchRec rec;
    // An empty path ends the walk.
    for (std::string path = walker.NextFile(rec); !path.empty(); path = walker.NextFile(rec)) {
        // The walk reports a link to a file as that file.
        platform::SearchRec link;
        std::string target;
        // With StoreLinks the link's own record replaces the target's, so the size and time taken
        // are the link's.
        const bool asLink = m_settings.StoreLinks && platform::findLink(path, link, target);
        takeWalkedPath(path, asLink ? link : rec, FilesList);
    }
}

void TFileGatherer::takeWalkedPath(const std::string& path, const platform::SearchRec& rec,
                                   std::vector<std::string>& FilesList)
{
    if (m_events.OnRecursingFile) {
        m_events.OnRecursingFile(path);
    }
    // Folders skip the exclusion, date, archive-bit and freshen filters.
    if (isDirectoryLine(path)) {
        // Entering a folder is a poll point too, so a long walk that finds
        // nothing to add can still be cancelled.
        poll();
        if (m_settings.AddDirEntriesOnRecurse) {
            FilesList.push_back(path);
            keep(path, &rec);
        }
        return;
    }
    if (isExcluded(m_settings.ExcludeList, path)) {
        skip(srExcludeList, path);
        return;
    }
    // Files outside the date window are dropped with no skip event.
    if (!inDateWindow(rec)) {
        return;
    }
    // Polling may throw on cancel, leaving FilesList partly expanded.
    poll();
    if (isArchiveItself(path, rec)) {
        return;
    }
    // Walked files have their archive bit queried from the disk rather than taken from rec.
    if (m_settings.SkipIfArchiveBitNotSet && !platform::isArchiveAttributeSet(path)) {
        skip(srArchiveBitNotSet, path);
        return;
    }
    if (m_settings.ZipAction == zaFreshen && !hasEntryToFreshen(path)) {
        skip(srNoFileToFreshen, path);
        return;
    }
    FilesList.push_back(path);
    keep(path, &rec);
}

bool TFileGatherer::inDateWindow(const platform::SearchRec& rec) const
{
    const long day = localDay(secondsOf(rec.mtimeNs));
    // A day of 0, whether from the file or from a bound, disables that comparison. Both bounds are
    // inclusive.
    if (day == 0) {
        return true; // time not convertible: let it through
    }
    if (m_settings.FilterByDateFrom && m_fromDay != 0 && day < m_fromDay) {
        return false;
    }
    return !(m_settings.FilterByDateTo && m_toDay != 0 && day > m_toDay);
}

bool TFileGatherer::isArchiveItself(const std::string& path, const platform::SearchRec& rec) const
{
    if (m_settings.ZipName.empty()) {
        return false;
    }
    // Same path, or the same file under another spelling (relative path,
    // doubled "/", a link to it).
    return path == m_settings.ZipName ||
           (m_archiveFound && rec.device == m_archiveId.first && rec.inode == m_archiveId.second);
}

bool TFileGatherer::hasEntryToFreshen(const std::string& path) const
{
    // With no HasEntry hook the answer is false, so under freshen every file is skipped.
    return m_events.HasEntry && m_events.HasEntry(storedPathOf(path, m_settings.NameOptions));
}

void TFileGatherer::poll()
{
    if (!m_settings.DoProcessMessages) {
        return;
    }
    // With flags, pollOperation runs the hook and handles cancel or pause. Without flags, only the
    // hook runs.
    if (m_flags != nullptr) {
        pollOperation(*m_flags, m_events.ProcessMessages);
    } else if (m_events.ProcessMessages) {
        m_events.ProcessMessages();
    }
}

void TFileGatherer::keep(const std::string& line, const platform::SearchRec* rec)
{
    // Folders add nothing to the byte total.
    m_total += rec != nullptr ? rec->sizeBytes : 0; // 0 for folders
    if (m_events.ReserveFirstPart) {
        m_events.ReserveFirstPart(line);
    }
    if (m_events.OnListed) {
        m_events.OnListed(line, rec);
    }
}

void TFileGatherer::skip(TSkipReason reason, const std::string& path) const
{
    if (m_events.OnSkippingFile) {
        m_events.OnSkippingFile(reason, path);
    }
}

} // namespace archive::writer
