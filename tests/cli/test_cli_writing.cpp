// SPDX-License-Identifier: GPL-3.0-or-later
// kastello-zip as a user runs it: a write interrupted by SIGINT or SIGTERM
// leaves neither a truncated archive nor a temporary file, and the old
// archive byte for byte; fix names every entry it leaves out and takes a
// password; unsfx replaces an existing archive only when asked.
#include "archive/writer/zip_writer.h"
#include "tests/support/archive_reading.h"
#include "tests/support/fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Passed to posix_spawn so that the child gets the same environment as the test, including PATH
// and TMPDIR.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using testing_support::readFileBytes;
using testing_support::runCommand;
using testing_support::TempDir;

// The program under test. Every command line quotes it, so a path with spaces still works.
const std::string kZip = KASTELLO_ZIP_PROGRAM;

constexpr auto& quoted = testing_support::shellQuoted;

// Runs "kastello-zip arguments" in folder; returns the exit status.
int zipIn(const std::string& folder, const std::string& arguments, std::string* output = nullptr)
{
    // The cd comes first so that relative archive and file names in arguments resolve inside
    // folder. arguments is not quoted, so callers can pass shell syntax such as "&& ..." or quoted
    // patterns.
    return runCommand("cd " + quoted(folder) + " && " + quoted(kZip) + " " + arguments, output);
}

// The names are sorted so that tests can compare them with a fixed expected vector whatever order
// the directory returns. fs::directory_iterator throws if folder does not exist.
std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool holdsTemporaryArchive(const std::string& folder)
{
    const std::vector<std::string> names = namesIn(folder);
    // rfind(prefix, 0) == 0 is a prefix test. Any entry starting with "KST" counts as the writer's
    // temporary archive.
    return std::any_of(names.begin(), names.end(), [](const std::string& n) { return n.rfind("KST", 0) == 0; });
}

