// SPDX-License-Identifier: GPL-3.0-or-later
// TDADEve: protected entries, entries of other archivers copied unchanged,
// stubs, and what happens to the sources after a run (Dispose, archive
// attribute).
#include "archive/writer/zip_writer.h"

#include "platform/file_system.h"
#include "platform/paths.h"
#include "tests/archive/writer/writer_test_support.h"
#include "tests/support/fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <map>

namespace {

using namespace archive;
using archive::writer::TDADEve;
using testing_support::TempDir;
using namespace writer_testing;

// A fixed modification time given to sources, so a later run finds them unchanged and keeps their
// entries.
constexpr std::int64_t T0 = 1704067200;

// Builds numbered text lines until at least n bytes exist, then cuts to exactly n; the repetition
// compresses well.
std::string textOf(std::size_t n)
{
    std::string s;
    for (std::size_t i = 0; s.size() < n; ++i) {
        s += "Zeile " + std::to_string(i) + " der Sicherung\n";
    }
    s.resize(n);
    return s;
}

TEST(WriterEntries, ProtectedEntriesReadBackWithTheirPassword)
{
    struct Case {
        format::TEncryptStrength strength;
        std::size_t overhead; // header + trailer
    };
    const Case cases[] = {{format::esPKStandard, 12}, {format::esAES128, 20}, {format::esAES256, 28}};
    TempDir dir;
    // std::map order puts a.txt, b.jpg and e in the order also used in FilesList, so b.jpg is
    // entry 1 and e entry 2.
    const std::map<std::string, std::string> files = {{"a.txt", textOf(70000)}, {"b.jpg", textOf(3000)}, {"e", ""}};
    for (const auto& [name, content] : files) {
        dir.write("src/" + name, content);
    }
    std::filesystem::create_directory(dir.file("src/sub"));
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.strength));
        const std::string name = dir.file("p" + std::to_string(c.strength) + ".zip");
        TDADEve zip;
        relativeTo(zip, dir.file("src"));
        zip.SetZipName(name);
        zip.Password = "geheim";
        zip.EncryptStrength = c.strength;
        // The "*.jpg" pattern stores b.jpg uncompressed, making its size exactly 3000 plus the
        // cipher overhead.
        zip.NoCompressList = {"*.jpg"};
        zip.FilesList = {dir.file("src/a.txt"), dir.file("src/b.jpg"), dir.file("src/e"), dir.file("src/sub/")};
        // Three files plus the folder make 4 added entries.
        ASSERT_EQ(zip.Zip(), 4);
        const auto entries = readBack(name, "geheim");
        ASSERT_EQ(entries.size(), 4u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(entries[i].data, files.at(entries[i].name));
            // Bit 0 of the general purpose flag marks an encrypted entry.
            EXPECT_EQ(entries[i].flags & 1, 1);
        }
        EXPECT_EQ(entries[1].method, 0);
        EXPECT_EQ(entries[1].compressedSize, 3000 + c.overhead);
        // Even the empty file is a 2-byte deflate stream, so with the traditional cipher it takes
        // 2 + 12 = 14 bytes.
        EXPECT_EQ(entries[2].compressedSize, 2 + c.overhead); // the empty deflate stream
        EXPECT_EQ(entries[3].flags & 1, 0);                   // folders are never encrypted

        // unzip checks only the traditional cipher; 7zz checks every strength; each runs only when
        // installed.
        if (c.strength == format::esPKStandard && testing_support::haveProgram("unzip")) {
            std::string out;
            EXPECT_EQ(run("unzip -tqq -P geheim '" + name + "' 2>&1", &out), 0) << out;
        }
        if (testing_support::haveProgram("7zz")) {
            std::string out;
            EXPECT_EQ(run("7zz t -bd -bso0 -pgeheim '" + name + "' 2>&1", &out), 0) << out;
        }
    }
}

