// SPDX-License-Identifier: GPL-3.0-or-later
// The per-entry steps of writer and reader: round trips through memory
// streams, real entries of other writers' archives, and archives assembled
// here that peer tools must accept.
#include "archive/crypto/entry_cipher.h"
#include "archive/format/errors.h"
#include "tests/archive/crypto/crypto_test_support.h"
#include "tests/support/fixtures.h"

#include "platform/stream.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace archive::crypto;
using crypto_test::Bytes;
using crypto_test::FixedRandomSource;
using crypto_test::ZipEntry;

// Cycles a 24-byte text and XORs it with i/997, so from byte 997 on the repeats differ across the
// large inputs.
Bytes sampleData(std::size_t size)
{
    Bytes data(size);
    for (std::size_t i = 0; i < size; ++i) {
        data[i] = static_cast<std::uint8_t>("Kastello sichert Daten. "[i % 24] ^ (i / 997));
    }
    return data;
}

// Writes one protected entry as the writer does; returns all stored bytes.
Bytes writeEntry(EntryCipher& cipher, std::string_view password, int strength, std::uint16_t checkWord,
                 const Bytes& data, std::size_t chunk)
{
    // Writes the header, then each chunk enciphered in a copy and written, then the AES code if
    // any; the result is header + data + trailer.
    platform::MemoryStream out;
    cipher.WriteEncryptionHeader(password, strength, checkWord, out);
    Bytes block;
    for (std::size_t at = 0; at < data.size(); at += chunk) {
        block.assign(data.begin() + static_cast<std::ptrdiff_t>(at),
                     data.begin() + static_cast<std::ptrdiff_t>(std::min(at + chunk, data.size())));
        cipher.encrypt_buff(block);
        out.writeBuffer(block.data(), block.size());
    }
    // Traditional entries have no trailer.
    if (strength > 0) {
        cipher.WriteAesAuthCode(out);
    }
    return out.data();
}

// Both flags start false, so an early return on a refused password reports both as false with
// empty data.
struct ReadResult {
    bool passwordAccepted = false;
    bool codeMatches = false;
    Bytes data;
};

// Reads one protected entry as the reader does.
ReadResult readEntry(EntryCipher& cipher, std::string_view password, int strength, std::uint8_t checkByte,
                     const Bytes& stored, std::size_t chunk)
{
    platform::MemoryStream in(stored);
    ReadResult result;
    if (strength == 0) {
        // ReadTraditionalHeader returns the deciphered check byte, which is compared with the byte
        // the caller expects; the AES check decides by itself.
        result.passwordAccepted = cipher.ReadTraditionalHeader(password, in) == checkByte;
    } else {
        result.passwordAccepted = cipher.CheckAesPassword(password, strength, in);
    }
    if (!result.passwordAccepted) {
        // A refused traditional header has consumed its 12 bytes, while a refused AES check
        // rewinds the stream to where it started.
        EXPECT_EQ(in.position(), strength == 0 ? 12 : 0);
        return result;
    }
    // The data is what lies between header and trailer: 5000 bytes at strength 3 are stored as
    // 5028, less 18 and 10.
    const std::size_t dataSize = stored.size() - encryptionHeaderSize(strength) - encryptionTrailerSize(strength);
    result.data.resize(dataSize);
    for (std::size_t at = 0; at < dataSize; at += chunk) {
        const std::span<std::uint8_t> block =
            std::span<std::uint8_t>(result.data).subspan(at, std::min(chunk, dataSize - at));
        in.readBuffer(block.data(), block.size());
        cipher.decrypt_buff(block);
    }
    // Only AES entries carry a code, so traditional reads count as matching.
    result.codeMatches = strength == 0 || cipher.checkAesAuthCode(in);
    return result;
}

TEST(EntryCipher, OverheadPerStrength)
{
    struct Case {
        int strength;
        std::size_t header;
        std::size_t trailer;
    };
    // AES headers are a salt plus a 2-byte verifier (8+2, 12+2, 16+2) and end with a 10-byte code;
    // the traditional header is 12 bytes with no trailer.
    const Case cases[] = {{0, 12, 0}, {1, 10, 10}, {2, 14, 10}, {3, 18, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strength);
        EXPECT_EQ(encryptionHeaderSize(c.strength), c.header);
        EXPECT_EQ(encryptionTrailerSize(c.strength), c.trailer);
    }
    EXPECT_THROW((void)encryptionHeaderSize(4), std::invalid_argument);
    EXPECT_THROW((void)encryptionTrailerSize(-1), std::invalid_argument);
}

