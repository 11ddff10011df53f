// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/run/plug_watcher.h"

#include "app/app_error.h"
#include "app/run/run_notifier.h"
#include "platform/paths.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDateTime>

#include <cstdio>

namespace app {

namespace {

// Listens on D-Bus to UDisks2 for file systems that gain mount points, and reports each newly
// mounted one to a callback, identified by its UUID and label. start opens the bus and subscribes
// two slots: InterfacesAdded for new objects, and PropertiesChanged for any object's Filesystem.
// Both slots reduce their message to an object path and a mount point count, then pass these to
// mountPointsSeen. That method keeps the set of objects now mounted, so a second mount point of
// one file system reports nothing. It takes the Block properties from the signal or asks for them
// with a blocking GetAll. RunPlugWatcher builds the watcher around a PlugStarter and runs the Qt
// event loop.
const QString Service = QStringLiteral("org.freedesktop.UDisks2");
const QString ManagerPath = QStringLiteral("/org/freedesktop/UDisks2");
const QString FilesystemInterface = QStringLiteral("org.freedesktop.UDisks2.Filesystem");
const QString BlockInterface = QStringLiteral("org.freedesktop.UDisks2.Block");
const QString PropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString MountPointsProperty = QStringLiteral("MountPoints");
const QString WatcherName = QStringLiteral("de.kastello.Waechter");
// UDisks2 answers at once; a hung one must not stop the watcher for long.
constexpr int CallTimeoutMs = 5000;

using InterfaceMap = QMap<QString, QVariantMap>;

// The number of mount points in a MountPoints value (aay).
int mountPointCount(const QVariant& value)
{
    // A value straight from the bus arrives as an unparsed QDBusArgument. Each array element is
    // read as a byte string only to step past it. Example: two mount points give a count of 2.
    if (value.canConvert<QDBusArgument>()) {
        const QDBusArgument argument = qvariant_cast<QDBusArgument>(value);
        int count = 0;
        argument.beginArray();
        while (!argument.atEnd()) {
            QByteArray point;
            argument >> point;
            ++count;
        }
        argument.endArray();
        return count;
    }
    // Otherwise the value is taken as a list of byte arrays. A value that does not convert gives
    // an empty list, which counts as 0.
    return static_cast<int>(value.value<QByteArrayList>().size());
}

// Missing keys give empty strings, so a Block without IdUUID and IdLabel yields an empty VolumeId,
// which mountPointsSeen does not report.
VolumeId volumeOf(const QVariantMap& block)
{
    return VolumeId{block.value(QStringLiteral("IdUUID")).toString(),
                    block.value(QStringLiteral("IdLabel")).toString()};
}

} // namespace

UDisksWatcher::UDisksWatcher(std::function<void(const VolumeId&)> mounted, QString busAddress)
    : m_mounted(std::move(mounted)), m_address(std::move(busAddress))
{
    // Shared by every watcher in the process, so each watcher gets its own connection name and no
    // two private connections collide.
    static QAtomicInt counter;
    m_connectionName = QStringLiteral("kastello-udisks-%1").arg(counter.fetchAndAddRelaxed(1));
    // Registered so that qdbus_cast can demarshal the map of interfaces to properties carried by
    // InterfacesAdded.
    qDBusRegisterMetaType<InterfaceMap>();
}

UDisksWatcher::~UDisksWatcher()
{
    // Only a private bus was opened under m_connectionName; the shared system bus is left open.
    // The stored connection is dropped before disconnecting by name.
    if (m_bus && !m_address.isEmpty()) {
        m_bus.reset();
        QDBusConnection::disconnectFromBus(m_connectionName);
    }
}

bool UDisksWatcher::start()
{
    // An empty address means the shared system bus; any other address gets a private connection
    // under this watcher's name.
    QDBusConnection bus =
        m_address.isEmpty() ? QDBusConnection::systemBus() : QDBusConnection::connectToBus(m_address, m_connectionName);
    if (!bus.isConnected()) {
        // Even a failed private connection is registered under its name, so the name is released
        // again here.
        if (!m_address.isEmpty()) {
            QDBusConnection::disconnectFromBus(m_connectionName);
        }
        return false;
    }
    bus.connect(Service, ManagerPath, QStringLiteral("org.freedesktop.DBus.ObjectManager"),
                QStringLiteral("InterfacesAdded"), this, SLOT(interfacesAdded(QDBusMessage)));
    // Any object of UDisks2: the path is left open.
    bus.connect(Service, QString(), PropertiesInterface, QStringLiteral("PropertiesChanged"), this,
                SLOT(propertiesChanged(QDBusMessage)));
    // Stored only on success, so m_bus holds a connection whenever a slot can fire and askVolume
    // uses it.
    m_bus = bus;
    return true;
}

void UDisksWatcher::interfacesAdded(const QDBusMessage& message)
{
    const QList<QVariant> args = message.arguments();
    // InterfacesAdded carries an object path and a map from interface name to properties; messages
    // of any other shape are ignored.
    if (args.size() != 2) {
        return;
    }
    const QString object = qvariant_cast<QDBusObjectPath>(args[0]).path();
    const InterfaceMap interfaces = qdbus_cast<InterfaceMap>(args[1]);
    const auto filesystem = interfaces.constFind(FilesystemInterface);
    // Only objects with a Filesystem interface matter; a block device without one, or an empty
    // path, is dropped.
    if (object.isEmpty() || filesystem == interfaces.constEnd()) {
        return;
    }
    const auto block = interfaces.constFind(BlockInterface);
    // When the same signal carries the Block properties, they are passed along so that no GetAll
    // call is needed.
    mountPointsSeen(object, mountPointCount(filesystem->value(MountPointsProperty)),
                    block == interfaces.constEnd() ? std::nullopt : std::optional<QVariantMap>(*block));
}

void UDisksWatcher::propertiesChanged(const QDBusMessage& message)
{
    const QList<QVariant> args = message.arguments();
    // The first argument names the interface whose properties changed; only Filesystem changes are
    // looked at.
    if (args.size() < 2 || args[0].toString() != FilesystemInterface) {
        return;
    }
    const QVariantMap changed = qdbus_cast<QVariantMap>(args[1]);
    const auto points = changed.constFind(MountPointsProperty);
    // A change without MountPoints tells nothing about mounting. The object comes from the
    // message's path, because the subscription leaves the path open.
    if (points != changed.constEnd()) {
        mountPointsSeen(message.path(), mountPointCount(*points), std::nullopt);
    }
}

void UDisksWatcher::mountPointsSeen(const QString& object, int count, const std::optional<QVariantMap>& block)
{
    // Zero mount points means unmounted. Forgetting the object lets its next mount be reported
    // again.
    if (count == 0) {
        m_mountedObjects.remove(object);
        return;
    }
    // Example: mounted at one place (count 1, reported), then also at a second (count 2, not
    // reported), then unmounted (count 0, forgotten).
    if (m_mountedObjects.contains(object)) {
        return; // mounted before: another mount point of the same file system
    }
    // Inserted before the volume is asked for, so the object counts as mounted even when its
    // identity cannot be read.
    m_mountedObjects.insert(object);
    const VolumeId volume = block ? volumeOf(*block) : askVolume(object);
    // A file system with neither UUID nor label cannot be matched to anything, so it is not
    // reported.
    if (!volume.uuid.isEmpty() || !volume.label.isEmpty()) {
        m_mounted(volume);
    }
}

VolumeId UDisksWatcher::askVolume(const QString& object)
{
    QDBusMessage call = QDBusMessage::createMethodCall(Service, object, PropertiesInterface, QStringLiteral("GetAll"));
    call << BlockInterface;
    // Blocks the event loop for up to CallTimeoutMs. This is only reached after start has
    // succeeded, so m_bus is set.
    const QDBusMessage reply = m_bus->call(call, QDBus::Block, CallTimeoutMs);
    // An error reply or an empty reply gives an empty VolumeId, which is then not reported.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return {};
    }
    return volumeOf(qdbus_cast<QVariantMap>(reply.arguments().constFirst()));
}

