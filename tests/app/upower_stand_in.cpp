// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in UPower for tests, on the session bus named by
// DBUS_SESSION_BUS_ADDRESS (a private bus the test started).
//
//   upower_stand_in 0|1
//
// Owns org.freedesktop.UPower and answers the property OnBattery of
// /org/freedesktop/UPower with false (0) or true (1) through
// org.freedesktop.DBus.Properties.Get. Prints "bereit" on standard output
// once the name is owned.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>

#include <cstdio>

namespace {

const QString Service = QStringLiteral("org.freedesktop.UPower");
const QString Path = QStringLiteral("/org/freedesktop/UPower");

class StandIn final : public QDBusVirtualObject {
public:
    explicit StandIn(bool onBattery) : m_onBattery(onBattery) {}

    QString introspect(const QString& /*path*/) const override { return QString(); }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QList<QVariant> args = message.arguments();
        if (message.member() == QLatin1String("Get") && args.size() == 2 && args[0].toString() == Service &&
            args[1].toString() == QLatin1String("OnBattery")) {
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(m_onBattery))));
        } else {
            connection.send(message.createErrorReply(QDBusError::UnknownMethod, message.member()));
        }
        return true;
    }

private:
    bool m_onBattery;
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    if (argc != 2) {
        std::fputs("Aufruf: upower_stand_in 0|1\n", stderr);
        return 2;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    StandIn standIn(QByteArray(argv[1]) == "1");
    if (!bus.isConnected() || !bus.registerVirtualObject(Path, &standIn) || !bus.registerService(Service)) {
        std::fputs("upower_stand_in: kein Sitzungsbus oder Name belegt\n", stderr);
        return 1;
    }
    std::puts("bereit");
    std::fflush(stdout);
    return QCoreApplication::exec();
}