TEST(EntryCipher, RoundTripEveryStrengthAndChunkSize)
{
    const Bytes data = sampleData(70000);
    for (const int strength : {0, 1, 2, 3}) {
        FixedRandomSource random(9);
        EntryCipher writer(random);
        // Reference output, written in 65535-byte chunks from seed 9.
        const Bytes stored = writeEntry(writer, "geheim", strength, 0xC0DE, data, 65535);
        EXPECT_EQ(stored.size(), data.size() + encryptionHeaderSize(strength) + encryptionTrailerSize(strength));
        // After the AES code is written the cipher reports strength -1, while a traditional cipher
        // stays at 0.
        EXPECT_EQ(writer.strength(), strength == 0 ? 0 : -1) << "the AES code ends the entry";
        for (const std::size_t chunk : {1U, 31U, 32768U}) {
            SCOPED_TRACE(std::to_string(strength) + "/" + std::to_string(chunk));
            // A second writer with the same seed draws the same random bytes, so any difference
            // could only come from chunking.
            FixedRandomSource sameRandom(9);
            EntryCipher chunkWriter(sameRandom);
            EXPECT_EQ(writeEntry(chunkWriter, "geheim", strength, 0xC0DE, data, chunk), stored);

            EntryCipher reader;
            // The reader compares 0xC0, the high byte of the 0xC0DE check word given to the
            // writer.
            const ReadResult read = readEntry(reader, "geheim", strength, 0xC0, stored, chunk);
            EXPECT_TRUE(read.passwordAccepted);
            EXPECT_TRUE(read.codeMatches);
            EXPECT_EQ(read.data, data);
        }
    }
}

// One entry through an EntryEncryption of the sequence; all stored bytes.
Bytes writeSequenced(EntryCipher& cipher, std::size_t sequence, int strength, const Bytes& data)
{
    // begin returns the header bytes for the check word, encrypt works in place, and finish
    // returns the trailer, which is empty or the code.
    const std::unique_ptr<EntryEncryption> encryption = cipher.sequencedEncryption(sequence, "geheim", strength);
    Bytes stored = encryption->begin(0xC0DE);
    Bytes block = data;
    encryption->encrypt(block);
    stored.insert(stored.end(), block.begin(), block.end());
    const Bytes trailer = encryption->finish();
    stored.insert(stored.end(), trailer.begin(), trailer.end());
    return stored;
}

// Entries draw their random bytes in the order of their numbers, whatever
// the order and the thread they are asked for in; the bytes equal those of
// the writer's steps on one thread, and the reader takes them.
TEST(EntryCipher, SequencedEntriesDrawInTheOrderOfTheirNumbers)
{
    const Bytes data = sampleData(5000);
    for (const int strength : {0, 3}) {
        SCOPED_TRACE(strength);
        // Reference: three entries written one after another from seed 9, each drawing its random
        // bytes in turn.
        FixedRandomSource inOrder(9);
        EntryCipher writer(inOrder);
        std::vector<Bytes> expected;
        for (int i = 0; i < 3; ++i) {
            expected.push_back(writeEntry(writer, "geheim", strength, 0xC0DE, data, 4096));
        }

        FixedRandomSource random(9);
        EntryCipher cipher(random);
        std::vector<Bytes> stored(3);
        // Entry 2 is asked for first and on another thread, yet after the join and entries 0 and 1
        // all three must match the reference.
        std::thread other([&] { stored[2] = writeSequenced(cipher, 2, strength, data); });
        other.join();
        stored[0] = writeSequenced(cipher, 0, strength, data);
        stored[1] = writeSequenced(cipher, 1, strength, data);
        EXPECT_EQ(stored, expected);
        EXPECT_NE(writeSequenced(cipher, 1, strength, data), stored[1]) << "a number asked again draws anew";

        EntryCipher reader;
        // stored[2], made first on the other thread, must still read back.
        const ReadResult read = readEntry(reader, "geheim", strength, 0xC0, stored[2], 1000);
        EXPECT_TRUE(read.passwordAccepted);
        EXPECT_TRUE(read.codeMatches);
        EXPECT_EQ(read.data, data);
    }
}

