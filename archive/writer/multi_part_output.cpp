// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/writer/multi_part_output.h"

#include "archive/format/byte_cursor.h"
#include "archive/format/errors.h"
#include "platform/drives.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/paths.h"

#include <algorithm>
#include <cstdio>

namespace archive::writer {

namespace {

void writeMarker(platform::Stream& out, std::uint32_t marker)
{
    format::ByteWriter w;
    w.u32(marker);
    out.writeBuffer(w.data().data(), w.size());
}

} // namespace

MultiPartOutput::MultiPartOutput(const MultiPartPlan& plan, MultiPartHooks hooks)
    : m_plan(plan), m_hooks(std::move(hooks))
{
    std::string name;
    std::int64_t budget = 0;
    // In span mode the first disk's free space is the budget. Split parts use the planned sizes,
    // which must be positive.
    if (m_plan.mode == reader::mmSpan) {
        name = obtainDisk(1, budget);
    } else {
        if (m_plan.firstPartBytes <= 0 || m_plan.partBytes <= 0) {
            throw EDADEveException("Split parts need a positive size (first part " +
                                   std::to_string(m_plan.firstPartBytes) + ", further parts " +
                                   std::to_string(m_plan.partBytes) + " bytes)");
        }
        name = m_hooks.partName(1, reader::spFirst);
        budget = m_plan.firstPartBytes;
    }
    // The reserve is taken from the first part's budget only; later parts get their full size.
    openPart(name, budget - m_plan.firstPartReserve);
    // The marker goes through this stream, so its bytes count against the first part's budget.
    writeMarker(*this, SpanningMarker);
}

MultiPartOutput::~MultiPartOutput() = default; // m_part deletes an unfinished part

std::size_t MultiPartOutput::read(void* /*buffer*/, std::size_t /*count*/)
{
    throw platform::EStreamError("The parts of a multi-part archive are only written");
}

std::size_t MultiPartOutput::write(const void* buffer, std::size_t count)
{
    return m_part->stream().write(buffer, count);
}

std::int64_t MultiPartOutput::seek(std::int64_t offset, platform::SeekOrigin origin)
{
    return m_part->stream().seek(offset, origin);
}

std::int64_t MultiPartOutput::size()
{
    return m_part->stream().size();
}

std::int64_t MultiPartOutput::budgetLeft()
{
    // This can go negative, because write() does not check the budget.
    return m_budget - m_part->stream().position();
}

void MultiPartOutput::ensureRoom(std::uint64_t recordBytes, RoomRule rule)
{
    const auto fits = [this, recordBytes, rule] {
        const std::int64_t left = budgetLeft();
        const auto bytes = static_cast<std::int64_t>(recordBytes);
        // With 10 bytes left, a 10-byte record fits under FitsWhenEqual but needs a new part under
        // the other rule.
        return rule == RoomRule::FitsWhenEqual ? bytes <= left : bytes < left;
    };
    if (fits()) {
        return;
    }
    nextPart();
    // Only one new part is tried. In span mode a disk with too little room is accepted without an
    // error.
    if (!fits() && m_plan.mode == reader::mmBlocks) {
        throw EDADEveException("Split parts of " + std::to_string(m_plan.partBytes) +
                               " bytes cannot hold a record of " + std::to_string(recordBytes) + " bytes");
    }
}

void MultiPartOutput::writeSpanning(const void* data, std::size_t count)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (count > 0) {
        if (budgetLeft() <= 0) {
            nextPart();
        }
        // With 250 bytes to write and 100 left, 100 go into this part and the rest follows in the
        // next.
        const auto chunk =
            static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(count), budgetLeft()));
        if (chunk > 0) {
            m_part->stream().writeBuffer(bytes, chunk);
            bytes += chunk;
            count -= chunk;
        }
        if (budgetLeft() <= 0) {
            nextPart(); // a part that ends exactly full is followed by a new one at once
        }
    }
}

