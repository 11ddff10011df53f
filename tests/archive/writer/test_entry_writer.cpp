// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/writer/entry_writer.h"

#include "archive/crypto/traditional_cipher.h"
#include "archive/format/crc32.h"
#include "archive/format/errors.h"
#include "archive/writer/fast_deflate.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <random>

namespace {

using namespace archive::writer;
using archive::crypto::EntryCipher;

std::vector<std::uint8_t> sample(std::size_t n, unsigned seed)
{
    // Seeded generators make the data the same on every run.
    std::mt19937 gen(seed);
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Every third byte is random and the others cycle through 'a' to 'g', so the data
        // compresses partly. For example, indexes 0 and 3 are random while 1, 2 and 4 are 'b', 'c'
        // and 'e'.
        v[i] = i % 3 == 0 ? static_cast<std::uint8_t>(gen()) : static_cast<std::uint8_t>('a' + i % 7);
    }
    return v;
}

std::vector<std::uint8_t> inflateRaw(const std::vector<std::uint8_t>& packed)
{
    z_stream z{};
    // A window value of -15 selects raw deflate with no zlib header or checksum, which matches the
    // entry data.
    EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
    std::vector<std::uint8_t> out(8 << 20);
    z.next_in = const_cast<Bytef*>(packed.data());
    z.avail_in = static_cast<uInt>(packed.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    // The 8 MiB output buffer is filled in a single Z_FINISH call. Z_STREAM_END is returned only
    // if a final block was seen and everything fit, so a stream left open fails here.
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    // Trims the buffer to the bytes actually produced.
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

// Pieces deflated on their own and joined in order are one deflate stream
// that gives back the input, whatever the level, the kind of data and where
// libdeflate's last block of a piece ends within its last byte.
TEST(PieceDeflater, JoinedPiecesInflateToTheInput)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> data;
    };
    // One piece of partly compressible data followed by one piece of pure noise, so the level may
    // pick different block types per piece.
    std::vector<std::uint8_t> mixed = sample(PieceSize, 5);
    const std::vector<std::uint8_t> random = [] {
        std::mt19937 gen(9);
        std::vector<std::uint8_t> v(PieceSize);
        for (auto& b : v) {
            b = static_cast<std::uint8_t>(gen());
        }
        return v;
    }();
    mixed.insert(mixed.end(), random.begin(), random.end());
    std::vector<Case> cases = {
        {"text", std::vector<std::uint8_t>(3 * PieceSize + 1234, 'x')},
        {"text and random", mixed},
        {"one byte in the last piece", sample(2 * PieceSize + 1, 7)},
    };
    for (std::size_t n = 1; n <= 16; ++n) {
        // Short pieces end their last block at every bit of a byte.
        cases.push_back({"short", sample(n * 37, static_cast<unsigned>(n))});
    }
    for (const Case& c : cases) {
        for (int level = 1; level <= 9; ++level) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.data.size()) + ", level " +
                         std::to_string(level));
            PieceDeflater deflater(level);
            // Inputs shorter than a piece are cut in three: 37 bytes gives pieces of 13, 13 and
            // 11. Longer inputs use PieceSize, and the last piece is shorter.
            const std::size_t piece = c.data.size() < PieceSize ? c.data.size() / 3 + 1 : PieceSize;
            std::vector<std::uint8_t> joined;
            std::vector<std::uint8_t> packed;
            for (std::size_t at = 0; at < c.data.size(); at += piece) {
                const std::size_t n = std::min(piece, c.data.size() - at);
                // Only the final piece is flagged as last, so only it may close the stream. packed
                // is refilled on every call and appended in order.
                deflater.deflate(std::span(c.data).subspan(at, n), at + n == c.data.size(), packed);
                joined.insert(joined.end(), packed.begin(), packed.end());
            }
            EXPECT_EQ(inflateRaw(joined), c.data);
        }
    }
}

