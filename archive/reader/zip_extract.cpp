// SPDX-License-Identifier: GPL-3.0-or-later
// The extraction pipeline: one run serves extraction to files, to a caller's
// stream and to memory, and testing (which writes nothing).
//
// Per run: select the entries, announce them (OnStartUnzipInfo), then per
// entry: position behind its local header, check the password, decide on
// overwriting, open the output, decode (stored, inflate or a legacy method)
// while the output step computes the CRC-32 and reports progress, compare CRC
// (and the AES authentication code), report the outcome. An entry whose check
// fails with a new password from OnBadPassword runs again.
//
// Safety rules of the run: an entry never writes outside the destination
// folder (absolute names, ".." components and symbolic links on the way are
// refused with srCreateError); output never grows beyond the entry's stated
// size; sizes from the archive never size an allocation beyond
// MaxMemoryExtraction.
#include "archive/format/crc32.h"
#include "archive/format/errors.h"
#include "archive/format/wildcard.h"
#include "archive/reader/legacy_decoder.h"
#include "archive/reader/zip_reader.h"
#include "platform/dos_time.h"
#include "platform/file_system.h"
#include "platform/paths.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace archive::reader {

using namespace archive::format;

namespace {

enum class Target { Files, Stream, Memory };

// The data step ended because the output reached its stated size.
struct OutputTooLong {};

// Reports whether any slash-separated component of path is exactly "..". For example, "a/../b"
// splits into "a", "..", "b" and returns true, while "a..b/c" has no such component and returns
// false. Only '/' separates components, so an empty path yields one empty component and false.
bool hasUnsafeComponent(const std::string& path)
{
    std::size_t start = 0;
    // The condition uses <= so that a path ending in '/' still examines its empty final component.
    // The break on npos is what ends the loop.
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part == "..") {
            return true;
        }
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    return false;
}

// True when path (below base) passes through a symbolic link or leaves base.
bool escapesThroughLink(const std::string& base, const std::string& path)
{
    // The probe path grows from base one component at a time, and each step is checked with lstat,
    // which does not follow links. A link anywhere on the way is therefore seen before anything is
    // written through it.
    std::string probe = base;
    std::size_t start = 0;
    while (start < path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // Empty components from doubled or trailing slashes are skipped, so "a//b" probes base/a
        // and then base/a/b.
        if (!part.empty()) {
            probe = platform::joinPath(probe, part);
            struct stat st {};
            if (::lstat(probe.c_str(), &st) != 0) {
                return false; // the rest does not exist yet: it will be created as folders
            }
            if (S_ISLNK(st.st_mode)) {
                return true;
            }
        }
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    return false;
}

// Owns a raw zlib inflate state and calls inflateEnd only when initialised is set. An exception
// thrown mid-inflate, for example from outputBlock, still releases zlib's memory when the object
// goes out of scope.
struct ZStream {
    z_stream z{};
    bool initialised = false;
    ~ZStream()
    {
        if (initialised) {
            inflateEnd(&z);
        }
    }
};

} // namespace

// One extraction or test run (see the file comment).
class ExtractionRun : private LegacyIo {
public:
    // The reader is held by reference for the whole run. The public entry points set stream,
    // memory, selectedOnly or onlyIndex after construction and before run().
    ExtractionRun(TZEZIrUzo& r, Target target, bool test) : m_r(r), m_target(target), m_test(test) {}

    // Each pointer must point to a live object for the whole run when its target is chosen; stream
    // is used only by Target::Stream and memory only by Target::Memory.
    platform::Stream* stream = nullptr;              // Target::Stream
    std::vector<std::uint8_t>* memory = nullptr;     // Target::Memory
    // Entries are chosen by the first that applies of: onlyIndex when it is 0 or more, then
    // selectedOnly, then DoAll, then the FilesList patterns.
    bool selectedOnly = false;
    int onlyIndex = -1; // a single view index, or -1

    int run();

private:
    // Pairs an entry from the sorted view with its view index, which is the index every callback
    // receives.
    struct Chosen {
        TZipHeaderInfo* entry;
        int index;
    };

    void choose(std::vector<Chosen>& chosen);
    void processEntry(const Chosen& c, bool& retry);
    [[nodiscard]] bool destination(const TZipHeaderInfo& e, std::string& folder, std::string& path) const;
    [[nodiscard]] bool checkPassword(int index);
    [[nodiscard]] bool decideOverwrite(int index, const std::string& path);
    void openFile(int index, const std::string& path, bool& skipped);
    void decode();
    void decodeStored();
    void inflateData();
    void skip(TSkipReason reason, const std::string& name, int index);
    void outputBlock(std::uint8_t* data, std::size_t n);
    std::size_t readInputBlock(std::uint8_t* buffer, std::size_t max);
    void decryptBlock(std::uint8_t* data, std::size_t n);

    // LegacyIo
    std::size_t readInput(std::uint8_t* buffer, std::size_t maxBytes) override { return readInputBlock(buffer, maxBytes); }
    // Legacy decoders deliver output through here. The copy into m_out gives outputBlock a
    // writable buffer, since outputBlock may decrypt in place; n must not exceed m_out's size.
    void writeOutput(const std::uint8_t* data, std::size_t n) override
    {
        std::memcpy(m_out.data(), data, n);
        outputBlock(m_out.data(), n);
    }
    void showMessage(int id, std::string_view text, std::string_view caption) override
    {
        m_r.HandleMessage(id, std::string(text), std::string(caption), MB_OK | MB_ICONERROR);
    }

