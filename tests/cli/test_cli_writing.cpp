// SPDX-License-Identifier: GPL-3.0-or-later
// kastello-zip as a user runs it: a write interrupted by SIGINT or SIGTERM
// leaves neither a truncated archive nor a temporary file, and the old
// archive byte for byte.
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using testing_support::readFileBytes;
using testing_support::runCommand;
using testing_support::TempDir;

const std::string kZip = KASTELLO_ZIP_PROGRAM;

std::string quoted(const std::string& text)
{
    std::string out = "'";
    for (const char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// Runs "kastello-zip arguments" in folder; returns the exit status.
int zipIn(const std::string& folder, const std::string& arguments, std::string* output = nullptr)
{
    return runCommand("cd " + quoted(folder) + " && " + quoted(kZip) + " " + arguments, output);
}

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
    return std::any_of(names.begin(), names.end(), [](const std::string& n) { return n.rfind("KST", 0) == 0; });
}

// A child process of "sh -c command".
class Child {
public:
    explicit Child(const std::string& command)
    {
        const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
        if (posix_spawn(&m_pid, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
            m_pid = -1;
        }
    }
    ~Child()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    [[nodiscard]] bool started() const { return m_pid > 0; }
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
    // Waits for the end; a child that does not end within the guard is
    // killed and reported as status -1.
    int wait(int guardSeconds)
    {
        for (int i = 0; i < guardSeconds * 50 && running(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (running()) {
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
        fs::create_directory(dir.file("tmp"));
        // A source far too large to be finished: zeros of a sparse file,
        // read and compressed until the signal stops the run.
        dir.write("gross.bin", "");
        fs::resize_file(dir.file("gross.bin"), std::uintmax_t{64} << 30);
        std::vector<std::uint8_t> oldBytes;
        if (c.update) {
            ASSERT_EQ(zipIn(dir.path(), "a archiv.zip klein.txt"), 0);
            oldBytes = readFileBytes(dir.file("archiv.zip"));
        }
        const std::string log = dir.file("tmp/log.txt");
        Child child("cd " + quoted(dir.path()) + " && TMPDIR=" + quoted(dir.file("tmp")) + " exec " + quoted(kZip) +
                    " a archiv.zip gross.bin >" + quoted(log) + " 2>&1");
        ASSERT_TRUE(child.started());
        // The signal comes once the temporary archive exists: beside the
        // target for a new archive, in the temporary folder for an update.
        const std::string watched = c.update ? dir.file("tmp") : dir.path();
        for (int i = 0; i < 6000 && child.running() && !holdsTemporaryArchive(watched); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_TRUE(child.running()) << testing_support::readFileText(log);
        ASSERT_TRUE(holdsTemporaryArchive(watched));
        child.signal(c.signal);
        const int status = child.wait(120);
        const std::string output = testing_support::readFileText(log);
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status << ": " << output;
        EXPECT_EQ(WEXITSTATUS(status), 2) << output;
        EXPECT_NE(output.find("Abgebrochen"), std::string::npos) << output;

        fs::remove(log);
        EXPECT_TRUE(namesIn(dir.file("tmp")).empty());
        if (c.update) {
            EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"archiv.zip", "gross.bin", "klein.txt", "tmp"}));
            EXPECT_EQ(readFileBytes(dir.file("archiv.zip")), oldBytes);
        } else {
            EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"gross.bin", "klein.txt", "tmp"}));
        }
    }
}
