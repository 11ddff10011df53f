// SPDX-License-Identifier: GPL-3.0-or-later
// The program's name and version, as the About page and the update check
// show and compare them.
#pragma once

#include <QString>

namespace app {

// "Kastello"
[[nodiscard]] QString ProductName();

// The project's version as the build sets it ("0.1.0"). Defined in one
// source file of the application core, which alone gets the build's version,
// so every layer that asks reads the same text.
[[nodiscard]] QString ProductVersion();

// What "kastello --version" prints: "kastello (Kastello) 0.1.0" and a line
// for each library the program works with (Qt, zlib, libdeflate, OpenSSL,
// libcurl), with the version linked.
[[nodiscard]] QString VersionText();

} // namespace app
