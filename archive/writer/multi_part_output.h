// SPDX-License-Identifier: GPL-3.0-or-later
// The output of a multi-part run: a sequence of part files, split files in
// one folder (mmBlocks) or one file on each of several removable disks
// (mmSpan), presented to the run as one stream whose position is the
// position inside the current part.
//
// Where a part ends. Every part has a budget, the bytes it may hold: split
// parts their block size (the first one less the first-part reserve), spanned
// disks the free space of the disk (the first one less the reserve). Records
// (local headers, central records, the end records) are never split: the run
// asks for room first (ensureRoom) and a record that does not fit starts the
// next part. Entry data is split at any byte (writeSpanning): it fills each
// part up to its budget and continues on the next, and a part filled exactly
// is followed by a new part at once, even when the data ended there.
//
// Parts. The first part begins with the spanning marker 0x08074B50; when the
// archive ends on its first part, finish() turns that marker into "PK00"
// (0x30304B50), the single-part marker. Split parts are named by the part
// naming hook (first, middle; the last part is renamed by finish() to the
// name for spLast). Spanned disks are asked for through the disk hook; an
// old file of the returned name is deleted before writing (unless it is a
// part written by this run: the disk was not changed, and it is asked for
// again), the archive's folder is created on the disk when missing, and
// every disk that is finished gets the label "PKBACK# nnn" (nnn its 1-based
// number) when it lies on a removable medium and labels are wanted.
//
// Failure: the part being written is deleted when this object goes away
// before finish(); finished parts stay as they are (none of them holds an
// end record, so an unfinished set never looks complete). An empty answer of
// the disk hook raises EUserCanceled "User canceled Zip operation".
#pragma once

#include "archive/reader/zip_reader.h"
#include "archive/writer/archive_output.h"
#include "platform/stream.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace archive::writer {

// The spanning marker at offset 0 of the first part, and the single-part
// marker "PK00" that replaces it when there is only one part.
inline constexpr std::uint32_t SpanningMarker = 0x08074B50;
inline constexpr std::uint32_t SinglePartMarker = 0x30304B50;

struct MultiPartPlan {
    reader::TMultiMode mode = reader::mmBlocks; // mmBlocks or mmSpan
    std::int64_t firstPartBytes = 0;            // mmBlocks: size of the first part
    std::int64_t partBytes = 0;                 // mmBlocks: size of every further part
    std::int64_t firstPartReserve = 0;          // bytes kept free in the first part / on the first disk
    bool writeDiskLabels = true;                // mmSpan
    std::size_t bufferSize = 1024 * 1024;
    bool syncOnClose = false; // force every finished part to disk
};

struct MultiPartHooks {
    // mmBlocks: the full name of part partNumber (1-based) of the given type.
    std::function<std::string(int partNumber, reader::TSplitPartType type)> partName;
    // mmSpan: the file to write on disk diskNumber (1-based); empty cancels.
    std::function<std::string(int diskNumber)> askForDisk;
    // mmSpan: raised once the disk is there and an old file of the name is gone.
    std::function<void(int diskNumber)> prepareDisk;
    // mmSpan: free bytes of the medium that will hold fileName.
    std::function<std::int64_t(const std::string& fileName)> freeSpace;
};

// Whether a record whose size equals the budget left still fits.
enum class RoomRule : std::uint8_t {
    FitsWhenEqual, // central records and the end record
    NextWhenEqual, // local headers: a header filling the part would leave no room for data
};

class MultiPartOutput : public platform::Stream {
public:
    // Obtains and creates the first part and writes the spanning marker.
    // Throws EUserCanceled (disk hook cancelled), EDADEveException (sizes
    // that cannot make a part), platform::EFCreateError.
    MultiPartOutput(const MultiPartPlan& plan, MultiPartHooks hooks);
    // Deletes the part being written unless finish() completed.
    ~MultiPartOutput() override;
    MultiPartOutput(const MultiPartOutput&) = delete;
    MultiPartOutput& operator=(const MultiPartOutput&) = delete;

    // Always throws platform::EStreamError: parts are only written.
    std::size_t read(void* buffer, std::size_t count) override;
    // Writes into the current part as it is (call ensureRoom first for records).
    std::size_t write(const void* buffer, std::size_t count) override;
    // Moves inside the current part.
    std::int64_t seek(std::int64_t offset, platform::SeekOrigin origin) override;
    std::int64_t size() override;

    // Starts the next part unless a record of recordBytes fits into what is
    // left of the current one. A split part too small for the record even
    // when fresh raises EDADEveException.
    void ensureRoom(std::uint64_t recordBytes, RoomRule rule);
    // Writes entry data across parts (see the top of this file).
    void writeSpanning(const void* data, std::size_t count);

    [[nodiscard]] int partIndex() const { return m_partIndex; } // 0-based
    [[nodiscard]] int partCount() const { return m_partIndex + 1; }
    // Bytes the current part may still take (negative when a record overran it).
    [[nodiscard]] std::int64_t budgetLeft();
    // Names of the parts in order; the last is the current part (or, after
    // finish(), the final name of the last part).
    [[nodiscard]] const std::vector<std::string>& partNames() const { return m_names; }

    // After the end record: the single-part marker when there is one part,
    // the last part closed and kept, the last disk labelled, the last split
    // part renamed to its spLast name (a failed rename leaves the part's
    // name). Returns the final name of the last part.
    std::string finish();

private:
    void openPart(const std::string& name, std::int64_t budget);
    void closePart();
    void nextPart();
    [[nodiscard]] std::string obtainDisk(int diskNumber, std::int64_t& freeBytes);
    [[nodiscard]] bool isWrittenPart(const std::string& name) const;
    void labelDisk(const std::string& name, int diskNumber) const;

    MultiPartPlan m_plan;
    MultiPartHooks m_hooks;
    std::unique_ptr<ArchiveOutputFile> m_part;
    std::vector<std::string> m_names;
    // The finished parts as found on disk, to recognise a disk that was not changed.
    struct WrittenPart {
        std::uint64_t device;
        std::uint64_t inode;
    };
    std::vector<WrittenPart> m_written;
    int m_partIndex = 0;
    std::int64_t m_budget = 0;
};

} // namespace archive::writer
