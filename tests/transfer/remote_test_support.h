// SPDX-License-Identifier: GPL-3.0-or-later
// What the tests of the remote targets share: an observer that records,
// the names in a folder, patterned file contents and the check of a
// cancelled upload.
#pragma once

#include "tests/support/temp_dir.h"
#include "transfer/errors.h"
#include "transfer/remote_target.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace transfer_testing {

// Records the status lines and the progress; asks to cancel once
// cancelAfterBytes (when not 0) are done.
struct Recorder final : transfer::UploadObserver {
    void onStatus(const std::string& line) override { lines.push_back(line); }
    void onWorkBegin(std::uint64_t total) override
    {
        begun = total;
        if (onBegin)
            onBegin();
    }
    void onWork(std::uint64_t done) override
    {
        lastDone = done;
        ++workCalls;
    }
    bool cancelRequested() override { return cancelAfterBytes > 0 && lastDone >= cancelAfterBytes; }
    // True when a status line contains part.
    [[nodiscard]] bool said(const std::string& part) const;

    std::vector<std::string> lines;
    std::uint64_t begun = 0;
    std::uint64_t lastDone = 0;
    std::uint64_t cancelAfterBytes = 0;
    int workCalls = 0;
    std::function<void()> onBegin;
};

// The names in folder, sorted.
[[nodiscard]] std::vector<std::string> namesIn(const std::string& folder);

// size bytes in a pattern that does not repeat within a short distance.
[[nodiscard]] std::string patterned(std::size_t size);

// Runs the program unattended (/S /X /F, without a display) on
// dir/profil.kst in dir, with dir/home as HOME and dir/cfg as
// XDG_CONFIG_HOME; returns its exit status and its output in out.
int runUnattended(const testing_support::TempDir& dir, std::string& out);

// Uploads localPath with settings, which the target must refuse with an
// ERemoteError of kind; neither its text nor a status line may contain
// secret.
void expectRefusedWithoutTheSecret(const transfer::RemoteSettings& settings, const std::string& localPath,
                                   transfer::RemoteErrorKind kind, const std::string& secret);

// Uploads a 32 MiB file (made in dir) through target and cancels after
// its first byte: the upload must end with a cancel before all of it went
// out, and of its names storedFolder may then hold only the temporary one.
// Names that start with serversOwn (when not "") are the server's own.
void expectCancelLeavesAtMostTheTemporaryName(std::unique_ptr<transfer::RemoteTarget> target,
                                              const testing_support::TempDir& dir, const std::string& storedFolder,
                                              const std::string& serversOwn = {});

} // namespace transfer_testing
