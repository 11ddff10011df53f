// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/reader/ppmd_bridge.h"

#include <archive.h>
#include <archive_entry.h>

namespace ppmd_bridge {

namespace {

// Hands the caller's read callback and context to libarchive and records a failed read, so a later
// libarchive error reports Failed, not Damaged.
struct Reader {
    ReadFunction read;
    void* context;
    bool failed = false;
};

// A negative count marks the failure and becomes ARCHIVE_FATAL, which ends the current libarchive
// call.
la_ssize_t readPiece(struct archive*, void* self, const void** data)
{
    auto* reader = static_cast<Reader*>(self);
    const long n = reader->read(reader->context, data);
    if (n < 0) {
        reader->failed = true;
        return ARCHIVE_FATAL;
    }
    return n;
}

} // namespace

Result decodeOneEntry(ReadFunction read, void* readContext, WriteFunction write, void* writeContext,
                      std::uint8_t* block, std::size_t blockSize)
{
    struct archive* a = archive_read_new();
    if (a == nullptr) {
        return Result::Damaged;
    }
    // Frees the archive handle on every return, the early ones included.
    struct Free {
        struct archive* a;
        ~Free() { archive_read_free(a); }
    } release{a};
    Reader reader{read, readContext};
    if (archive_read_support_format_zip_streamable(a) != ARCHIVE_OK) {
        return Result::Damaged;
    }
    // The caller compares the CRC itself.
    (void)archive_read_set_format_option(a, "zip", "ignorecrc32", "1");
    if (archive_read_open(a, &reader, nullptr, &readPiece, nullptr) != ARCHIVE_OK) {
        return reader.failed ? Result::Failed : Result::Damaged;
    }
    struct archive_entry* header = nullptr;
    const int rc = archive_read_next_header(a, &header);
    // Only the first header is read; the input holds one entry.
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
        return reader.failed ? Result::Failed : Result::Damaged;
    }
    for (;;) {
        // Decodes at most blockSize bytes into block per call; 0 ends the entry, a negative value
        // is an error.
        const la_ssize_t n = archive_read_data(a, block, blockSize);
        if (n > 0) {
            if (!write(writeContext, block, static_cast<std::size_t>(n))) {
                return Result::Failed;
            }
            continue;
        }
        // An error after a failed read is the callback's, not the data's.
        if (reader.failed) {
            return Result::Failed;
        }
        // A warning at the end is a CRC verdict.
        return n == 0 || n == ARCHIVE_WARN ? Result::Complete : Result::Damaged;
    }
}

} // namespace ppmd_bridge
