// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/writer/stored_name.h"

#include <algorithm>

namespace archive::writer {

namespace {

// "/a/./b//../c" -> "/a/c/": components joined with "/" and a trailing "/";
// an absolute folder keeps its leading "/". A ".." with nothing left to
// climb out of is dropped. The result of an empty relative folder is "".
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

} // namespace

StoredName storedNameOf(std::string_view path, const StoredNameOptions& options)
{
    const std::size_t slash = path.find_last_of('/');
    StoredName name;
    name.filename = std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
    if (!options.StorePaths) {
        return name;
    }
    std::string folder = normalizedFolder(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1));
    if (options.RelativePaths) {
        for (const std::string& entry : options.RelativePathList) {
            const std::string base = normalizedFolder(entry);
            if (!base.empty() && folder.compare(0, base.size(), base) == 0) {
                folder.erase(0, base.size());
                break;
            }
        }
    }
    if (!options.StoreVolumes && !folder.empty() && folder.front() == '/') {
        folder.erase(0, 1);
    }
    name.directory = std::move(folder);
    return name;
}

std::string storedPathOf(std::string_view path, const StoredNameOptions& options)
{
    return storedNameOf(path, options).full();
}

} // namespace archive::writer
