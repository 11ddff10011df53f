// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in UDisks2 for tests, on the session bus named by
// DBUS_SESSION_BUS_ADDRESS (a private bus the test started).
//
//   udisks_stand_in
//
// Owns org.freedesktop.UDisks2 and emits its signals as the test asks on
// standard input, one command a line ("-" for an empty value):
//   add <name> <uuid> <label> <mount point>
//       a new block device /org/freedesktop/UDisks2/block_devices/<name>:
//       ObjectManager.InterfacesAdded with its Block (IdUUID, IdLabel) and
//       Filesystem (MountPoints: the mount point, or none for "-")
//   mount <name> <mount point>   Properties.PropertiesChanged of its
//                                Filesystem: MountPoints now that point
//   unmount <name>               the same with no mount points
// Answers Properties.GetAll and Get of a device's Block. Prints "bereit"
// once the name is owned, and "ok" after each command's signal was sent.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QHash>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

namespace {

const QString Service = QStringLiteral("org.freedesktop.UDisks2");
const QString Root = QStringLiteral("/org/freedesktop/UDisks2");
const QString Devices = QStringLiteral("/org/freedesktop/UDisks2/block_devices/");
const QString Filesystem = QStringLiteral("org.freedesktop.UDisks2.Filesystem");
const QString Block = QStringLiteral("org.freedesktop.UDisks2.Block");
const QString Properties = QStringLiteral("org.freedesktop.DBus.Properties");

using InterfaceMap = QMap<QString, QVariantMap>;

QString value(const QString& word)
{
    return word == QLatin1String("-") ? QString() : word;
}

QVariant mountPoints(const QString& point)
{
    QByteArrayList points;
    if (!point.isEmpty()) {
        points.append(point.toUtf8() + '\0'); // UDisks2 sends them NUL-terminated
    }
    return QVariant::fromValue(points);
}

class StandIn final : public QDBusVirtualObject {
public:
    explicit StandIn(QDBusConnection bus) : m_bus(std::move(bus)) {}

    QString introspect(const QString& /*path*/) const override { return QString(); }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const auto block = m_blocks.constFind(message.path());
        const QList<QVariant> args = message.arguments();
        if (block != m_blocks.constEnd() && message.interface() == Properties && !args.isEmpty() &&
            args[0].toString() == Block) {
            if (message.member() == QLatin1String("GetAll")) {
                connection.send(message.createReply(QVariant::fromValue(*block)));
                return true;
            }
            if (message.member() == QLatin1String("Get") && args.size() == 2) {
                connection.send(
                    message.createReply(QVariant::fromValue(QDBusVariant(block->value(args[1].toString())))));
                return true;
            }
        }
        connection.send(message.createErrorReply(QDBusError::UnknownMethod, message.member()));
        return true;
    }

    // Runs one command line; false when it is not understood.
    bool command(const QStringList& words)
    {
        if (words.size() == 5 && words[0] == QLatin1String("add")) {
            const QString path = Devices + words[1];
            const QVariantMap block{{QStringLiteral("IdUUID"), value(words[2])},
                                    {QStringLiteral("IdLabel"), value(words[3])}};
            m_blocks.insert(path, block);
            const InterfaceMap interfaces{
                {Block, block}, {Filesystem, {{QStringLiteral("MountPoints"), mountPoints(value(words[4]))}}}};
            QDBusMessage signal = QDBusMessage::createSignal(Root, QStringLiteral("org.freedesktop.DBus.ObjectManager"),
                                                             QStringLiteral("InterfacesAdded"));
            signal << QVariant::fromValue(QDBusObjectPath(path)) << QVariant::fromValue(interfaces);
            return m_bus.send(signal);
        }
        if ((words.size() == 3 && words[0] == QLatin1String("mount")) ||
            (words.size() == 2 && words[0] == QLatin1String("unmount"))) {
            QDBusMessage signal =
                QDBusMessage::createSignal(Devices + words[1], Properties, QStringLiteral("PropertiesChanged"));
            const QString point = words.size() == 3 ? value(words[2]) : QString();
            signal << Filesystem << QVariantMap{{QStringLiteral("MountPoints"), mountPoints(point)}} << QStringList();
            return m_bus.send(signal);
        }
        return false;
    }

private:
    QDBusConnection m_bus;
    QHash<QString, QVariantMap> m_blocks;
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    qDBusRegisterMetaType<QByteArrayList>();
    qDBusRegisterMetaType<InterfaceMap>();
    QDBusConnection bus = QDBusConnection::sessionBus();
    StandIn standIn(bus);
    if (!bus.isConnected() || !bus.registerVirtualObject(Root, &standIn, QDBusConnection::SubPath) ||
        !bus.registerService(Service)) {
        std::fputs("udisks_stand_in: kein Sitzungsbus oder Name belegt\n", stderr);
        return 1;
    }
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending; // input read but not yet a whole line
    QObject::connect(&input, &QSocketNotifier::activated, &application, [&standIn, &input, &pending] {
        char buffer[1024];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit(); // the test closed its end
            return;
        }
        pending.append(buffer, got);
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QString line = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            std::puts(standIn.command(line.split(QLatin1Char(' '), Qt::SkipEmptyParts)) ? "ok" : "unbekannt");
            std::fflush(stdout);
        }
    });
    std::puts("bereit");
    std::fflush(stdout);
    return QCoreApplication::exec();
}
