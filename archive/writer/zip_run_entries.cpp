// SPDX-License-Identifier: GPL-3.0-or-later
// Single entries of a run: adding a file, a directory entry or a caller's
// stream or memory block, and copying an entry of the old archive unchanged.
//
// A new entry's local header is written before its data and rewritten in
// place afterwards with the final CRC and sizes, so no data descriptor is
// ever needed. The header's size must not change between the two writes:
// when the source is large enough that a size could reach 0xFFFFFFFF, the
// first header already carries a Zip64 block (both sizes escaped). Should a
// source grow past that limit while it is read, or change between the CRC
// pass and the data pass of a protected entry, the entry is written again
// from its start.
//
// Into a stream that cannot go back (SequentialOutput) the local header goes
// out once, with flag bit 3 and zero CRC and sizes, and a data descriptor
// follows the data; such an entry cannot be written again, so a source that
// outgrows its header fails the run.
#include "archive/writer/detail/zip_run.h"

#include "archive/format/errors.h"
#include "archive/format/name_encoding.h"
#include "archive/format/wildcard.h"
#include "archive/writer/multi_part_output.h"
#include "archive/writer/zip_writer.h"
#include "platform/paths.h"

#include <algorithm>
#include <ctime>
#include <optional>

namespace archive::writer::detail {

using namespace archive::format;

namespace {

// Unix file types and modes as the high 16 bits of the external attributes
// carry them.
constexpr std::uint32_t ModeTypeMask = 0170000;
constexpr std::uint32_t ModeRegular = 0100000;
constexpr std::uint32_t ModeDirectory = 0040000;
constexpr std::uint32_t ModeLink = 0120000;
constexpr std::uint32_t DefaultFileMode = ModeRegular | 0644;
constexpr std::uint32_t DefaultDirectoryMode = ModeDirectory | 0755;

// Host "Unix" and APPNOTE version 4.5 in "version made by".
constexpr std::uint16_t VersionMadeBy = (HostUnix << 8) | 45;

// Where CRC, compressed and uncompressed size sit in a local header.
constexpr std::int64_t LocalHeaderCrcOffset = 14;

// Tries a protected entry whose source keeps changing this many times.
constexpr int MaxProductionAttempts = 3;

std::uint32_t externalAttributes(const platform::SearchRec& rec)
{
    return (rec.attributes & 0xFFu) | (rec.mode << 16);
}

// Time, attributes and owner of a file or folder as its entry keeps them.
void describeSource(TZipHeaderInfo& e, const platform::SearchRec& rec)
{
    e.last_mod_file_date_time = rec.dosTime;
    e.external_file_attributes = externalAttributes(rec);
    e.SetUnixStamp(static_cast<std::time_t>(rec.mtime), static_cast<std::time_t>(rec.atime), rec.uid, rec.gid);
}

// An entry made from memory or a caller's stream: now, owned by this process.
void describeNow(TZipHeaderInfo& e, std::uint32_t mode)
{
    const std::time_t now = std::time(nullptr);
    e.SetDateTime(now);
    e.external_file_attributes = platform::AttrArchive | (mode << 16);
    e.SetUnixStamp(now, now, platform::effectiveUid(), platform::effectiveGid());
}

// Sets the sizes; with forceZip64 both live in the Zip64 block and the
// header fields hold 0xFFFFFFFF, whatever their values.
void setSizes(TZipHeaderInfo& e, std::uint64_t uncompressed, std::uint64_t compressed, bool forceZip64)
{
    e.set_uncompressed_size(uncompressed);
    e.set_compressed_size(compressed);
    if (forceZip64) {
        zip64_Extra_Field& z = e.EnsureZip64();
        z.Uncompressed_Size = uncompressed;
        z.Compressed_Size = compressed;
        e.Funcompressed_size = Escape32;
        e.Fcompressed_size = Escape32;
    }
}

void writeAll(platform::Stream& out, const void* data, std::size_t size)
{
    if (out.write(data, size) != size) {
        throw ENotEnoughRoom("Not enough room to write archive");
    }
}

std::unique_ptr<TZipHeaderInfo> cloneEntry(const TZipHeaderInfo& old)
{
    auto copy = std::make_unique<TZipHeaderInfo>();
    copy->Assign(old);
    return copy;
}

// The local header of a copied entry: the values of its central record, the
// name encoded as its central record will be, and the old local extra field
// without its Zip64 block (a new one is added when a size needs it). In
// multi-part output the header goes whole into the part that has room for it.
void writeCopiedLocalHeader(TZipHeaderInfo& e, std::span<const std::uint8_t> oldExtra, platform::Stream& out,
                            MultiPartOutput* multi)
{
    const EncodedName name =
        ChooseNameEncoding(e.FullName(), e.OEMConvert, static_cast<std::uint8_t>(e.version_made_by >> 8));
    if (name.utf8) {
        e.general_purpose_bit_flag |= FlagUtf8;
    }
    const bool zip64 = e.uncompressed_size() >= Escape32 || e.compressed_size() >= Escape32;
    const bool aes = e.Encrypted() && e.EncryptionStrength != esPKStandard;

    ByteWriter extra;
    if (zip64) {
        extra.u16(TagZip64);
        extra.u16(16);
        extra.u64(e.uncompressed_size());
        extra.u64(e.compressed_size());
    }
    ByteWriter foreign;
    bool hasAes = false;
    for (std::size_t pos = 0; pos + 4 <= oldExtra.size();) {
        const std::uint16_t tag = loadLe16(oldExtra.data() + pos);
        const std::size_t size = loadLe16(oldExtra.data() + pos + 2);
        if (pos + 4 + size > oldExtra.size()) {
            break; // a block running past the field is dropped
        }
        if (tag != TagZip64) {
            hasAes = hasAes || tag == TagAes;
            foreign.bytes(oldExtra.data() + pos, 4 + size);
        }
        pos += 4 + size;
    }
    if (extra.size() + foreign.size() <= 0xFFFF - AES_Extra_Field::Length) {
        extra.bytes(foreign.data().data(), foreign.size());
    }
    if (aes && !hasAes) {
        AES_Extra_Field field;
        field.Strength = e.EncryptionStrength;
        field.compression_method = e.compression_method();
        field.write(extra);
    }

    local_file_header h;
    h.Signature = signatures().local;
    h.version_needed_to_extract = zip64 ? VersionZip64 : VersionDefault;
    h.general_purpose_bit_flag = e.general_purpose_bit_flag;
    h.compression_method = aes ? MethodAes : e.compression_method();
    h.last_mod_file_date_time = e.last_mod_file_date_time;
    h.crc32 = e.crc32;
    h.compressed_size = zip64 ? Escape32 : static_cast<std::uint32_t>(e.compressed_size());
    h.uncompressed_size = zip64 ? Escape32 : static_cast<std::uint32_t>(e.uncompressed_size());
    h.filename_length = static_cast<std::uint16_t>(name.bytes.size());
    h.extra_field_length = static_cast<std::uint16_t>(extra.size());

    ByteWriter w;
    h.write(w);
    w.bytes(name.bytes);
    w.bytes(extra.data().data(), extra.size());
    if (multi != nullptr) {
        multi->ensureRoom(w.size(), RoomRule::NextWhenEqual);
        e.set_disk_number_start(static_cast<std::uint32_t>(multi->partIndex()));
    }
    e.set_relative_offset(static_cast<std::uint64_t>(out.position()));
    e.Lextra_field_length = h.extra_field_length;
    writeAll(out, w.data().data(), w.size());
}

// The data descriptor kept behind a copied traditional-encrypted entry that
// had one: its password check byte is the high byte of its DOS time, which a
// reader uses only while flag bit 3 is set.
void writeDataDescriptor(const TZipHeaderInfo& e, platform::Stream& out)
{
    ByteWriter w;
    w.u32(DataDescriptorSignature);
    w.u32(e.crc32);
    if (e.uncompressed_size() >= Escape32 || e.compressed_size() >= Escape32) {
        w.u64(e.compressed_size());
        w.u64(e.uncompressed_size());
    } else {
        w.u32(static_cast<std::uint32_t>(e.compressed_size()));
        w.u32(static_cast<std::uint32_t>(e.uncompressed_size()));
    }
    writeAll(out, w.data().data(), w.size());
}

} // namespace

// ------------------------------------------------------------- entry names

bool EntryNames::contains(const std::string& name) const
{
    const auto [first, last] = m_byHash.equal_range(std::hash<std::string>{}(name));
    return std::any_of(first, last, [&name](const auto& item) { return item.second->FullName() == name; });
}

bool EntryNames::insert(const std::string& name, const TZipHeaderInfo& entry)
{
    if (contains(name)) {
        return false;
    }
    m_byHash.emplace(std::hash<std::string>{}(name), &entry);
    return true;
}

void EntryNames::erase(const std::string& name, const TZipHeaderInfo& entry)
{
    const auto [first, last] = m_byHash.equal_range(std::hash<std::string>{}(name));
    for (auto it = first; it != last; ++it) {
        if (it->second == &entry) {
            m_byHash.erase(it);
            return;
        }
    }
}

// -------------------------------------------------------------- new entries

bool ZipRun::addLine(const std::string& line)
{
    if (!line.empty() && line.back() == '/') {
        return addDirectoryEntry(line);
    }
    return addFileEntry(line);
}

std::unique_ptr<TZipHeaderInfo> ZipRun::newEntry(const StoredName& name) const
{
    auto e = std::make_unique<TZipHeaderInfo>();
    e->OEMConvert = w.OEMConvert;
    e->version_made_by = VersionMadeBy;
    e->set_directory(name.directory);
    e->set_filename(name.filename);
    e->internal_file_attributes = 0;
    e->set_disk_number_start(0);
    return e;
}

bool ZipRun::addFileEntry(const std::string& path)
{
    platform::SearchRec rec;
    if (std::string target; w.StoreLinks && platform::findLink(path, rec, target)) {
        return addLinkEntry(path, rec, target);
    }
    std::unique_ptr<platform::FileStream> file;
    bool describedFromFile = false; // rec is the open file's own status
    if (m_sequence < m_knownRegular.size() && m_knownRegular[m_sequence]) {
        // Gathering found a regular file: opened at once and described from
        // the open file. Anything else (gone, no access, no longer a regular
        // file) takes the way below, which tells what it is.
        try {
            file = std::make_unique<platform::FileStream>(path, platform::fmOpenRead | (w.FileOpenMode & 0xF0u));
            describedFromFile = platform::describeOpenFile(file->handle(), path, rec) && rec.regular();
            if (!describedFromFile) {
                file.reset();
            }
        } catch (const platform::EFOpenError&) {
            file.reset();
        }
    }
    while (!file) {
        // The archive attribute is read through the opened file below.
        if (!platform::findFile(path, platform::AttrAnyFile, rec, false)) {
            if (w.OnNoSuchFile) {
                w.OnNoSuchFile(w, path);
            }
            return false;
        }
        // FIFOs, sockets and devices are refused without opening them.
        if (rec.regular()) {
            try {
                file = std::make_unique<platform::FileStream>(path, platform::fmOpenRead | (w.FileOpenMode & 0xF0u));
                platform::readArchiveAttribute(file->handle(), rec);
                break;
            } catch (const platform::EFOpenError&) {
                // reported below
            }
        }
        bool retry = false;
        skipping(srFileOpenError, path, retry);
        if (!retry) {
            m_total -= rec.sizeBytes;
            return false;
        }
    }
    auto entry = newEntry(storedNameOf(path, m_nameOptions));
    describeSource(*entry, rec);
    StreamEntrySource source =
        describedFromFile
            ? StreamEntrySource(*file, static_cast<std::uint64_t>(std::max<std::int64_t>(rec.sizeBytes, 0)))
            : StreamEntrySource(*file);
    return writeEntry(std::move(entry), &source, path, &rec);
}

// The link itself: its mode and times, the target text as stored data (as
// Info-ZIP keeps links).
bool ZipRun::addLinkEntry(const std::string& path, const platform::SearchRec& rec, const std::string& target)
{
    auto entry = newEntry(storedNameOf(path, m_nameOptions));
    describeSource(*entry, rec);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(target.data());
    MemoryEntrySource source(std::span<const std::uint8_t>(bytes, target.size()));
    return writeEntry(std::move(entry), &source, path, &rec);
}

bool ZipRun::addDirectoryEntry(const std::string& line)
{
    const StoredName name = storedNameOf(line, m_nameOptions);
    if (name.full().empty()) {
        return false; // without stored folders a directory entry would have no name at all
    }
    auto entry = newEntry(name);
    platform::SearchRec rec;
    if (platform::findFile(platform::excludeTrailingPathDelimiter(line), platform::AttrAnyFile, rec) &&
        (rec.attributes & platform::AttrDirectory) != 0) {
        describeSource(*entry, rec);
    } else {
        describeNow(*entry, DefaultDirectoryMode);
    }
    entry->set_compression_method(MethodStored);
    entry->crc32 = 0;
    return writeEntry(std::move(entry), nullptr, line, nullptr);
}

bool ZipRun::addExternalEntry()
{
    m_externalAdded = true;
    ExternalSource& ext = *m_external;
    auto entry = newEntry(storedNameOf(ext.name, m_nameOptions));
    describeNow(*entry, DefaultFileMode);
    bool added = false;
    if (ext.fromStream) {
        std::unique_ptr<platform::Stream> owned(ext.freeStreams ? ext.stream : nullptr);
        platform::Stream* stream = ext.stream;
        if (ext.freeStreams) {
            ext.stream = nullptr; // owned here now
        }
        StreamEntrySource source(*stream);
        added = writeEntry(std::move(entry), &source, ext.name, nullptr);
    } else {
        MemoryEntrySource source(ext.memory);
        added = writeEntry(std::move(entry), &source, ext.name, nullptr);
    }
    return added;
}

bool ZipRun::writeEntry(std::unique_ptr<TZipHeaderInfo> entry, EntrySource* source, const std::string& fileName,
                        const platform::SearchRec* rec)
{
    const std::uint64_t size = source != nullptr ? source->expectedSize() : 0;
    entry->set_uncompressed_size(size);
    entry->set_compressed_size(0);
    entry->set_relative_offset(static_cast<std::uint64_t>(m_out->position()));
    if (m_names.contains(entry->FullName())) {
        skipped(srNoOverwrite, fileName, size);
        return false;
    }
    bool skip = false;
    if (w.OnStartZip) {
        w.OnStartZip(w, fileName, *entry, skip);
    }
    if (skip) {
        skipped(srSkippedInStartZip, fileName, size);
        return false;
    }
    // The handler may have renamed the entry.
    const std::string name = entry->FullName();
    if (name.empty() || !m_names.insert(name, *entry)) {
        skipped(srNoOverwrite, fileName, size);
        return false;
    }
    // Listed until it is committed (a failure takes it out again).
    struct Listing {
        EntryNames& names;
        const std::string& name;
        const TZipHeaderInfo* entry;
        ~Listing()
        {
            if (entry != nullptr) {
                names.erase(name, *entry);
            }
        }
    } listing{m_names, name, entry.get()};
    if (source == nullptr) {
        setSizes(*entry, 0, 0, false);
        placeLocalHeader(*entry);
        entry->SaveLocalToStream(*m_out);
        if (w.OnEndZip) {
            w.OnEndZip(w, fileName, 0, 0, 0);
        }
        listing.entry = nullptr;
        commitEntry(std::move(entry), fileName, nullptr);
        return true;
    }
    if (!produceData(*entry, *source, fileName)) {
        skipped(srFileOpenError, fileName, size);
        return false;
    }
    if (w.OnEndZip) {
        w.OnEndZip(w, fileName, entry->uncompressed_size(), entry->compressed_size(), m_out->position());
    }
    listing.entry = nullptr;
    commitEntry(std::move(entry), fileName, rec);
    return true;
}

EntryRecipe ZipRun::prepareEntry(TZipHeaderInfo& entry) const
{
    const bool link = ((entry.external_file_attributes >> 16) & ModeTypeMask) == ModeLink;
    const bool deflate = m_level > 0 && !link && !isNoCompress(w.NoCompressList, entry.filename());
    entry.set_compression_method(deflate ? MethodDeflated : MethodStored);
    if (m_level <= 2) {
        entry.general_purpose_bit_flag |= 0x0004;
    }
    if (m_level >= 8) {
        entry.general_purpose_bit_flag |= 0x0002;
    }
    EntryRecipe recipe;
    recipe.deflate = deflate;
    if (!w.Password.empty()) {
        entry.general_purpose_bit_flag |= FlagEncrypted;
        entry.EncryptionStrength = w.EncryptStrength;
        recipe.encryptStrength = static_cast<int>(w.EncryptStrength);
        recipe.password = w.Password;
    }
    if (m_sequential) {
        entry.general_purpose_bit_flag |= FlagDescriptor;
    }
    recipe.generalPurposeFlags = entry.general_purpose_bit_flag;
    recipe.dosTime = static_cast<std::uint16_t>(entry.last_mod_file_date_time & 0xFFFFu);
    recipe.sequence = m_sequence;
    return recipe;
}

std::optional<PreparedData> ZipRun::takePrefetched(const EntryRecipe& recipe)
{
    if (!m_prefetch || m_sequence == static_cast<std::size_t>(-1)) {
        return std::nullopt;
    }
    std::optional<PreparedData> data = m_prefetch->take(m_sequence, [this] { w.pollUserInterface(); });
    // A handler that renamed the entry may have changed its method.
    if (data && (data->deflated != recipe.deflate || (data->encrypted && recipe.encryptStrength < 0))) {
        data.reset();
    }
    return data;
}

void ZipRun::reportPrefetchedReading(const PreparedData& data)
{
    // Progress in the steps of reading on this thread, so the events are the same.
    for (std::uint64_t at = 0; at < data.bytesRead; at += ProductionBlockSize) {
        readProgress(static_cast<std::size_t>(std::min<std::uint64_t>(ProductionBlockSize, data.bytesRead - at)));
    }
}

bool ZipRun::writePrefetched(TZipHeaderInfo& entry, EntrySource& source, const std::string& fileName,
                             const EntryRecipe& recipe)
{
    std::optional<PreparedData> data = takePrefetched(recipe);
    if (!data) {
        return false;
    }
    const std::uint64_t size = source.expectedSize();
    const bool reserveZip64 = size >= Escape32;
    const std::int64_t start = static_cast<std::int64_t>(entry.relative_offset());
    m_out->seek(start, platform::soBeginning);
    writeFirstLocalHeader(entry, size, reserveZip64);
    m_fileRead = 0;
    m_fileSize = size;
    reportPrefetchedReading(*data);
    const ProducedEntry produced = m_producer.writePrepared(*data, recipe, *m_out, m_hooks);

    finishEntry(entry, source, produced, fileName, start, reserveZip64);
    return true;
}

bool ZipRun::produceData(TZipHeaderInfo& entry, EntrySource& source, const std::string& fileName)
{
    const std::uint64_t size = source.expectedSize();
    EntryRecipe recipe = prepareEntry(entry);
    if (m_multi) {
        return produceSpanned(entry, source, fileName, recipe);
    }
    if (writePrefetched(entry, source, fileName, recipe)) {
        return true;
    }
    const bool deflate = recipe.deflate;
    const std::int64_t start = static_cast<std::int64_t>(entry.relative_offset());
    bool reserveZip64 = size >= Escape32 || maxStoredSize(size, deflate, recipe.encryptStrength) >= Escape32;
    ProducedEntry produced;
    for (int attempt = 1;; ++attempt) {
        m_out->seek(start, platform::soBeginning);
        writeFirstLocalHeader(entry, size, reserveZip64);
        m_fileRead = 0;
        m_fileSize = size;
        const std::int64_t doneBefore = m_done;
        produced = m_producer.produce(source, recipe, *m_out, m_hooks);
        const bool overflow = !reserveZip64 && (produced.bytesRead >= Escape32 || produced.storedBytes >= Escape32);
        if (!overflow && produced.headerMatchesData) {
            break;
        }
        if (m_sequential) {
            throw EDADEveException("The file grew past the size its header allows while it was written into a "
                                   "stream: " +
                                   fileName);
        }
        m_done = doneBefore;
        source.rewind();
        recipe.crcFirst = true;
        if (overflow) {
            reserveZip64 = true;
        } else if (attempt == MaxProductionAttempts) {
            m_out->seek(start, platform::soBeginning);
            return false; // the file keeps changing under the encryption
        }
    }

    finishEntry(entry, source, produced, fileName, start, reserveZip64);
    return true;
}

void ZipRun::writeFirstLocalHeader(TZipHeaderInfo& entry, std::uint64_t size, bool reserveZip64)
{
    if (m_sequential) {
        // CRC and sizes follow in the data descriptor.
        entry.crc32 = 0;
        setSizes(entry, 0, 0, reserveZip64);
    } else {
        setSizes(entry, size, 0, reserveZip64);
    }
    entry.SaveLocalToStream(*m_out);
}

void ZipRun::finishEntry(TZipHeaderInfo& entry, const EntrySource& source, const ProducedEntry& produced,
                         const std::string& fileName, std::int64_t start, bool reserveZip64)
{
    entry.crc32 = produced.crc32;
    reportShrink(source, produced, fileName);
    setSizes(entry, produced.bytesRead, produced.storedBytes, reserveZip64);
    if (m_sequential) {
        // The local header reserved a Zip64 block: the sizes take 8 bytes.
        ByteWriter descriptor;
        descriptor.u32(DataDescriptorSignature);
        descriptor.u32(entry.crc32);
        if (reserveZip64) {
            descriptor.u64(produced.storedBytes);
            descriptor.u64(produced.bytesRead);
        } else {
            descriptor.u32(static_cast<std::uint32_t>(produced.storedBytes));
            descriptor.u32(static_cast<std::uint32_t>(produced.bytesRead));
        }
        writeAll(*m_out, descriptor.data().data(), descriptor.size());
    } else if (!reserveZip64) {
        // Only CRC and sizes differ from the header written first: they are
        // put in place (the header is not built anew for every entry).
        ByteWriter fields;
        fields.u32(entry.crc32);
        fields.u32(entry.Fcompressed_size);
        fields.u32(entry.Funcompressed_size);
        const std::int64_t end = m_out->position();
        m_out->seek(start + LocalHeaderCrcOffset, platform::soBeginning);
        writeAll(*m_out, fields.data().data(), fields.size());
        m_out->seek(end, platform::soBeginning);
    } else {
        const std::int64_t end = m_out->position();
        m_out->seek(start, platform::soBeginning);
        entry.SaveLocalToStream(*m_out);
        m_out->seek(end, platform::soBeginning);
    }
    // The central record carries a Zip64 block only where a value needs it.
    entry.set_uncompressed_size(produced.bytesRead);
    entry.set_compressed_size(produced.storedBytes);
}

void ZipRun::reportShrink(const EntrySource& source, const ProducedEntry& produced, const std::string& fileName)
{
    if (source.canShrink() && produced.bytesRead < source.expectedSize()) {
        w.HandleMessage(MsgSourceShrank,
                        "The file became shorter while it was read; the entry holds the bytes that were read.",
                        fileName, reader::MB_OK);
    }
}

void ZipRun::commitEntry(std::unique_ptr<TZipHeaderInfo> entry, const std::string& fileName,
                         const platform::SearchRec* rec)
{
    m_entries->AddObject(entry.get());
    entry.release();
    ++m_added;
    if (rec != nullptr) {
        if (w.Dispose) {
            m_dispose.emplace_back(fileName, FileState::of(*rec));
        }
        if (w.ResetArchiveBitOnZip) {
            m_archiveBits.emplace_back(fileName, FileState::of(*rec));
        }
    }
}

// ------------------------------------------------------------ old entries

void ZipRun::loadComment(TZipHeaderInfo& old)
{
    if (old.file_comment_length == 0 || !old.filecomment().empty()) {
        return;
    }
    platform::Stream& in = *oldArchiveLookup();
    in.seek(old.central_offset, platform::soBeginning);
    central_file_header central;
    if (!readCentralHeader(in, central)) {
        return;
    }
    in.seek(std::int64_t{central.filename_length} + central.extra_field_length, platform::soCurrent);
    std::string comment(central.file_comment_length, '\0');
    comment.resize(in.read(comment.data(), comment.size()));
    old.SetNewFileComment(comment);
}

void ZipRun::copyOldEntry(TZipHeaderInfo& old)
{
    loadComment(old);
    auto copy = cloneEntry(old);
    platform::Stream& in = oldArchiveData();
    const std::uint64_t offset = old.relative_offset();
    in.seek(static_cast<std::int64_t>(offset), platform::soBeginning);
    local_file_header local;
    if (!readLocalHeader(in, local)) {
        throw EBadZipFile("No local header for " + old.FullName() + " at offset " + std::to_string(offset));
    }
    const std::size_t nameLength = local.filename_length;
    const std::size_t extraLength = local.extra_field_length;
    std::vector<std::uint8_t> nameAndExtra(nameLength + extraLength);
    if (in.read(nameAndExtra.data(), nameAndExtra.size()) != nameAndExtra.size()) {
        throw EBadZipFile("Local header of " + old.FullName() + " is cut short");
    }

    // The sizes and CRC come from the central record, so a data descriptor is
    // not needed, except for the check byte of traditional encryption.
    const bool keepDescriptor = copy->HasDescriptor() && copy->Encrypted() && copy->EncryptionStrength == esPKStandard;
    if (!keepDescriptor) {
        copy->general_purpose_bit_flag &= static_cast<std::uint16_t>(~FlagDescriptor);
    }
    writeCopiedLocalHeader(*copy, std::span<const std::uint8_t>(nameAndExtra).subspan(nameLength), *m_out,
                           m_multi.get());

    copyOldBytes(copy->compressed_size(), "Data of " + old.FullName(), true);
    if (keepDescriptor) {
        if (m_multi) {
            m_multi->ensureRoom(24, RoomRule::FitsWhenEqual); // never split; 24 is its Zip64 size
        }
        writeDataDescriptor(*copy, *m_out);
    }
    m_names.insert(copy->FullName(), *copy);
    m_entries->AddObject(copy.get());
    copy.release();
}

bool ZipRun::rewriteFromOwnData(int index, TZipHeaderInfo& old)
{
    if (!w.ReEncryptKeptEntries || m_streamArchive || m_multi || (old.Encrypted() && w.OldPassword.empty())) {
        return false;
    }
    if (!m_oldDecoder) {
        m_oldDecoder = std::make_unique<reader::TZEZIrUzo>();
        m_oldDecoder->SetZipName(w.ZipName());
        // The run's poll point: a cancel also stops the decoding.
        m_oldDecoder->OnProcessMessages = [this] { w.pollUserInterface(); };
        m_oldDecoder->ThreadCount = 1;
        // A failure is the caller's to report: no message of its own.
        m_oldDecoder->OnHandleMessage = [](reader::TZEZIrUzo&, int, const std::string&, const std::string&, unsigned,
                                           int& result) { result = reader::IDOK; };
        m_oldDecoder->ReadZip();
    }
    reader::TZEZIrUzo& decoder = *m_oldDecoder;
    // Both read the same directory; the entry must be the same one.
    if (index >= decoder.Count() || decoder.Entry(index).FullName() != old.FullName() ||
        decoder.Entry(index).relative_offset() != old.relative_offset()) {
        return false;
    }
    decoder.Password = old.Encrypted() ? w.OldPassword : std::string();
    const bool ownFolder = !w.TempPath.empty() && platform::directoryExists(w.TempPath);
    const std::string folder = ownFolder ? w.TempPath : platform::tempFolder();
    std::unique_ptr<platform::FileStream> data = platform::FileStream::createUnique(folder, "KST", 0600);
    data->setShownName(platform::includeTrailingPathDelimiter(folder) + platform::extractFileName(m_target));
    const struct Remove {
        std::string name;
        ~Remove() { platform::deleteFile(name); }
    } remove{data->fileName()};
    if (decoder.UnZipToStreamByIndex(data.get(), index) != 1) {
        return false;
    }
    data->seek(0, platform::soBeginning);
    loadComment(old);
    auto entry = newEntry(StoredName{old.directory(), old.filename()});
    entry->last_mod_file_date_time = old.last_mod_file_date_time;
    entry->external_file_attributes = old.external_file_attributes;
    // The timestamp and owner the entry had (its central record holds no access time).
    entry->WriteUnixFields = old.UnixModified || (old.OwnerUid && old.OwnerGid);
    entry->UnixModified = old.UnixModified;
    entry->OwnerUid = old.OwnerUid;
    entry->OwnerGid = old.OwnerGid;
    if (!old.filecomment().empty()) {
        entry->SetNewFileComment(old.filecomment());
    }
    if (w.OnUpdate) {
        w.OnUpdate(w, uaReplacing, index);
    }
    StreamEntrySource source(*data);
    return writeEntry(std::move(entry), &source, old.FullName(), nullptr);
}

void ZipRun::copyStub(std::uint64_t length)
{
    oldArchiveData().seek(0, platform::soBeginning);
    copyOldBytes(length, "The stub before the first entry", false);
}

void ZipRun::copyOldBytes(std::uint64_t length, const std::string& what, bool countsAsProgress)
{
    platform::Stream& in = oldArchiveData();
    m_fileRead = 0;
    m_fileSize = length;
    std::uint64_t copied = 0;
    while (copied < length) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(length - copied, m_copyBlock.size()));
        const std::size_t got = in.read(m_copyBlock.data(), want);
        if (got == 0) {
            throw EBadZipFile(what + " ends early (" + std::to_string(copied) + " of " + std::to_string(length) +
                              " bytes)");
        }
        if (m_multi) {
            m_multi->writeSpanning(m_copyBlock.data(), got);
        } else {
            writeAll(*m_out, m_copyBlock.data(), got);
        }
        copied += got;
        if (countsAsProgress) {
            readProgress(got);
        }
        w.pollUserInterface();
    }
}

// ----------------------------------------------------------------- events

void ZipRun::readProgress(std::size_t blockBytes)
{
    m_fileRead += blockBytes;
    m_done += static_cast<std::int64_t>(blockBytes);
    if (w.OnFilePercentDone) {
        w.OnFilePercentDone(w, PercentOf(static_cast<std::int64_t>(m_fileSize), static_cast<std::int64_t>(m_fileRead)));
    }
    if (w.OnTotalPercentDone) {
        w.OnTotalPercentDone(w, PercentOf(m_total, m_done));
    }
}

void ZipRun::skipping(TSkipReason reason, const std::string& fileName, bool& retry)
{
    if (w.OnSkippingFile) {
        w.OnSkippingFile(w, reason, fileName, -1, retry);
    }
}

void ZipRun::skipped(TSkipReason reason, const std::string& fileName, std::uint64_t sizeBytes)
{
    m_total -= static_cast<std::int64_t>(sizeBytes);
    bool retry = false;
    skipping(reason, fileName, retry);
}

} // namespace archive::writer::detail
