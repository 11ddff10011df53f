// SPDX-License-Identifier: GPL-3.0-or-later
// A private D-Bus session bus for a test: dbus-daemon started with its own
// configuration in a temporary folder, listening on a socket there, stopped
// when the object goes. Services the test starts on it (stand-ins) get the
// bus address in DBUS_SESSION_BUS_ADDRESS.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace app_testing {

// A QCoreApplication for Qt D-Bus's event processing, made once for the
// test program.
void ensureApplication();

class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // Whether dbus-daemon is installed; without it tests skip.
    [[nodiscard]] static bool available();
    // Starts the bus; "" on success, else why it could not be started.
    QString start();
    [[nodiscard]] const QString& address() const { return m_address; }

    // Starts a service program on the bus and waits until it prints a first
    // line (its sign that it is ready; read here). "" on success, else why not. The
    // program is stopped with the bus.
    QString startService(const QString& program, const QStringList& arguments);
    // A service started by startService, by its place in the order started;
    // to talk to it on its standard input and output.
    [[nodiscard]] QProcess& service(std::size_t index) { return *m_services.at(index); }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    std::vector<std::unique_ptr<QProcess>> m_services;
};

} // namespace app_testing
