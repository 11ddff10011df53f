// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/writer/repair.h"

#include "archive/format/errors.h"
#include "archive/format/wildcard.h"
#include "archive/writer/detail/zip_run.h"
#include "archive/writer/zip_writer.h"
#include "platform/file_system.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace archive::writer {

bool deleteLineMatches(std::string_view line, std::string_view storedName)
{
    if (!format::isWildcardText(line)) {
        return line == storedName;
    }
    const bool wholeName = line.find('/') != std::string_view::npos;
    return format::isWildcardMatch(line, wholeName ? storedName : format::fileNameOf(storedName));
}

int TDADEve::DeleteEntries()
{
    // The check runs only when no caller stream is set and the name is not blank; a name made only
    // of spaces and tabs counts as blank.
    if (FArchiveStream == nullptr && FZipName.find_first_not_of(" \t") != std::string::npos &&
        !platform::fileExists(FZipName)) {
        throw platform::EFOpenError("Cannot open file " + FZipName);
    }
    FDeleting = true;
    FDeleted = 0;
    // FDeleting is reset on both paths, so a failed run does not leave the next run in deletion
    // mode.
    try {
        runZip(nullptr);
    } catch (...) {
        FDeleting = false;
        throw;
    }
    FDeleting = false;
    return FDeleted;
}

void TDADEve::SaveModifiedZipFile()
{
    if (!IsModified()) {
        return;
    }
    // The run gets no file lines, so it only rewrites what the archive already holds.
    FilesList.clear();
    runZip(nullptr);
    // The mark is cleared only after runZip returns; when the run throws, IsModified stays true
    // and the save can be tried again.
    ecrec->Modified = false;
}

int TDADEve::FixZip(const std::string& InputFile, const std::string& OutputFile)
{
    if (InputFile.empty() || OutputFile.empty()) {
        return 0;
    }
    // The plain comparison is followed by sameFile, so another path to the same file is refused
    // too.
    if (InputFile == OutputFile || platform::sameFile(InputFile, OutputFile)) {
        throw EDADEveException("The repaired archive must not replace the damaged one: " + InputFile);
    }
    // FilesList is set aside; the repair mode, the target and the handlers
    // used while testing are undone in every case.
    struct Restore {
        TDADEve& w;
        std::vector<std::string> lines;
        bool fixing;
        decltype(OnSkippingFile) onSkipping;
        decltype(OnBadCRC) onBadCRC;
        // Runs on every exit, including exceptions from ReadZip or a rethrown cancel. It gives
        // back the caller's list, mode and handlers and clears the alternative target.
        ~Restore()
        {
            w.FilesList = std::move(lines);
            w.Fixing = fixing;
            w.FAltTarget.clear();
            w.OnSkippingFile = std::move(onSkipping);
            w.OnBadCRC = std::move(onBadCRC);
        }
    } restore{*this, std::move(FilesList), Fixing, OnSkippingFile, OnBadCRC};
    // FilesList was moved into the guard and is cleared here, because a moved-from vector's
    // contents are not specified.
    FilesList.clear();

    ClearZip();
    SetZipName(InputFile);
    Fixing = true; // a missing end record makes the reader scan the local headers
    ReadZip();

    // Every entry is tested, which marks it good (1) or bad (2); each bad one
    // is reported with the reason the test gave.
    std::optional<TRepairLoss> loss;
    // Both wrappers only record a reason for the entry under test and then forward to the caller's
    // handler, so the caller still sees every event.
    OnSkippingFile = [&loss, &restore](reader::TZEZIrUzo& sender, TSkipReason reason, const std::string& name,
                                       int index, bool& retry) {
        if (reason == srBadPassword) {
            loss = TRepairLoss::BadPassword;
        }
        if (restore.onSkipping) {
            restore.onSkipping(sender, reason, name, index, retry);
        }
    };
    OnBadCRC = [&loss, &restore](reader::TZEZIrUzo& sender, std::uint32_t calculated, std::uint32_t stored, int index) {
        loss = TRepairLoss::BadCRC;
        if (restore.onBadCRC) {
            restore.onBadCRC(sender, calculated, stored, index);
        }
    };
    for (int i = 0; i < Count(); ++i) {
        // The reason is reset for each entry so one entry's reason never carries over to the next;
        // a bad entry with no recorded reason is reported as DamagedData.
        loss.reset();
        std::string detail;
        bool good = false;
        try {
            good = TestEntry(i);
        } catch (const EUserCanceled&) {
            throw;
        } catch (const platform::Exception& e) {
            loss = TRepairLoss::DamagedData; // the entry stays marked bad
            detail = e.what();
        }
        if (!good && OnRepairLeftOut) {
            OnRepairLeftOut(*this, FullName(i), loss.value_or(TRepairLoss::DamagedData), detail);
        }
    }
    // The caller's handlers are back in place before the write run, which then goes to OutputFile
    // through FAltTarget.
    OnSkippingFile = restore.onSkipping;
    OnBadCRC = restore.onBadCRC;
    FAltTarget = OutputFile;
    runZip(nullptr);
    FAltTarget.clear();
    Fixing = restore.fixing;
    ClearZip();
    SetZipName(OutputFile);
    ReadZip();
    return 0;
}

namespace detail {

// Marks each planned entry Drop or keeps it, adding every kept entry's compressed size to m_total.
void ZipRun::planDeletion()
{
    std::vector<std::string>& lines = w.FilesList;
    // With a selection, file lines are ignored and only Selected entries are considered; their
    // marks are cleared as they are visited.
    const bool bySelection = w.FNumSelected > 0;
    if (bySelection) {
        lines.clear();
    }
    const auto confirmed = [this](const std::string& name) {
        bool skip = false;
        if (w.OnDeleteEntry) {
            w.OnDeleteEntry(w, name, skip);
        }
        return !skip;
    };
    int deleted = 0;
    for (std::size_t i = 0; i < m_plan.size(); ++i) {
        w.pollUserInterface();
        format::TZipHeaderInfo& entry = *w.files->Items(static_cast<int>(i));
        const std::string name = entry.FullName();
        bool drop = false;
        if (bySelection) {
            if (entry.Selected) {
                entry.Selected = false;
                drop = confirmed(name);
            }
        } else {
            // The first matching line decides. A plain line is erased even when OnDeleteEntry
            // skips the entry, so with two entries named "a.txt" and one line "a.txt", only the
            // first is asked about.
            const auto line = std::find_if(lines.begin(), lines.end(),
                                           [&name](const std::string& l) { return deleteLineMatches(l, name); });
            if (line != lines.end()) {
                drop = confirmed(name);
                if (!format::isWildcardText(*line)) {
                    lines.erase(line); // a plain name chooses one entry
                }
            }
        }
        if (drop) {
            m_plan[i].action = Action::Drop;
            ++deleted;
        } else {
            m_total += static_cast<std::int64_t>(entry.compressed_size());
        }
    }
    // No line survives into the run, so nothing is added.
    w.FNumSelected = 0;
    w.FDeleted = deleted;
    lines.clear(); // nothing is added
}

} // namespace detail

} // namespace archive::writer
