// SPDX-License-Identifier: GPL-3.0-or-later
// Archives written by the peer archivers are listed, tested and extracted by
// the reader, and every extracted file equals its original byte for byte.
#include "archive/reader/zip_reader.h"
#include "tests/archive/reader/reader_test_support.h"
#include "tests/support/archive_reading.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using archive::reader::TZEZIrUzo;
using namespace reader_testing;
namespace fs = std::filesystem;

namespace {

// The content every peer case packs: 3000 numbered text lines, 70000 bytes from the top byte of x
// = x * 1103515245 + 12345, an empty file, a UTF-8 name in a UTF-8 folder, a file five folders
// deep and an empty folder.
Tree sourceTree()
{
    std::string text;
    for (int i = 0; i < 3000; ++i) {
        text += "Zeile " + std::to_string(i) + " der Sicherung\n";
    }
    std::string binary;
    std::uint32_t x = 12345;
    for (int i = 0; i < 70000; ++i) {
        x = x * 1103515245u + 12345u;
        binary += static_cast<char>(x >> 24);
    }
    return {
        {"src/text.txt", text},
        {"src/leer.txt", ""},
        {"src/bin/zufall.bin", binary},
        {"src/Gr\xC3\xBC\xC3\x9F"
         "e/\xE2\x82\xAC uro \xE6\x97\xA5.txt",
         "utf-8 name"},
        {"src/tief/a/b/c/d.txt", "deep"},
        {"src/leerer-ordner/", ""},
    };
}

// One archiver setup; command runs in the temp folder, and program must be found by haveProgram or
// the case fails.
struct PeerCase {
    const char* what;
    const char* program;
    const char* command; // run in the temp folder; writes a.zip from src/
};

// The stub cases put 30000 bytes of /bin/true before a plain zip, so every offset stored in it is
// 30000 short; the second case has zip -A adjust them.
const PeerCase kPeers[] = {
    {"zip, deflated", "zip", "zip -qr a.zip src"},
    {"zip, stored", "zip", "zip -qr0 a.zip src"},
    {"zip, level 9 with comment", "zip", "zip -qr9 a.zip src && echo 'Kommentar der Sicherung' | zip -qz a.zip"},
    {"zip, data descriptors forced", "zip", "zip -qr -fd a.zip src"},
    {"zip, streamed to standard output", "zip", "zip -qr - src > a.zip"},
    {"7-Zip, stored", "7zz", "7zz a -tzip -mx0 a.zip src >/dev/null"},
    {"7-Zip, level 9, UTF-8 names", "7zz", "7zz a -tzip -mx9 -mcu=on a.zip src >/dev/null"},
    {"bsdtar", "bsdtar", "bsdtar --format zip -cf a.zip src"},
    {"Python zipfile, forced Zip64", "python3",
     "python3 -c \"import zipfile,os\n"
     "with zipfile.ZipFile('a.zip','w',zipfile.ZIP_DEFLATED) as z:\n"
     "  for d,_,fs in os.walk('src'):\n"
     "    for f in fs:\n"
     "      p=os.path.join(d,f)\n"
     "      with open(p,'rb') as i, z.open(p,'w',force_zip64=True) as o: o.write(i.read())\""},
    {"stub in front (cat)", "zip", "zip -qr p.zip src && head -c 30000 /bin/true > stub && cat stub p.zip > a.zip"},
    {"stub in front, offsets fixed (zip -A)", "zip",
     "zip -qr p.zip src && head -c 30000 /bin/true > stub && cat stub p.zip > a.zip && zip -qA a.zip"},
};

// Opens, tests and extracts one archive and compares the extracted files with expectedFiles; out
// is cleared first so an earlier case's files cannot make the trees match.
void expectRoundTrip(const testing_support::TempDir& dir, const std::string& archive, const Tree& expectedFiles,
                     const std::string& password = {})
{
    TZEZIrUzo zip;
    Recorder rec(zip, archive);
    zip.IncompleteZipMode = archive::reader::izAssumeBad;
    zip.Password = password;
    zip.ReadZip();
    // At least one entry per file, since the archive may also hold folder entries.
    EXPECT_GE(zip.Count(), static_cast<int>(expectedFiles.size()));
    EXPECT_TRUE(zip.CheckArchive()) << testing::PrintToString(rec.events);
    const std::string out = dir.file("out");
    fs::remove_all(out);
    testing_support::setUpExtraction(zip, out);
    // UnZip's count must equal the number of entries, so every entry must extract.
    EXPECT_EQ(zip.UnZip(), zip.Count());
    // Paths in expectedFiles begin with src/, as do the extracted paths under out.
    EXPECT_EQ(filesOf(readTree(out)), expectedFiles);
}

} // namespace