TEST(EntryCipher, WrongPasswordIsRefusedAndAesRestoresThePosition)
{
    const Bytes data = sampleData(100);
    for (const int strength : {0, 1, 2, 3}) {
        SCOPED_TRACE(strength);
        FixedRandomSource random(4);
        EntryCipher writer(random);
        const Bytes stored = writeEntry(writer, "right", strength, 0x5A5A, data, 100);
        // The same reader is reused after the refusal, so a wrong password must leave it able to
        // try again.
        EntryCipher reader;
        EXPECT_FALSE(readEntry(reader, "wrong", strength, 0x5A, stored, 100).passwordAccepted);
        const ReadResult retry = readEntry(reader, "right", strength, 0x5A, stored, 100);
        EXPECT_TRUE(retry.passwordAccepted);
        EXPECT_EQ(retry.data, data);
    }
}

TEST(EntryCipher, DamagedAesDataFailsTheCode)
{
    FixedRandomSource random;
    EntryCipher writer(random);
    Bytes stored = writeEntry(writer, "pw", 3, 0, sampleData(500), 500);
    // Strength 3 headers are 18 bytes, so this flips the low bit of data byte 250. The header
    // still accepts the password, but the code must differ.
    stored[18 + 250] ^= 0x01;
    EntryCipher reader;
    const ReadResult read = readEntry(reader, "pw", 3, 0, stored, 64);
    EXPECT_TRUE(read.passwordAccepted);
    EXPECT_FALSE(read.codeMatches);
}

TEST(EntryCipher, EmptyEntriesHoldOnlyTheOverhead)
{
    struct Case {
        int strength;
        std::size_t size;
    };
    // An empty entry is pure overhead: 12 bytes for traditional, and 10 + 10, 14 + 10 and 18 + 10
    // for the AES strengths.
    const Case cases[] = {{0, 12}, {1, 20}, {2, 24}, {3, 28}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strength);
        EntryCipher writer;
        const Bytes stored = writeEntry(writer, "pw", c.strength, 0, {}, 1);
        EXPECT_EQ(stored.size(), c.size);
        EntryCipher reader;
        const ReadResult read = readEntry(reader, "pw", c.strength, 0, stored, 1);
        EXPECT_TRUE(read.passwordAccepted);
        EXPECT_TRUE(read.codeMatches);
    }
}

TEST(EntryCipher, SaltsDifferBetweenEntries)
{
    EntryCipher writer;
    // The first 16 bytes of a strength-3 header are its salt; reset between the two headers starts
    // a new entry.
    const Bytes a = writer.makeEncryptionHeader("pw", 3, 0);
    writer.reset();
    const Bytes b = writer.makeEncryptionHeader("pw", 3, 0);
    EXPECT_NE(Bytes(a.begin(), a.begin() + 16), Bytes(b.begin(), b.begin() + 16));
}

TEST(EntryCipher, AesPasswordLengthLimit)
{
    EntryCipher writer;
    EXPECT_TRUE(aesPasswordAcceptable(std::string(128, 'p')));
    EXPECT_FALSE(aesPasswordAcceptable(std::string(129, 'p')));
    // 128 bytes is the longest AES password accepted, and it still yields the 10-byte header of
    // strength 1.
    EXPECT_EQ(writer.makeEncryptionHeader(std::string(128, 'p'), 1, 0).size(), 10U);
    EXPECT_THROW((void)writer.makeEncryptionHeader(std::string(129, 'p'), 1, 0), archive::EDADEveException);
    // The failed header leaves no key, so strength reads -1 and enciphering throws.
    EXPECT_EQ(writer.strength(), -1);
    Bytes block(4, 0);
    EXPECT_THROW(writer.encrypt_buff(block), std::logic_error);
    // The traditional cipher has no limit.
    EXPECT_EQ(writer.makeEncryptionHeader(std::string(129, 'p'), 0, 0).size(), 12U);

    // A reader cannot accept such a password for an AES entry.
    EntryCipher reader;
    const Bytes header(10, 0);
    // A 10-byte header matches the size for strength 1, so the refusal comes from the password
    // length alone.
    EXPECT_FALSE(reader.CheckAesPassword(std::string(129, 'p'), 1, header));
}

TEST(EntryCipher, UnknownAesStrengthCannotBeDeciphered)
{
    // 0 is included because the AES check refuses the traditional strength too, without reading
    // from the stream.
    for (const int strength : {0, 4, 255, -1}) {
        SCOPED_TRACE(strength);
        EntryCipher reader;
        platform::MemoryStream in(Bytes(40, 0));
        EXPECT_FALSE(reader.CheckAesPassword("pw", strength, in));
        EXPECT_EQ(in.position(), 0);
        EXPECT_EQ(reader.strength(), -1);
    }
}