    TZEZIrUzo& m_r;
    Target m_target;
    bool m_test;

    // Cleared and reassigned for each entry, so skip() and the outcome checks always see the entry
    // in progress.
    TZipHeaderInfo m_work;             // working copy of the current entry
    platform::Stream* m_in = nullptr;  // archive part being read
    std::unique_ptr<TLFNFileStream> m_file;
    std::string m_outPath;
    // Compressed bytes still to read for this entry. checkPassword subtracts the encryption header
    // and trailer, and readInputBlock subtracts each read, so reading stops at the entry's end.
    std::uint64_t m_compressedLeft = 0;
    // Bytes accepted by outputBlock and their running CRC. After decoding they are compared with
    // the stated size and the stored crc32.
    std::uint64_t m_outputDone = 0;
    std::uint32_t m_crc = Crc32Begin;
    bool m_encrypted = false;
    int m_strength = 0;
    // Sum of the stated sizes of the chosen entries, each clamped to LLONG_MAX / 4. skip()
    // subtracts a skipped entry's share again, so the total percentage counts only entries that
    // are processed.
    std::int64_t m_totalUncompressed = 0;
    std::int64_t m_totalDone = 0;
    // Entries that ended well. This includes directory entries, and run() returns it.
    int m_good = 0;
    // Numbers the buffers handed to OnGetNextBuffer. It is never reset between entries of one run.
    int m_bufferNum = 0;
    std::int64_t m_memPos = 0;      // position in the caller's buffer
    bool m_bufferCanceled = false;
    // True when processEntry sized the caller's empty vector itself. Only then is the vector
    // cleared again if decoding throws.
    bool m_engineBuffer = false;
    std::vector<std::uint8_t> m_inBlock = std::vector<std::uint8_t>(PipelineBlockSize + 1);
    std::vector<std::uint8_t> m_out = std::vector<std::uint8_t>(PipelineBlockSize + 1);
    // Created for the first legacy-method entry and reused for later ones.
    std::unique_ptr<LegacyWorkArea> m_work_area;
};

// Saves the reader's mode, KeepZipOpen, busy flag and sort mode. The cleanup lambda runs on both
// normal return and exception: it clears FilesList, restores the sort, calls OnUnZipComplete with
// the good count, restores the flags and closes the archive unless the caller keeps it open.
int ExtractionRun::run()
{
    TZEZIrUzo& r = m_r;
    const TOperationMode oldMode = r.FOperationMode;
    const bool oldKeep = r.KeepZipOpen;
    const bool oldBusy = r.FBusy;
    const TZipSortMode oldSort = r.FSortMode;
    r.FOperationMode = omUnZip;
    r.FBusy = true;
    r.FFlags.cancel = false;
    bool sortChanged = false;
    auto cleanup = [&]() {
        r.FilesList.clear();
        if (sortChanged) {
            r.Sort(oldSort);
        }
        if (r.OnUnZipComplete) {
            r.OnUnZipComplete(r, m_good);
        }
        r.KeepZipOpen = oldKeep;
        r.FOperationMode = oldMode;
        r.FBusy = oldBusy;
        r.FFlags.cancel = false;
        r.closeZipUnlessKept();
    };
    try {
        r.openZip();
        // Keeps the archive open across all entries of the run. The caller's value is put back in
        // cleanup before closeZipUnlessKept decides.
        r.KeepZipOpen = true;
        if (m_target == Target::Files && !m_test && !r.FDestDir.empty() && !platform::directoryExists(r.FDestDir)) {
            platform::forceDirectories(r.FDestDir);
        }
        // For multi-part archives the view is switched to ByNone for the run, so entries are taken
        // in unsorted order. The old sort is restored in cleanup.
        if (r.isMultiPart() && r.FSortMode != ByNone) {
            r.Sort(ByNone);
            sortChanged = true;
        }
        std::vector<Chosen> chosen;
        choose(chosen);
        bool stop = false;
        // Receives the entry count and the total stated size before any entry is touched. Setting
        // stop skips every entry, but cleanup and OnUnZipComplete still run.
        if (r.OnStartUnzipInfo) {
            r.OnStartUnzipInfo(r, static_cast<int>(chosen.size()), m_totalUncompressed, stop);
        }
        if (!chosen.empty() && !stop) {
            for (const Chosen& c : chosen) {
                bool retry = false;
                // An entry repeats only while processEntry sets retry, which happens after
                // OnBadPassword supplies a different password. Each repeat starts again from the
                // entry's local header.
                do {
                    processEntry(c, retry);
                } while (retry);
            }
        }
    } catch (...) {
        // The partly written output file is closed here before the exception passes on; it is not
        // deleted on this path.
        m_file.reset();
        cleanup();
        throw;
    }
    cleanup();
    return m_good;
}

