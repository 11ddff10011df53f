// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/transfer/remote_test_support.h"

#include "transfer/errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace transfer_testing {

// A line matches when part occurs anywhere in it, not only when the whole line equals part.
bool Recorder::said(const std::string& part) const
{
    return std::any_of(lines.begin(), lines.end(),
                       [&part](const std::string& line) { return line.find(part) != std::string::npos; });
}

std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    // directory_iterator throws for a missing folder, skips . and .., and lists in no fixed order,
    // hence the sort.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string patterned(std::size_t size)
{
    std::string bytes(size, '\0');
    // Each byte is the low 8 bits of (i*7919)>>3. For example, i=1 gives 989, stored as 221, and
    // i=2 gives 1979, stored as 187.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7919) >> 3);
    return bytes;
}

int runUnattended(const testing_support::TempDir& dir, std::string& out)
{
    // HOME and XDG_CONFIG_HOME point into dir, so the run reads and writes no settings of the real
    // user. DISPLAY and WAYLAND_DISPLAY are removed, stdin is /dev/null, and timeout ends the run
    // after 120 seconds.
    return testing_support::runCommand("cd '" + dir.path() + "' && env -u DISPLAY -u WAYLAND_DISPLAY HOME='" +
                                           dir.file("home") + "' XDG_CONFIG_HOME='" + dir.file("cfg") +
                                           "' timeout 120 '" KASTELLO_BINARY "' '/P:" + dir.file("profil.kst") +
                                           "' /S /X /F </dev/null 2>&1",
                                       &out);
}

void expectRefusedWithoutTheSecret(const transfer::RemoteSettings& settings, const std::string& localPath,
                                   transfer::RemoteErrorKind kind, const std::string& secret)
{
    Recorder recorder;
    try {
        // Only ERemoteError is caught; any other exception leaves this function and fails the
        // test.
        transfer::OpenRemoteTarget(settings)->uploadFiles({localPath}, recorder);
        ADD_FAILURE() << "no error";
    } catch (const transfer::ERemoteError& error) {
        EXPECT_EQ(error.kind(), kind) << error.what();
        EXPECT_EQ(std::string(error.what()).find(secret), std::string::npos) << error.what();
    }
    for (const std::string& line : recorder.lines)
        EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

void expectCancelLeavesAtMostTheTemporaryName(std::unique_ptr<transfer::RemoteTarget> target,
                                              const testing_support::TempDir& dir, const std::string& storedFolder,
                                              const std::string& serversOwn)
{
    const std::string path = dir.write("lokal/gross.zip", std::string(32 * 1024 * 1024, 'x'));
    Recorder recorder;
    // cancelRequested turns true once lastDone reaches 1, that is, from the first progress report
    // that counts any bytes.
    recorder.cancelAfterBytes = 1;
    try {
        target->uploadFiles({path}, recorder);
        FAIL() << "not cancelled";
    } catch (const transfer::ERemoteError& error) {
        EXPECT_EQ(error.kind(), transfer::RemoteErrorKind::Canceled) << error.what();
    }
    // The target is destroyed before the folder is checked, so whatever it does when it goes away
    // has happened.
    target.reset();
    EXPECT_LT(recorder.lastDone, 32u * 1024 * 1024);
    for (const std::string& name : namesIn(storedFolder)) {
        // Names with the serversOwn prefix are skipped. Every other name must be the temporary
        // form of gross.zip, so the final name fails the check.
        if (serversOwn.empty() || !name.starts_with(serversOwn)) {
            EXPECT_EQ(transfer::NameOfTemporaryUpload(name), "gross.zip") << name;
        }
    }
}

} // namespace transfer_testing