// A child process of "sh -c command".
class Child {
public:
    // posix_spawn is used instead of runCommand because the test needs the pid in order to signal
    // and watch the child while it runs. If the spawn fails, m_pid stays -1 and started() reports
    // false.
    explicit Child(const std::string& command)
    {
        const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
        if (posix_spawn(&m_pid, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
            m_pid = -1;
        }
    }
    // Kills and reaps a child that is still running. A failed assertion therefore never leaves the
    // endless 64 GiB run behind, or a zombie.
    ~Child()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    // Copying is deleted because two owners would kill and reap the same pid twice.
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    [[nodiscard]] bool started() const { return m_pid > 0; }
    // This is a non-blocking reap. Once the child is collected, its raw waitpid status is kept and
    // m_pid becomes -1, so later calls and the destructor no longer touch that pid.
    [[nodiscard]] bool running()
    {
        int status = 0;
        if (m_pid > 0 && ::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_status = status;
            m_pid = -1;
        }
        return m_pid > 0;
    }
    void signal(int sig) { ::kill(m_pid, sig); }
    // Bytes the child has read so far (0 when that cannot be told).
    [[nodiscard]] std::uint64_t bytesRead() const
    {
        // Reads the Linux per-process io file, whose rchar line counts bytes passed through read
        // calls. If the file is missing or unreadable, for example after the child has ended, the
        // loop reads nothing and 0 is returned.
        std::ifstream io("/proc/" + std::to_string(m_pid) + "/io");
        std::string key;
        std::uint64_t value = 0;
        while (io >> key >> value) {
            if (key == "rchar:") {
                return value;
            }
        }
        return 0;
    }
    // Waits for the end; a child that does not end within the guard is
    // killed and reported as status -1.
    int wait(int guardSeconds)
    {
        // Polls every 20 ms for guardSeconds * 50 rounds. For example, wait(120) allows 6000
        // polls, about 120 seconds.
        for (int i = 0; i < guardSeconds * 50 && running(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (running()) {
            // A child still running here is left to the destructor, which kills it. m_status is
            // the raw waitpid status, to be decoded with WIFEXITED and WEXITSTATUS.
            return -1;
        }
        return m_status;
    }

private:
    pid_t m_pid = -1;
    int m_status = 0;
};

} // namespace

TEST(CliSignals, AnInterruptedWriteLeavesNothingHalfDone)
{
    struct Case {
        const char* what;
        int signal;
        bool update;
    };
    const Case cases[] = {
        {"SIGINT, new archive", SIGINT, false},
        {"SIGTERM, new archive", SIGTERM, false},
        {"SIGINT, update", SIGINT, true},
        {"SIGTERM, update", SIGTERM, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("klein.txt", "klein");
        // This folder becomes the child's TMPDIR, so a temporary archive written for an update can
        // be seen there.
        fs::create_directory(dir.file("tmp"));
        // A source far too large to be finished: zeros of a sparse file,
        // read and compressed until the signal stops the run.
        dir.write("gross.bin", "");
        // 64 << 30 bytes is 64 GiB. The sparse file takes almost no disk space, but reading and
        // compressing it cannot finish within the wait.
        fs::resize_file(dir.file("gross.bin"), std::uintmax_t{64} << 30);
        std::vector<std::uint8_t> oldBytes;
        // For an update, the archive first exists with klein.txt. Its bytes are kept to prove
        // later that it was not changed at all.
        if (c.update) {
            ASSERT_EQ(zipIn(dir.path(), "a archiv.zip klein.txt"), 0);
            oldBytes = readFileBytes(dir.file("archiv.zip"));
        }
        const std::string log = dir.file("tmp/log.txt");
        // exec replaces the shell with kastello-zip, so the signal sent to the pid reaches the
        // program itself rather than sh.
        Child child("cd " + quoted(dir.path()) + " && TMPDIR=" + quoted(dir.file("tmp")) + " exec " + quoted(kZip) +
                    " a archiv.zip gross.bin >" + quoted(log) + " 2>&1");
        ASSERT_TRUE(child.started());
        // The signal comes once the temporary archive exists: beside the
        // target for a new archive, in the temporary folder for an update.
        const std::string watched = c.update ? dir.file("tmp") : dir.path();
        // Waits at most 6000 * 20 ms, about 120 s, for the temporary archive to appear.
        for (int i = 0; i < 6000 && child.running() && !holdsTemporaryArchive(watched); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // If the child ended before the signal, the log shows why.
        ASSERT_TRUE(child.running()) << testing_support::readFileText(log);
        ASSERT_TRUE(holdsTemporaryArchive(watched));
        child.signal(c.signal);
        const int status = child.wait(120);
        const std::string output = testing_support::readFileText(log);
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status << ": " << output;
        EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal) << output; // cancelled, as the shell counts it
        EXPECT_NE(output.find("Abgebrochen"), std::string::npos) << output;

        // The log lies in tmp. It is removed first so that the emptiness check below tests only
        // for temporary files.
        fs::remove(log);
        EXPECT_TRUE(namesIn(dir.file("tmp")).empty());
        if (c.update) {
            // After a cancelled update, the folder holds exactly what it held before and the old
            // archive is unchanged byte for byte.
            EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"archiv.zip", "gross.bin", "klein.txt", "tmp"}));
            EXPECT_EQ(readFileBytes(dir.file("archiv.zip")), oldBytes);
        } else {
            // A cancelled new archive leaves no archiv.zip at all.
            EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"gross.bin", "klein.txt", "tmp"}));
        }
    }
}