void ExtractionRun::choose(std::vector<Chosen>& chosen)
{
    // Patterns are lowered once and each entry name is lowered before matching, so both sides
    // compare in the same case.
    std::vector<std::string> patterns;
    for (const std::string& p : m_r.FilesList) {
        patterns.push_back(lowerText(p));
    }
    for (int i = 0; i < m_r.Count(); ++i) {
        TZipHeaderInfo* e = m_r.sortfiles->Items(i);
        // Directory entries, which have an empty filename, are chosen only when RecreateDirs is
        // set.
        if (e->filename().empty() && !m_r.RecreateDirs) {
            continue;
        }
        bool take = false;
        if (onlyIndex >= 0) {
            take = i == onlyIndex;
        } else if (selectedOnly) {
            if (e->Selected) {
                e->Selected = false;
                --m_r.FNumSelected;
                take = true;
            }
        } else if (m_r.DoAll) {
            take = true;
        } else {
            const std::string name = lowerText(e->FullName());
            take = std::any_of(patterns.begin(), patterns.end(),
                               [&name](const std::string& p) { return isWildcardMatch(p, name); });
        }
        if (take) {
            chosen.push_back({e, i});
            // For example, entries stating 10 and 30 bytes give a total of 40. A stated size above
            // LLONG_MAX / 4 counts as LLONG_MAX / 4, so adding many entries cannot overflow.
            m_totalUncompressed += static_cast<std::int64_t>(std::min<std::uint64_t>(e->uncompressed_size(), LLONG_MAX / 4));
        }
    }
}

// Builds the output folder and path under FDestDir, or under "." when it is empty. With
// RecreateDirs the stored directory is kept, minus the first RelativePathList prefix it starts
// with (compared case-insensitively in ASCII); without it, every file lands directly in base. For
// example, directory "root/sub/" with prefix "root/" keeps "sub/".
bool ExtractionRun::destination(const TZipHeaderInfo& e, std::string& folder, std::string& path) const
{
    std::string base = m_r.FDestDir.empty() ? std::string(".") : m_r.FDestDir;
    std::string d = m_r.RecreateDirs ? e.directory() : std::string();
    if (!d.empty()) {
        for (const std::string& rel : m_r.RelativePathList) {
            if (!rel.empty() && d.size() >= rel.size() && SameTextAscii(d.substr(0, rel.size()), rel)) {
                d.erase(0, rel.size());
                break;
            }
        }
    }
    // Stored names are relative to the destination; anything that would lead
    // out of it is refused.
    if ((!d.empty() && d.front() == '/') || hasUnsafeComponent(d) || hasUnsafeComponent(e.filename()) ||
        e.filename().find('/') != std::string::npos) {
        // On false, folder and path are left untouched. Callers then skip the entry with
        // srCreateError.
        return false;
    }
    folder = platform::includeTrailingPathDelimiter(platform::joinPath(base, d));
    path = folder + e.filename();
    // The link walk runs only when real files are written. Tests and the stream and memory targets
    // touch no path on disk.
    if (m_target == Target::Files && !m_test) {
        const std::string relative = d + e.filename();
        if (escapesThroughLink(base, relative)) {
            return false;
        }
    }
    return true;
}

// Removes the entry's stated size from the running total, then informs OnSkippingFile. Any retry
// the handler sets is ignored.
void ExtractionRun::skip(TSkipReason reason, const std::string& name, int index)
{
    m_totalUncompressed -= static_cast<std::int64_t>(std::min<std::uint64_t>(m_work.uncompressed_size(), LLONG_MAX / 4));
    if (m_r.OnSkippingFile) {
        bool retry = false;
        m_r.OnSkippingFile(m_r, reason, name, index, retry);
    }
}