// Recovers the plain data of a produced entry.
std::vector<std::uint8_t> unpack(std::vector<std::uint8_t> stored, bool deflate, int strength,
                                 const EntryRecipe& recipe, std::uint32_t crc)
{
    // Judging by the cases, a negative strength means no encryption, 0 the traditional cipher, and
    // higher values AES.
    if (strength >= 0) {
        EntryCipher cipher;
        const std::size_t header = archive::crypto::encryptionHeaderSize(strength);
        const std::size_t trailer = archive::crypto::encryptionTrailerSize(strength);
        if (strength == 0) {
            // The first decrypted header byte must equal the check byte derived from the flags,
            // CRC and DOS time. This is the byte that ties the traditional header to the CRC.
            EXPECT_EQ(cipher.DecryptHeaderByteByPtr(recipe.password, stored.data()),
                      archive::crypto::traditionalCheckByte(recipe.generalPurposeFlags, crc, recipe.dosTime));
        } else {
            EXPECT_TRUE(cipher.CheckAesPassword(recipe.password, strength,
                                                std::span<const std::uint8_t>(stored.data(), header)));
        }
        // The body lies between the cipher's header and trailer. For the traditional cipher, the
        // trailer size call decides how much, if anything, is cut at the end.
        std::vector<std::uint8_t> body(stored.begin() + static_cast<std::ptrdiff_t>(header),
                                       stored.end() - static_cast<std::ptrdiff_t>(trailer));
        cipher.decrypt_buff(body);
        if (strength > 0) {
            // The AES authentication code is checked only after the body has been decrypted,
            // because the cipher accumulates it while decrypting.
            EXPECT_TRUE(cipher.checkAesAuthCode(
                std::span<const std::uint8_t>(stored.data() + stored.size() - trailer, trailer)));
        }
        stored = std::move(body);
    }
    // Decryption comes first and inflation second, the reverse of how the entry was produced.
    return deflate ? inflateRaw(stored) : stored;
}

TEST(EntryProducer, ProducesStoredAndDeflatedEntriesWithAndWithoutEncryption)
{
    struct Case {
        bool deflate;
        int strength;
    };
    // Covers stored and deflated data without encryption, with the traditional cipher, and with
    // two AES strengths.
    const Case cases[] = {{true, -1}, {false, -1}, {true, 0}, {false, 0}, {true, 1}, {false, 3}};
    const auto data = sample(700000, 5);
    EntryCipher cipher;
    // A single producer serves all cases, so nothing from one entry may carry over into the next.
    EntryProducer producer(6, cipher, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.deflate) + " " + std::to_string(c.strength));
        EntryRecipe recipe;
        recipe.deflate = c.deflate;
        recipe.encryptStrength = c.strength;
        recipe.password = "passwort";
        recipe.dosTime = 0x1234;
        MemoryEntrySource source(data);
        platform::MemoryStream out;
        std::size_t readBytes = 0;
        int polls = 0;
        ProductionHooks hooks;
        hooks.afterRead = [&](std::size_t n) { readBytes += n; };
        hooks.poll = [&] { ++polls; };
        const ProducedEntry r = producer.produce(source, recipe, out, hooks);
        EXPECT_EQ(r.crc32, archive::format::crc32Of(data.data(), data.size()));
        EXPECT_EQ(r.bytesRead, data.size());
        EXPECT_EQ(readBytes, data.size());
        EXPECT_EQ(r.storedBytes, out.data().size());
        EXPECT_TRUE(r.headerMatchesData);
        EXPECT_GT(polls, 0);
        // The produced size must stay within the worst-case bound that the writer relies on in
        // advance.
        EXPECT_LE(r.storedBytes, maxStoredSize(data.size(), c.deflate, c.strength));
        EXPECT_EQ(unpack(out.data(), c.deflate, c.strength, recipe, r.crc32), data);
    }
}

