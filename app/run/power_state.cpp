// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/run/power_state.h"

#include <QAtomicInt>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

namespace app {

namespace {

// Asks UPower over D-Bus whether the computer runs on battery, and answers nullopt on any failure.
// askOnBattery does a blocking Properties.Get of OnBattery and accepts only a boolean answer.
// UPowerSource picks the bus; for a given address it opens a private connection and closes it
// again around each question.
const QString Service = QStringLiteral("org.freedesktop.UPower");
const QString Path = QStringLiteral("/org/freedesktop/UPower");
// UPower answers at once; a hung one must not hold the run.
constexpr int CallTimeoutMs = 3000;

std::optional<bool> askOnBattery(const QDBusConnection& bus)
{
    // An unreachable bus gives an unknown answer, not false.
    if (!bus.isConnected()) {
        return std::nullopt;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    // Get takes the interface name, which here equals the service name, and then the property
    // name.
    call << Service << QStringLiteral("OnBattery");
    const QDBusMessage reply = bus.call(call, QDBus::Block, CallTimeoutMs);
    // Error replies, such as a timeout or an absent UPower, give nullopt.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return std::nullopt;
    }
    // Get returns the value wrapped in a variant; any type other than bool is treated as unknown.
    const QVariant value = qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant();
    if (value.metaType() != QMetaType::fromType<bool>()) {
        return std::nullopt;
    }
    return value.toBool();
}

} // namespace

QString OnBatteryReason()
{
    return QStringLiteral("Der Computer läuft im Akkubetrieb.");
}

UPowerSource::UPowerSource(QString busAddress) : m_address(std::move(busAddress)) {}

std::optional<bool> UPowerSource::onBattery()
{
    if (m_address.isEmpty()) {
        return askOnBattery(QDBusConnection::systemBus());
    }
    static QAtomicInt counter;
    // Each question gets a fresh connection name, so no two connections ever share one.
    const QString name = QStringLiteral("kastello-power-%1").arg(counter.fetchAndAddRelaxed(1));
    std::optional<bool> answer;
    {
        const QDBusConnection bus = QDBusConnection::connectToBus(m_address, name);
        answer = askOnBattery(bus);
    }
    QDBusConnection::disconnectFromBus(name);
    return answer;
}

} // namespace app