// Extracts or tests one entry. It positions past the local header, lets OnStartUnZip skip the
// entry or rename its output, checks the password, prepares the target, decodes, stamps the file's
// time and attributes, then judges size, CRC and AES code. A failure may set retry after a new
// password.
void ExtractionRun::processEntry(const Chosen& c, bool& retry)
{
    retry = false;
    m_work.Clear();
    m_work.Assign(*c.entry);
    const int index = c.index;

    std::string folder;
    std::string path;
    const bool pathOk = destination(m_work, folder, path);
    const bool toFiles = m_target == Target::Files && !m_test;

    // Directory entries never read data. For files, a refused path is skipped; otherwise the
    // folder is created when RecreateDirs is set and its mode applied when RetainAttributes is
    // set. In all modes the entry counts as good.
    if (m_work.filename().empty()) {
        // A directory entry.
        if (toFiles) {
            if (!pathOk) {
                skip(srCreateError, m_work.FullName(), index);
                return;
            }
            if (m_r.RecreateDirs && !platform::directoryExists(folder)) {
                platform::forceDirectories(folder);
            }
            // The upper 16 bits of the external attributes hold a Unix mode; masking with 07777
            // keeps the permission and special bits. For example, 0x41ED0000 >> 16 is 0x41ED
            // (040755 octal), which masks to 0755.
            if (m_r.RetainAttributes && (m_work.external_file_attributes >> 16) != 0) {
                platform::setPermissions(folder, (m_work.external_file_attributes >> 16) & 07777u);
            }
        }
        ++m_good;
        if (m_r.OnEndUnZip) {
            m_r.OnEndUnZip(m_r, index, folder);
        }
        return;
    }

    // The part holding the entry's start is requested before seeking. The stored disk number gets
    // + 1 here, as readInputBlock passes FCurrentDisk + 2 for the following part.
    if (m_r.isMultiPart() && static_cast<int>(m_work.disk_number_start()) != m_r.FCurrentDisk) {
        m_r.AskForNewDisk(static_cast<int>(m_work.disk_number_start()) + 1);
    }
    m_in = m_r.theZipFile;
    m_in->seek(static_cast<std::int64_t>(m_work.relative_offset()), platform::soBeginning);
    std::uint8_t raw[local_file_header::Size];
    // Reading must yield a full local header that begins with the local signature; otherwise the
    // whole run stops with a fatal error.
    if (m_in->read(raw, sizeof raw) != sizeof raw || loadLe32(raw) != signatures().local) {
        throw EFatalUnzipError("Local header of " + m_work.FullName() + " not found at offset " +
                               std::to_string(m_work.relative_offset()));
    }
    // Offsets 26 and 28 of a local header hold the name length and the extra field length.
    // Skipping both leaves the stream at the entry's data, or at its encryption header.
    m_in->seek(std::int64_t{loadLe16(raw + 26)} + loadLe16(raw + 28), platform::soCurrent);

    // m_outPath is the destination path for the Files target, in test mode as well so callbacks
    // get a name. It is empty for the stream and memory targets.
    m_outPath = toFiles || m_target == Target::Files ? path : std::string();
    std::string fname = m_target == Target::Files ? path : std::string();
    bool skipIt = false;
    // OnStartUnZip may skip the entry without skip() being called, so the total is not reduced.
    // For files it may also replace fname; a replacement that is empty or contains ".." is refused
    // with srCreateError.
    if (m_r.OnStartUnZip) {
        m_r.OnStartUnZip(m_r, index, fname, skipIt);
    }
    if (skipIt) {
        return;
    }
    if (toFiles) {
        if (!pathOk || (fname != path && (hasUnsafeComponent(fname) || fname.empty()))) {
            skip(srCreateError, m_work.FullName(), index);
            return;
        }
        m_outPath = fname;
        const std::string outFolder = platform::extractFilePath(m_outPath);
        // The folder of the final output path is created here, which also covers a path the
        // handler replaced.
        if (!outFolder.empty() && !platform::directoryExists(outFolder)) {
            platform::forceDirectories(outFolder);
        }
    }

    m_compressedLeft = m_work.compressed_size();
    m_encrypted = m_work.Encrypted();
    // A strength of 0 means traditional encryption; a positive value is an AES key strength.
    // checkPassword consumes the encryption header and leaves the stream at the compressed data.
    m_strength = m_encrypted ? m_work.EncryptionStrength : 0;
    if (m_encrypted && !checkPassword(index)) {
        return;
    }

    // Output.
    m_outputDone = 0;
    m_crc = Crc32Begin;
    m_bufferCanceled = false;
    m_engineBuffer = false;
    if (m_target == Target::Stream && !m_test) {
        // An empty stream is pre-sized to the stated size when that is at most 64 MiB. Writing
        // always starts at position 0, so earlier content is overwritten from the start.
        if (stream->size() == 0 && m_work.uncompressed_size() <= (64u << 20)) {
            stream->setSize(static_cast<std::int64_t>(m_work.uncompressed_size()));
        }
        stream->seek(0, platform::soBeginning);
    } else if (m_target == Target::Memory && !m_test) {
        // An empty vector is sized to the stated size plus one, zero-filled. A non-empty vector is
        // used as it is, with BufferLength and OnGetNextBuffer governing refills. A stated size at
        // or above MaxMemoryExtraction throws before any allocation.
        if (memory->empty()) {
            if (m_work.uncompressed_size() >= MaxMemoryExtraction) {
                throw EDADEveException("Entry " + m_work.FullName() + " is too large for memory extraction (" +
                                       std::to_string(m_work.uncompressed_size()) + " bytes)");
            }
            memory->assign(static_cast<std::size_t>(m_work.uncompressed_size()) + 1, 0);
            m_engineBuffer = true;
        }
        m_memPos = 0;
    } else if (toFiles) {
        // Refusing to overwrite is reported here as srNoOverwrite. openFile reports its own
        // failures and sets skipped.
        if (!decideOverwrite(index, m_outPath)) {
            skip(srNoOverwrite, m_outPath, index);
            return;
        }
        bool skipped = false;
        openFile(index, m_outPath, skipped);
        if (skipped) {
            return;
        }
    }

    // Decoding ends normally or in one of three noted states: output longer than stated, a
    // buffered memory run canceled by the user, or encrypted data the decompressor rejected. Any
    // other exception passes on after clearing a vector this run sized.
    bool overrun = false;
    bool undecodable = false;
    try {
        decode();
    } catch (const EBiggerThanUncompressed&) {
        overrun = true; // the data step ended at the stated size: the entry fails below
    } catch (const ECanceledUnzipToBuffer&) {
        m_bufferCanceled = true;
    } catch (const EZCompressionError& e) {
        // A wrong password can pass the one-byte traditional check (one time
        // in 256); what it deciphers is noise the decompressor rejects. That
        // is a bad password, like a CRC mismatch after a passed check.
        if (!m_encrypted || e.zlibCode() != Z_DATA_ERROR) {
            if (m_engineBuffer) {
                memory->clear();
            }
            throw;
        }
        undecodable = true;
        m_r.FCipher.reset();
    } catch (...) {
        if (m_engineBuffer) {
            memory->clear();
        }
        throw;
    }

    bool authOk = true;
    // For AES the authentication code follows the compressed data and is read from where decoding
    // left the stream. An undecodable entry fails without reading it.
    if (m_encrypted && m_strength > 0 && !m_bufferCanceled) {
        authOk = !undecodable && m_r.FCipher.checkAesAuthCode(*m_in);
    }
    if (m_file) {
        m_file->Flush();
        m_file.reset();
        // The modification time comes from the entry's DOS date-time; when that cannot be
        // converted, the current time is used.
        const std::time_t t = platform::unixFromDosDateTime(SanitizeDosDateTime(m_work.last_mod_file_date_time))
                                  .value_or(std::time(nullptr));
        platform::setFileTime(m_outPath, t);
        if (m_r.RetainAttributes) {
            const std::uint32_t mode = m_work.external_file_attributes >> 16;
            if (mode != 0) {
                platform::setPermissions(m_outPath, mode & 07777u);
            } else if ((m_work.external_file_attributes & platform::AttrReadOnly) != 0) {
                platform::setPermissions(m_outPath, 0444);
            }
        }
    }

    // Outcome. AE-2 entries carry no CRC: their authentication code decides.
    const std::uint32_t finalCrc = crc32Finish(m_crc);
    const bool ae2 = m_encrypted && m_strength > 0 && m_work.AES() != nullptr && m_work.AES()->Version == 2;
    // For example, a stated size of 100 with 99 bytes produced is incomplete, so the entry fails
    // even if the CRC matches.
    const bool complete = m_outputDone == m_work.uncompressed_size();
    // A buffered memory run the user canceled counts as good without any further checks.
    const bool good = m_bufferCanceled || (complete && !overrun && !undecodable && authOk && (ae2 || finalCrc == m_work.crc32));
    if (good) {
        ++m_good;
        if (m_r.OnEndUnZip) {
            m_r.OnEndUnZip(m_r, index, m_outPath);
        }
        return;
    }
    // A failed file is deleted, so no partial or corrupt output remains under its name.
    if (toFiles && !m_outPath.empty()) {
        platform::deleteFile(m_outPath);
    }
    // Any failure of an encrypted entry is treated as a bad password. It retries only when
    // OnBadPassword returns a different password; otherwise the entry is skipped. A failed
    // unencrypted entry only reaches OnBadCRC with the computed and stored CRC, and is not
    // skipped.
    if (m_encrypted) {
        if (m_r.OnBadPassword) {
            std::string newPassword = m_r.Password;
            m_r.OnBadPassword(m_r, index, newPassword);
            if (newPassword != m_r.Password) {
                m_r.Password = newPassword;
                retry = true;
                return;
            }
        }
        skip(srBadPassword, m_work.FullName(), index);
    } else if (m_r.OnBadCRC) {
        m_r.OnBadCRC(m_r, finalCrc, m_work.crc32, index);
    }
}

