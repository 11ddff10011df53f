// SPDX-License-Identifier: GPL-3.0-or-later
// The operating system's random generator.
#pragma once

#include <cstdint>
#include <span>

namespace platform {

// Fills the whole buffer from the kernel's random generator (getrandom(2),
// which blocks only until the generator is first seeded). Throws
// platform::Exception with the system's reason when it cannot be read.
void fillRandom(std::span<std::uint8_t> buffer);

} // namespace platform
