// SPDX-License-Identifier: GPL-3.0-or-later
// Small helpers shared by the walker and gathering tests.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace writer_testing {

// The paths with prefix (and a following "/") removed where present.
inline std::vector<std::string> relativeTo(const std::string& prefix, const std::vector<std::string>& paths)
{
    std::vector<std::string> out;
    for (const std::string& p : paths) {
        out.push_back(p.rfind(prefix + "/", 0) == 0 ? p.substr(prefix.size() + 1) : p);
    }
    return out;
}

inline std::vector<std::string> sorted(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

// Position of item in v, or v.size() when absent.
inline std::size_t indexOf(const std::vector<std::string>& v, const std::string& item)
{
    return static_cast<std::size_t>(std::find(v.begin(), v.end(), item) - v.begin());
}

} // namespace writer_testing
