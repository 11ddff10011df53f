// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the reader tests: small trees of files, tree comparison, running
// Python snippets that build archives, and an event recorder.
#pragma once

#include "archive/reader/zip_reader.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace reader_testing {

// Files below a root: relative path -> content ("dir/" entries map to "").
using Tree = std::map<std::string, std::string>;

// Writes every file of tree below root.
void writeTree(const std::string& root, const Tree& tree);
// Reads every regular file below root into a tree (folders as "dir/").
Tree readTree(const std::string& root);
// Only the files of a tree, without its folders (tools differ in whether
// they store folders as entries of their own).
Tree filesOf(const Tree& tree);

// Runs a Python 3 script with the given arguments; fails the test on error.
void runPython(const testing_support::TempDir& dir, const std::string& script, const std::string& args);

// Collects what the reader reports.
struct Recorder {
    Recorder() = default;
    // Attached to zip, which is pointed at the archive zipName.
    Recorder(archive::reader::TZEZIrUzo& zip, const std::string& zipName)
    {
        attach(zip);
        zip.SetZipName(zipName);
    }

    std::vector<std::string> events;
    int badCrc = 0;
    std::vector<std::pair<archive::TSkipReason, std::string>> skipped;
    // srCreateError's fault, one per create skip.
    std::vector<archive::reader::TCreateFault> createFaults;
    // Entries whose data could not be extracted: fault and full name.
    std::vector<std::pair<archive::reader::TEntryFault, std::string>> failed;

    void attach(archive::reader::TZEZIrUzo& zip);
};

} // namespace reader_testing