namespace {

// An archive of a small entry "fertig.txt" and a stored entry "gross.bin" of
// size zero bytes that lie in a hole of the file (nothing is written for
// them). Its CRC is 0: the entry is never read to its end here.
void writeSparseArchive(const std::string& path, std::uint64_t size)
{
    std::string central;
    std::ofstream out(path, std::ios::binary);
    // Little-endian writers. u32 is built from two u16 halves and keeps only the low 32 bits, so
    // sizes must stay below 4 GiB; 3 << 30 fits.
    auto u16 = [](std::string& s, unsigned v) {
        s += static_cast<char>(v & 0xFF);
        s += static_cast<char>((v >> 8) & 0xFF);
    };
    auto u32 = [&u16](std::string& s, std::uint64_t v) {
        u16(s, static_cast<unsigned>(v & 0xFFFF));
        u16(s, static_cast<unsigned>((v >> 16) & 0xFFFF));
    };
    // The start of the next local header. After the last add it is where the central directory
    // begins.
    std::uint64_t offset = 0;
    // Writes one local header followed by data, and appends the matching central record to
    // central. data may be shorter than length, as it is for gross.bin.
    auto add = [&](const std::string& name, const std::string& data, std::uint64_t length, std::uint32_t crc) {
        std::string local;
        u32(local, 0x04034B50);
        for (unsigned v : {10u, 0u, 0u, 0u, 0x5100u}) { // version, flags, stored, time, date (2020)
            u16(local, v);
        }
        u32(local, crc);
        // Compressed and uncompressed sizes are equal because the entries are stored.
        u32(local, length);
        u32(local, length);
        u16(local, static_cast<unsigned>(name.size()));
        // Extra field length 0; the name follows directly.
        u16(local, 0);
        local += name;
        out << local << data;
        std::string record;
        u32(record, 0x02014B50);
        // Version made by, version needed, flags, method, time and date, in that order.
        for (unsigned v : {0x031Eu, 10u, 0u, 0u, 0u, 0x5100u}) {
            u16(record, v);
        }
        u32(record, crc);
        u32(record, length);
        u32(record, length);
        u16(record, static_cast<unsigned>(name.size()));
        // Extra length, comment length, disk number and internal attributes are all zero.
        for (int i = 0; i < 4; ++i) {
            u16(record, 0);
        }
        // The Unix mode of a regular file with permissions 0644, placed in the upper 16 bits of
        // the external attributes.
        u32(record, std::uint64_t{0100644} << 16);
        // offset still holds the start of this entry's local header, because it is advanced only
        // afterwards.
        u32(record, offset);
        central += record + name;
        // Advances by the declared length even when no data was written. Example: fertig.txt takes
        // 30 + 10 + 6 = 46 bytes, and gross.bin's header 30 + 9 = 39.
        offset += local.size() + length;
    };
    add("fertig.txt", "fertig", 6, 0xCB9A3957);
    add("gross.bin", "", size, 0);
    // Seeking past the unwritten data leaves a hole. The central directory lands at 85 + size, and
    // the skipped bytes read as zeros.
    out.seekp(static_cast<std::streamoff>(offset));
    std::string end;
    u32(end, 0x06054B50);
    // Disk numbers 0, and 2 entries both on this disk and in total.
    for (unsigned v : {0u, 0u, 2u, 2u}) {
        u16(end, v);
    }
    // Size of the central directory, then its offset, which equals the end of the last entry's
    // declared data.
    u32(end, central.size());
    u32(end, offset);
    u16(end, 0);
    out << central << end;
}

bool holdsTemporaryEntry(const std::string& folder)
{
    const std::vector<std::string> names = namesIn(folder);
    // Files with the prefix ".kastello-" are taken as the temporary file of an entry being
    // extracted.
    return std::any_of(names.begin(), names.end(), [](const std::string& n) { return n.rfind(".kastello-", 0) == 0; });
}

} // namespace