TEST(WriterEntries, AWrongPasswordThatPassesTheCheckByteIsABadPassword)
{
    // One wrong password in 256 passes the traditional check byte; the
    // deciphered noise then fails the decompressor or the CRC. Either way the
    // entry is skipped as srBadPassword and nothing is left on disk.
    TempDir dir;
    dir.write("src/a.txt", textOf(70000));
    TDADEve zip;
    prepare(zip, dir.file("src"), dir.file("p.zip"), {dir.file("src/a.txt")});
    zip.Password = "geheim";
    zip.EncryptStrength = format::esPKStandard;
    ASSERT_EQ(zip.Zip(), 1);

    reader::TZEZIrUzo probe;
    probe.SetZipName(dir.file("p.zip"));
    probe.ReadZip();
    // Reads the stored encryption header of entry 0 so candidate passwords can be tested offline.
    crypto::DecryptHeaderType dh{};
    probe.GetDecryptHeaderPtr(0, dh);
    const auto& e = probe.Entry(0);
    // The byte a correct password must reproduce, built from the entry's flag, CRC and the low 16
    // bits of its date-time field.
    const std::uint8_t check = crypto::traditionalCheckByte(e.general_purpose_bit_flag, e.crc32,
                                                            static_cast<std::uint16_t>(e.last_mod_file_date_time));
    std::vector<std::string> passing;
    // At about one pass in 256, three passing candidates take around 768 tries; the 100000 bound
    // stops the loop if none pass.
    for (int i = 0; passing.size() < 3 && i < 100000; ++i) {
        crypto::TraditionalCipher cipher;
        const std::string candidate = "falsch" + std::to_string(i);
        if (cipher.DecryptHeaderByte(candidate, dh) == check) {
            passing.push_back(candidate);
        }
    }
    ASSERT_EQ(passing.size(), 3u);
    for (const std::string& wrong : passing) {
        SCOPED_TRACE(wrong);
        reader::TZEZIrUzo unzip;
        std::vector<TSkipReason> skipped;
        unzip.OnSkippingFile = [&](reader::TZEZIrUzo&, TSkipReason reason, const std::string&, int, bool&) {
            skipped.push_back(reason);
        };
        unzip.Password = wrong;
        unzip.SetZipName(dir.file("p.zip"));
        unzip.SetDestDir(dir.file("out"));
        unzip.DoAll = true;
        // No file may be extracted, and the single skip must report srBadPassword.
        EXPECT_EQ(unzip.UnZip(), 0);
        EXPECT_EQ(skipped, std::vector<TSkipReason>{srBadPassword});
        EXPECT_FALSE(std::filesystem::exists(dir.file("out/a.txt")));
    }
}

TEST(WriterEntries, AnAesPasswordOver128BytesIsRefusedBeforeWriting)
{
    TempDir dir;
    dir.write("a", "a");
    TDADEve zip;
    prepare(zip, dir.path(), dir.file("long.zip"), {dir.file("a")});
    // 129 bytes is one more than the 128 the test allows for AES.
    zip.Password = std::string(129, 'p');
    zip.EncryptStrength = format::esAES256;
    EXPECT_THROW(zip.Zip(), EDADEveException);
    // The refusal comes before the archive file is created.
    EXPECT_FALSE(platform::fileExists(dir.file("long.zip")));
    zip.EncryptStrength = format::esPKStandard; // the traditional cipher takes any length
    zip.FilesList = {dir.file("a")};
    EXPECT_EQ(zip.Zip(), 1);
}

TEST(WriterEntries, AnEncryptedArchiveIsUpdatedWithoutTheOldPasswordsBeingNeeded)
{
    TempDir dir;
    // a keeps its fixed time, so the second run finds it unchanged and copies its entry.
    setMTime(dir.write("src/a", textOf(5000)), T0);
    const std::string name = dir.file("e.zip");
    TDADEve zip;
    prepare(zip, dir.file("src"), name, {dir.file("src/a")});
    zip.Password = "eins";
    ASSERT_EQ(zip.Zip(), 1);
    dir.write("src/b", "b");
    zip.Password = "zwei"; // the kept entry is copied as it is
    zip.FilesList = {dir.file("src/a"), dir.file("src/b")};
    // Only b is new, so the count is 1; a stays readable only with "eins".
    ASSERT_EQ(zip.Zip(), 1);
    EXPECT_EQ(entryData(name, 0, "eins"), textOf(5000));
    EXPECT_EQ(entryData(name, 1, "zwei"), "b");
}

// An archive made by Info-ZIP zip into a pipe: every entry has a data
// descriptor (flag bit 3) and the extended-timestamp and Unix extra blocks.
std::string peerArchiveWithDescriptors(const TempDir& dir, const std::string& options)
{
    const std::string name = dir.file("peer.zip");
    std::string out;
    // Running in src stores the entries as plain names a and b.
    EXPECT_EQ(run("cd '" + dir.file("src") + "' && zip -q " + options + " - a b | cat > '" + name + "'", &out), 0)
        << out;
    return name;
}

