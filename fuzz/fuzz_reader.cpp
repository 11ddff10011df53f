// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of the reader: the input is an archive. It is opened from
// memory, its directory is read and listed, every entry is tested (once more
// with a cancel after the first entry) and then extracted into memory with a
// fixed password. Whatever the input, the reader
// must end each step with a result or one of the engine's exceptions: never a
// crash, a leak, a hang or memory that follows the header's claims.
#include "archive/reader/zip_reader.h"
#include "platform/stream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using archive::reader::TZEZIrUzo;

// The password of the encrypted seed archives.
constexpr const char* kPassword = "password";

void quietEvents(TZEZIrUzo& zip)
{
    zip.DoProcessMessages = false;
    zip.IncompleteZipMode = archive::reader::izAssumeBad;
    zip.Password = kPassword;
    // No prompts and no other files: a wrong password is not retried, further
    // parts are looked for where none can be, messages get the answer that
    // changes nothing.
    zip.OnBadPassword = [](TZEZIrUzo&, int, std::string& newPassword) { newPassword.clear(); };
    zip.OnGetNextDisk = [](TZEZIrUzo&, int, std::string& fileName) { fileName.clear(); };
    zip.OnFileNameForSplitPart = [](TZEZIrUzo&, std::string& fileName, int, archive::reader::TSplitPartType) {
        fileName = "/nonexistent-kastello-fuzz/part";
    };
    zip.OnHandleMessage = [](TZEZIrUzo&, int, const std::string&, const std::string&, unsigned flags, int& result) {
        result = (flags & 0x0F) == archive::reader::MB_YESNO ? archive::reader::IDNO : archive::reader::IDCANCEL;
    };
}

// Runs one step; the engine's exceptions end the step, anything else is a
// fault and ends the process.
template <typename Step> bool attempt(Step step)
{
    try {
        step();
        return true;
    } catch (const archive::EListError&) {
        std::abort(); // the reader misused its own lists
    } catch (const platform::Exception&) {
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    platform::MemoryStream archive(std::vector<std::uint8_t>(data, data + size));
    TZEZIrUzo zip;
    quietEvents(zip);
    zip.SetArchiveStream(&archive);
    if (!attempt([&] { zip.ReadZip(); })) {
        return 0;
    }
    const int count = zip.Count();
    attempt([&] {
        std::vector<std::string> list;
        zip.FillList(list);
        static_cast<void>(zip.ZipComment());
        for (int i = 0; i < count; ++i) {
            static_cast<void>(zip.FullName(i));
            static_cast<void>(zip.FileComment(i));
            static_cast<void>(zip.DateTime(i));
        }
        // Every order the list view offers (sizes and rates come from the archive).
        for (int mode = archive::format::ByName; mode <= archive::format::ByNone; ++mode) {
            zip.Sort(static_cast<archive::format::TZipSortMode>(mode));
        }
    });
    attempt([&] { static_cast<void>(zip.CheckArchive()); });
    // A cancel in the middle ends the run through its usual failure path.
    zip.OnEndUnZip = [](TZEZIrUzo& z, int, const std::string&) { z.CancelTheOperation(); };
    attempt([&] { static_cast<void>(zip.CheckArchive()); });
    zip.OnEndUnZip = nullptr;
    for (int i = 0; i < count && i < 64; ++i) {
        attempt([&] {
            std::vector<std::uint8_t> buffer;
            static_cast<void>(zip.UnZipToBufferByIndex(buffer, i));
        });
    }
    return 0;
}
