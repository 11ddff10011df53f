// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/writer/stored_name.h"

#include <algorithm>
#include <utility>

namespace archive::writer {

namespace {

// "/a/./b//../c" -> "/a/c/": components joined with "/" and a trailing "/";
// an absolute folder keeps its leading "/". A ".." with nothing left to
// climb out of is dropped. The result of an empty relative folder is "".
// True when folder already has that form (the common case of walked paths).
bool isNormalFolder(std::string_view folder)
{
    if (folder.empty()) {
        return true;
    }
    if (folder.back() != '/') {
        return false;
    }
    std::size_t pos = folder.front() == '/' ? 1 : 0;
    while (pos < folder.size()) {
        const std::size_t slash = folder.find('/', pos);
        const std::string_view part = folder.substr(pos, slash - pos);
        if (part.empty() || part == "." || part == "..") {
            return false;
        }
        pos = slash + 1;
    }
    return true;
}

std::string normalizedFolder(std::string_view folder)
{
    const bool absolute = !folder.empty() && folder.front() == '/';
    std::vector<std::string_view> parts;
    std::size_t pos = 0;
    while (pos <= folder.size()) {
        const std::size_t slash = std::min(folder.find('/', pos), folder.size());
        const std::string_view part = folder.substr(pos, slash - pos);
        pos = slash + 1;
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
            continue;
        }
        parts.push_back(part);
    }
    std::string out = absolute ? "/" : "";
    for (const std::string_view part : parts) {
        out.append(part);
        out.push_back('/');
    }
    return out;
}

// The folder in that form; storage holds it when it had to be rebuilt (the
// walk's own paths are normal already, apart from a leading "./").
std::string_view normalFolder(std::string_view folder, std::string& storage)
{
    // (".//" is left to the full rule: the rest must not turn absolute.)
    while (folder.starts_with("./") && (folder.size() == 2 || folder[2] != '/')) {
        folder.remove_prefix(2);
    }
    if (isNormalFolder(folder)) {
        return folder;
    }
    storage = normalizedFolder(folder);
    return storage;
}

// The stored folder and file name of path; the views point into path or
// into storage.
std::pair<std::string_view, std::string_view> storedParts(std::string_view path, const StoredNameOptions& options,
                                                          std::string& storage)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string_view::npos) {
        return {{}, path};
    }
    const std::string_view filename = path.substr(slash + 1);
    if (!options.StorePaths) {
        return {{}, filename};
    }
    std::string_view folder = normalFolder(path.substr(0, slash + 1), storage);
    if (options.RelativePaths) {
        for (const std::string& entry : options.RelativePathList) {
            std::string baseStorage;
            const std::string_view base = normalFolder(entry, baseStorage);
            if (!base.empty() && folder.starts_with(base)) {
                folder.remove_prefix(base.size());
                break;
            }
        }
    }
    if (!options.StoreVolumes && folder.starts_with('/')) {
        folder.remove_prefix(1);
    }
    return {folder, filename};
}

} // namespace

StoredName storedNameOf(std::string_view path, const StoredNameOptions& options)
{
    std::string storage;
    const auto [folder, filename] = storedParts(path, options, storage);
    return StoredName{std::string(folder), std::string(filename)};
}

std::string storedPathOf(std::string_view path, const StoredNameOptions& options)
{
    std::string storage;
    const auto [folder, filename] = storedParts(path, options, storage);
    std::string full;
    full.reserve(folder.size() + filename.size());
    full.append(folder).append(filename);
    return full;
}

} // namespace archive::writer
