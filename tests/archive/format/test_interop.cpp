// SPDX-License-Identifier: GPL-3.0-or-later
// Archives assembled from the record classes alone must be accepted by the
// peer archivers and list the names exactly as written.
#include "archive/format/buffer_stream.h"
#include "archive/format/crc32.h"
#include "archive/format/end_central.h"
#include "archive/format/sorted_zip.h"
#include "tests/support/fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

using namespace archive::format;

namespace {

// The name of the third entry as listed: its directory followed by its file name, exactly as
// writeSmallArchive stores them.
const std::string kUtf8Name = "Gr\xC3\xBC\xC3\x9F"
                              "e/\xE2\x82\xAC-Bericht \xE6\x97\xA5.txt";

// Writes: a stored file, a directory entry, a stored file with a UTF-8 name,
// and an archive comment.
void writeSmallArchive(const std::string& path)
{
    TLFNFileStream out(path, platform::fmCreate);
    // With dupError a second entry under the same key is refused. With no sort mode set, the list
    // orders entries by relative offset, so the central records come out in file order.
    TSortedZip dir(dupError);
    struct Item {
        std::string directory, file, data;
    };
    const Item items[] = {{"", "hello.txt", "Hallo Welt\n"},
                          {"ordner/", "", ""},
                          {"Gr\xC3\xBC\xC3\x9F"
                           "e/",
                           "\xE2\x82\xAC-Bericht \xE6\x97\xA5.txt", "Umlaute\n"}};
    // For each item the local header goes out first and its data right after. The central
    // directory follows once all entries are written, and the end record comes last.
    for (const Item& it : items) {
        auto e = std::make_unique<TZipHeaderInfo>();
        e->OEMConvert = oemFlexible;
        // The upper byte holds the host number 3, the same host the name-encoding cases write as
        // Unix; for that host a UTF-8 name is kept as it is. The lower byte is 45.
        e->version_made_by = (3 << 8) | 45;
        e->set_directory(it.directory);
        e->set_filename(it.file);
        e->set_compression_method(MethodStored);
        e->SetDateTime(1700000000);
        // The CRC and both sizes are set before SaveLocalToStream because the local header is
        // written from these values.
        e->crc32 = crc32Of(it.data.data(), it.data.size());
        e->set_compressed_size(it.data.size());
        e->set_uncompressed_size(it.data.size());
        // The Unix mode sits in the upper 16 bits: 040755 for the directory entry and 0100644 for
        // files. The low byte carries the DOS directory bit 0x10 or the archive bit 0x20.
        e->external_file_attributes = it.file.empty() ? (0040755u << 16) | 0x10 : (0100644u << 16) | 0x20;
        // SaveLocalToStream records the current stream position as the entry's relative offset,
        // which the central record later points at.
        e->SaveLocalToStream(out);
        out.writeBuffer(it.data.data(), it.data.size());
        // Ownership of the entry passes to dir.
        dir.AddObject(e.release());
    }
    // Offset where the central directory starts; its size is the difference in position after all
    // central records are written.
    const std::int64_t start = out.position();
    for (TZipHeaderInfo* e : dir) {
        // No source stream is passed, so there are no foreign extra blocks to carry over.
        e->SaveCentralToStream(out, nullptr);
    }
    TEndCentral end;
    end.set_num_entries(static_cast<std::uint64_t>(dir.Count()));
    end.set_num_entries_this_disk(static_cast<std::uint32_t>(dir.Count()));
    end.set_offset_central(static_cast<std::uint64_t>(start));
    end.set_size_central(static_cast<std::uint64_t>(out.position() - start));
    end.SetNewZipComment("Kastello-Testarchiv");
    end.SaveToStream(out);
    // The file is flushed so the external programs below read the complete archive.
    out.Flush();
}

} // namespace

TEST(Interop, PeersAcceptArchiveWrittenFromRecords)
{
    testing_support::TempDir tmp;
    const std::string zip = tmp.file("small.zip");
    writeSmallArchive(zip);

    std::string out;
    // Each peer check runs only when that program is installed, and a missing one is passed over
    // silently. Only a missing python3 skips the remainder.
    if (testing_support::haveProgram("unzip")) {
        EXPECT_EQ(testing_support::runCommand("unzip -t '" + zip + "'", &out), 0) << out;
        EXPECT_NE(out.find("No errors detected"), std::string::npos) << out;
        EXPECT_EQ(testing_support::runCommand("unzip -z '" + zip + "'", &out), 0) << out;
        EXPECT_NE(out.find("Kastello-Testarchiv"), std::string::npos) << out;
    }
    if (testing_support::haveProgram("7zz")) {
        EXPECT_EQ(testing_support::runCommand("7zz t '" + zip + "'", &out), 0) << out;
        EXPECT_NE(out.find("Everything is Ok"), std::string::npos) << out;
    }
    if (!testing_support::haveProgram("python3")) {
        GTEST_SKIP() << "python3 is not installed";
    }
    const std::string script = "import sys, zipfile\n"
                               "z = zipfile.ZipFile(sys.argv[1])\n"
                               "assert z.testzip() is None\n"
                               "assert z.comment == b'Kastello-Testarchiv', z.comment\n"
                               "sys.stdout.buffer.write('\\n'.join(z.namelist()).encode('utf-8'))\n";
    const std::string py = tmp.write("list.py", script);
    // The Python script tests every member's CRC and the comment, then prints the names joined by
    // newlines with no trailing newline.
    ASSERT_EQ(testing_support::runCommand("python3 '" + py + "' '" + zip + "'", &out), 0) << out;
    // Names come back in archive order, and the directory entry keeps its trailing slash.
    EXPECT_EQ(out, "hello.txt\nordner/\n" + kUtf8Name);
}
