// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/writer/split.h"

#include "archive/format/errors.h"
#include "archive/writer/repair.h"
#include "archive/writer/zip_writer.h"
#include "platform/drives.h"
#include "platform/file_system.h"
#include "platform/paths.h"

#include <utility>

namespace archive::writer {

std::string splitPartBase(const std::string& partBase, const std::string& destDir)
{
    // With no destDir the parts stay beside the archive; otherwise only the file-name part of
    // partBase is joined onto destDir.
    if (destDir.empty()) {
        return partBase;
    }
    return platform::joinPath(destDir, platform::extractFileName(partBase));
}

TMultiZipInfo TDADEve::MultiZipInfo() const
{
    // MultiMode and CheckDiskLabels live as separate writer fields, so they are laid over the
    // stored copy here and split out again in SetMultiZipInfo.
    TMultiZipInfo info = FMultiZipInfo;
    info.MultiMode = MultiMode;
    info.CheckDiskLabels = CheckDiskLabels;
    return info;
}

void TDADEve::SetMultiZipInfo(const TMultiZipInfo& value)
{
    FMultiZipInfo = value;
    MultiMode = value.MultiMode;
    CheckDiskLabels = value.CheckDiskLabels;
}

std::int64_t TDADEve::freeSpaceOf(const std::string& fileName) const
{
    const std::string folder = platform::extractFileDir(fileName);
    // An archive name without a folder measures the current directory.
    return platform::mediumFreeSpace(folder.empty() ? "." : folder);
}

bool TDADEve::Split(bool DeleteOriginal)
{
    // No archive name, or an archive held in a stream, gives false without an exception.
    if (FZipName.empty() || FArchiveStream != nullptr) {
        return false;
    }
    const std::string source = FZipName;
    if (!FDestDir.empty() && !platform::forceDirectories(FDestDir)) {
        throw EDADEveException("Cannot create the folder " + FDestDir + " for the split parts");
    }
    const std::string base = splitPartBase(FPartBase, FDestDir);
    std::string lastName = base;
    // Only the last part's name is worked out beforehand, to refuse before anything is written.
    if (OnFileNameForSplitPart) {
        OnFileNameForSplitPart(*this, lastName, 1, reader::spLast);
    } else {
        DefaultFileNameForSplitPart(lastName, 1, reader::spLast);
    }
    // The check is both textual and by file identity, so a different spelling of the same file
    // also counts.
    if (!DeleteOriginal && (lastName == source || platform::sameFile(lastName, source))) {
        throw EDADEveException("The last split part would replace the archive " + source +
                               "; split into another folder (DestDir) or delete the original");
    }

    MultiMode = reader::mmBlocks;
    std::vector<std::string> lines;
    // An empty list makes the run copy entries only; the lines come back on success and on
    // failure.
    lines.swap(FilesList);
    FSplitBase = base;
    try {
        runZip(nullptr);
    } catch (...) {
        FSplitBase.clear();
        FilesList = std::move(lines);
        throw;
    }
    FSplitBase.clear();
    FilesList = std::move(lines);
    // FZipName now names the last part, so the source is deleted only when it is a different file.
    if (DeleteOriginal && FZipName != source && !platform::sameFile(FZipName, source)) {
        platform::deleteFile(source);
    }
    return true;
}

} // namespace archive::writer
