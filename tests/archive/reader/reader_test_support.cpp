// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/archive/reader/reader_test_support.h"

#include <filesystem>

namespace reader_testing {

namespace fs = std::filesystem;

// Each key ending in "/" makes a folder and writes no file; any other key becomes a file holding
// its value, so a Tree read back by readTree compares equal.
void writeTree(const std::string& root, const Tree& tree)
{
    for (const auto& [path, content] : tree) {
        if (!path.empty() && path.back() == '/') {
            fs::create_directories(root + "/" + path);
            continue;
        }
        // Parents are made first, so a key like "a/b/c.txt" needs no "a/" or "a/b/" keys of its
        // own.
        fs::create_directories(fs::path(root + "/" + path).parent_path());
        FILE* f = std::fopen((root + "/" + path).c_str(), "wb");
        // ASSERT_NE in a void function returns at once, so entries after a file that cannot be
        // opened are not written.
        ASSERT_NE(f, nullptr) << path;
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
    }
}

Tree readTree(const std::string& root)
{
    Tree tree;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        const std::string rel = fs::relative(item.path(), root).string();
        if (item.is_directory()) {
            // Folders get the same "/" suffix that writeTree reads, which lets trees be compared
            // with ==.
            tree[rel + "/"] = "";
        } else if (item.is_regular_file()) {
            tree[rel] = testing_support::readFileText(item.path().string());
        }
    }
    return tree;
}

Tree filesOf(const Tree& tree)
{
    Tree out;
    for (const auto& [k, v] : tree) {
        if (k.back() != '/') {
            out[k] = v;
        }
    }
    return out;
}

void runPython(const testing_support::TempDir& dir, const std::string& script, const std::string& args)
{
    const std::string file = dir.write("script.py", script);
    std::string out;
    // The script is written into dir and run from there, so relative paths in args resolve inside
    // the temporary folder; its output is shown only on failure.
    ASSERT_EQ(testing_support::runCommand("cd '" + dir.path() + "' && python3 '" + file + "' " + args, &out), 0) << out;
}

void Recorder::attach(archive::reader::TZEZIrUzo& zip)
{
    using archive::reader::TZEZIrUzo;
    // Every handler captures this, so the Recorder must outlive every run of zip it is attached
    // to.
    zip.OnBadCRC = [this](TZEZIrUzo& z, std::uint32_t calc, std::uint32_t stored, int index) {
        ++badCrc;
        events.push_back("badcrc " + z.FullName(index) + " " + std::to_string(calc) + " " + std::to_string(stored));
    };
    zip.OnSkippingFile = [this](TZEZIrUzo& z, archive::TSkipReason reason, const std::string& name, int, bool&) {
        skipped.emplace_back(reason, name);
        // A fault is kept only for create skips, so createFaults[i] belongs to the i-th
        // srCreateError skip, not to skipped[i].
        if (reason == archive::srCreateError) {
            createFaults.push_back(z.CreateFault());
        }
        events.push_back("skip " + std::to_string(static_cast<int>(reason)) + " " + name);
    };
    zip.OnEntryFailed = [this](TZEZIrUzo& z, int index, archive::reader::TEntryFault fault, const std::string&) {
        failed.emplace_back(fault, z.FullName(index));
        events.push_back("failed " + std::to_string(static_cast<int>(fault)) + " " + z.FullName(index));
    };
    zip.OnEndUnZip = [this](TZEZIrUzo& z, int index, const std::string&) {
        events.push_back("end " + z.FullName(index));
    };
    zip.OnUnZipComplete = [this](TZEZIrUzo&, int count) { events.push_back("complete " + std::to_string(count)); };
}

} // namespace reader_testing
