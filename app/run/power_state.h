// SPDX-License-Identifier: GPL-3.0-or-later
// Whether the computer runs on battery, for profiles that are not to be
// backed up then ("Nicht im Akkubetrieb", ChkNotOnBattery).
//
// UPower answers it on the system bus: the property OnBattery of
// org.freedesktop.UPower at /org/freedesktop/UPower. Where UPower cannot be
// reached (no system bus, no UPower: a server, a container) the answer is
// unknown, and a run goes ahead as usual.
#pragma once

#include <QString>

#include <optional>

namespace app {

// The power supply as a run asks it.
class PowerSource {
public:
    virtual ~PowerSource() = default;
    // True on battery, false on mains; nullopt when unknown.
    [[nodiscard]] virtual std::optional<bool> onBattery() = 0;
};

// UPower on a D-Bus bus: the system bus, or the bus at busAddress when one
// is given (tests start their own bus). Each question opens its own
// connection and closes it again, so a UPower that starts or stops later
// is noticed.
class UPowerSource final : public PowerSource {
public:
    explicit UPowerSource(QString busAddress = QString());
    [[nodiscard]] std::optional<bool> onBattery() override;

private:
    QString m_address;
};

// The reason a run of a profile with ChkNotOnBattery is skipped while on
// battery: "Der Computer läuft im Akkubetrieb."
[[nodiscard]] QString OnBatteryReason();

} // namespace app