TEST(EntryCipher, MisuseIsALogicError)
{
    EntryCipher cipher;
    Bytes block(4, 0);
    platform::MemoryStream stream;
    EXPECT_THROW(cipher.encrypt_buff(block), std::logic_error);
    EXPECT_THROW(cipher.decrypt_buff(block), std::logic_error);
    EXPECT_THROW(cipher.WriteAesAuthCode(stream), std::logic_error);
    // Strength 4 is rejected before any header is made.
    EXPECT_THROW((void)cipher.makeEncryptionHeader("pw", 4, 0), std::invalid_argument);
    (void)cipher.makeEncryptionHeader("pw", 0, 0);
    EXPECT_THROW((void)cipher.finishAesAuthCode(), std::logic_error) << "no code for a traditional entry";
    const Bytes wrongSize(9, 0);
    // The span form needs exactly the header size, 10 bytes for strength 1, and throws
    // invalid_argument for 9. A short stream instead raises EFatalUnzipError, as the next test
    // shows.
    EXPECT_THROW((void)cipher.CheckAesPassword("pw", 1, wrongSize), std::invalid_argument);
}

TEST(EntryCipher, TruncatedInputIsAPrematureEnd)
{
    struct Case {
        const char* name;
        std::size_t available;
        int step; // 0 traditional header, 1 AES header, 2 AES code
    };
    // Each case supplies one byte fewer than the step reads: 11 of 12 header bytes, 9 of the 10
    // strength-1 header bytes, and 9 of the 10 code bytes.
    const Case cases[] = {{"traditional header", 11, 0}, {"AES salt", 9, 1}, {"AES code", 9, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EntryCipher cipher;
        if (c.step == 2) {
            // The code step needs a keyed cipher, so a strength-1 header is made and accepted
            // first.
            const Bytes header = cipher.makeEncryptionHeader("pw", 1, 0);
            ASSERT_TRUE(cipher.CheckAesPassword("pw", 1, header));
        }
        platform::MemoryStream in(Bytes(c.available, 0));
        if (c.step == 0) {
            EXPECT_THROW((void)cipher.ReadTraditionalHeader("pw", in), archive::EFatalUnzipError);
        } else if (c.step == 1) {
            EXPECT_THROW((void)cipher.CheckAesPassword("pw", 1, in), archive::EFatalUnzipError);
        } else {
            EXPECT_THROW((void)cipher.checkAesAuthCode(in), archive::EFatalUnzipError);
        }
    }
}

// An output that takes only a few bytes, like a full disk.
class ShortStream final : public platform::MemoryStream {
public:
    // room counts the bytes still accepted; once it reaches 0, writes take nothing.
    explicit ShortStream(std::size_t room) : m_room(room) {}
    std::size_t write(const void* buffer, std::size_t count) override
    {
        // Takes at most the remaining room and reports the shortened count, as a full disk would.
        const std::size_t n = std::min(count, m_room);
        m_room -= n;
        return platform::MemoryStream::write(buffer, n);
    }

private:
    std::size_t m_room;
};

TEST(EntryCipher, ShortWritesRaiseNotEnoughRoom)
{
    EntryCipher cipher;
    ShortStream header(5);
    // The 12-byte traditional header does not fit in 5 bytes.
    EXPECT_THROW(cipher.WriteEncryptionHeader("pw", 0, 0, header), archive::ENotEnoughRoom);
    ShortStream code(5);
    platform::MemoryStream sink;
    // Strength 2 is keyed through a sink with room, so only the 10-byte code meets the short
    // stream.
    cipher.WriteEncryptionHeader("pw", 2, 0, sink);
    EXPECT_THROW(cipher.WriteAesAuthCode(code), archive::ENotEnoughRoom);
}

// --- Entries of other writers -------------------------------------------------

TEST(EntryCipher, DecryptsTheEntriesOfOtherWriters)
{
    struct Case {
        const char* fixture;
        const char* password;
        std::size_t encryptedEntries;
    };
    const Case cases[] = {
        {"zip/encryption/zipcrypto.zip", "test", 8},
        {"zip/encryption/test_read_format_zip_traditional_encryption_data.zip", "12345678", 2},
        {"zip/encryption/aesop_win_7z.old.zip", "password", 1},
        {"zip/encryption/aesop_win_7z.oldstored.zip", "password", 1},
        {"zip/encryption/test_read_format_zip_winzip_aes128.zip", "password", 1},
        {"zip/encryption/test_read_format_zip_winzip_aes256.zip", "password", 1},
        {"zip/encryption/Zip.deflate.WinzipAES.zip", "test", 3},
        {"zip/encryption/aes_archive.zip", "helloworld", 4},
        {"zip/encryption/aesop_win_7z.aes256.zip", "password", 1},
        {"zip/encryption/aesop_win_winrar.aes256.zip", "password", 1},
        {"zip/encryption/aesop_win_winrar.aes256stored.zip", "password", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        KASTELLO_REQUIRE_FIXTURE(c.fixture);
        std::size_t checked = 0;
        for (const ZipEntry& e : crypto_test::readZip(testing_support::fixturePath(c.fixture))) {
            // Entries without the encrypted flag are skipped and not counted.
            if ((e.flags & 1) == 0) {
                continue;
            }
            SCOPED_TRACE(e.name);
            // Method 99 marks an AES entry, whose strength and real method come from its extra
            // block; other entries use the traditional cipher with their own method.
            const int strength = e.method == 99 ? e.aesStrength : 0;
            const std::uint16_t method = e.method == 99 ? e.aesMethod : e.method;
            // The traditional check byte comes from the flags, CRC and DOS time; AES entries
            // ignore it.
            const std::uint8_t check = traditionalCheckByte(e.flags, e.crc32, e.dosTime);
            EntryCipher cipher;
            // The wrong password comes first on the same cipher, which must then accept the right
            // one. 37-byte chunks split blocks unevenly.
            EXPECT_FALSE(readEntry(cipher, "not the password", strength, check, e.stored, 4096).passwordAccepted);
            const ReadResult read = readEntry(cipher, c.password, strength, check, e.stored, 37);
            ASSERT_TRUE(read.passwordAccepted);
            EXPECT_TRUE(read.codeMatches);
            // Deflated data is inflated to the size from the central record before the CRC check.
            const Bytes plain = method == 8 ? crypto_test::inflateRaw(read.data, e.uncompressedSize) : read.data;
            EXPECT_EQ(plain.size(), e.uncompressedSize);
            if (e.crc32 != 0 || e.method != 99) { // AE-2 entries store CRC 0
                EXPECT_EQ(crypto_test::crc32Of(plain), e.crc32);
            }
            ++checked;
        }
        // Every encrypted entry of the fixture must have been checked, so a listing that drops
        // some fails here.
        EXPECT_EQ(checked, c.encryptedEntries);
    }
}

// --- Archives assembled here, checked by peer tools -----------------------------

struct Planned {
    std::string name;
    int strength;
    std::uint16_t method;
    Bytes plain;
};

// Builds every planned entry with one shared cipher. It sets the encrypted flag, stores method 99
// with the real method in the AES block, deflates before enciphering, and derives the check word
// from flags, CRC and DOS time.
Bytes assembleArchive(const std::vector<Planned>& planned, std::string_view password)
{
    std::vector<crypto_test::NewEntry> entries;
    EntryCipher cipher;
    for (const Planned& p : planned) {
        crypto_test::NewEntry e;
        e.name = p.name;
        e.flags = 0x0001;
        // The CRC and the uncompressed size describe the plain data, not the stored bytes.
        e.crc32 = crypto_test::crc32Of(p.plain);
        e.uncompressedSize = static_cast<std::uint32_t>(p.plain.size());
        e.aesStrength = p.strength;
        e.method = p.strength > 0 ? 99 : p.method;
        e.realMethod = p.method;
        const Bytes data = p.method == 8 ? crypto_test::deflateRaw(p.plain) : p.plain;
        e.stored =
            writeEntry(cipher, password, p.strength, traditionalCheckWord(e.flags, e.crc32, e.dosTime), data, 8192);
        entries.push_back(std::move(e));
    }
    return crypto_test::buildZip(entries);
}

const std::vector<Planned>& plannedEntries()
{
    // The first three entries are traditional, which the Info-ZIP and Python test takes with
    // begin() + 3. The rest cover each AES strength, stored and deflated, empty entries included.
    static const std::vector<Planned> planned = {
        {"trad-stored.txt", 0, 0, sampleData(1000)},
        {"trad-deflated.txt", 0, 8, sampleData(50000)},
        {"trad-empty.txt", 0, 0, {}},
        {"aes128.txt", 1, 8, sampleData(40000)},
        {"aes192-stored.txt", 2, 0, sampleData(3333)},
        {"aes256.txt", 3, 8, sampleData(70001)},
        {"aes256-empty.txt", 3, 0, {}},
    };
    return planned;
}

std::string writeArchive(const testing_support::TempDir& dir, const std::vector<Planned>& planned,
                         std::string_view password)
{
    const Bytes zip = assembleArchive(planned, password);
    // Returns the path of the written file.
    return dir.write("crypto.zip", std::string(zip.begin(), zip.end()));
}

TEST(EntryCipherInterop, SevenZipAcceptsBothCiphers)
{
    KASTELLO_REQUIRE_PROGRAM("7zz");
    testing_support::TempDir dir;
    const std::string path = writeArchive(dir, plannedEntries(), "Kennwort");
    std::string output;
    // The 7zz test command must exit with 0 and print its success line.
    EXPECT_EQ(testing_support::runCommand("7zz t -pKennwort '" + path + "'", &output), 0) << output;
    EXPECT_NE(output.find("Everything is Ok"), std::string::npos) << output;
    // A wrong password must make the same command fail.
    EXPECT_NE(testing_support::runCommand("7zz t -pFalsch '" + path + "'", &output), 0) << output;
}

TEST(EntryCipherInterop, InfoZipAndPythonAcceptTheTraditionalCipher)
{
    testing_support::TempDir dir;
    // Only the traditional entries are written for these tools.
    std::vector<Planned> traditional(plannedEntries().begin(), plannedEntries().begin() + 3);
    const std::string path = writeArchive(dir, traditional, "Kennwort");
    std::string output;
    // Each tool runs only where it is installed.
    if (testing_support::haveProgram("unzip")) {
        EXPECT_EQ(testing_support::runCommand("unzip -t -P Kennwort '" + path + "'", &output), 0) << output;
    }
    if (testing_support::haveProgram("python3")) {
        // testzip returns None when every entry reads back with a matching CRC.
        const std::string script = "import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); z.setpassword(b'Kennwort');"
                                   " sys.exit(0 if z.testzip() is None else 1)";
        EXPECT_EQ(testing_support::runCommand("python3 -c \"" + script + "\" '" + path + "'", &output), 0) << output;
    }
}

} // namespace

TEST(EntryCipher, KeysPreparedAheadFollowChangedSettings)
{
    // Keys are made ahead for the same password and strength, announced or
    // not; a change of either must never reuse one.
    const Bytes data = sampleData(3000);
    struct Step {
        const char* password;
        int strength;
        std::size_t announce; // entries announced before this one
    };
    // Steps mix announcements, password changes, strength changes and a traditional entry, so each
    // entry follows keys prepared under other settings.
    const Step steps[] = {{"eins", 3, 40}, {"eins", 3, 0}, {"zwei", 3, 0}, {"zwei", 1, 0}, {"zwei", 0, 0},
                          {"zwei", 2, 2},  {"zwei", 2, 0}, {"zwei", 2, 0}, {"drei", 2, 5}};
    EntryCipher writer;
    std::vector<Bytes> salts;
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.password) + "/" + std::to_string(s.strength));
        // planAesEntries is called before every entry, also with a count of 0 and for strength 0.
        writer.planAesEntries(s.password, s.strength, s.announce);
        const Bytes stored = writeEntry(writer, s.password, s.strength, 0xC0DE, data, 4096);
        EntryCipher reader;
        const ReadResult read = readEntry(reader, s.password, s.strength, 0xC0, stored, 4096);
        EXPECT_TRUE(read.passwordAccepted);
        EXPECT_TRUE(read.codeMatches);
        EXPECT_EQ(read.data, data);
        if (s.strength > 0) {
            salts.emplace_back(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(aesSaltLength(s.strength)));
        }
    }
    // Each AES salt is compared with the one before it, across the changes of settings.
    for (std::size_t i = 1; i < salts.size(); ++i) {
        EXPECT_NE(salts[i], salts[i - 1]);
    }
    // Once the prepared keys are dropped, the writer still makes a full strength-2 entry: 12 salt,
    // 2 verifier and 10 code bytes around the data.
    writer.dropPlannedKeys();
    EXPECT_EQ(writeEntry(writer, "drei", 2, 0xC0DE, data, 4096).size(), data.size() + 12 + 2 + 10);
}
