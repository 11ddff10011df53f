// SPDX-License-Identifier: GPL-3.0-or-later
// Drives, removable media and volume labels.
//
// "The drive of a path" is the mount point of the file system that holds it.
// A drive is removable when its block device (or the disk the partition
// belongs to) says removable = 1 in sysfs, or when it is an optical drive.
// Labels are read from the udev by-label links and written with fatlabel or
// exfatlabel when those are installed.
//
// Test override: KASTELLO_REMOVABLE_ROOTS holds folders separated by ":" that
// count as the roots of removable media. Such a root's label lives in the file
// ".volume-label" inside it (its UUID in ".volume-uuid"), and a small medium can be simulated with the file
// ".volume-capacity" (a byte count): its free space is then that capacity less
// the bytes of the files below the root. Nothing outside a removable root is
// ever erased.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// Mount point of the file system holding path (the path need not exist yet:
// its nearest existing parent decides). Without "/" at the end, "/" for root.
[[nodiscard]] std::string mountPointOf(const std::string& path);

// The root of the removable medium holding path: a root of
// KASTELLO_REMOVABLE_ROOTS, or the mount point of a removable or optical
// drive; nullopt for fixed drives.
[[nodiscard]] std::optional<std::string> removableRootOf(const std::string& path);
[[nodiscard]] inline bool isRemovableDrive(const std::string& path)
{
    return removableRootOf(path).has_value();
}

// Free bytes of the medium that will hold path (its nearest existing parent
// decides); -1 when it cannot be read.
[[nodiscard]] std::int64_t mediumFreeSpace(const std::string& path);

// Volume label of the drive holding path; empty when it has none or it cannot
// be read.
[[nodiscard]] std::string volumeLabel(const std::string& path);
// UUID of the file system holding path, as udev names it in
// /dev/disk/by-uuid (the form UDisks2 reports as IdUUID); empty when it has
// none or it cannot be read. A test root's UUID lives in the file
// ".volume-uuid" inside it.
[[nodiscard]] std::string volumeUuid(const std::string& path);
// Sets the label of the removable drive holding path. False when the drive is
// not removable, no labelling tool fits its file system, or the tool failed.
bool setVolumeLabel(const std::string& path, const std::string& label);

// Where the mount tables are read from.
struct MountTables {
    std::string fstab = "/etc/fstab";         // the configured mount points
    std::string mounts = "/proc/self/mounts"; // what is mounted now
};
// The system's tables; KASTELLO_FSTAB and KASTELLO_MOUNTS name other files
// (tests).
[[nodiscard]] MountTables systemMountTables();

// The mount point whose medium a folder at path (absolute; it need not exist)
// would belong to while that medium is not mounted; nullopt when path lies on
// what is mounted now. A folder below /media, /run/media or /mnt needs a file
// system mounted at or below that root that holds it (otherwise the folder
// would land on the system disk); a folder at or below a mount point listed in
// fstab needs that mount point mounted. The answer names the root's first
// folder below it, or the fstab mount point.
[[nodiscard]] std::optional<std::string> unmountedMediumOf(const std::string& path,
                                                           const MountTables& tables = systemMountTables());

// Deletes everything on the removable medium holding path (its root itself
// stays; the label file of a test root stays too). Symbolic links are removed,
// never followed. Refuses (returns false, deletes nothing) when path is not on
// a removable medium. errorText receives the first failure.
bool eraseRemovableMedium(const std::string& path, std::string* errorText = nullptr);

} // namespace platform