// Reads and checks the encryption header against the current password. It asks OnBadPassword for a
// new one after each failure, until one passes or the handler returns the same password, which
// skips the entry with srBadPassword.
bool ExtractionRun::checkPassword(int index)
{
    if (m_work.stored_compression_method() == MethodAes && m_work.EncryptionStrength == esPKStandard) {
        // AES without a known key strength: no password can open it.
        skip(srBadPassword, m_work.FullName(), index);
        return false;
    }
    // The header and trailer sizes depend on the strength. Compressed data shorter than both
    // together cannot hold them, so the run stops with a fatal error.
    const std::size_t header = crypto::encryptionHeaderSize(m_strength);
    const std::size_t trailer = crypto::encryptionTrailerSize(m_strength);
    if (m_compressedLeft < header + trailer) {
        throw EFatalUnzipError("Premature end of file reached");
    }
    for (;;) {
        bool passed = false;
        if (m_strength == 0) {
            const std::uint8_t check = crypto::traditionalCheckByte(
                m_work.general_purpose_bit_flag, m_work.crc32,
                static_cast<std::uint16_t>(m_work.last_mod_file_date_time & 0xFFFFu));
            // The value read from the header is compared with a check byte built from the flags,
            // the CRC and the low 16 bits of the DOS date-time. A nonzero Tag also passes.
            passed = m_r.FCipher.ReadTraditionalHeader(m_r.Password, *m_in) == check || m_r.Tag != 0;
            if (!passed) {
                // Moving back by the header size lets the next attempt read the same header again.
                m_in->seek(-static_cast<std::int64_t>(header), platform::soCurrent);
            }
        } else {
            passed = m_r.FCipher.CheckAesPassword(m_r.Password, m_strength, *m_in);
        }
        if (passed) {
            // Header and trailer are taken off the remaining count, so data reads stop before the
            // trailer, which holds the AES authentication code.
            m_compressedLeft -= header + trailer;
            return true;
        }
        if (m_r.OnBadPassword) {
            std::string newPassword = m_r.Password;
            m_r.OnBadPassword(m_r, index, newPassword);
            if (newPassword != m_r.Password) {
                m_r.Password = newPassword;
                continue;
            }
        }
        skip(srBadPassword, m_work.FullName(), index);
        return false;
    }
}

