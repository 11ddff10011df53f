// SPDX-License-Identifier: GPL-3.0-or-later
// Self-extracting archives written by TDADEve: the header of TSFXConfig, the
// offsets behind the stub, the ".zip"/".exe" neighbours, the way back to a
// plain archive, and backups restored by running the shipped stub.
#include "archive/writer/sfx_config.h"
#include "archive/writer/zip_writer.h"
#include "sfx/sfx_header.h"
#include "tests/support/fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;
using archive::writer::TDADEve;
using archive::writer::TSFXConfig;
using testing_support::runCommand;

namespace {

// Path of the shipped stub, given at build time; the last test puts it in front of each backup and
// runs the result.
const std::string kStub = KASTELLO_SHIPPED_STUB;

// Three files, one of them empty and one in a subfolder with bytes above 0x7F, so diff -r after a
// restore also covers a zero-length entry and nested binary data.
void makeSource(const testing_support::TempDir& dir)
{
    dir.write("src/text.txt", std::string(30000, 'x') + "Ende\n");
    dir.write("src/tief/daten.bin", std::string("\x01\x02\x03\xfe", 4) + std::string(5000, 'd'));
    dir.write("src/leer.txt", "");
}

// Paths are stored relative to the temp folder, so entries are named src/... and a restore into
// ziel yields ziel/src, which the tests compare with src.
void configure(TDADEve& zip, const testing_support::TempDir& dir)
{
    zip.DoProcessMessages = false;
    zip.Recurse = true;
    zip.SetStorePaths(true);
    zip.SetRelativePaths(true);
    zip.SetRootDir(dir.path());
    zip.FilesList = {dir.file("src/*")};
}

// Smallest local-header offset over all entries; for an archive right behind an N-byte stub, with
// offsets counted from the start of the whole file, this is N. It stays UINT64_MAX when the
// archive has no entries.
std::uint64_t firstOffset(const std::string& archive)
{
    archive::reader::TZEZIrUzo zip;
    zip.SetZipName(archive);
    zip.ReadZip();
    std::uint64_t first = UINT64_MAX;
    for (int i = 0; i < zip.Count(); ++i) {
        first = std::min<std::uint64_t>(first, zip.Entry(i).relative_offset());
    }
    EXPECT_TRUE(zip.CheckArchive());
    return first;
}

} // namespace

TEST(SfxConfig, HeaderLayout)
{
    TSFXConfig config;
    config.CreateHeader();
    // The default header is 45 bytes: a 6-byte signature, the options byte at 6, the caption's
    // length at 7 (30 here), and the total length in the last two bytes.
    ASSERT_EQ(config.HeaderLen(), 45);
    const std::uint8_t* h = config.theHeader();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h), 6), std::string("M\0P\0U\0", 6));
    EXPECT_EQ(h[6], 0x0C);
    EXPECT_EQ(h[7], 30);
    // The total length is stored low byte first, so 45 reads as h[43] = 45 and h[44] = 0.
    EXPECT_EQ(h[43] | (h[44] << 8), 45);

    config.OverwriteMode = archive::writer::omNever;
    config.AutoExtract = true;
    config.Caption = "Gr\xC3\xBC\xC3\x9F"
                     "e";
    config.DefaultPath = "/ziel";
    config.CreateHeader();
    // The options byte goes from 0x0C to 0x54: 0x08 is cleared, 0x10 and 0x40 are set, and 0x04
    // stays.
    EXPECT_EQ(config.theHeader()[6], 0x10 | 0x40 | 0x04);
    // The stub reads back what was built (texts go out in Windows-1252).
    const std::vector<std::uint8_t> bytes(config.theHeader(), config.theHeader() + config.HeaderLen());
    platform::MemoryStream s(bytes);
    const auto read = sfx::readSfxHeader(s, static_cast<std::int64_t>(bytes.size()));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->caption, config.Caption);
    EXPECT_EQ(read->defaultPath, "/ziel");
}

