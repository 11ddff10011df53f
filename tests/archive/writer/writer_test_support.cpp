// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/archive/writer/writer_test_support.h"

#include "archive/reader/zip_reader.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <random>
#include <sys/stat.h>
#include <utime.h>

namespace writer_testing {

// Entries are taken in reader index order, with header fields copied as they are. Only
// non-directory entries have their data extracted, so directories keep empty data.
std::vector<EntryView> readBack(const std::string& zipName, const std::string& password)
{
    archive::reader::TZEZIrUzo zip;
    zip.SetZipName(zipName);
    zip.Password = password;
    // ReadZip comes after the name and password are set, so the directory is read with them.
    zip.ReadZip();
    std::vector<EntryView> out;
    for (int i = 0; i < zip.Count(); ++i) {
        const archive::format::TZipHeaderInfo& e = zip.Entry(i);
        EntryView v;
        v.name = e.FullName();
        v.method = e.compression_method();
        v.flags = e.general_purpose_bit_flag;
        v.crc = e.crc32;
        v.external = e.external_file_attributes;
        v.madeBy = e.version_made_by;
        v.compressedSize = e.compressed_size();
        v.offset = e.relative_offset();
        v.comment = zip.FileComment(i);
        if (!e.IsDirectory()) {
            platform::MemoryStream data;
            // A result of 1 counts as success. A failure is recorded, but the loop goes on so the
            // remaining entries are still returned.
            EXPECT_EQ(zip.UnZipToStreamByIndex(&data, i), 1) << v.name;
            v.data.assign(data.data().begin(), data.data().end());
        }
        out.push_back(std::move(v));
    }
    return out;
}

std::string entryData(const std::string& zipName, int index, const std::string& password)
{
    archive::reader::TZEZIrUzo zip;
    zip.SetZipName(zipName);
    zip.Password = password;
    platform::MemoryStream data;
    EXPECT_EQ(zip.UnZipToStreamByIndex(&data, index), 1) << zipName << " #" << index;
    // The bytes are copied unchanged into a std::string, binary content included.
    return {data.data().begin(), data.data().end()};
}

std::string fileText(const std::string& path)
{
    return testing_support::readFileText(path);
}

void writeFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    // trunc replaces any earlier contents of the file.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void setMTime(const std::string& path, std::int64_t seconds)
{
    utimbuf times{};
    times.actime = static_cast<std::time_t>(seconds);
    times.modtime = static_cast<std::time_t>(seconds);
    // ASSERT_EQ returns from this function on failure, and the access time is set to the same
    // value as the modification time.
    ASSERT_EQ(::utime(path.c_str(), &times), 0) << path;
}

std::uint16_t get16(const std::vector<std::uint8_t>& b, std::size_t at)
{
    // at() throws std::out_of_range past the end. For example, bytes 34 12 give 0x1234.
    return static_cast<std::uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}

std::uint32_t get32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    // The low half is read at `at` and the high half at at+2. For example, 78 56 34 12 gives
    // 0x12345678.
    return get16(b, at) | (static_cast<std::uint32_t>(get16(b, at + 2)) << 16);
}

int run(const std::string& command, std::string* output)
{
    return testing_support::runCommand(command, output);
}

void expectPeersAccept(const std::string& zipName)
{
    struct Peer {
        const char* program;
        std::string command;
    };
    const std::string q = "'" + zipName + "'";
    const Peer peers[] = {
        {"unzip", "unzip -tqq " + q},
        {"7zz", "7zz t -bd -bso0 -bsp0 " + q},
        {"bsdtar", "bsdtar -tf " + q + " > /dev/null"},
        {"python3",
         "python3 -c 'import sys, zipfile; sys.exit(1 if zipfile.ZipFile(sys.argv[1]).testzip() else 0)' " + q},
    };
    for (const Peer& p : peers) {
        // Tools not installed are skipped, so the check passes when none are present.
        if (!testing_support::haveProgram(p.program)) {
            continue;
        }
        std::string output;
        // stderr is merged so a tool's complaint appears in the failure message.
        EXPECT_EQ(run(p.command + " 2>&1", &output), 0) << p.command << "\n" << output;
    }
}

void relativeTo(archive::writer::TDADEve& zip, const std::string& root)
{
    zip.SetRootDir(root);
    zip.SetRelativePaths(true);
    zip.DoProcessMessages = false;
}

void prepare(archive::writer::TDADEve& zip, const std::string& root, const std::string& zipName,
             const std::vector<std::string>& files)
{
    relativeTo(zip, root);
    zip.SetZipName(zipName);
    // FilesList is replaced wholesale, not appended to.
    zip.FilesList = files;
}

std::string noise(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) {
        // Only the low byte of each 32-bit draw is kept, so the same seed yields the same string.
        c = static_cast<char>(gen() & 0xFF);
    }
    return s;
}

} // namespace writer_testing
