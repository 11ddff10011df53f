// SPDX-License-Identifier: GPL-3.0-or-later
// Cutting a finished archive into numbered parts of a fixed size, with a
// batch file that joins them again and a short description of the set.
//
// For an archive A and a part size of S kilobytes, part n is A with the
// extension "." + PartSuffix(n); every part holds S * 1024 bytes, the last one
// the rest. Beside the parts: A with ".bat" (joins the parts with
// "copy /b" on Windows), A with ".sh" (joins them with cat on Linux and other
// POSIX systems, after checking each part's size and SHA-256 checksum), A with
// ".sha256" (the checksums in the form "sha256sum -c" reads) and A with ".wsp"
// (extension, number of parts, size in bytes, the names of both join files).
// The parts are byte slices, not a multi-part archive: only joined they are
// readable again.
//
// A set is never left looking complete when it is not: if a part cannot be
// written completely (a full disk, a failing read), the parts written so far
// are deleted, the whole archive is kept, no batch or description file is
// written, and the failure is reported to the caller as a line for the run's
// error list.
//
// Every file of a set is written under a new unique name beside its final
// name and renamed into place when complete, so a link at a final name is
// replaced, never followed. Existing files of the set's names are replaced
// only when an earlier split of the same archive made them (recognised by
// the description file, the checksum list and the join files' own first
// lines); any other file of such a name stops the split before anything is
// written.
#pragma once

#include "platform/stream.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace app {

// The placeholder for the maker's web address in the join batch file.
inline constexpr QLatin1StringView DefaultMakerWebAddress{"https://www.example.org/kastello"};

// n padded with zeros to three digits (1 -> "001", 123 -> "123"); from 1000
// on the plain number.
[[nodiscard]] QString PartSuffix(int n);

// The name of part n of archive: its extension replaced by "." + PartSuffix(n).
[[nodiscard]] QString PartName(const QString& archive, int n);

// Whether name (a path) is one that the split set of archive uses: a part
// (the archive's name with "." + three or more digits as its extension) or
// one of the files beside the parts (.bat, .sh, .sha256, .wsp), in the
// archive's folder.
[[nodiscard]] bool IsSplitSetName(const QString& archive, const QString& name);

// The first existing item (in name order) of a name of archive's split set
// that an earlier split of this archive did not make: a file of another
// origin, or anything that is not a plain file (a link, a folder). "" when
// every such item belongs to an earlier set.
[[nodiscard]] QString ForeignSplitFile(const QString& archive);

// The message for such an item: it names the file.
[[nodiscard]] QString ForeignSplitFileText(const QString& file);

// Whether a file name can be held by a Windows file system: no control
// characters, none of < > : " / \ | ? *, no "." or blank at its end, and not
// a device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, also with an extension).
[[nodiscard]] bool WindowsCanHoldName(const QString& fileName);

// A file stream with 64-bit positions for splitting. Opening fails with
// AppError "W32 Creation of TFileStream64 failed." (plus the file and the
// system's reason).
class TFileStream64 {
public:
    enum class Mode {
        OpenRead,  // an existing file, for reading (others may read it)
        CreateNew, // a new file, for writing; an existing file or link of that name is refused
    };
    TFileStream64(const QString& fileName, Mode mode);
    // A new file with a unique name folder + prefix + six characters (never
    // through a link), for writing.
    [[nodiscard]] static TFileStream64 CreateUnique(const QString& folder, const QString& prefix);
    TFileStream64(TFileStream64&&) noexcept = default;
    TFileStream64& operator=(TFileStream64&&) noexcept = default;
    ~TFileStream64() = default;

    [[nodiscard]] QString fileName() const;
    // The name the file's error texts give (a part written under a unique
    // name is named by the part it becomes).
    void setShownName(const QString& name);

    [[nodiscard]] std::int64_t size();
    [[nodiscard]] std::int64_t position();
    void setPosition(std::int64_t position);

    // Copies count bytes from source's current position through a buffer of
    // 262144 bytes. count 0 copies the whole source from its start; a count
    // larger than what remains is cut to it; a negative count fails
    // (AppError). A refused read or write raises the system's error
    // (platform::EStreamError); a copy that ends with fewer bytes written than
    // asked fails with an AppError naming the file.
    // Returns the bytes copied.
    std::int64_t CopyFrom(TFileStream64& source, std::int64_t count);

private:
    explicit TFileStream64(std::unique_ptr<platform::FileStream> file) : m_file(std::move(file)) {}

    std::unique_ptr<platform::FileStream> m_file;
};

inline constexpr std::size_t CopyFromBufferSize = 262144;

// The result of SplitArchive.
struct SplitResult {
    int parts = 0;                // parts written (0 after a failure)
    std::int64_t archiveSize = 0; // the archive's size before splitting
    QString error;                // a line for the run's error list; empty on success
};

// Splits archive into parts of partSizeKb kilobytes (a positive number),
// deletes the archive (a failure is ignored) and writes the batch and the
// description file. A failure to open the archive or to create a part, and
// an existing file of a set name that is not of an earlier set (see
// ForeignSplitFile), throw (the archive stays, no new parts are left); a part
// that cannot be filled completely gives SplitResult::error (see above). An
// error writing the batch or description file throws AppError. Parts of an
// earlier, longer set beyond the new last part are deleted. A name that a
// Windows file system cannot hold leaves the batch file out and gives
// SplitResult::error (the parts and the join script are complete).
SplitResult SplitArchive(const QString& archive, qint64 partSizeKb,
                         const QString& makerWebAddress = DefaultMakerWebAddress);

// The join batch file: A with ".bat", lines ended by CR LF, Windows-1252
// (names it cannot show are written in UTF-8); "%" in names is written "%%".
// Throws AppError on failure, and when a name is one a Windows file system
// cannot hold (nothing is written then).
void WriteJoinBatch(const QString& archive, int parts, const QString& makerWebAddress);

// What the join script checks of one part before joining.
struct PartCheck {
    QString fileName; // without folder
    std::int64_t size = 0;
    QByteArray sha256Hex; // lower-case hex digits
};

// Size and SHA-256 of the parts 1..parts of archive, read back from disk.
[[nodiscard]] std::vector<PartCheck> CheckParts(const QString& archive, int parts);

// The join script: A with ".sh", UTF-8 with LF line ends, executable. Run
// with /bin/sh in any folder, it works in its own folder: it checks that every
// part is there with its size and checksum, naming each one that is missing
// or damaged, refuses to replace an existing archive, and only then joins the
// parts with cat into a temporary file that becomes the archive. Nothing is
// written when a check fails. Names starting with "-" are never taken as
// options. A joined self-extracting archive (".run") is made executable.
// Throws AppError on failure.
void WriteJoinScript(const QString& archive, const std::vector<PartCheck>& parts);

// The checksum list: A with ".sha256", a line "checksum  name" per part.
void WriteChecksumList(const QString& archive, const std::vector<PartCheck>& parts);

// The description file: A with ".wsp", the lines: the extension without its
// dot, the number of parts, the archive's size in bytes, then the file names
// of the join batch (an empty line when the batch was left out) and the join
// script. Throws AppError on failure.
void WriteSplitInfo(const QString& archive, int parts, std::int64_t archiveSize, bool withBatch = true);

} // namespace app
