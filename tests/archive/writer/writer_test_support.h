// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the writer tests: reading an archive back with the engine's
// reader, raw record access, and running the peer tools.
#pragma once

#include "archive/writer/zip_writer.h"
#include "tests/support/archive_reading.h"
#include "tests/support/temp_dir.h"

#include <cstdint>
#include <string>
#include <vector>

namespace writer_testing {

// One entry as the reader sees it, with its data.
struct EntryView {
    std::string name; // directory + file name
    std::string data;
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
    std::uint32_t crc = 0;
    std::uint32_t external = 0;
    std::uint16_t madeBy = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t offset = 0;
    std::string comment;
};

// Every entry of the archive in physical order, data extracted (and checked
// by the reader's CRC test) with the given password.
std::vector<EntryView> readBack(const std::string& zipName, const std::string& password = {});
// The data of entry index (physical order), read with password.
std::string entryData(const std::string& zipName, int index, const std::string& password = {});
// Just the names, in directory order: entryNames(zipName).
using testing_support::entryNames;

std::string fileText(const std::string& path);
void writeFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
// Sets the modification time of path (seconds since the epoch).
void setMTime(const std::string& path, std::int64_t seconds);

// Little-endian accessors on raw archive bytes.
std::uint16_t get16(const std::vector<std::uint8_t>& b, std::size_t at);
std::uint32_t get32(const std::vector<std::uint8_t>& b, std::size_t at);

// Runs "cd dir && command", returns the exit status; output in *output.
int run(const std::string& command, std::string* output = nullptr);
// Runs the peer testers that are installed (unzip -t, 7zz t, bsdtar -tf,
// Python's testzip) and adds a test failure for each one that complains.
void expectPeersAccept(const std::string& zipName);

// A writer set up as the tests use it: StorePaths and RelativePaths below
// root (stored names relative to root), no event pumping.
void relativeTo(archive::writer::TDADEve& zip, const std::string& root);
// relativeTo(zip, root), ZipName and FilesList in one go.
void prepare(archive::writer::TDADEve& zip, const std::string& root, const std::string& zipName,
             const std::vector<std::string>& files);

// n pseudo-random bytes (incompressible), the same for the same seed.
std::string noise(std::size_t n, unsigned seed);

} // namespace writer_testing
