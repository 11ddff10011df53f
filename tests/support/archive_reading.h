// SPDX-License-Identifier: GPL-3.0-or-later
// Reading archives back with the engine's reader, as the tests of every layer
// do: the names of an archive's entries, and a reader made ready to extract
// an archive completely. Only for test targets that link the reader.
#pragma once

#include "archive/reader/zip_reader.h"

#include <string>
#include <vector>

namespace testing_support {

// The full names of the archive's entries, in the order of its directory.
inline std::vector<std::string> entryNames(const std::string& zipName)
{
    archive::reader::TZEZIrUzo zip;
    zip.DoProcessMessages = false;
    zip.SetZipName(zipName);
    zip.ReadZip();
    std::vector<std::string> names;
    for (int i = 0; i < zip.Count(); ++i) {
        names.push_back(zip.FullName(i));
    }
    return names;
}

// Makes UnZip() extract every entry of the archive zip is pointed at below
// dest, the entries' folders made as stored.
inline void setUpExtraction(archive::reader::TZEZIrUzo& zip, const std::string& dest)
{
    zip.SetDestDir(dest);
    zip.RecreateDirs = true;
    zip.DoAll = true;
}

// Points zip at the archive, then as above.
inline void setUpExtraction(archive::reader::TZEZIrUzo& zip, const std::string& zipName, const std::string& dest)
{
    zip.SetZipName(zipName);
    setUpExtraction(zip, dest);
}

} // namespace testing_support
