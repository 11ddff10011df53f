// SPDX-License-Identifier: GPL-3.0-or-later
// The system session through systemd-logind on the system D-Bus:
//   blockShutdown   Inhibit("shutdown:sleep", "Kastello", reason, "block");
//                   the lock lasts as long as the returned descriptor is open
//   unblockShutdown closes that descriptor
//   requestShutdown PowerOff(true), and "systemctl poweroff" when logind
//                   refuses or cannot be reached
//
// Without a system bus (a container, a minimal server) blocking and
// unblocking do nothing; the first time, a notice says so. A shutdown that
// cannot be requested at all is reported through the message service.
#pragma once

#include "app/run/run_services.h"

#include <QDBusUnixFileDescriptor>

#include <functional>

namespace app {

class MessageService;

class LogindSession final : public SystemSession {
public:
    // notice receives the one-time notice about a missing system bus.
    LogindSession(MessageService& messages, std::function<void(const QString&)> notice);

    void blockShutdown(const QString& reason) override;
    void unblockShutdown() override;
    void requestShutdown() override;

    [[nodiscard]] bool shutdownBlocked() const { return m_lock.isValid(); }

private:
    [[nodiscard]] bool busAvailable();

    MessageService& m_messages;
    std::function<void(const QString&)> m_notice;
    QDBusUnixFileDescriptor m_lock;
    bool m_noticeGiven = false;
};

// The notice given once when no system bus can be reached.
[[nodiscard]] QString NoSystemBusNotice();

} // namespace app
