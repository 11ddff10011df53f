// SPDX-License-Identifier: GPL-3.0-or-later
// A fresh temporary folder per test, removed with everything in it afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    [[nodiscard]] const std::string& path() const { return m_path; }
    // path() + "/" + relative
    [[nodiscard]] std::string file(const std::string& relative) const;
    // Writes a file (creating parent folders) and returns its full path.
    std::string write(const std::string& relative, const std::string& content) const;
    // Makes a symbolic link at relative (creating parent folders) that points
    // to target as given, relative or absolute, existing or not; returns the
    // link's full path.
    std::string link(const std::string& relative, const std::string& target) const;

private:
    std::string m_path;
};

std::vector<std::uint8_t> readFileBytes(const std::string& path);
std::string readFileText(const std::string& path);

// text in single quotes for the shell, its own single quotes escaped.
std::string shellQuoted(const std::string& text);

// Runs a shell command; returns its exit status and fills output (stdout+stderr).
int runCommand(const std::string& command, std::string* output = nullptr);
// True when the program is found on PATH.
bool haveProgram(const std::string& name);

} // namespace testing_support