TEST(EntryProducer, TheWorstCaseBoundHoldsForNoise)
{
    std::mt19937 gen(9);
    std::vector<std::uint8_t> noise(1 << 20);
    for (auto& b : noise) {
        b = static_cast<std::uint8_t>(gen());
    }
    EntryCipher cipher;
    EntryProducer producer(9, cipher, nullptr);
    MemoryEntrySource source(noise);
    platform::MemoryStream out;
    const ProducedEntry r = producer.produce(source, EntryRecipe{}, out, {});
    // Random data grows under deflate, yet the producer keeps it deflated, and the bound still has
    // to cover that growth.
    EXPECT_GT(r.storedBytes, noise.size()); // deflated all the same: no fallback to storing
    EXPECT_LE(r.storedBytes, maxStoredSize(noise.size(), true, -1));
    // Stored, unencrypted data has no overhead. The traditional cipher adds 12 bytes (1000 to
    // 1012) and strength 3 adds 28 (1000 to 1028).
    EXPECT_EQ(maxStoredSize(1000, false, -1), 1000u);
    EXPECT_EQ(maxStoredSize(1000, false, 0), 1012u);
    EXPECT_EQ(maxStoredSize(1000, false, 3), 1028u);
    // From about 4 GiB - 4 MiB on, a deflated entry may need Zip64 sizes.
    EXPECT_GE(maxStoredSize(0xFFD00000u, true, -1), 0xFFFFFFFFu);
    // The deflated bound crosses 0xFFFFFFFF somewhere between these two input sizes.
    EXPECT_LT(maxStoredSize(0xFF000000u, true, -1), 0xFFFFFFFFu);
}

// A source whose bytes change after its first pass.
class ChangingSource : public EntrySource {
public:
    // changes is the number of rewinds that will alter the data.
    explicit ChangingSource(int changes) : m_changesLeft(changes) {}
    std::size_t read(std::span<std::uint8_t> buffer) override
    {
        // Reads are clamped to the remaining bytes, so 0 is returned at the end.
        const std::size_t n = std::min(buffer.size(), m_data.size() - m_pos);
        std::copy_n(m_data.begin() + static_cast<std::ptrdiff_t>(m_pos), n, buffer.begin());
        m_pos += n;
        return n;
    }
    void rewind() override
    {
        m_pos = 0;
        if (m_changesLeft > 0) {
            --m_changesLeft;
            // Flipping every bit of byte 10 alters the data and its CRC, so a second pass no
            // longer matches the first.
            m_data[10] ^= 0xFF;
        }
    }
    [[nodiscard]] std::uint64_t expectedSize() const override { return m_data.size(); }

private:
    std::vector<std::uint8_t> m_data = sample(5000, 1);
    std::size_t m_pos = 0;
    int m_changesLeft;
};

TEST(EntryProducer, ASourceChangingBetweenTheTwoPassesIsReported)
{
    EntryCipher cipher;
    EntryProducer producer(6, cipher, nullptr);
    EntryRecipe recipe;
    // Strength 0 uses the traditional cipher, whose header check byte is derived from the CRC, so
    // a CRC computed in a first pass must still hold for the data written in the second.
    recipe.encryptStrength = 0;
    recipe.password = "x";
    // Data that fit a buffer are read once: nothing can change in between.
    ChangingSource once(1);
    platform::MemoryStream out;
    EXPECT_TRUE(producer.produce(once, recipe, out, {}).headerMatchesData);
    // Read twice (longer sources, and every later try), a change shows.
    recipe.crcFirst = true;
    ChangingSource source(1);
    EXPECT_FALSE(producer.produce(source, recipe, out, {}).headerMatchesData);
    // AES does not depend on the CRC: nothing to report.
    recipe.encryptStrength = 1;
    ChangingSource aes(1);
    EXPECT_TRUE(producer.produce(aes, recipe, out, {}).headerMatchesData);
}

TEST(EntryProducer, AShortWriteRaises)
{
    class Full : public platform::MemoryStream {
    public:
        // Reports only half of each write as done, as a full disk would.
        std::size_t write(const void*, std::size_t count) override { return count / 2; }
    };
    EntryCipher cipher;
    EntryProducer producer(1, cipher, nullptr);
    const auto data = sample(1000, 2);
    MemoryEntrySource source(data);
    Full out;
    // A short write must raise ENotEnoughRoom rather than leave a truncated entry behind.
    EXPECT_THROW(producer.produce(source, EntryRecipe{}, out, {}), archive::ENotEnoughRoom);
}

} // namespace