TEST(SfxWriter, NewSelfExtractorBesideAPlainArchiveAndBack)
{
    testing_support::TempDir dir;
    makeSource(dir);
    // 7777 bytes of 'S' are enough as a stub because it is never run here; the odd size makes
    // every expected offset of 7777 point to it.
    const std::string stub = dir.write("stub.bin", std::string(7777, 'S'));

    // A new name: stub plus archive straight into it.
    TDADEve zip;
    configure(zip, dir);
    // The 3 matches the three files that makeSource writes, the same count that Zip() returns
    // below.
    EXPECT_EQ(zip.MakeNewSFX(stub, dir.file("neu.exe"), nullptr, 0), 3);
    EXPECT_EQ(firstOffset(dir.file("neu.exe")), 7777u);
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("neu.exe").c_str(), &st), 0);
    // The new file gets 0755, so it can be run at once.
    EXPECT_EQ(st.st_mode & 0777, 0755u);

    // An existing plain archive stays untouched; the .exe goes beside it.
    TDADEve plain;
    configure(plain, dir);
    plain.SetZipName(dir.file("sicherung.zip"));
    ASSERT_EQ(plain.Zip(), 3);
    const auto before = testing_support::readFileBytes(dir.file("sicherung.zip"));
    TDADEve sfx;
    configure(sfx, dir);
    sfx.MakeNewSFX(stub, dir.file("sicherung.zip"), nullptr, 0);
    EXPECT_EQ(testing_support::readFileBytes(dir.file("sicherung.zip")), before);
    EXPECT_EQ(firstOffset(dir.file("sicherung.exe")), 7777u);

    // And back: a plain copy whose offsets are smaller by the stub's size.
    TDADEve back;
    back.DoProcessMessages = false;
    back.SetZipName(dir.file("neu.exe"));
    back.ReadZip();
    // Offsets are read before the conversion and reduced by the stub's size; an entry at 7777
    // should end up at 0.
    std::vector<std::uint64_t> offsets;
    for (int i = 0; i < back.Count(); ++i) {
        offsets.push_back(back.Entry(i).relative_offset() - 7777);
    }
    // Afterwards the object points at neu.zip and neu.exe is gone, so MakeSFX below can write
    // neu.exe again.
    back.SFXToZip(true);
    EXPECT_FALSE(fs::exists(dir.file("neu.exe")));
    EXPECT_EQ(back.ZipName(), dir.file("neu.zip"));
    ASSERT_EQ(back.Count(), static_cast<int>(offsets.size()));
    for (int i = 0; i < back.Count(); ++i) {
        EXPECT_EQ(back.Entry(i).relative_offset(), offsets[static_cast<std::size_t>(i)]);
    }
    EXPECT_TRUE(back.PreserveStubs);

    // MakeSFX: a self-extracting copy of the current archive beside it.
    back.MakeSFX(stub);
    EXPECT_EQ(firstOffset(dir.file("neu.exe")), 7777u);

    // A self-extracting archive is never a multi-part one.
    TDADEve spanned;
    configure(spanned, dir);
    // Setting the block mode is enough to make MakeNewSFX refuse with an exception.
    spanned.MultiMode = archive::reader::mmBlocks;
    EXPECT_THROW(spanned.MakeNewSFX(stub, dir.file("teile.exe"), nullptr, 0), archive::EDADEveException);
}

TEST(SfxWriter, BackupsRestoredByTheShippedStub)
{
    KASTELLO_REQUIRE_PROGRAM("unzip");
    KASTELLO_REQUIRE_PROGRAM("7zz");
    struct Case {
        const char* what;
        const char* password;
        archive::format::TEncryptStrength strength;
    };
    const Case cases[] = {
        {"plain", "", archive::format::esPKStandard},
        {"traditional", "geheim", archive::format::esPKStandard},
        {"AES-256", "geheim", archive::format::esAES256},
    };
    // Each case builds a backup with the real stub and a header. The stub must show the caption
    // and restore src byte for byte, and peer tools must then test the result.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::TempDir dir;
        makeSource(dir);
        TDADEve zip;
        configure(zip, dir);
        zip.Password = c.password;
        zip.EncryptStrength = c.strength;
        TSFXConfig config;
        config.Caption = "Kastello-Sicherung";
        config.UserCanChangeOverwrite = true;
        config.CreateHeader();
        const std::string exe = dir.file("backup.exe");
        // The header bytes go between the stub and the archive, where readSfxHeader looks for
        // them.
        ASSERT_EQ(zip.MakeNewSFX(kStub, exe, config.theHeader(), config.HeaderLen()), 3);
        std::string log;
        // The password on stdin answers the stub's question; in the plain case it is only a
        // newline.
        const std::string answers = dir.write("answers.txt", std::string(c.password) + "\n");
        ASSERT_EQ(runCommand("'" + exe + "' -y -d '" + dir.file("ziel") + "' < '" + answers + "'", &log), 0) << log;
        EXPECT_NE(log.find("Kastello-Sicherung"), std::string::npos) << log;
        EXPECT_EQ(runCommand("diff -r '" + dir.file("src") + "' '" + dir.file("ziel/src") + "'", &log), 0) << log;
        // unzip is run only for the PKStandard cases, because unzip knows no AES; 7zz tests all
        // three.
        if (c.strength == archive::format::esPKStandard) {
            EXPECT_EQ(runCommand("unzip -tq -P '" + std::string(c.password) + "' '" + exe + "'", &log), 0) << log;
        }
        EXPECT_EQ(runCommand("7zz t -p'" + std::string(c.password) + "' '" + exe + "'", &log), 0) << log;
    }
}
