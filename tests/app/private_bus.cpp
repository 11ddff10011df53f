// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/app/private_bus.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>

namespace app_testing {

namespace {

// Generous: a loaded machine may take a while to start a program; nothing
// is measured.
constexpr int StartLimitMs = 60000;

// findExecutable searches PATH and returns an empty string when nothing is found, so both
// available() and start() depend on this one lookup.
QString daemonProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
}

} // namespace

// A QCoreApplication is made only when none exists yet, so a test program that built its own keeps
// it. argc, argv and the object are static because QCoreApplication keeps references to argc and
// argv, which must stay valid as long as it lives, here until the program ends.
void ensureApplication()
{
    static int argc = 1;
    static char name[] = "app_tests";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) {
        static QCoreApplication application(argc, argv);
    }
}

PrivateSessionBus::PrivateSessionBus() = default;

// Services are killed and waited for before the daemon, so no child process outlives this object.
PrivateSessionBus::~PrivateSessionBus()
{
    for (const std::unique_ptr<QProcess>& service : m_services) {
        service->kill();
        service->waitForFinished();
    }
    // The daemon never runs if start() was not called or failed before starting it, so it is only
    // killed when running.
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.kill();
        m_daemon.waitForFinished();
    }
}

bool PrivateSessionBus::available()
{
    return !daemonProgram().isEmpty();
}

// The configuration lets any client own any name and send anywhere. It listens in the temporary
// folder, so the socket lies beside the configuration.
QString PrivateSessionBus::start()
{
    if (!m_dir.isValid()) {
        return QStringLiteral("no temporary folder");
    }
    const QString config = m_dir.filePath(QStringLiteral("session.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        return QStringLiteral("cannot write ") + config;
    }
    file.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                              "<busconfig>\n"
                              "  <type>session</type>\n"
                              "  <listen>unix:dir=%1</listen>\n"
                              "  <auth>EXTERNAL</auth>\n"
                              "  <policy context=\"default\">\n"
                              "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                              "    <allow eavesdrop=\"true\"/>\n"
                              "    <allow own=\"*\"/>\n"
                              "  </policy>\n"
                              "</busconfig>\n")
                   .arg(m_dir.path())
                   .toUtf8());
    file.close();
    // --nofork keeps dbus-daemon as the very process QProcess watches, so the destructor's kill
    // reaches it. --print-address=1 makes it write its address to standard output.
    m_daemon.start(daemonProgram(), {QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                                     QStringLiteral("--config-file=") + config});
    if (!m_daemon.waitForStarted(StartLimitMs)) {
        return QStringLiteral("dbus-daemon did not start");
    }
    // Output can arrive in pieces, so this waits until a whole line is there. Each wait is allowed
    // up to StartLimitMs.
    while (!m_daemon.canReadLine()) {
        if (!m_daemon.waitForReadyRead(StartLimitMs)) {
            return QStringLiteral("dbus-daemon printed no address: ") +
                   QString::fromLocal8Bit(m_daemon.readAllStandardError());
        }
    }
    // trimmed() drops the line's newline.
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    return m_address.isEmpty() ? QStringLiteral("dbus-daemon printed an empty address") : QString();
}

QString PrivateSessionBus::startService(const QString& program, const QStringList& arguments)
{
    // The service gets the test's whole environment, with only DBUS_SESSION_BUS_ADDRESS set to
    // this bus.
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    process->setProcessEnvironment(environment);
    // Its standard error goes straight to the test's, while standard output stays readable for the
    // readiness line and, later, through service().
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(program, arguments);
    if (!process->waitForStarted(StartLimitMs)) {
        return program + QStringLiteral(" did not start");
    }
    while (!process->canReadLine()) {
        if (!process->waitForReadyRead(StartLimitMs)) {
            return program + QStringLiteral(" did not become ready");
        }
    }
    // The readiness line is consumed here, so reads through service() begin at the service's next
    // output.
    process->readLine(); // the sign of readiness
    // Only services that became ready are kept, so the indexes used by service() count successful
    // starts only.
    m_services.push_back(std::move(process));
    return QString();
}

} // namespace app_testing
