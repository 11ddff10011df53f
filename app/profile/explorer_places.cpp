// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/profile/explorer_places.h"

#include "platform/drives.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace app {

namespace {

// True when path is the folder itself or lies inside it. The added slash keeps "/runner" from
// counting as below "/run", while "/run/media/x" does count.
bool below(const QString& path, const QString& folder)
{
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

} // namespace

bool VolumeShownInPlaces(const MountedVolume& volume)
{
    // File system types the system mounts for its own use. A volume of one of these types is
    // hidden unless it carries the removable mark.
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
    // An empty root names nothing to open, and "/" already has its own entry in ExplorerPlaces, so
    // both are hidden.
    if (volume.root.isEmpty() || volume.root == QLatin1String("/")) {
        return false;
    }
    if (systemTypes.contains(volume.fileSystemType) && !volume.removable) {
        return false;
    }
    // This check comes before the prefix list below because "/run/media" lies under "/run", which
    // would otherwise hide every medium mounted there.
    if (below(volume.root, QStringLiteral("/run/media"))) {
        return true;
    }
    // Mount points under these folders are hidden whatever their type or removable mark. Anything
    // else, such as "/media/usb" or "/home/data", is shown.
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
    // Adds a place unless its folder is empty or already listed. Folders are compared as exact
    // strings, so the first caption for a folder wins: home beats a volume or recent folder with
    // the same path.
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
        if (volume.removable) {
            add(volume.name.isEmpty() ? QStringLiteral("Wechseldatenträger (%1)").arg(volume.root)
                                      : QStringLiteral("%1 (Wechseldatenträger, %2)").arg(volume.name, volume.root),
                volume.root);
        } else {
            add(volume.name.isEmpty() ? QStringLiteral("Laufwerk: %1").arg(volume.root)
                                      : QStringLiteral("Laufwerk: %1 (%2)").arg(volume.name, volume.root),
                volume.root);
        }
    }
    // A recent folder uses its own path as caption; add drops any that are already listed as home,
    // root or a volume.
    for (const QString& folder : recentFolders) {
        add(folder, folder);
    }
    return places;
}

QString NewArchiveFolder(const QString& home, const QList<MountedVolume>& volumes)
{
    // Takes the first removable volume shown, in list order. With none, home is returned, even
    // when home is empty.
    for (const MountedVolume& volume : volumes) {
        if (volume.removable && VolumeShownInPlaces(volume)) {
            return volume.root;
        }
    }
    return home;
}

QList<MountedVolume> VolumesOfMountTable(const QByteArray& table)
{
    // The table escapes blanks, tabs, new lines and backslashes as "\ooo".
    const auto unescaped = [](const QByteArray& field) {
        QByteArray bytes;
        for (qsizetype i = 0; i < field.size(); ++i) {
            // Near the end of the field, mid gives fewer than three bytes, so a trailing backslash
            // or a short "\04" is copied unchanged instead of being decoded.
            const QByteArray digits = field.mid(i + 1, 3);
            const bool octal = field[i] == '\\' && digits.size() == 3 &&
                               std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; });
            if (octal) {
                // "\040" gives 32, a blank, so "/media/my\040disk" becomes "/media/my disk".
                // Skipping three keeps the loop from copying the digits again.
                bytes += static_cast<char>(digits.toInt(nullptr, 8));
                i += 3;
            } else {
                bytes += field[i];
            }
        }
        // The bytes are decoded the way QFile decodes local file names, so the root can be encoded
        // back to the same bytes.
        return QFile::decodeName(bytes);
    };
    QList<MountedVolume> volumes;
    for (const QByteArray& line : table.split('\n')) {
        // simplified collapses runs of whitespace, so the fields split on single blanks. Lines
        // with fewer than three fields, such as the empty piece after the last break, are skipped.
        // Only field 1 (mount point) and field 2 (type) are kept.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 3) {
            continue;
        }
        MountedVolume volume;
        volume.root = unescaped(fields[1]);
        volume.fileSystemType = QString::fromLatin1(fields[2]);
        volumes.append(volume);
    }
    return volumes;
}

QList<MountedVolume> MountedVolumes()
{
    QList<MountedVolume> volumes;
    QFile table(QFile::decodeName(QByteArray::fromStdString(platform::systemMountTables().mounts)));
    // When the table cannot be opened, the list holds only the roots from the environment
    // variable.
    if (table.open(QIODevice::ReadOnly)) {
        // /proc files report no size: read up to the end.
        volumes = VolumesOfMountTable(table.readAll());
    }
    for (const QString& root :
         qEnvironmentVariable("KASTELLO_REMOVABLE_ROOTS").split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        volumes.append(MountedVolume{QDir::cleanPath(root), QString(), QString(), true});
    }
    for (MountedVolume& volume : volumes) {
        const std::string root = QFile::encodeName(volume.root).toStdString();
        // A volume already marked removable keeps the mark. The mark is set before the visibility
        // check because a removable mark decides whether a system-type volume is shown. Labels are
        // looked up only for volumes that are shown.
        volume.removable = volume.removable || platform::isRemovableDrive(root);
        if (VolumeShownInPlaces(volume)) {
            volume.name = QString::fromStdString(platform::volumeLabel(root));
        }
    }
    return volumes;
}

void RecentFolders::add(const QString& folder)
{
    if (folder.isEmpty()) {
        return;
    }
    // Removing every earlier copy before prepending keeps each folder once and moves a revisit to
    // the front. Trimming from the back then drops the oldest: an eleventh distinct folder pushes
    // out the first one added.
    m_entries.removeAll(folder);
    m_entries.prepend(folder);
    while (m_entries.size() > MaxEntries) {
        m_entries.removeLast();
    }
}

} // namespace app
