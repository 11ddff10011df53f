// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/errors.h"
#include "platform/stream.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace platform;

TEST(FileStream, OpenModesMapToFileAccess)
{
    testing_support::TempDir dir;
    const std::string name = dir.file("data.bin");
    {
        // setSize shrinks the file, so "abcdef" becomes "abcd" before the stream closes at the end
        // of this block.
        FileStream f(name, fmCreate | fmShareExclusive);
        f.writeBuffer("abcdef", 6);
        EXPECT_EQ(f.size(), 6);
        f.setSize(4);
        EXPECT_EQ(f.size(), 4);
        f.flushToDisk();
    }
    {
        FileStream f(name, fmOpenRead | fmShareDenyNone);
        char buf[8] = {};
        // read returns the count it actually got, 4 of the 8 asked for, instead of failing at the
        // end of the data.
        EXPECT_EQ(f.read(buf, sizeof buf), 4u);
        EXPECT_EQ(std::string(buf, 4), "abcd");
        EXPECT_THROW(f.writeBuffer("x", 1), EStreamError); // opened for reading only
    }
    {
        // Opening for writing keeps the existing content. Seeking to one byte before the end
        // overwrites the last byte, so "abcd" becomes "abcZ".
        FileStream f(name, fmOpenWrite);
        f.seek(-1, soEnd);
        f.writeBuffer("Z", 1);
    }
    EXPECT_EQ(testing_support::readFileText(name), "abcZ");
    try {
        FileStream f(dir.file("nope"), fmOpenRead);
        FAIL() << "no exception";
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.errnoValue(), ENOENT);
    }
}

TEST(FileStream, OpeningAFifoDoesNotBlock)
{
    testing_support::TempDir dir;
    const std::string fifo = dir.file("pipe");
    // The FIFO has no writer, so opening it for reading must return at once, and the read must
    // report end of data.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    FileStream f(fifo, fmOpenRead);
    char c = 0;
    EXPECT_EQ(f.read(&c, 1), 0u); // no writer: end of data at once
}

TEST(MemoryStream, ReadWriteSeekAndCopy)
{
    MemoryStream m;
    m.writeBuffer("hello", 5);
    // Seeking past the end and then writing fills the gap with zero bytes: "hello" is followed by
    // five zeros, then "!" at index 10, for a size of 11.
    m.seek(10, soBeginning);
    m.writeBuffer("!", 1);
    EXPECT_EQ(m.size(), 11);
    EXPECT_EQ(m.data()[7], 0);
    // 11 minus 6 puts the position at 5. Reading 5 bytes leaves it at 10, so only "!" is left.
    m.seek(-6, soEnd);
    char buf[5];
    EXPECT_EQ(m.read(buf, 5), 5u);
    EXPECT_THROW(m.seek(-1, soBeginning), EStreamError);
    // Unlike read, readBuffer needs all 5 bytes, and only 1 remains, so it throws.
    EXPECT_THROW(m.readBuffer(buf, 5), EStreamError);

    m.setPosition(0);
    MemoryStream copy;
    // copyFrom reads from the source's current position. With -1 it copies the rest, 11 minus 5
    // giving 6. Once the source is at its end, even a single byte throws.
    EXPECT_EQ(copy.copyFrom(m, 5), 5);
    EXPECT_EQ(std::string(copy.data().begin(), copy.data().end()), "hello");
    EXPECT_EQ(copy.copyFrom(m, -1), 6);
    EXPECT_THROW(copy.copyFrom(m, 1), EStreamError);
}
