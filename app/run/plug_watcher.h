// SPDX-License-Identifier: GPL-3.0-or-later
// The watcher (kastello --waechter): a program without a window that listens
// to UDisks2 on the system bus for file systems being mounted and hands each
// one to a PlugStarter (plug_watch.h).
//
// UDisks2 tells of a mount in one of two ways: a new object whose
// org.freedesktop.UDisks2.Filesystem already has mount points
// (org.freedesktop.DBus.ObjectManager.InterfacesAdded at
// /org/freedesktop/UDisks2), or a change of the property MountPoints of an
// object's Filesystem from none to some (org.freedesktop.DBus.Properties.
// PropertiesChanged). The file system is identified by IdUUID and IdLabel
// of its org.freedesktop.UDisks2.Block, from the same signal or asked of
// the object. A file system that stays mounted is reported once.
#pragma once

#include "app/run/plug_watch.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace app {

class UDisksWatcher final : public QObject {
    Q_OBJECT
public:
    // mounted is called for each newly mounted file system. busAddress: the
    // bus to listen on; "" is the system bus (tests start their own).
    explicit UDisksWatcher(std::function<void(const VolumeId&)> mounted, QString busAddress = QString());
    ~UDisksWatcher() override;
    UDisksWatcher(const UDisksWatcher&) = delete;
    UDisksWatcher& operator=(const UDisksWatcher&) = delete;

    // Connects to the bus and subscribes to the signals. False when the bus
    // cannot be reached.
    bool start();

private slots:
    void interfacesAdded(const QDBusMessage& message);
    void propertiesChanged(const QDBusMessage& message);

private:
    // The mount points changed to count: reports the file system when it was
    // not mounted before. block: its Block properties when the signal
    // carried them.
    void mountPointsSeen(const QString& object, int count, const std::optional<QVariantMap>& block);
    [[nodiscard]] VolumeId askVolume(const QString& object);

    std::function<void(const VolumeId&)> m_mounted;
    QString m_address;
    QString m_connectionName;
    std::optional<QDBusConnection> m_bus;
    QSet<QString> m_mountedObjects;
};

// The program kastello --waechter (needs a QCoreApplication): watches the
// system bus until it is ended, starting profiles through the program at
// programPath. One watcher per session: it owns the name
// de.kastello.Waechter on the session bus, and a second one ends at once
// (exit status 0). Exit status 1 when the system bus cannot be reached.
int RunPlugWatcher(const QString& programPath);

} // namespace app
