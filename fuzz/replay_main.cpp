// SPDX-License-Identifier: GPL-3.0-or-later
// Replays inputs through a fuzz target without fuzzing: each argument is a
// file or a folder (every regular file below it, in name order). The test
// build runs the targets this way over their saved regression inputs and seed
// corpora. With --skip-missing a missing folder ends the run with status 77
// (the test is skipped) instead of an error.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

bool replayFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "replay: cannot read %s\n", path.c_str());
        return false;
    }
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    bool skipMissing = false;
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--skip-missing") {
            skipMissing = true;
            continue;
        }
        std::error_code error;
        if (fs::is_directory(arg, error)) {
            std::vector<fs::path> found;
            for (const auto& entry : fs::recursive_directory_iterator(arg)) {
                if (entry.is_regular_file()) {
                    found.push_back(entry.path());
                }
            }
            std::sort(found.begin(), found.end());
            files.insert(files.end(), found.begin(), found.end());
        } else if (fs::is_regular_file(arg, error)) {
            files.emplace_back(arg);
        } else if (skipMissing) {
            std::printf("replay: %s is missing, skipped\n", arg.c_str());
            return 77;
        } else {
            std::fprintf(stderr, "replay: %s is missing\n", arg.c_str());
            return 2;
        }
    }
    std::size_t done = 0;
    for (const fs::path& file : files) {
        std::printf("replay: %s\n", file.c_str());
        std::fflush(stdout);
        if (!replayFile(file)) {
            return 2;
        }
        ++done;
    }
    std::printf("replay: %zu inputs, no fault\n", done);
    return 0;
}
