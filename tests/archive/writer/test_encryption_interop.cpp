// SPDX-License-Identifier: GPL-3.0-or-later
// Encrypted archives across tools: what we write with the traditional cipher
// or AES is extracted by unzip, 7-Zip and bsdtar; what they write is tested
// and extracted by us; every file comes back byte for byte.
#include "archive/reader/zip_reader.h"
#include "archive/writer/zip_writer.h"
#include "tests/archive/writer/writer_test_support.h"
#include "tests/support/archive_reading.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>

using archive::writer::TDADEve;
using namespace writer_testing;
namespace fs = std::filesystem;

namespace {

const char* const kPassword = "Geheim-42";

// Covers compressible text (2000 numbered lines), an empty file, and binary data with NUL and 0xFF
// bytes inside a subfolder, so every case exercises a nested path as well.
void makeSource(const testing_support::TempDir& dir)
{
    std::string text;
    for (int i = 0; i < 2000; ++i) {
        text += "Zeile " + std::to_string(i) + "\n";
    }
    dir.write("src/text.txt", text);
    dir.write("src/leer.txt", "");
    dir.write("src/sub/bin.dat", std::string("\x00\xff\x10\x20", 4) + std::string(10000, '\x7f'));
}

bool sameTree(const testing_support::TempDir& dir, const std::string& out)
{
    std::string log;
    // diff -r exits with 0 only when both trees are identical. Otherwise its output goes into the
    // log and is printed with the failure.
    const bool same = run("diff -r '" + dir.file("src") + "' '" + out + "/src'", &log) == 0;
    EXPECT_TRUE(same) << log;
    return same;
}

} // namespace

TEST(EncryptionInterop, PeersExtractWhatWeWrite)
{
    // 7zz is required for every case; bsdtar is only tried when installed.
    KASTELLO_REQUIRE_PROGRAM("7zz");
    struct Case {
        const char* what;
        archive::format::TEncryptStrength strength;
        int level;
    };
    const Case cases[] = {
        {"traditional, deflated", archive::format::esPKStandard, 6},
        {"traditional, stored", archive::format::esPKStandard, 0},
        {"AES-128", archive::format::esAES128, 6},
        {"AES-192, stored", archive::format::esAES192, 0},
        {"AES-256", archive::format::esAES256, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh temp folder, so output folders from an earlier strength cannot
        // mask a failure.
        testing_support::TempDir dir;
        makeSource(dir);
        TDADEve zip;
        prepare(zip, dir.path(), dir.file("a.zip"), {dir.file("src/*")});
        zip.Recurse = true;
        zip.Password = kPassword;
        zip.EncryptStrength = c.strength;
        zip.PackLevel = c.level;
        // 3 matches the three files makeSource writes.
        ASSERT_EQ(zip.Zip(), 3);
        std::string log;
        // Info-ZIP unzip handles only the traditional cipher, so the AES cases skip it.
        if (c.strength == archive::format::esPKStandard) {
            ASSERT_EQ(run("unzip -q -P " + std::string(kPassword) + " '" + dir.file("a.zip") + "' -d '" +
                              dir.file("unzip") + "'",
                          &log),
                      0)
                << log;
            sameTree(dir, dir.file("unzip"));
        }
        ASSERT_EQ(run("7zz x -y -p" + std::string(kPassword) + " -o'" + dir.file("7zz") + "' '" + dir.file("a.zip") +
                          "' >/dev/null",
                      &log),
                  0)
            << log;
        sameTree(dir, dir.file("7zz"));
        if (testing_support::haveProgram("bsdtar")) {
            // bsdtar's -C needs an existing folder, so it is created first.
            fs::create_directories(dir.file("bsdtar"));
            ASSERT_EQ(run("bsdtar --passphrase " + std::string(kPassword) + " -xf '" + dir.file("a.zip") + "' -C '" +
                              dir.file("bsdtar") + "'",
                          &log),
                      0)
                << log;
            sameTree(dir, dir.file("bsdtar"));
        }
    }
}

TEST(EncryptionInterop, WeExtractWhatPeersWrite)
{
    KASTELLO_REQUIRE_PROGRAM("7zz");
    const std::string pw = kPassword;
    struct Case {
        const char* what;
        const char* program;
        std::string command; // run in the temp folder, writes a.zip from src
    };
    const Case cases[] = {
        {"zip -P", "zip", "zip -qr -P " + pw + " a.zip src"},
        {"7zz ZipCrypto", "7zz", "7zz a -tzip -mem=ZipCrypto -p" + pw + " a.zip src >/dev/null"},
        {"7zz AES128", "7zz", "7zz a -tzip -mem=AES128 -p" + pw + " a.zip src >/dev/null"},
        {"7zz AES192", "7zz", "7zz a -tzip -mem=AES192 -p" + pw + " a.zip src >/dev/null"},
        {"7zz AES256", "7zz", "7zz a -tzip -mem=AES256 -p" + pw + " a.zip src >/dev/null"},
        {"bsdtar zipcrypt", "bsdtar",
         "bsdtar --format zip --options zip:encryption=zipcrypt --passphrase " + pw + " -cf a.zip src"},
        {"bsdtar aes128", "bsdtar",
         "bsdtar --format zip --options zip:encryption=aes128 --passphrase " + pw + " -cf a.zip src"},
        {"bsdtar aes256", "bsdtar",
         "bsdtar --format zip --options zip:encryption=aes256 --passphrase " + pw + " -cf a.zip src"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A missing program counts as a failure rather than a skip. The loop goes on with the next
        // case.
        if (!testing_support::haveProgram(c.program)) {
            ADD_FAILURE() << c.program << " missing: scripts/install-deps.sh installs it";
            continue;
        }
        testing_support::TempDir dir;
        makeSource(dir);
        std::string log;
        // The command runs inside the temp folder, so the archive holds "src/..." paths, which
        // sameTree compares under out/src.
        ASSERT_EQ(run("cd '" + dir.path() + "' && " + c.command, &log), 0) << log;
        archive::reader::TZEZIrUzo zip;
        zip.Password = pw;
        zip.SetZipName(dir.file("a.zip"));
        EXPECT_TRUE(zip.CheckArchive());
        testing_support::setUpExtraction(zip, dir.file("out"));
        // Every entry must be extracted: UnZip's count has to equal the archive's entry count.
        EXPECT_EQ(zip.UnZip(), zip.Count());
        sameTree(dir, dir.file("out"));

        // A wrong password leaves no file behind.
        archive::reader::TZEZIrUzo wrong;
        wrong.Password = "falsch";
        testing_support::setUpExtraction(wrong, dir.file("a.zip"), dir.file("falsch"));
        wrong.UnZip();
        // With the wrong password, folders or empty files may appear, but no regular file with
        // content may be left.
        for (const auto& e : fs::recursive_directory_iterator(dir.file("falsch"))) {
            EXPECT_FALSE(e.is_regular_file() && e.file_size() > 0) << e.path();
        }
    }
}
