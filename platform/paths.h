// SPDX-License-Identifier: GPL-3.0-or-later
// File-name helpers and the well-known folders of the program.
//
// Names are split only at "/": ":" and "\" are ordinary characters of a Linux
// file name. All functions work on the text alone and never touch the file
// system, except the folder queries and createTempFile at the end.
#pragma once

#include <string>

namespace platform {

inline constexpr char PathDelim = '/';

// Everything up to and including the last "/" ("/a/b/c.txt" -> "/a/b/");
// "" when the name holds no "/".
[[nodiscard]] std::string extractFilePath(const std::string& fileName);

// Everything after the last "/" ("/a/b/c.txt" -> "c.txt"; "/a/b/" -> "").
[[nodiscard]] std::string extractFileName(const std::string& fileName);

// The folder part without trailing "/" ("/a/b/c.txt" -> "/a/b", "a//c" -> "a"),
// except that the root keeps it ("/c.txt" -> "/"). "" when the name holds no "/".
[[nodiscard]] std::string extractFileDir(const std::string& fileName);

// The extension including its dot: from the last "." of the file-name part
// ("/a.b/c.tar.gz" -> ".gz", "/a.b/c" -> "", ".profile" -> ".profile").
[[nodiscard]] std::string extractFileExt(const std::string& fileName);

// fileName with its extension (as extractFileExt finds it) replaced by
// extension, which normally starts with "." ("a/b.txt", ".zip" -> "a/b.zip";
// "a.d/b", ".zip" -> "a.d/b.zip"). An empty extension removes it.
[[nodiscard]] std::string changeFileExt(const std::string& fileName, const std::string& extension);

// path with one "/" at its end. An empty path stays empty (it stands for the
// current folder; turning it into "/" would move a relative name to the root).
[[nodiscard]] std::string includeTrailingPathDelimiter(const std::string& path);

// path without "/" at its end ("/a/b/" -> "/a/b", "/a//" -> "/a"). The root
// stays "/" (also when written "//").
[[nodiscard]] std::string excludeTrailingPathDelimiter(const std::string& path);

// True when path starts with "/".
[[nodiscard]] bool isAbsolutePath(const std::string& path);

// folder and name joined by exactly one "/". Leading "/" of name are dropped,
// so the result always lies inside folder, even for an absolute name
// (joinPath("/x", "/etc") -> "/x/etc"). An empty folder gives name unchanged;
// an empty name gives folder with a trailing "/".
[[nodiscard]] std::string joinPath(const std::string& folder, const std::string& name);

// Full path of the running executable (from /proc/self/exe). Throws
// platform::Exception when it cannot be determined.
[[nodiscard]] std::string programPath();

// Folder of the running executable, with a trailing "/". Throws
// platform::Exception when it cannot be determined.
[[nodiscard]] std::string programFolder();

// The process's current folder, absolute, without a trailing "/" (except for
// the root). Throws platform::Exception when it cannot be determined.
[[nodiscard]] std::string currentFolder();

// $TMPDIR when set and not empty, else "/tmp"; with a trailing "/".
[[nodiscard]] std::string tempFolder();

// The user's home folder: $HOME when set, else the one in the user database
// ("" when neither is known); without a trailing "/".
[[nodiscard]] std::string homeFolder();

// The per-user configuration folder: $XDG_CONFIG_HOME when set to an absolute
// path, else $HOME/.config (the home folder from the user database when HOME
// is unset); with a trailing "/". The folder is not created.
[[nodiscard]] std::string appDataFolder();

// The per-user data folder (kept things that are not settings, such as the
// run history): $XDG_DATA_HOME when set to an absolute path, else
// $HOME/.local/share; with a trailing "/". The folder is not created.
[[nodiscard]] std::string userDataFolder();

// Creates a new, empty file with a unique name folder + prefix + six random
// characters (mode 0600, through mkstemp), closes it and returns its name.
// An empty folder means the current folder. Throws platform::EFCreateError
// (with errno) when the file cannot be created.
[[nodiscard]] std::string createTempFile(const std::string& folder, const std::string& prefix);

} // namespace platform
