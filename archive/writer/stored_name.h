// SPDX-License-Identifier: GPL-3.0-or-later
// The rule that turns a source path into the name an entry gets in the
// archive. The writer uses it to name new entries and, with the same options,
// to find the existing entry that a file would replace (or freshen).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace archive::writer {

// The writer properties that shape stored names.
struct StoredNameOptions {
    bool StorePaths = false;    // keep the folder part at all
    bool RelativePaths = false; // strip the first matching RelativePathList entry
    // Folders (ending in "/", which is assumed when missing) that stored
    // folders are made relative to; the writer fills it from RootDir.
    std::vector<std::string> RelativePathList;
    bool StoreVolumes = false; // keep the leading "/" of an absolute folder
};

// An entry's name as the archive keeps it, split like the entry record:
// directory ends in "/" unless it is empty.
struct StoredName {
    std::string directory;
    std::string filename;

    [[nodiscard]] std::string full() const { return directory + filename; }
};

// Stored name of path (a file path, or a folder path ending in "/" for a
// directory entry, whose filename is then empty).
//
// filename is the last component. directory is empty without StorePaths;
// otherwise it is the folder part of the path, with "." and ".." resolved
// textually and empty components dropped (an archive never names a place
// above its root), then
//   - with RelativePaths: the first RelativePathList entry that begins it
//     (whole components, compared exactly, as Linux names are) is removed;
//   - without StoreVolumes: its leading "/" is removed.
[[nodiscard]] StoredName storedNameOf(std::string_view path, const StoredNameOptions& options);

// The lookup form of a path: storedNameOf(path, options).full().
[[nodiscard]] std::string storedPathOf(std::string_view path, const StoredNameOptions& options);

} // namespace archive::writer
