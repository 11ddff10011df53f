// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/explorer_places.h"

#include "platform/drives.h"

#include <QDir>
#include <QStorageInfo>

namespace app {

namespace {

bool below(const QString& path, const QString& folder)
{
    // The slash in the prefix keeps sibling names apart: "/runner" is not below "/run", but
    // "/run/media" is.
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

} // namespace

bool VolumeShownInPlaces(const MountedVolume& volume)
{
    // These pseudo and in-memory file system types are hidden unless the platform reports the
    // volume as removable.
    static const QStringList systemTypes = {
        QStringLiteral("proc"),     QStringLiteral("sysfs"),      QStringLiteral("tmpfs"),
        QStringLiteral("devtmpfs"), QStringLiteral("devpts"),     QStringLiteral("cgroup"),
        QStringLiteral("cgroup2"),  QStringLiteral("securityfs"), QStringLiteral("pstore"),
        QStringLiteral("debugfs"),  QStringLiteral("tracefs"),    QStringLiteral("configfs"),
        QStringLiteral("fusectl"),  QStringLiteral("mqueue"),     QStringLiteral("hugetlbfs"),
        QStringLiteral("bpf"),      QStringLiteral("autofs"),     QStringLiteral("binfmt_misc"),
        QStringLiteral("efivarfs"), QStringLiteral("ramfs"),      QStringLiteral("squashfs"),
        QStringLiteral("overlay"),  QStringLiteral("nsfs"),       QStringLiteral("rpc_pipefs"),
    };
    // An empty root is dropped, and so is "/", because ExplorerPlaces adds the root itself as
    // "Dateisystem (/)".
    if (volume.root.isEmpty() || volume.root == QLatin1String("/")) {
        return false;
    }
    if (systemTypes.contains(volume.fileSystemType) && !volume.removable) {
        return false;
    }
    // This check comes before the system-folder loop because /run/media lies below /run, which the
    // loop would otherwise exclude.
    if (below(volume.root, QStringLiteral("/run/media"))) {
        return true;
    }
    for (const char* system : {"/proc", "/sys", "/dev", "/run", "/boot", "/snap", "/var/lib"}) {
        if (below(volume.root, QLatin1String(system))) {
            return false;
        }
    }
    return true;
}

QList<ExplorerPlace> ExplorerPlaces(const QString& home, const QList<MountedVolume>& volumes,
                                    const QStringList& recentFolders)
{
    QList<ExplorerPlace> places;
    QStringList folders;
    // Places are deduplicated by folder, and the first caption wins. The order of the calls below
    // is home, "/", volumes, recent folders, so a recent folder that equals home keeps the
    // "Persönlicher Ordner" caption.
    const auto add = [&](const QString& caption, const QString& folder) {
        if (!folder.isEmpty() && !folders.contains(folder)) {
            folders.append(folder);
            places.append({caption, folder});
        }
    };
    add(QStringLiteral("Persönlicher Ordner (%1)").arg(home), home);
    add(QStringLiteral("Dateisystem (/)"), QStringLiteral("/"));
    for (const MountedVolume& volume : volumes) {
        if (!VolumeShownInPlaces(volume)) {
            continue;
        }
        // A volume named "USB" at "/run/media/u/USB" becomes "USB (/run/media/u/USB)". A volume
        // with no name shows its root alone.
        const QString name =
            volume.name.isEmpty() ? volume.root : QStringLiteral("%1 (%2)").arg(volume.name, volume.root);
        add(volume.removable ? QStringLiteral("Wechseldatenträger: %1").arg(name)
                             : QStringLiteral("Laufwerk: %1").arg(name),
            volume.root);
    }
    for (const QString& folder : recentFolders) {
        add(folder, folder);
    }
    return places;
}

QList<MountedVolume> MountedVolumes()
{
    QList<MountedVolume> volumes;
    for (const QStorageInfo& storage : QStorageInfo::mountedVolumes()) {
        // Invalid entries from Qt are skipped, so every volume in the result has a root path.
        if (!storage.isValid()) {
            continue;
        }
        MountedVolume volume;
        volume.root = storage.rootPath();
        volume.fileSystemType = QString::fromLatin1(storage.fileSystemType());
        volume.name = storage.name();
        // QFile::encodeName gives the local 8-bit form of the path that the platform layer takes
        // as a byte string.
        volume.removable = platform::isRemovableDrive(QFile::encodeName(volume.root).toStdString());
        volumes.append(volume);
    }
    return volumes;
}

void RecentFolders::add(const QString& folder)
{
    if (folder.isEmpty()) {
        return;
    }
    // Removing the folder before prepending it moves a repeated folder to the front instead of
    // listing it twice. The oldest entries fall off the end beyond MaxEntries.
    m_entries.removeAll(folder);
    m_entries.prepend(folder);
    while (m_entries.size() > MaxEntries) {
        m_entries.removeLast();
    }
}

} // namespace app