std::string MultiPartOutput::finish()
{
    // Still in the first part: the spanning marker at offset 0 is overwritten, and the write
    // position is restored.
    if (m_partIndex == 0) {
        platform::Stream& out = m_part->stream();
        const std::int64_t end = out.position();
        out.seek(0, platform::soBeginning);
        writeMarker(out, SinglePartMarker);
        out.seek(end, platform::soBeginning);
    }
    closePart();
    // A reference, so a successful rename updates m_names; if the rename fails, the old name is
    // kept and returned.
    std::string& last = m_names.back();
    if (m_plan.mode == reader::mmSpan) {
        labelDisk(last, m_partIndex + 1);
        return last;
    }
    const std::string finalName = m_hooks.partName(m_partIndex + 1, reader::spLast);
    if (finalName != last && platform::renameFile(last, finalName)) {
        last = finalName;
    }
    return last;
}

void MultiPartOutput::openPart(const std::string& name, std::int64_t budget)
{
    m_part = std::make_unique<ArchiveOutputFile>(name, m_plan.bufferSize);
    m_names.push_back(name);
    m_budget = budget;
}

void MultiPartOutput::closePart()
{
    // keep prevents the part file from being deleted. Its device and inode are recorded for
    // isWrittenPart.
    m_part->close(m_plan.syncOnClose);
    m_part->keep();
    m_part.reset();
    platform::SearchRec rec;
    if (platform::findFile(m_names.back(), platform::AttrAnyFile, rec)) {
        m_written.push_back({rec.device, rec.inode});
    }
}

void MultiPartOutput::nextPart()
{
    closePart();
    // m_partIndex is 0-based, so part index 0 (part 1) is followed by part 2.
    const int next = m_partIndex + 2; // 1-based number of the new part
    if (m_plan.mode == reader::mmSpan) {
        labelDisk(m_names.back(), m_partIndex + 1);
        std::int64_t freeBytes = 0;
        const std::string name = obtainDisk(next, freeBytes);
        // The index advances only after a disk has been obtained, so a cancel leaves it on the
        // closed part.
        ++m_partIndex;
        openPart(name, freeBytes);
    } else {
        const std::string name = m_hooks.partName(next, reader::spMiddle);
        ++m_partIndex;
        openPart(name, m_plan.partBytes);
    }
}

bool MultiPartOutput::isWrittenPart(const std::string& name) const
{
    platform::SearchRec rec;
    if (!platform::findFile(name, platform::AttrAnyFile, rec)) {
        return false;
    }
    return std::any_of(m_written.begin(), m_written.end(),
                       [&rec](const WrittenPart& p) { return p.device == rec.device && p.inode == rec.inode; });
}

std::string MultiPartOutput::obtainDisk(int diskNumber, std::int64_t& freeBytes)
{
    std::string name;
    do {
        // A disk that still holds a part of this run was not changed: its
        // part must not be deleted, so the disk is asked for again.
        name = m_hooks.askForDisk(diskNumber);
        if (name.empty()) {
            throw EUserCanceled("User canceled Zip operation");
        }
    } while (isWrittenPart(name));
    // A file of the same name from an earlier run is deleted before the new part is written.
    if (platform::fileExists(name)) {
        platform::deleteFile(name);
    }
    if (m_hooks.prepareDisk) {
        m_hooks.prepareDisk(diskNumber);
    }
    // A fresh (or just erased) disk lacks the archive's folder.
    const std::string folder = platform::extractFileDir(name);
    if (!folder.empty() && !platform::forceDirectories(folder)) {
        throw platform::EFCreateError("Cannot create the folder " + folder + " on disk " + std::to_string(diskNumber));
    }
    freeBytes = m_hooks.freeSpace(name);
    // A negative value means the free space could not be read.
    if (freeBytes < 0) {
        throw EDADEveException("The free space of disk " + std::to_string(diskNumber) + " (" + name +
                               ") cannot be read");
    }
    return name;
}

void MultiPartOutput::labelDisk(const std::string& name, int diskNumber) const
{
    if (!m_plan.writeDiskLabels || !platform::isRemovableDrive(name)) {
        return;
    }
    char label[32];
    // Disk 3 is labelled "PKBACK# 003".
    std::snprintf(label, sizeof label, "PKBACK# %03d", diskNumber);
    // Where the medium's file system takes no label the step is skipped.
    (void)platform::setVolumeLabel(name, label);
}

} // namespace archive::writer
