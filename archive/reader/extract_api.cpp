// SPDX-License-Identifier: GPL-3.0-or-later
// The public extraction and test operations of TZEZIrUzo; each runs one
// ExtractionRun.
#include "archive/reader/detail/extraction_run.h"
#include "platform/paths.h"

namespace archive::reader {

// Each public extract or test call builds one ExtractionRun on this object and returns what its
// run() returns. The call picks the target: files, a caller's stream or memory. It narrows the run
// to a trimmed name in FilesList, one index or the selection. Calls that take an index open the
// archive and check the index before the run. Tests go to a placeholder memory buffer with the
// test flag set, and they temporarily override RecreateDirs, FDestDir and, for CheckArchive,
// DoAll, restoring them on return or exception.
int TZEZIrUzo::UnZip()
{
    // A destination of "?" runs nothing and returns 0.
    if (FDestDir == "?") {
        return 0;
    }
    ExtractionRun run(*this, Target::Files, false);
    return run.run();
}

int TZEZIrUzo::UnZipSelected()
{
    ExtractionRun run(*this, Target::Files, false);
    run.selectedOnly = true;
    return run.run();
}

int TZEZIrUzo::UnZipToStream(platform::Stream* stream, const std::string& fileName)
{
    const auto first = fileName.find_first_not_of(' ');
    if (stream == nullptr || first == std::string::npos) {
        FilesList.clear();
        return 0;
    }
    // Leading and trailing spaces are trimmed, so "  a.txt " becomes "a.txt", and FilesList then
    // holds only that name.
    FilesList = {fileName.substr(first, fileName.find_last_not_of(' ') - first + 1)};
    ExtractionRun run(*this, Target::Stream, false);
    run.stream = stream;
    return run.run();
}

int TZEZIrUzo::UnZipToStreamByIndex(platform::Stream* stream, int index)
{
    if (stream == nullptr) {
        return 0;
    }
    openZip();
    checkIndex(index);
    ExtractionRun run(*this, Target::Stream, false);
    run.stream = stream;
    run.onlyIndex = index;
    return run.run();
}

int TZEZIrUzo::UnZipToBuffer(std::vector<std::uint8_t>& buffer, const std::string& fileName)
{
    const auto first = fileName.find_first_not_of(' ');
    if (first == std::string::npos) {
        FilesList.clear();
        return 0;
    }
    FilesList = {fileName.substr(first, fileName.find_last_not_of(' ') - first + 1)};
    ExtractionRun run(*this, Target::Memory, false);
    run.memory = &buffer;
    return run.run();
}

int TZEZIrUzo::UnZipToBufferByIndex(std::vector<std::uint8_t>& buffer, int index)
{
    ExtractionRun run(*this, Target::Memory, false);
    run.memory = &buffer;
    if (index >= 0) {
        openZip();
        checkIndex(index);
        run.onlyIndex = index;
    } else if (!DoAll) {
        return 0;
    }
    return run.run();
}

bool TZEZIrUzo::TestEntry(int index)
{
    TZipHeaderInfo* single = nullptr;
    if (index >= 0) {
        openZip();
        checkIndex(index);
        single = sortfiles->Items(index);
        if (single->FileIsOK == archive::format::EntryCheck::Good) {
            return true;
        }
        if (single->FileIsOK == archive::format::EntryCheck::BadOrUnderTest) {
            return false;
        }
        // Marked before testing, so a test that throws leaves the entry marked, and a later call
        // returns false instead of testing again.
        single->FileIsOK = archive::format::EntryCheck::BadOrUnderTest;
    }
    const bool oldRecreate = RecreateDirs;
    const std::string oldDest = FDestDir;
    // These settings are overridden only for the test run and restored afterwards, also when the
    // run throws.
    RecreateDirs = true;
    FDestDir.clear();
    int good = 0;
    try {
        std::vector<std::uint8_t> placeholder;
        ExtractionRun run(*this, Target::Memory, true);
        run.memory = &placeholder;
        if (index >= 0) {
            run.onlyIndex = index;
        }
        good = run.run();
    } catch (...) {
        RecreateDirs = oldRecreate;
        FDestDir = oldDest;
        throw;
    }
    RecreateDirs = oldRecreate;
    FDestDir = oldDest;
    if (single != nullptr && good == 1) {
        single->FileIsOK = archive::format::EntryCheck::Good;
        return true;
    }
    // A whole-archive test passes only when the run's result equals Count(); a single entry whose
    // run did not give 1 returns false and keeps its mark.
    return index < 0 && good == Count();
}

bool TZEZIrUzo::CheckArchive()
{
    const bool oldDoAll = DoAll;
    DoAll = true;
    try {
        const bool ok = TestEntry(-1);
        DoAll = oldDoAll;
        return ok;
    } catch (...) {
        DoAll = oldDoAll;
        throw;
    }
}

void TZEZIrUzo::SetDestDir(const std::string& value)
{
    // Only strings longer than one character lose a trailing delimiter, so a lone delimiter stays
    // as given.
    FDestDir = value.size() > 1 ? platform::excludeTrailingPathDelimiter(value) : value;
}

void TZEZIrUzo::SetRootDir(const std::string& value)
{
    FRootDir = value.empty() ? value : platform::includeTrailingPathDelimiter(value);
    // The relative path list is reset to hold just the new root, or nothing when the root is
    // empty.
    RelativePathList.clear();
    if (!FRootDir.empty()) {
        RelativePathList.push_back(FRootDir);
    }
}

} // namespace archive::reader