// Walks the extra field of the local header at offset. Name length sits at +26, extra length at
// +28, and the fixed part is 30 bytes. Each block is a 2-byte tag and 2-byte size followed by its
// data. With a name of 1 byte and 28 extra bytes, blocks start at offset+31 and scanning stops
// before offset+59.
bool localExtraHasTag(const std::vector<std::uint8_t>& b, std::size_t offset, std::uint16_t tag)
{
    const std::size_t nameLength = get16(b, offset + 26);
    const std::size_t extraLength = get16(b, offset + 28);
    for (std::size_t pos = offset + 30 + nameLength; pos + 4 <= offset + 30 + nameLength + extraLength;
         pos += 4 + get16(b, pos + 2)) {
        if (get16(b, pos) == tag) {
            return true;
        }
    }
    return false;
}

TEST(WriterEntries, EntriesOfOtherArchiversAreCopiedByteForByte)
{
    KASTELLO_REQUIRE_PROGRAM("zip");
    struct Case {
        const char* options;
        const char* password;
        std::uint16_t descriptorBit; // expected flag bit 3 of the copies
    };
    // The copy of an unencrypted peer entry is expected to lose flag bit 3, while an encrypted
    // copy keeps it.
    const Case cases[] = {{"-6", "", 0}, {"-P pw", "pw", 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        TempDir dir;
        dir.write("src/a", textOf(40000));
        dir.write("src/b", "short");
        setMTime(dir.file("src/a"), T0);
        setMTime(dir.file("src/b"), T0);
        const std::string name = peerArchiveWithDescriptors(dir, c.options);
        // The peer archive must really carry data descriptors before the update.
        ASSERT_EQ(readBack(name, c.password).at(0).flags & 8, 8);

        dir.write("src/c", "new");
        TDADEve zip;
        prepare(zip, dir.file("src"), name, {dir.file("src/c")});
        // Only c is added; a and b are copied from the peer archive.
        ASSERT_EQ(zip.Zip(), 1);

        const auto entries = readBack(name, c.password);
        ASSERT_EQ(entries.size(), 3u);
        EXPECT_EQ(entries[0].data, textOf(40000));
        EXPECT_EQ(entries[0].flags & 8, c.descriptorBit);
        EXPECT_EQ(entries[1].data, "short");
        const auto bytes = testing_support::readFileBytes(name);
        EXPECT_TRUE(localExtraHasTag(bytes, entries[0].offset, 0x5455)); // extended timestamp kept
        // The upper byte of version-made-by is the host system; 3 is Unix in the ZIP format, so
        // the peer's value must survive the copy.
        EXPECT_EQ(entries[0].madeBy >> 8, 3);
        if (*c.password == '\0') {
            expectPeersAccept(name);
        } else if (testing_support::haveProgram("unzip")) {
            std::string out;
            EXPECT_EQ(run("unzip -tqq -P pw '" + name + "' 2>&1", &out), 0) << out;
        }
    }
}

TEST(WriterEntries, PreserveStubsKeepsWhatPrecedesTheFirstEntry)
{
    KASTELLO_REQUIRE_PROGRAM("zip");
    TempDir dir;
    dir.write("src/a", "aaa");
    const std::string plain = dir.file("plain.zip");
    TDADEve first;
    prepare(first, dir.file("src"), plain, {dir.file("src/a")});
    ASSERT_EQ(first.Zip(), 1);
    const std::string stub(1000, 'S');
    for (const bool preserve : {true, false}) {
        SCOPED_TRACE(preserve);
        const std::string name = dir.file(preserve ? "keep.zip" : "drop.zip");
        // The stub is prepended to a valid archive, and zip -A adjusts its offsets so the result
        // is still a readable archive.
        ASSERT_EQ(run("(printf '" + stub + "'; cat '" + plain + "') > '" + name + "' && zip -qA '" + name + "'"), 0);
        dir.write("src/b", "b");
        TDADEve zip;
        prepare(zip, dir.file("src"), name, {dir.file("src/b")});
        zip.PreserveStubs = preserve;
        ASSERT_EQ(zip.Zip(), 1);
        const auto bytes = testing_support::readFileBytes(name);
        // With PreserveStubs the 1000 'S' bytes stay in front; without it the file opens with the
        // local header signature.
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), preserve ? "SSSS" : "PK\x03\x04");
        EXPECT_EQ(entryNames(name), (std::vector<std::string>{"a", "b"}));
        expectPeersAccept(name);
    }
}