// Decides whether an existing file at path may be replaced, following OverwriteMode. Prompt, or
// any unknown mode, asks OnPromptForOverwrite or else shows a yes/no message.
bool ExtractionRun::decideOverwrite(int index, const std::string& path)
{
    struct stat st {};
    // When lstat fails, nothing is found at the path and writing may go ahead.
    if (::lstat(path.c_str(), &st) != 0) {
        return true;
    }
    if (S_ISLNK(st.st_mode) || S_ISDIR(st.st_mode)) {
        return false; // never write through a link or over a folder
    }
    // The entry's time is compared with the existing file's mtime; an unconvertible DOS time
    // counts as now. For example, under ifNewer an entry time of 1000 against a file time of 900
    // overwrites, and equal times do not.
    const std::time_t entryTime =
        platform::unixFromDosDateTime(m_work.last_mod_file_date_time).value_or(std::time(nullptr));
    switch (m_r.OverwriteMode) {
    case Always:
        return true;
    case Never:
        return false;
    case ifNewer:
        return entryTime > st.st_mtime;
    case ifOlder:
        return entryTime < st.st_mtime;
    case Prompt:
    default: {
        if (m_r.OnPromptForOverwrite) {
            bool overwrite = false;
            std::string name = path;
            m_r.OnPromptForOverwrite(m_r, overwrite, index, name);
            return overwrite;
        }
        // The message is cut to 300 characters, and only an IDYES answer overwrites.
        std::string text = "Replace existing file " + m_work.filename() + "?";
        if (text.size() > 300) {
            text.resize(300);
        }
        return m_r.HandleMessage(MsgReplaceFile, text, "File Exists Alert", MB_YESNO | MB_ICONQUESTION) == IDYES;
    }
    }
}

// Creates or truncates the output file. A create error on an existing read-only file, with
// ReplaceReadOnly set, makes it 0600 and tries once more. Any other platform error, or a second
// failure, reports srCreateError and sets skipped.
void ExtractionRun::openFile(int index, const std::string& path, bool& skipped)
{
    for (int attempt = 0;; ++attempt) {
        try {
            m_file = std::make_unique<TLFNFileStream>(path, platform::fmCreate, m_r.FlushFilesOnClose,
                                                      m_r.BufferedStreamSize);
            m_file->setSize(0);
            return;
        } catch (const platform::EFCreateError&) {
            const auto attrs = platform::getAttributes(path);
            if (m_r.ReplaceReadOnly && attempt == 0 && attrs && (*attrs & platform::AttrReadOnly) != 0) {
                platform::setPermissions(path, 0600);
                continue;
            }
        } catch (const platform::Exception&) {
        }
        skip(srCreateError, path, index);
        skipped = true;
        return;
    }
}

// Reads at most the smaller of the remaining compressed bytes, the block size and max. For
// example, with 5000 bytes left and larger limits, the first call returns 5000 and the next
// returns 0, which decoders take as end of input.
std::size_t ExtractionRun::readInputBlock(std::uint8_t* buffer, std::size_t max)
{
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>({m_compressedLeft, PipelineBlockSize, max}));
    if (want == 0) {
        return 0;
    }
    m_r.pollUserInterface();
    std::size_t got = m_in->read(buffer, want);
    // A short read continues in the next part of a multi-part archive. It is fatal when there is
    // no later part, or when the new part is empty and yields nothing.
    while (got < want) {
        if (!m_r.isMultiPart() || m_r.FCurrentDisk + 1 >= m_r.FNumDisks) {
            throw EFatalUnzipError("Premature end of file reached");
        }
        m_r.AskForNewDisk(m_r.FCurrentDisk + 2);
        m_in = m_r.theZipFile;
        const std::size_t more = m_in->read(buffer + got, want - got);
        if (more == 0 && m_in->size() == 0) {
            throw EFatalUnzipError("Premature end of file reached");
        }
        got += more;
    }
    m_compressedLeft -= got;
    // Here decryption runs on compressed input. When encryption was applied before compression, or
    // for stored entries, outputBlock decrypts the decoded bytes instead.
    if (m_encrypted && !m_r.EncryptBeforeCompress && m_work.compression_method() != MethodStored) {
        decryptBlock(buffer, got);
    }
    return got;
}

void ExtractionRun::decryptBlock(std::uint8_t* data, std::size_t n)
{
    // A set OnDecrypt replaces the built-in cipher; it receives the block and the password.
    if (m_r.OnDecrypt) {
        m_r.OnDecrypt(m_r, data, n, m_r.Password);
    } else {
        m_r.FCipher.decrypt_buff(std::span<std::uint8_t>(data, n));
    }
}

