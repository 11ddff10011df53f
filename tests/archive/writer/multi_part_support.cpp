// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/archive/writer/multi_part_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace multi_testing {

namespace fs = std::filesystem;

// Reads the writer's whole multi-part record, changes only the mode and block size, and writes it
// back, so every other field in that record keeps the value the writer already had. The naming
// scheme goes on BlockMode, outside that record.
void splitInto(archive::writer::TDADEve& zip, std::int64_t blockSize, archive::reader::TBlockMode naming)
{
    archive::writer::TMultiZipInfo info = zip.MultiZipInfo();
    info.MultiMode = archive::reader::mmBlocks;
    info.BlockSize = blockSize;
    zip.SetMultiZipInfo(info);
    zip.BlockMode = naming;
    zip.PackLevel = 0;
}

std::vector<std::string> filesIn(const std::string& folder)
{
    std::vector<std::string> names;
    // Only regular files are kept. Subfolders are left out, and each name is the bare file name,
    // not a path.
    for (const auto& e : fs::directory_iterator(folder)) {
        if (e.is_regular_file()) {
            names.push_back(e.path().filename().string());
        }
    }
    // directory_iterator gives no fixed order, so the names are sorted to make them comparable
    // with a literal list.
    std::sort(names.begin(), names.end());
    return names;
}

std::map<std::string, std::string>
contentOf(const std::string& zipName, archive::reader::TBlockMode naming,
          const std::function<void(archive::reader::TZEZIrUzo&, int, std::string&)>& nextDisk)
{
    archive::reader::TZEZIrUzo zip;
    zip.BlockMode = naming;
    // The hook is handed over unchanged. The default empty function from the header means no
    // next-disk handler is installed.
    zip.OnGetNextDisk = nextDisk;
    zip.DoProcessMessages = false;
    zip.SetZipName(zipName);
    zip.ReadZip();
    std::map<std::string, std::string> content;
    for (int i = 0; i < zip.Count(); ++i) {
        platform::MemoryStream data;
        // Folder entries are not unzipped, yet they still get a map slot with an empty string.
        // Every entry, folders included, therefore shows up in the result.
        if (!zip.Entry(i).IsDirectory()) {
            EXPECT_EQ(zip.UnZipToStreamByIndex(&data, i), 1) << zip.FullName(i);
        }
        // The map is keyed by full name, so two entries with the same name leave only the data of
        // the later one.
        content[zip.FullName(i)].assign(data.data().begin(), data.data().end());
    }
    return content;
}

std::string markerOf(const std::string& path)
{
    const std::vector<std::uint8_t> bytes = testing_support::readFileBytes(path);
    // min caps the length at the file size: a two-byte file gives a two-byte string and an empty
    // file gives an empty string, so nothing past the end is read.
    return std::string(bytes.begin(),
                       bytes.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(4, bytes.size())));
}

} // namespace multi_testing
