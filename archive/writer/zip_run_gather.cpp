// SPDX-License-Identifier: GPL-3.0-or-later
// Gathering for a run: the writer's FilesList expanded through the file
// gatherer, with a record of every file kept for the plan and the entries,
// or the records of the writer's own ExpandFilesList taken over.
#include "archive/writer/detail/zip_run.h"

#include "archive/writer/file_gatherer.h"
#include "archive/writer/zip_writer.h"
#include "platform/file_system.h"

#include <algorithm>
#include <unordered_set>

namespace archive::writer::detail {

using namespace archive::format;

// Builds the gather settings from the writer, wires the gatherer's events to the writer's
// handlers, and returns the byte total that TFileGatherer::ExpandFilesList reports. When found is
// given, every OnListed call appends one slot to it: the file's state, or nullopt when no search
// record came with the call.
std::int64_t ZipRun::gatherFiles(TDADEve& w, FoundFiles* found, const std::function<void(const std::string&)>& reserve)
{
    GatherSettings settings;
    settings.SearchAttr = w.FSearchAttr;
    settings.Recurse = w.Recurse;
    settings.AddDirEntriesOnRecurse = w.AddDirEntriesOnRecurse;
    settings.StoreLinks = w.StoreLinks;
    settings.RootDir = w.RootDir();
    settings.ExcludeList = w.ExcludeList;
    settings.SkipIfArchiveBitNotSet = w.SkipIfArchiveBitNotSet;
    settings.ZipAction = w.ZipAction;
    settings.FilterByDateFrom = w.FilterByDateFrom;
    settings.FilterByDateTo = w.FilterByDateTo;
    settings.FilterDateFrom = w.FilterDateFrom;
    settings.FilterDateTo = w.FilterDateTo;
    // When the archive goes into a stream, the gatherer gets an empty archive name instead of the
    // writer's ZipName.
    settings.ZipName = w.FArchiveStream != nullptr ? std::string() : w.ZipName();
    settings.NameOptions = w.nameOptions();
    settings.DoProcessMessages = w.DoProcessMessages;

    // Freshening needs the old directory: read it when nobody did (the
    // lookup would otherwise find nothing and freshen nothing).
    std::unordered_set<std::string> existing;
    if (w.ZipAction == zaFreshen) {
        // An archive counts as existing if the stream is not empty or, without a stream, if the
        // file is there; the directory is opened only when it exists and has not been read yet.
        const bool exists =
            w.FArchiveStream != nullptr ? w.FArchiveStream->size() > 0 : platform::fileExists(w.ZipName());
        if (exists && !w.FHaveDirectory) {
            w.openZip();
        }
        if (w.files) {
            for (const TZipHeaderInfo* e : *w.files) {
                existing.insert(e->FullName());
            }
        }
    }

    GatherEvents events;
    events.OnSkippingFile = [&w](TSkipReason reason, const std::string& path) {
        bool retry = false;
        if (w.OnSkippingFile) {
            w.OnSkippingFile(w, reason, path, -1, retry);
        }
    };
    events.OnNoSuchFile = [&w](const std::string& path) {
        if (w.OnNoSuchFile) {
            w.OnNoSuchFile(w, path);
        }
    };
    events.OnRecursingFile = [&w](const std::string& path) {
        if (w.OnRecursingFile) {
            w.OnRecursingFile(w, path);
        }
    };
    // Names are matched by full stored name against the old directory; outside freshening the set
    // stays empty, so this always answers false.
    events.HasEntry = [&existing](const std::string& storedName) { return existing.count(storedName) != 0; };
    if (found != nullptr) {
        // A walk of a folder usually finds thousands of files.
        found->clear();
        // The capacity is at least 4096 slots, and more when FilesList has more lines.
        found->reserve(std::max<std::size_t>(w.FilesList.size(), 4096));
        events.OnListed = [found](const std::string&, const platform::SearchRec* rec) {
            found->push_back(rec != nullptr ? std::optional<FileState>(FileState::of(*rec)) : std::nullopt);
        };
    }
    events.ProcessMessages = w.OnProcessMessages;
    events.ReserveFirstPart = reserve;
    TFileGatherer gatherer(settings, events, &w.FFlags);
    return gatherer.ExpandFilesList(w.FilesList);
}

void ZipRun::gather()
{
    // Data from a stream or buffer needs no gathering: the total is the stream size or the buffer
    // length, and m_found stays as it is.
    if (m_external != nullptr) {
        m_total = m_external->stream != nullptr ? m_external->stream->size()
                                                : static_cast<std::int64_t>(m_external->memory.size());
        return;
    }
    if (!w.FilesList.empty()) {
        std::function<void(const std::string&)> reserve;
        // Names are counted only for a multi-part run that keeps a copy of the zip info on the
        // first part; otherwise reserve stays empty and is never called.
        if (m_multiMode != reader::mmNone && w.FMultiZipInfo.SaveZipInfoOnFirstDisk) {
            reserve = [this](const std::string& line) {
                ++m_reserveLines;
                m_reserveNameBytes += static_cast<std::int64_t>(storedPathOf(line, m_nameOptions).size());
            };
        }
        // Results left by an earlier ExpandFilesList call are reused when they still fit
        // FilesList; otherwise the files are gathered again.
        if (!takeGathered(reserve)) {
            m_total = gatherFiles(w, &m_found, reserve);
        }
    }
    // Swapping with an empty vector releases the capacity as well, which clear() would keep.
    std::vector<GatheredLine>().swap(w.FGathered); // its memory too
}

// Pairs each FilesList line, in order, with the next stored result whose hash matches. Lines may
// have been removed since ExpandFilesList, but none added or reordered. Example: stored a, b, c
// and FilesList a, c gives the states of a and c, with b skipped; FilesList a, d runs off the end
// and returns false, leaving m_found untouched. Matching is by hash alone.
bool ZipRun::takeGathered(const std::function<void(const std::string&)>& reserve)
{
    const std::vector<GatheredLine>& gathered = w.FGathered;
    if (gathered.empty()) {
        return false;
    }
    FoundFiles found;
    found.reserve(w.FilesList.size());
    std::size_t at = 0;
    for (const std::string& line : w.FilesList) {
        const std::size_t hash = std::hash<std::string>{}(line);
        while (at < gathered.size() && gathered[at].hash != hash) {
            ++at; // a line the caller dropped
        }
        if (at == gathered.size()) {
            return false;
        }
        found.push_back(gathered[at++].state);
    }
    m_found = std::move(found);
    m_total = 0;
    for (std::size_t i = 0; i < w.FilesList.size(); ++i) {
        // A line with no file state adds nothing to the total.
        m_total += m_found[i] ? m_found[i]->sizeBytes : 0;
        // Calling reserve once per line keeps the first-part count the same as a fresh gather
        // would make it.
        if (reserve) {
            reserve(w.FilesList[i]);
        }
    }
    return true;
}

void ZipRun::announce()
{
    if (w.FilesList.empty() || !w.OnStartZipInfo) {
        return;
    }
    bool stopNow = false;
    w.OnStartZipInfo(w, static_cast<int>(w.FilesList.size()), m_total, *m_end, stopNow);
    if (stopNow) {
        // A handler that sets stopNow ends the run with EUserCanceled before anything is written.
        throw EUserCanceled("User canceled Zip operation");
    }
}

} // namespace archive::writer::detail
