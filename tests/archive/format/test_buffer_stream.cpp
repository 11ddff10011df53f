// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/format/buffer_stream.h"
#include "platform/errors.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

using namespace archive::format;

namespace {

// Gives a memory stream holding "0123456789".
platform::MemoryStream digits()
{
    const std::string s = "0123456789";
    return platform::MemoryStream(std::vector<std::uint8_t>(s.begin(), s.end()));
}

std::string text(const platform::MemoryStream& m)
{
    return {m.data().begin(), m.data().end()};
}

} // namespace

// With a 4-byte buffer, a read after a write continues at position 2. Leaving the scope writes
// "ab" to the underlying stream, and the test checks it afterwards.
TEST(BufferStream, ReadAfterWriteContinuesBehindTheWrittenBytes)
{
    auto under = digits();
    {
        TS_BufferStream b(under, 4);
        EXPECT_EQ(b.write("ab", 2), 2u);
        EXPECT_EQ(b.position(), 2);
        char got[3] = {};
        EXPECT_EQ(b.read(got, 2), 2u);
        EXPECT_EQ(std::string(got, 2), "23");
        EXPECT_EQ(b.position(), 4);
    }
    EXPECT_EQ(text(under), "ab23456789");
}

TEST(BufferStream, WriteAfterReadOverwritesAtTheLogicalPosition)
{
    auto under = digits();
    {
        TS_BufferStream b(under, 8);
        char got[2];
        // Read-ahead moves the underlying stream to 8, but the write must land at the logical
        // position 2.
        ASSERT_EQ(b.read(got, 2), 2u); // the buffer read ahead 8 bytes
        EXPECT_EQ(b.position(), 2);
        EXPECT_EQ(b.write("XY", 2), 2u);
        EXPECT_EQ(b.position(), 4);
        b.Flush();
    }
    EXPECT_EQ(text(under), "01XY456789");
}

TEST(BufferStream, SeekingAndEnd)
{
    auto under = digits();
    TS_BufferStream b(under, 4);
    // For soEnd, +10 and −10 both give 0, and +3 and −3 both give 7, so the sign of the offset is
    // ignored.
    EXPECT_EQ(b.seek(10, platform::soEnd), 0);
    EXPECT_EQ(b.seek(-10, platform::soEnd), 0);
    EXPECT_EQ(b.seek(3, platform::soEnd), 7);
    EXPECT_EQ(b.seek(-3, platform::soEnd), 7);
    EXPECT_EQ(b.seek(1, platform::soCurrent), 8);
    char c = 0;
    EXPECT_EQ(b.read(&c, 1), 1u);
    EXPECT_EQ(c, '8');
    // PutBack replaces the byte just read, so the next read returns 'Q'. Reading '9' then reaches
    // the end.
    b.PutBack('Q');
    EXPECT_EQ(b.read(&c, 1), 1u);
    EXPECT_EQ(c, 'Q');
    EXPECT_FALSE(b.IsEof());
    EXPECT_EQ(b.read(&c, 1), 1u);
    EXPECT_TRUE(b.IsEof());
    try {
        b.seek(0, static_cast<platform::SeekOrigin>(7));
        FAIL() << "no exception";
    } catch (const platform::EStreamError& e) {
        EXPECT_STREQ(e.what(), "Invalid seek origin (7)");
    }
}

// With nothing read yet, there is no room to put a byte back.
TEST(BufferStream, PutBackAtBufferStartOverflows)
{
    auto under = digits();
    TS_BufferStream b(under, 4);
    try {
        b.PutBack('x');
        FAIL() << "no exception";
    } catch (const platform::EStreamError& e) {
        EXPECT_STREQ(e.what(), "Putback overflow");
    }
}

TEST(BufferStream, ManySmallWritesAndSizeBeyondTheUnderlyingEnd)
{
    platform::MemoryStream under;
    {
        // 100 one-byte writes through a 7-byte buffer make 14 full buffers and 2 bytes left over.
        // size() already counts the buffered bytes before they reach the underlying stream.
        TS_BufferStream b(under, 7);
        for (int i = 0; i < 100; ++i) {
            const char c = static_cast<char>('a' + i % 26);
            ASSERT_EQ(b.write(&c, 1), 1u);
        }
        EXPECT_EQ(b.size(), 100);
        EXPECT_EQ(b.position(), 100);
    }
    EXPECT_EQ(under.size(), 100);
    // Byte 99 is 'a' + 21, which is 'v'.
    EXPECT_EQ(under.data()[99], 'a' + 99 % 26);
}

TEST(BufferStream, FileStreamModesAndSize)
{
    testing_support::TempDir dir;
    const std::string name = dir.file("f.bin");
    {
        TLFNFileStream created(name, platform::fmCreate, /*flushOut=*/true);
        // With fmCreate, FlushOnDestroy stays false even though true was passed. Read-write mode,
        // opened next, keeps it.
        EXPECT_FALSE(created.FlushOnDestroy); // creation has access bits 0
        created.write("hello", 5);
        EXPECT_EQ(created.size(), 5);
        EXPECT_GE(created.Handle(), 0);
    }
    {
        TLFNFileStream rw(name, platform::fmOpenReadWrite | platform::fmShareDenyWrite, true);
        EXPECT_TRUE(rw.FlushOnDestroy);
        // Seeking to the end, then writing, appends after "hello".
        rw.seek(0, platform::soEnd);
        rw.write("!", 1);
    }
    EXPECT_EQ(testing_support::readFileText(name), "hello!");
    EXPECT_THROW(TLFNFileStream(dir.file("missing"), platform::fmOpenRead), platform::EFOpenError);
    EXPECT_THROW(TLFNFileStream(dir.file("no/such/dir/x"), platform::fmCreate), platform::EFCreateError);
}

TEST(BufferStream, SeekingInsideTheReadAheadKeepsTheBuffer)
{
    std::string text;
    for (int i = 0; i < 100; ++i) {
        text += static_cast<char>('A' + i % 26);
    }
    platform::MemoryStream under(std::vector<std::uint8_t>(text.begin(), text.end()));
    // The fill counter shows that seeks within the 32 bytes already read do not read again.
    TS_BufferStream b(under, 32);
    int fills = 0;
    b.OnFillBuffer = [&fills] { ++fills; };
    char c = 0;
    ASSERT_EQ(b.read(&c, 1), 1u);
    EXPECT_EQ(b.seek(20, platform::soBeginning), 20); // inside the first 32 bytes
    ASSERT_EQ(b.read(&c, 1), 1u);
    EXPECT_EQ(c, text[20]);
    // Position 21 minus 15 gives 6.
    EXPECT_EQ(b.seek(-15, platform::soCurrent), 6); // back, still inside
    ASSERT_EQ(b.read(&c, 1), 1u);
    EXPECT_EQ(c, text[6]);
    EXPECT_EQ(fills, 1);
    // 70 lies past the first 32 bytes, so the next read fills the buffer a second time.
    EXPECT_EQ(b.seek(70, platform::soBeginning), 70); // outside: read anew
    ASSERT_EQ(b.read(&c, 1), 1u);
    EXPECT_EQ(c, text[70]);
    EXPECT_EQ(fills, 2);
    EXPECT_EQ(b.position(), 71);
}