// Delivers decoded bytes to the target, clamped to the stated size. For example, with a stated
// size of 100, 95 bytes done and n = 10, only 5 bytes are written and hashed, progress is
// reported, and then EBiggerThanUncompressed is thrown.
void ExtractionRun::outputBlock(std::uint8_t* data, std::size_t n)
{
    if (m_encrypted && !m_r.Password.empty() &&
        (m_r.EncryptBeforeCompress || m_work.compression_method() == MethodStored)) {
        decryptBlock(data, n);
    }
    const std::uint64_t stated = m_work.uncompressed_size();
    const std::uint64_t room = stated - std::min(stated, m_outputDone);
    const bool tooLong = n > room;
    const std::size_t take = tooLong ? static_cast<std::size_t>(room) : n;
    // The vector is filled up to its size, or up to BufferLength when that is smaller. When
    // BufferLength is positive, each full buffer goes to OnGetNextBuffer with its fill count and
    // filling restarts at 0. Without BufferLength, a full vector means the output is too long.
    if (m_target == Target::Memory) {
        if (!m_test && take > 0) {
            std::size_t done = 0;
            while (done < take) {
                std::int64_t limit = static_cast<std::int64_t>(memory->size());
                if (m_r.BufferLength > 0) {
                    limit = std::min<std::int64_t>(limit, m_r.BufferLength);
                }
                const std::size_t space = static_cast<std::size_t>(std::max<std::int64_t>(0, limit - m_memPos));
                const std::size_t part = std::min(space, take - done);
                if (part > 0) {
                    std::memcpy(memory->data() + m_memPos, data + done, part);
                }
                m_memPos += static_cast<std::int64_t>(part);
                done += part;
                if (part == 0 || (m_r.BufferLength > 0 && m_memPos >= limit)) {
                    if (m_r.BufferLength <= 0) {
                        throw EBiggerThanUncompressed("File is larger than uncompressed size!");
                    }
                    // Bytes of the entry not yet delivered after this part. quit starts true when
                    // none remain, so handing over the last buffer does not count as canceling.
                    const std::uint64_t left = stated - (m_outputDone + done);
                    bool quit = left == 0;
                    ++m_bufferNum;
                    if (m_r.OnGetNextBuffer) {
                        m_r.OnGetNextBuffer(m_r, *memory, m_work.FullName(), m_memPos, m_bufferNum, quit);
                    }
                    if (quit && left > 0) {
                        throw ECanceledUnzipToBuffer("User canceled Buffered Memory UnZip");
                    }
                    m_memPos = 0;
                }
            }
        }
    } else if (!m_test && take > 0) {
        // Files and Stream share this write path; a short write throws ECantWriteUCF.
        platform::Stream& out = m_target == Target::Stream ? *stream : static_cast<platform::Stream&>(*m_file);
        if (out.write(data, take) != take) {
            throw ECantWriteUCF("Cant write uncompressed file");
        }
    }
    // The CRC and counters cover only the bytes accepted, in test mode as well. Testing therefore
    // verifies the same CRC and size as extraction.
    m_crc = crc32Update(m_crc, data, take);
    m_outputDone += take;
    if (m_r.OnFilePercentDone) {
        m_r.OnFilePercentDone(m_r, PercentOf(static_cast<std::int64_t>(std::min<std::uint64_t>(stated, LLONG_MAX)),
                                             static_cast<std::int64_t>(m_outputDone)));
    }
    if (m_r.OnTotalPercentDone) {
        m_totalDone += static_cast<std::int64_t>(take);
        m_r.OnTotalPercentDone(m_r, PercentOf(m_totalUncompressed, m_totalDone));
    }
    if (tooLong) {
        throw EBiggerThanUncompressed("File is larger than uncompressed size!");
    }
}

// Dispatches on the compression method. For an unknown method a message is shown outside test mode
// and nothing is thrown, leaving the outcome check to judge the empty output.
void ExtractionRun::decode()
{
    const std::uint16_t method = m_work.compression_method();
    if (method == MethodStored) {
        decodeStored();
    } else if (method == MethodDeflated) {
        inflateData();
    } else if (isLegacyMethod(method)) {
        if (!m_work_area) {
            m_work_area = std::make_unique<LegacyWorkArea>();
        }
        LegacyEntry le;
        le.method = method;
        le.flags = m_work.general_purpose_bit_flag;
        le.compressedSize = m_compressedLeft;
        le.uncompressedSize = m_work.uncompressed_size();
        (void)decodeLegacy(le, *this, *m_work_area);
    } else if (!m_test) {
        m_r.HandleMessage(MsgUnknownMethod, "Unknown Compression Method", "Zip Error", MB_OK | MB_ICONERROR);
    }
}

// Copies blocks until readInputBlock returns 0 at the end of the entry's compressed data.
void ExtractionRun::decodeStored()
{
    for (;;) {
        const std::size_t n = readInputBlock(m_out.data(), PipelineBlockSize);
        if (n == 0) {
            break;
        }
        outputBlock(m_out.data(), n);
    }
}

void ExtractionRun::inflateData()
{
    ZStream zs;
    // A negative window size selects raw deflate without a zlib header, the form zip entries
    // store.
    if (inflateInit2(&zs.z, -MAX_WBITS) != Z_OK) {
        throw EZCompressionError(Z_MEM_ERROR);
    }
    zs.initialised = true;
    bool inputEnded = false;
    for (;;) {
        // New input is read only after zlib has consumed all previous input. A zero-length read
        // marks the input as ended.
        if (zs.z.avail_in == 0 && !inputEnded) {
            const std::size_t n = readInputBlock(m_inBlock.data(), PipelineBlockSize);
            zs.z.next_in = m_inBlock.data();
            zs.z.avail_in = static_cast<uInt>(n);
            inputEnded = n == 0;
        }
        zs.z.next_out = m_out.data();
        zs.z.avail_out = static_cast<uInt>(PipelineBlockSize);
        const int rc = inflate(&zs.z, Z_NO_FLUSH);
        const std::size_t produced = PipelineBlockSize - zs.z.avail_out;
        if (produced > 0) {
            outputBlock(m_out.data(), produced);
        }
        if (rc == Z_STREAM_END) {
            return;
        }
        // With the input ended, Z_BUF_ERROR means the deflate stream is cut short. The shortfall
        // then shows in the size comparison.
        if (rc == Z_BUF_ERROR && inputEnded) {
            return; // the compressed data ended before the deflate stream: the entry fails
        }
        if (rc < 0 && rc != Z_BUF_ERROR) {
            throw EZCompressionError(rc);
        }
        // With no input left, nothing pending and no output produced, no further progress is
        // possible, so the loop ends.
        if (inputEnded && produced == 0 && zs.z.avail_in == 0) {
            return;
        }
    }
}