// SIGINT or SIGTERM while x or t works on a long entry: the command ends as
// cancelled (status 130 or 143), the temporary file of the entry in progress is gone,
// and what was finished before stays.
TEST(CliSignals, AnInterruptedExtractionOrTestKeepsWhatIsFinished)
{
    struct Case {
        const char* what;
        int signal;
        bool extract;
    };
    const Case cases[] = {
        {"x, SIGINT", SIGINT, true},
        {"x, SIGTERM", SIGTERM, true},
        {"t, SIGINT", SIGINT, false},
        {"t, SIGTERM", SIGTERM, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // 3 << 30 bytes gives a 3 GiB stored entry, far longer than the wait for the signal.
        writeSparseArchive(dir.file("archiv.zip"), std::uint64_t{3} << 30);
        fs::create_directory(dir.file("ziel"));
        const std::string log = dir.file("log.txt");
        // stdin comes from /dev/null so that no prompt can block the run.
        Child child("cd " + quoted(dir.path()) + " && exec " + quoted(kZip) +
                    (c.extract ? " x archiv.zip -d ziel" : " t archiv.zip") + " >" + quoted(log) + " 2>&1 </dev/null");
        ASSERT_TRUE(child.started());
        // The signal comes while the long entry is read (and, when
        // extracting, written to its temporary file).
        auto working = [&] {
            // At least 64 MiB (64 << 20) must have been read, so the long entry is under way. When
            // extracting, its temporary file must also exist.
            return child.bytesRead() >= (std::uint64_t{64} << 20) &&
                   (!c.extract || holdsTemporaryEntry(dir.file("ziel")));
        };
        for (int i = 0; i < 6000 && child.running() && !working(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_TRUE(child.running()) << testing_support::readFileText(log);
        child.signal(c.signal);
        const int status = child.wait(120);
        const std::string output = testing_support::readFileText(log);
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status << ": " << output;
        EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal) << output;
        EXPECT_NE(output.find("Abgebrochen"), std::string::npos) << output;
        // fertig.txt comes first in the archive and was finished before the signal, so it must
        // stay, while no temporary file of gross.bin remains.
        if (c.extract) {
            EXPECT_EQ(namesIn(dir.file("ziel")), (std::vector<std::string>{"fertig.txt"}));
            EXPECT_EQ(testing_support::readFileText(dir.file("ziel/fertig.txt")), "fertig");
        } else {
            // Testing writes nothing into the destination.
            EXPECT_TRUE(namesIn(dir.file("ziel")).empty());
        }
    }
}

namespace {

// What "kastello-zip l" shows of the archive.
std::string listing(const std::string& folder, const std::string& archive)
{
    std::string output;
    // EXPECT rather than ASSERT, because a helper that returns a value cannot use ASSERT. A
    // failing listing is reported and its output is still returned.
    EXPECT_EQ(zipIn(folder, "l " + quoted(archive), &output), 0) << output;
    return output;
}

void flipByte(const std::string& path, std::size_t at)
{
    std::vector<std::uint8_t> bytes = readFileBytes(path);
    ASSERT_LT(at, bytes.size());
    // XOR with 0xFF inverts every bit of that byte, so the data surely changes.
    bytes[at] ^= 0xFF;
    // Rewrites the whole file with the single changed byte.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Offset of the first data byte of the entry whose local header is the
// n-th (0-based) in the file.
std::size_t dataOfLocal(const std::vector<std::uint8_t>& bytes, int n)
{
    std::size_t at = 0;
    // Searches for the next local header signature from at. The i-th match is the n-th header;
    // skipping 4 bytes prevents finding the same match again.
    for (int i = 0;; ++i) {
        static const std::uint8_t sig[] = {0x50, 0x4B, 0x03, 0x04};
        at = static_cast<std::size_t>(
            std::search(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end(), std::begin(sig), std::end(sig)) -
            bytes.begin());
        if (i == n) {
            break;
        }
        at += 4;
    }
    const auto u16 = [&bytes](std::size_t p) { return std::size_t{bytes[p]} | std::size_t{bytes[p + 1]} << 8; };
    // The fixed header is 30 bytes. The name length at offset 26 and the extra length at 28 are
    // added to reach the first data byte.
    return at + 30 + u16(at + 26) + u16(at + 28);
}

} // namespace

TEST(CliFix, NamesEveryEntryItLeavesOut)
{
    KASTELLO_REQUIRE_PROGRAM("python3");
    struct Case {
        const char* what;
        const char* make; // shell commands in the folder that make kaputt.zip
        const char* fixOptions;
        int status;
        std::vector<std::string> kept;
        const char* named; // text in the output naming the entry left out
    };
    const Case cases[] = {
        {"encrypted entry without a password",
         "Z a kaputt.zip a.txt b.txt && Z a kaputt.zip c.txt --passwort-datei pw",
         "",
         1,
         {"a.txt", "b.txt"},
         "nicht übernommen: c.txt (verschlüsselt, kein Passwort angegeben"},
        {"encrypted entry with its password",
         "Z a kaputt.zip a.txt b.txt && Z a kaputt.zip c.txt --passwort-datei pw",
         "--passwort-datei pw",
         0,
         {"a.txt", "b.txt", "c.txt"},
         nullptr},
        {"encrypted entry with a wrong password",
         "Z a kaputt.zip a.txt b.txt && Z a kaputt.zip c.txt --passwort-datei pw",
         "--passwort-datei falsch",
         1,
         {"a.txt", "b.txt"},
         "nicht übernommen: c.txt (verschlüsselt, das Passwort passt nicht)"},
        {"damaged data",
         "Z a kaputt.zip a.txt b.txt c.txt && FLIP 1",
         "",
         1,
         {"a.txt", "c.txt"},
         "nicht übernommen: b.txt ("},
        {"entries with data descriptors, central directory cut off",
         "python3 stream.py mit",
         "",
         0,
         {"a.txt", "b.txt", "c.txt"},
         nullptr},
        {"data descriptors without their signature",
         "python3 stream.py ohne",
         "",
         0,
         {"a.txt", "b.txt", "c.txt"},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("a.txt", std::string(3000, 'a'));
        dir.write("b.txt", "b: " + std::string(5000, 'b'));
        dir.write("c.txt", "c");
        dir.write("pw", "geheim\n");
        dir.write("falsch", "falsch\n");
        // Python writing to a stream it cannot seek puts every size behind
        // the data (flag bit 3, sizes 0 in the local header; a.txt with
        // Zip64 sizes); the central directory is then cut away, and with
        // "ohne" the descriptors lose their signature.
        dir.write("stream.py", R"(import sys, zipfile
class Pipe:
    def __init__(self, f): self.f = f
    def write(self, b): return self.f.write(b)
    def flush(self): pass
with open('full.zip', 'wb') as raw:
    with zipfile.ZipFile(Pipe(raw), 'w', zipfile.ZIP_DEFLATED) as z:
        with open('a.txt', 'rb') as src, z.open('a.txt', 'w', force_zip64=True) as dst:
            dst.write(src.read())
        z.write('b.txt')
        z.write('c.txt', compress_type=zipfile.ZIP_STORED)
data = open('full.zip', 'rb').read()
data = data[:data.find(b'PK\x01\x02')]
assert data.count(b'PK\x07\x08') == 3
if sys.argv[1] == 'ohne':
    data = data.replace(b'PK\x07\x08', b'')
open('kaputt.zip', 'wb').write(data)
)");
        // "Z " stands for the program. Replacing only the Z keeps the following space, and the
        // loop repeats until no "Z " remains.
        std::string make = c.make;
        for (std::size_t at; (at = make.find("Z ")) != std::string::npos;) {
            make.replace(at, 1, quoted(kZip));
        }
        // FLIP is not shell; it is cut off and carried out after the archive is made.
        const bool flip = make.find("FLIP ") != std::string::npos;
        if (flip) {
            make = make.substr(0, make.find(" && FLIP"));
        }
        std::string output;
        ASSERT_EQ(runCommand("cd " + quoted(dir.path()) + " && " + make, &output), 0) << output;
        if (flip) {
            // Header 1 belongs to b.txt, the second entry. Its tenth data byte is inverted, so
            // a.txt and c.txt stay whole.
            flipByte(dir.file("kaputt.zip"), dataOfLocal(readFileBytes(dir.file("kaputt.zip")), 1) + 10);
        }
        // fix must leave its input untouched; these bytes are compared after the run.
        const std::vector<std::uint8_t> damaged = readFileBytes(dir.file("kaputt.zip"));

        // The status is 1 when fix left an entry out and 0 when everything was taken over.
        EXPECT_EQ(zipIn(dir.path(), std::string("fix kaputt.zip heil.zip ") + c.fixOptions, &output), c.status)
            << output;
        if (c.named != nullptr) {
            EXPECT_NE(output.find(c.named), std::string::npos) << output;
        } else {
            EXPECT_EQ(output.find("nicht übernommen"), std::string::npos) << output;
        }
        EXPECT_EQ(readFileBytes(dir.file("kaputt.zip")), damaged);
        const std::string listed = listing(dir.path(), "heil.zip");
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
            const bool kept = std::find(c.kept.begin(), c.kept.end(), name) != c.kept.end();
            // Each name appears in the listing exactly when the case expects it to be kept.
            EXPECT_EQ(listed.find(name) != std::string::npos, kept) << name << "\n" << listed;
        }
        // What was kept comes out byte for byte.
        fs::create_directory(dir.file("aus"));
        // A password is given unless fix succeeded without options, which holds only for the
        // unencrypted stream cases. The failing cases keep only unencrypted entries, so the extra
        // password does no harm there.
        const std::string password =
            c.status == 0 && std::string(c.fixOptions).empty() ? "" : " --passwort-datei ../pw";
        ASSERT_EQ(zipIn(dir.file("aus"), "x ../heil.zip" + password, &output), 0) << output;
        for (const std::string& name : c.kept) {
            EXPECT_EQ(testing_support::readFileText(dir.file("aus/" + name)),
                      testing_support::readFileText(dir.file(name)))
                << name;
        }
    }
}

TEST(CliSfx, WritesALinuxProgramBesideTheArchive)
{
    TempDir dir;
    dir.write("inhalt.txt", "Inhalt");
    std::string output;
    ASSERT_EQ(zipIn(dir.path(), "a paket.zip inhalt.txt", &output), 0) << output;
    // sfx derives the program name from the archive, paket.run, and writes no .exe.
    ASSERT_EQ(zipIn(dir.path(), "sfx paket.zip", &output), 0) << output;
    EXPECT_NE(output.find("paket.run"), std::string::npos) << output;
    EXPECT_FALSE(std::filesystem::exists(dir.file("paket.exe")));
    // The owner must be able to run it.
    EXPECT_NE(std::filesystem::status(dir.file("paket.run")).permissions() & std::filesystem::perms::owner_exec,
              std::filesystem::perms::none);
    // l reads the program as an archive despite the stub in front.
    EXPECT_NE(listing(dir.path(), "paket.run").find("inhalt.txt"), std::string::npos);
}

TEST(CliUnsfx, AnExistingArchiveIsReplacedOnlyWhenAsked)
{
    struct Case {
        const char* what;
        const char* program; // ".run", or ".exe" of earlier versions
        bool existing;
        const char* options;
        int status;
        bool replaced;
    };
    const Case cases[] = {
        {"no archive of that name", "paket.run", false, "", 0, true},
        {"an older .exe program", "paket.exe", false, "", 0, true},
        {"an unrelated archive of that name", "paket.run", true, "", 2, false},
        {"an unrelated archive, -o immer", "paket.run", true, "-o immer", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("inhalt.txt", "Inhalt des Selbstentpackers");
        const std::string stub = dir.write("stub.bin", "#!/bin/sh\nexit 0\n" + std::string(200, '\x01'));
        {
            // The inner scope ends the writer before the command runs. The stub is a short shell
            // script followed by 200 filler bytes.
            archive::writer::TDADEve zip;
            zip.DoProcessMessages = false;
            zip.FilesList = {dir.file("inhalt.txt")};
            // The test requires MakeNewSFX to return 1 for the program to count as made.
            ASSERT_EQ(zip.MakeNewSFX(stub, dir.file(c.program), nullptr, 0), 1);
        }
        if (c.existing) {
            dir.write("paket.zip", "meine eigene Datei, kein Archiv");
        }
        const std::vector<std::uint8_t> before =
            c.existing ? readFileBytes(dir.file("paket.zip")) : std::vector<std::uint8_t>{};
        std::string output;
        // Without -o immer, unsfx refuses with status 2 when paket.zip already exists. For a .exe,
        // too, the archive is named paket.zip.
        EXPECT_EQ(zipIn(dir.path(), std::string("unsfx ") + c.program + " " + c.options, &output), c.status) << output;
        if (c.replaced) {
            EXPECT_NE(listing(dir.path(), "paket.zip").find("inhalt.txt"), std::string::npos);
            // An archive written without a stub starts with its first local header, whose
            // signature begins with 'P'.
            EXPECT_EQ(readFileBytes(dir.file("paket.zip"))[0], 'P'); // no stub in front
        } else {
            // The refusal message names the option that would allow the replacement, and the
            // existing file stays as it was.
            EXPECT_NE(output.find("-o immer"), std::string::npos) << output;
            EXPECT_EQ(readFileBytes(dir.file("paket.zip")), before);
        }
    }
}

namespace {

bool allEncrypted(const std::string& zipName)
{
    archive::reader::TZEZIrUzo reader;
    reader.SetZipName(zipName);
    reader.ReadZip();
    for (int i = 0; i < reader.Count(); ++i) {
        if (!reader.EncryptedEntry(i)) {
            return false;
        }
    }
    // An archive with no entries does not count as all encrypted.
    return reader.Count() > 0;
}

// Runs "printf input | kastello-zip arguments" in folder.
int zipWithInput(const std::string& folder, const std::string& input, const std::string& arguments, std::string* output)
{
    // input is used as the printf format, so newlines pass through and a % would be taken as a
    // directive; the cases contain none.
    return runCommand("cd " + quoted(folder) + " && printf " + quoted(input) + " | " + quoted(kZip) + " " + arguments,
                      output);
}

} // namespace

TEST(CliWritePassword, AWritingPasswordIsAskedTwiceAndNeverEmpty)
{
    struct Case {
        const char* what;
        std::string input;     // what is typed at the prompts
        std::string arguments; // after "a s.zip a.txt"
        int status;
        const char* says; // part of the message, or "" for success
    };
    const Case cases[] = {
        {"asked twice", "geheim\ngeheim\n", "-p", 0, ""},
        {"a typo in the repeat", "geheim\ngeHeim\n", "-p", 2, "stimmen nicht überein"},
        {"no repeat", "geheim\n", "-p", 2, "nicht wiederholt"},
        {"Enter at the prompt", "\n\n", "-p", 2, "leeres Passwort"},
        {"an empty password file", "", "--passwort-datei leer", 2, "Die Passwortdatei leer ist leer"},
        {"a password file", "", "--passwort-datei pw", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("a.txt", "aaa");
        dir.write("leer", "");
        dir.write("pw", "geheim\n");
        std::string output;
        EXPECT_EQ(zipWithInput(dir.path(), c.input, "a s.zip a.txt " + c.arguments, &output), c.status) << output;
        // On success every entry must be encrypted, and reading with one typed password must work.
        if (c.status == 0) {
            EXPECT_TRUE(allEncrypted(dir.file("s.zip")));
            // Reading asks once.
            EXPECT_EQ(zipWithInput(dir.path(), "geheim\n", "t s.zip -p", &output), 0) << output;
        } else {
            EXPECT_NE(output.find(c.says), std::string::npos) << output;
            // A rejected password leaves no archive behind.
            EXPECT_FALSE(fs::exists(dir.file("s.zip")));
        }
    }
}

TEST(CliWriteLeftOut, EveryFileLeftOutIsNamedAndTheStatusSaysSo)
{
    struct Case {
        const char* what;
        std::string arguments;
        int status;
        std::vector<std::string> entries; // sorted
        std::vector<std::string> named;   // texts of the messages
    };
    const Case cases[] = {
        {"links in a folder",
         "a s.zip ordner",
         1,
         {"ordner/", "ordner/a.txt"},
         {"ordner/ordner-link: nicht gesichert, Verknüpfung auf einen Ordner",
          "ordner/tot.txt: nicht gesichert, Verknüpfung ohne Ziel"}},
        {"links in a folder, kept as links",
         "a s.zip --links ordner",
         0,
         {"ordner/", "ordner/a.txt", "ordner/ordner-link", "ordner/tot.txt"},
         {}},
        {"a link to a folder named, kept as a link",
         "a s.zip --links ordner/ordner-link/",
         0,
         {"ordner/ordner-link"},
         {}},
        {"-j and two files of one name",
         "a s.zip -j x/f.txt y/f.txt",
         1,
         {"f.txt"},
         {"y/f.txt: nicht gesichert, eine andere Datei desselben Namens ist schon im Archiv"}},
        {"one file named twice", "a s.zip x/f.txt x/f.txt", 0, {"x/f.txt"}, {}},
        {"one file named twice, up to date", "a s.zip x/f.txt && Z u s.zip x/f.txt x/f.txt", 0, {"x/f.txt"}, {}},
        {"a name with a set", "a s.zip 'f<1>.txt'", 0, {"f<1>.txt"}, {}},
        {"a name with a star", "a s.zip 'a*b.txt'", 0, {"a*b.txt"}, {}},
        {"a name with brackets", "a s.zip '[a].txt'", 0, {"[a].txt"}, {}},
        {"a pattern", "a s.zip 'a*.txt'", 0, {"a*b.txt", "axxb.txt"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("ordner/a.txt", "a");
        dir.write("anderswo/b.txt", "b");
        // One link leads to a folder and one to a missing target. Without --links both are left
        // out and named, which gives status 1.
        dir.link("ordner/ordner-link", "../anderswo");
        dir.link("ordner/tot.txt", "fehlt");
        // x/f.txt and y/f.txt share a base name for -j. The names with <, *, [ and ] test that an
        // existing file name is taken literally, while a*.txt only matches as a pattern.
        for (const char* name : {"x/f.txt", "y/f.txt", "f<1>.txt", "f1.txt", "a*b.txt", "axxb.txt", "[a].txt"}) {
            dir.write(name, name);
        }
        std::string output;
        std::string arguments = c.arguments;
        // Only the first "&& Z " is rewritten: its four characters "&& Z" become "&& " plus the
        // quoted program, and the space before the arguments stays.
        if (const std::size_t z = arguments.find("&& Z "); z != std::string::npos) {
            arguments.replace(z, 4, "&& " + quoted(kZip));
        }
        EXPECT_EQ(zipIn(dir.path(), arguments, &output), c.status) << output;
        // Entry names are sorted, because the expected vectors in the cases are sorted.
        std::vector<std::string> entries = testing_support::entryNames(dir.file("s.zip"));
        std::sort(entries.begin(), entries.end());
        EXPECT_EQ(entries, c.entries);
        for (const std::string& text : c.named) {
            EXPECT_NE(output.find(text), std::string::npos) << output;
        }
    }
}

// Links as links: "l" shows their targets, "x" makes them again, and one
// whose target leads out of the destination becomes a file with a warning.
TEST(CliLinks, ListShowsTargetsAndExtractionKeepsToTheDestination)
{
    TempDir dir;
    dir.write("ordner/a.txt", "a");
    dir.link("ordner/nah", "a.txt");
    // This target climbs two levels out of ordner, so after extraction it would point outside the
    // destination aus.
    dir.link("ordner/fern", "../../weg");
    std::string output;
    ASSERT_EQ(zipIn(dir.path(), "a s.zip --links ordner", &output), 0) << output;
    const std::string shown = listing(dir.path(), "s.zip");
    EXPECT_NE(shown.find("ordner/nah -> a.txt\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("ordner/fern -> ../../weg\n"), std::string::npos) << shown;
    ASSERT_EQ(zipIn(dir.path(), "x s.zip -d aus", &output), 0) << output;
    EXPECT_EQ(fs::read_symlink(dir.file("aus/ordner/nah")).string(), "a.txt");
    // The escaping link comes out as a regular file whose text is its target. The link that stays
    // inside the destination is made again as a link.
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(dir.file("aus/ordner/fern"))));
    EXPECT_EQ(testing_support::readFileText(dir.file("aus/ordner/fern")), "../../weg");
    EXPECT_NE(output.find("Warnung: aus/ordner/fern: symbolischer Link auf \"../../weg\" bleibt nicht sicher im "
                          "Zielordner; als Datei mit dem Ziel als Text entpackt"),
              std::string::npos)
        << output;
}

// An archive that cannot be created: the message names the archive (not the
// temporary file it would be written as) and gives the reason in German.
TEST(CliWriteTarget, AnArchiveThatCannotBeCreatedIsNamedWithAGermanReason)
{
    // The kernel's own folder refuses new files even to root.
    if (std::ofstream("/sys/kernel/kastello-probe").is_open()) {
        // Where the folder accepts new files, the failure this test needs cannot happen.
        GTEST_SKIP() << "/sys/kernel takes new files here";
    }
    TempDir dir;
    dir.write("f.txt", "f");
    std::string output;
    // Any non-zero status is accepted; the exact message is checked below.
    EXPECT_NE(zipIn(dir.path(), "a /sys/kernel/s.zip f.txt", &output), 0);
    EXPECT_NE(output.find("Die Datei „/sys/kernel/s.zip“ kann nicht erstellt werden: Zugriff verweigert."),
              std::string::npos)
        << output;
    // Neither the temporary name's prefix nor the system's English error text may show through.
    for (const char* internal : {"KST", "Cannot", "Permission denied"}) {
        EXPECT_EQ(output.find(internal), std::string::npos) << internal << ": " << output;
    }
}