TEST(WriterEntries, DisposeDeletesOnlyWhatIsSafeInTheArchive)
{
    TempDir dir;
    for (const char* f : {"a", "b", "c", "kept"}) {
        setMTime(dir.write(std::string("src/") + f, f), T0);
    }
    const std::string name = dir.file("d.zip");
    TDADEve zip;
    // The first run stores only kept, which the second run finds unchanged.
    prepare(zip, dir.file("src"), name, {dir.file("src/kept")});
    ASSERT_EQ(zip.Zip(), 1);

    zip.Dispose = true;
    // b changes after it was read; c is refused by the handler.
    zip.OnEndZip = [&](TDADEve&, const std::string& path, std::uint64_t, std::uint64_t, std::int64_t) {
        if (path.ends_with("/b")) {
            dir.write("src/b", "changed later");
        }
    };
    std::vector<std::string> asked;
    zip.OnDisposeFile = [&](TDADEve&, const std::string& path, bool& skip) {
        asked.push_back(platform::extractFileName(path));
        skip = path.ends_with("/c");
    };
    zip.FilesList = {dir.file("src/kept"), dir.file("src/a"), dir.file("src/b"), dir.file("src/c")};
    // a, b and c are new; kept was already in the archive.
    ASSERT_EQ(zip.Zip(), 3);
    // The handler is asked about every source, even kept from an earlier run and b, which survives
    // anyway.
    EXPECT_EQ(asked, (std::vector<std::string>{"kept", "a", "b", "c"}));
    EXPECT_FALSE(platform::fileExists(dir.file("src/kept")));
    EXPECT_FALSE(platform::fileExists(dir.file("src/a")));
    EXPECT_TRUE(platform::fileExists(dir.file("src/b")));
    EXPECT_TRUE(platform::fileExists(dir.file("src/c")));
    // Every entry stays in the archive, whichever sources were deleted.
    EXPECT_EQ(entryNames(name).size(), 4u);
}

TEST(WriterEntries, ArchiveAttributeIsClearedOnlyAfterSuccess)
{
    TempDir dir;
    dir.write("probe", "p");
    // Clearing the attribute of a probe file doubles as a check; failure means no user extended
    // attributes, so the test is skipped.
    if (!platform::clearArchiveAttribute(dir.file("probe"))) {
        GTEST_SKIP() << "no user extended attributes here";
    }
    dir.write("src/a", "a");
    dir.write("src/b", "b");
    const std::string name = dir.file("bits.zip");
    TDADEve zip;
    relativeTo(zip, dir.file("src"));
    zip.SetZipName(name);
    zip.ResetArchiveBitOnZip = true;

    // A cancelled run leaves every attribute set.
    zip.OnEndZip = [](TDADEve& z, const std::string&, std::uint64_t, std::uint64_t, std::int64_t) {
        // Cancelling after the first stored file must leave even that file's attribute set.
        z.CancelTheOperation();
    };
    zip.FilesList = {dir.file("src/a"), dir.file("src/b")};
    EXPECT_THROW(zip.Zip(), EUserCanceled);
    EXPECT_TRUE(platform::isArchiveAttributeSet(dir.file("src/a")));

    zip.OnEndZip = nullptr;
    zip.FilesList = {dir.file("src/a"), dir.file("src/b")};
    ASSERT_EQ(zip.Zip(), 2);
    EXPECT_FALSE(platform::isArchiveAttributeSet(dir.file("src/a")));
    EXPECT_FALSE(platform::isArchiveAttributeSet(dir.file("src/b")));

    // The next incremental run takes only what changed since.
    setMTime(dir.write("src/b", "b2"), std::time(nullptr) + 100);
    std::vector<std::string> skipped;
    zip.OnSkippingFile = [&](reader::TZEZIrUzo&, TSkipReason r, const std::string& path, int, bool&) {
        skipped.push_back(std::to_string(r) + platform::extractFileName(path));
    };
    // a, whose attribute the successful run cleared, must now be skipped with srArchiveBitNotSet,
    // leaving b as the one entry added.
    zip.SkipIfArchiveBitNotSet = true;
    zip.FilesList = {dir.file("src/a"), dir.file("src/b")};
    ASSERT_EQ(zip.Zip(), 1);
    EXPECT_EQ(skipped, std::vector<std::string>{std::to_string(srArchiveBitNotSet) + "a"});
}

} // namespace
