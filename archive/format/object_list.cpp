// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/format/object_list.h"

#include <cmath>
#include <cxxabi.h>

namespace archive::format {

// The German text carries the offending index or capacity.
void ThrowListIndexError(int index)
{
    throw EListError("Listenindex überschreitet das Maximum (" + std::to_string(index) + ")");
}

// The demangled name loses everything up to its last "::", so a class in a namespace shows just
// its own name; if demangling fails the raw type name is used.
void ThrowNotInList(const std::type_info& type)
{
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = (status == 0 && demangled != nullptr) ? demangled : type.name();
    std::free(demangled);
    const auto colon = name.rfind("::");
    if (colon != std::string::npos) {
        name.erase(0, colon + 2);
    }
    throw EListError("tObject " + name + " not in item list");
}

// Worked steps: 0 -> 4, 4 -> 8, 8 -> 16, 16 -> 20 (sqrt 4), 20 -> 24 (sqrt 4.47 rounds to 4), 24
// -> 29 (sqrt 4.90 rounds to 5).
int NextListCapacity(int capacity)
{
    if (capacity <= 4) {
        return capacity + 4;
    }
    if (capacity <= 8) {
        return capacity + 8;
    }
    // nearbyint rounds half to even in the default rounding mode.
    return capacity + static_cast<int>(std::nearbyint(std::sqrt(static_cast<double>(capacity))));
}

} // namespace archive::format
