// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in desktop notification service for tests, on the session bus
// named by DBUS_SESSION_BUS_ADDRESS (a private bus the test started).
//
//   notification_stand_in <log file> <answer>
//
// Owns org.freedesktop.Notifications and answers Notify with increasing ids.
// Each call appends one line to the log file: summary, body, the action keys
// and labels (joined by ","), and the urgency hint, separated by tabs. After
// replying it answers a notice that has actions as <answer> says: "invoke"
// emits ActionInvoked with the first action, "close" emits
// NotificationClosed (dismissed), "none" nothing. Prints "bereit" on
// standard output once the name is owned.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFile>
#include <QVariantMap>

#include <cstdio>

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");

class StandIn final : public QDBusVirtualObject {
public:
    StandIn(QString logFile, QString answer) : m_logFile(std::move(logFile)), m_answer(std::move(answer)) {}

    QString introspect(const QString& /*path*/) const override { return QString(); }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() == QLatin1String("GetCapabilities")) {
            connection.send(message.createReply(QStringList{QStringLiteral("actions"), QStringLiteral("body")}));
            return true;
        }
        if (message.member() != QLatin1String("Notify") || message.arguments().size() != 8) {
            connection.send(message.createErrorReply(QDBusError::UnknownMethod, message.member()));
            return true;
        }
        const QList<QVariant> args = message.arguments();
        const QStringList actions = args[5].toStringList();
        const QVariantMap hints = qdbus_cast<QVariantMap>(args[6]);
        QFile log(m_logFile);
        if (log.open(QIODevice::Append)) {
            const QString line = args[3].toString() + QLatin1Char('\t') + args[4].toString() + QLatin1Char('\t') +
                                 actions.join(QLatin1Char(',')) + QLatin1Char('\t') +
                                 QString::number(hints.value(QStringLiteral("urgency")).toInt()) + QLatin1Char('\n');
            log.write(line.toUtf8());
            log.close(); // written before the caller hears back
        }
        const uint id = ++m_lastId;
        connection.send(message.createReply(QVariant::fromValue(id)));
        if (!actions.isEmpty() && m_answer == QLatin1String("invoke")) {
            QDBusMessage signal = QDBusMessage::createSignal(Path, Service, QStringLiteral("ActionInvoked"))
                                  << id << actions.first();
            connection.send(signal);
        } else if (!actions.isEmpty() && m_answer == QLatin1String("close")) {
            QDBusMessage signal = QDBusMessage::createSignal(Path, Service, QStringLiteral("NotificationClosed"))
                                  << id << 2U;
            connection.send(signal);
        }
        return true;
    }

private:
    QString m_logFile;
    QString m_answer;
    uint m_lastId = 0;
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    if (argc != 3) {
        std::fputs("Aufruf: notification_stand_in <Protokolldatei> invoke|close|none\n", stderr);
        return 2;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    StandIn standIn(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    if (!bus.isConnected() || !bus.registerVirtualObject(Path, &standIn) || !bus.registerService(Service)) {
        std::fputs("notification_stand_in: kein Sitzungsbus oder Name belegt\n", stderr);
        return 1;
    }
    std::puts("bereit");
    std::fflush(stdout);
    return QCoreApplication::exec();
}