// ---------------------------------------------------------- public entry points

int TZEZIrUzo::UnZip()
{
    // A destination of "?" returns 0 without opening the archive.
    if (FDestDir == "?") {
        return 0;
    }
    ExtractionRun run(*this, Target::Files, false);
    return run.run();
}

int TZEZIrUzo::UnZipSelected()
{
    ExtractionRun run(*this, Target::Files, false);
    run.selectedOnly = true;
    return run.run();
}

// The name, trimmed of spaces at both ends, becomes the only pattern. A null stream or a blank
// name clears the list and returns 0.
int TZEZIrUzo::UnZipToStream(platform::Stream* stream, const std::string& fileName)
{
    const auto first = fileName.find_first_not_of(' ');
    if (stream == nullptr || first == std::string::npos) {
        FilesList.clear();
        return 0;
    }
    FilesList = {fileName.substr(first, fileName.find_last_not_of(' ') - first + 1)};
    ExtractionRun run(*this, Target::Stream, false);
    run.stream = stream;
    return run.run();
}

// The index is checked against the view before the run, and onlyIndex restricts the run to that
// one entry.
int TZEZIrUzo::UnZipToStreamByIndex(platform::Stream* stream, int index)
{
    if (stream == nullptr) {
        return 0;
    }
    openZip();
    checkIndex(index);
    ExtractionRun run(*this, Target::Stream, false);
    run.stream = stream;
    run.onlyIndex = index;
    return run.run();
}

int TZEZIrUzo::UnZipToBuffer(std::vector<std::uint8_t>& buffer, const std::string& fileName)
{
    const auto first = fileName.find_first_not_of(' ');
    if (first == std::string::npos) {
        FilesList.clear();
        return 0;
    }
    FilesList = {fileName.substr(first, fileName.find_last_not_of(' ') - first + 1)};
    ExtractionRun run(*this, Target::Memory, false);
    run.memory = &buffer;
    return run.run();
}

// A negative index runs over all entries into the same buffer, but only when DoAll is set;
// otherwise it returns 0.
int TZEZIrUzo::UnZipToBufferByIndex(std::vector<std::uint8_t>& buffer, int index)
{
    ExtractionRun run(*this, Target::Memory, false);
    run.memory = &buffer;
    if (index >= 0) {
        openZip();
        checkIndex(index);
        run.onlyIndex = index;
    } else if (!DoAll) {
        return 0;
    }
    return run.run();
}

// FileIsOK caches results: 1 passed and 2 failed. It is set to 2 before testing, so an exception
// leaves the entry marked failed. The test writes nothing, runs with RecreateDirs on and the
// destination cleared, and restores both. It passes when one entry counts good, or for all entries
// when every entry counts good.
bool TZEZIrUzo::TestEntry(int index)
{
    TZipHeaderInfo* single = nullptr;
    if (index >= 0) {
        openZip();
        checkIndex(index);
        single = sortfiles->Items(index);
        if (single->FileIsOK == 1) {
            return true;
        }
        if (single->FileIsOK == 2) {
            return false;
        }
        single->FileIsOK = 2;
    }
    const bool oldRecreate = RecreateDirs;
    const std::string oldDest = FDestDir;
    RecreateDirs = true;
    FDestDir.clear();
    int good = 0;
    try {
        std::vector<std::uint8_t> placeholder;
        ExtractionRun run(*this, Target::Memory, true);
        run.memory = &placeholder;
        if (index >= 0) {
            run.onlyIndex = index;
        }
        good = run.run();
    } catch (...) {
        RecreateDirs = oldRecreate;
        FDestDir = oldDest;
        throw;
    }
    RecreateDirs = oldRecreate;
    FDestDir = oldDest;
    if (single != nullptr && good == 1) {
        single->FileIsOK = 1;
        return true;
    }
    return index < 0 && good == Count();
}

// DoAll makes TestEntry(-1) choose every entry. The old value is restored on return and on
// exception.
bool TZEZIrUzo::CheckArchive()
{
    const bool oldDoAll = DoAll;
    DoAll = true;
    try {
        const bool ok = TestEntry(-1);
        DoAll = oldDoAll;
        return ok;
    } catch (...) {
        DoAll = oldDoAll;
        throw;
    }
}

// A trailing delimiter is removed unless the value is a single character, so "/" stays as it is.
void TZEZIrUzo::SetDestDir(const std::string& value)
{
    FDestDir = value.size() > 1 ? platform::excludeTrailingPathDelimiter(value) : value;
}

void TZEZIrUzo::SetRootDir(const std::string& value)
{
    // The root gets a trailing delimiter and becomes the only prefix that destination() strips
    // from stored directories.
    FRootDir = value.empty() ? value : platform::includeTrailingPathDelimiter(value);
    RelativePathList.clear();
    if (!FRootDir.empty()) {
        RelativePathList.push_back(FRootDir);
    }
}

} // namespace archive::reader