int RunPlugWatcher(const QString& programPath)
{
    // One watcher per session; without a session bus there is nobody to ask.
    const QString sessionAddress = SessionBusAddress();
    // The single-watcher name is claimed only when a session bus exists. Without one, several
    // watchers may run.
    if (!sessionAddress.isEmpty()) {
        QDBusConnection session = QDBusConnection::connectToBus(sessionAddress, QStringLiteral("kastello-waechter"));
        // Another process already holds the name, so this one ends with status 0. If the session
        // connection itself fails, the watcher still goes on.
        if (session.isConnected() && !session.registerService(WatcherName)) {
            return 0;
        }
    }
    const PlugWatchFiles files(QString::fromStdString(platform::userDataFolder()),
                               QString::fromStdString(platform::appDataFolder()));
    PlugStarter starter(files, &QDateTime::currentDateTime, DetachedRunStarter(programPath));
    // The callback runs inside the D-Bus slots. AppError is caught here, so a failed start of one
    // profile does not end the watcher.
    UDisksWatcher watcher([&starter](const VolumeId& volume) {
        try {
            (void)starter.volumeMounted(volume);
        } catch (const AppError& error) {
            // The watcher goes on; the next mount may find the folder writable.
            const QByteArray text = QStringLiteral("kastello --waechter: %1\n").arg(error.text()).toUtf8();
            std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stderr);
        }
    });
    // Status 1 when the system bus, or the given bus, cannot be reached.
    if (!watcher.start()) {
        std::fputs("kastello --waechter: Der Systembus ist nicht erreichbar; eingesteckte Datenträger können nicht "
                   "bemerkt werden.\n",
                   stderr);
        return 1;
    }
    // Runs until the application quits. starter and watcher live on this stack frame the whole
    // time, which the callback's reference to starter relies on.
    return QCoreApplication::exec();
}

} // namespace app
