// SPDX-License-Identifier: GPL-3.0-or-later
// The places of the file explorer's drop-down: the home folder, the root
// folder, the mounted volumes worth a visit (removable media marked as
// such) and the folders visited last.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace app {

// A mounted file system as the system lists it.
struct MountedVolume {
    QString root;           // mount point
    QString fileSystemType; // "ext4", "vfat", "tmpfs", ...
    QString name;           // its label; may be empty
    bool removable = false; // a removable or optical medium
};

// One entry of the drop-down.
struct ExplorerPlace {
    QString caption;
    QString folder;
    friend bool operator==(const ExplorerPlace&, const ExplorerPlace&) = default;
};

// False for the system's own file systems (proc, sysfs, tmpfs, ... and
// everything below /proc, /sys, /dev and /run except /run/media) and for
// the root folder (an entry of its own).
[[nodiscard]] bool VolumeShownInPlaces(const MountedVolume& volume);

// "Persönlicher Ordner", "Dateisystem (/)", the volumes shown, then the
// recent folders (newest first); a folder appears only once. A removable
// medium is named by its label first: "URLAUB (Wechseldatenträger,
// /media/anna/URLAUB)".
[[nodiscard]] QList<ExplorerPlace> ExplorerPlaces(const QString& home, const QList<MountedVolume>& volumes,
                                                  const QStringList& recentFolders);

// Where the chooser of a new archive starts: the first removable medium
// among the volumes shown in the places, else the home folder (never the
// program's working folder).
[[nodiscard]] QString NewArchiveFolder(const QString& home, const QList<MountedVolume>& volumes);

// The volumes of a mount table in the form of /proc/self/mounts (device,
// mount point with octal escapes such as "\040", type, ...), in its order;
// names and the removable mark are left empty.
[[nodiscard]] QList<MountedVolume> VolumesOfMountTable(const QByteArray& table);

// The mounted volumes of this system: the mount table the platform reads
// (KASTELLO_MOUNTS names another for tests) followed by the roots of
// KASTELLO_REMOVABLE_ROOTS; each volume shown in the places gets its file
// system label and the removable mark as the platform reads them.
[[nodiscard]] QList<MountedVolume> MountedVolumes();

// The folders visited last, newest first, at most MaxEntries.
class RecentFolders {
public:
    static constexpr qsizetype MaxEntries = 10;
    void add(const QString& folder);
    [[nodiscard]] const QStringList& entries() const { return m_entries; }

private:
    QStringList m_entries;
};

} // namespace app