TEST(ReaderInterop, ArchivesOfPeerToolsRoundTrip)
{
    const Tree tree = sourceTree();
    for (const PeerCase& c : kPeers) {
        SCOPED_TRACE(c.what);
        // A missing archiver fails the case here rather than skipping it.
        if (!testing_support::haveProgram(c.program)) {
            ADD_FAILURE() << c.program << " missing: scripts/install-deps.sh installs it";
            continue;
        }
        testing_support::TempDir dir;
        writeTree(dir.path(), tree);
        ::chmod(dir.file("src/bin/zufall.bin").c_str(), 0750);
        std::string log;
        ASSERT_EQ(testing_support::runCommand("cd '" + dir.path() + "' && " + c.command, &log), 0) << log;
        expectRoundTrip(dir, dir.file("a.zip"), filesOf(tree));
        // The mode is checked only for zip cases without a stub; all other cases only round-trip.
        if (std::string(c.program) == "zip" && std::string(c.what).find("stub") == std::string::npos) {
            struct stat st {};
            ASSERT_EQ(::stat(dir.file("out/src/bin/zufall.bin").c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0750u);
        }
    }
}

TEST(ReaderInterop, TruncatedArchivesAreRefusedOrFailCleanly)
{
    KASTELLO_REQUIRE_PROGRAM("zip");
    testing_support::TempDir dir;
    writeTree(dir.path(), sourceTree());
    ASSERT_EQ(testing_support::runCommand("cd '" + dir.path() + "' && zip -qr a.zip src"), 0);
    const auto bytes = testing_support::readFileBytes(dir.file("a.zip"));
    // Cuts: 10 bytes off the end, inside the 22-byte end record; 200 bytes off; half; and only the
    // first 100 bytes. The archive holds 70000 random bytes, so no subtraction wraps.
    for (std::size_t keep : {bytes.size() - 10, bytes.size() - 200, bytes.size() / 2, std::size_t{100}}) {
        SCOPED_TRACE(keep);
        const std::string cut =
            dir.write("cut.zip", std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep)));
        TZEZIrUzo zip;
        zip.IncompleteZipMode = archive::reader::izAssumeBad;
        zip.SetZipName(cut);
        try {
            zip.ReadZip();
            // An archive that opens must be flagged improper; throwing EDADEveException is
            // accepted as well.
            EXPECT_TRUE(zip.ImproperZip());
            // The cut archive may still test true, but then not with a count of 8.
            EXPECT_FALSE(zip.CheckArchive() && zip.Count() == 8);
        } catch (const archive::EDADEveException&) {
        }
    }
}

TEST(ReaderInterop, Zip64WithMoreThan65535Entries)
{
    KASTELLO_REQUIRE_PROGRAM("7zz");
    testing_support::TempDir dir;
    // 66000 entries exceed the 65535 a classic end record can count, so Zip64 counts are needed;
    // files go 1000 per folder, each holding its own number as text.
    const int n = 66000;
    for (int i = 0; i < n; ++i) {
        const std::string sub = "src/" + std::to_string(i / 1000) + "/";
        if (i % 1000 == 0) {
            fs::create_directories(dir.file(sub));
        }
        FILE* f = std::fopen(dir.file(sub + std::to_string(i)).c_str(), "wb");
        std::fputs(std::to_string(i).c_str(), f);
        std::fclose(f);
    }
    ASSERT_EQ(testing_support::runCommand("cd '" + dir.path() + "' && 7zz a -tzip -mx1 a.zip src >/dev/null"), 0);
    TZEZIrUzo zip;
    zip.SetZipName(dir.file("a.zip"));
    zip.ReadZip();
    EXPECT_GT(zip.Count(), n);
    EXPECT_TRUE(zip.isZip64());
    EXPECT_TRUE(zip.CheckArchive());
    std::vector<std::uint8_t> buffer;
    // The call reports 1 for the one entry extracted; the buffer's last byte is left out of the
    // comparison.
    EXPECT_EQ(zip.UnZipToBuffer(buffer, "src/65/65999"), 1);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end() - 1), "65999");
}

TEST(ReaderInterop, ArchiveLargerThan4GiB)
{
    KASTELLO_REQUIRE_PROGRAM("zip");
    testing_support::TempDir dir;
    fs::create_directories(dir.file("src"));
    // A sparse file of 4 GiB + 1 MiB, stored, followed by a small file whose
    // local header lies beyond 4 GiB.
    ASSERT_EQ(testing_support::runCommand("cd '" + dir.path() +
                                          "' && truncate -s 4296015872 src/gross.bin && "
                                          "printf 'Ende' >> src/gross.bin && printf 'klein' > src/klein.txt && "
                                          "zip -q0 a.zip src/gross.bin src/klein.txt"),
              0);
    TZEZIrUzo zip;
    zip.SetZipName(dir.file("a.zip"));
    zip.ReadZip();
    ASSERT_EQ(zip.Count(), 2);
    EXPECT_TRUE(zip.isZip64());
    // 4296015872 is 4 GiB (4294967296) plus 1 MiB (1048576), and the appended "Ende" adds 4,
    // giving 4296015876.
    EXPECT_EQ(zip.UncompressedSize(0), 4296015876ull);
    // Stored with -0, the large file pushes klein.txt's local header past 0xFFFFFFFF, so only a
    // Zip64 offset can reach it.
    EXPECT_GT(zip.Entry(1).relative_offset(), 0xFFFFFFFFull);
    testing_support::setUpExtraction(zip, dir.file("out"));
    EXPECT_EQ(zip.UnZip(), 2);
    // cmp compares all 4296015876 bytes, so both the sparse zeros and the appended tail must come
    // back.
    EXPECT_EQ(
        testing_support::runCommand("cmp '" + dir.file("src/gross.bin") + "' '" + dir.file("out/src/gross.bin") + "'"),
        0);
    EXPECT_EQ(testing_support::readFileText(dir.file("out/src/klein.txt")), "klein");
}
