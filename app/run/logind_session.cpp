// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/run/logind_session.h"

#include "app/message_service.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QProcess>

namespace app {

namespace {

// The well-known bus name, object path and manager interface of systemd-logind.
const QString LogindService = QStringLiteral("org.freedesktop.login1");
const QString LogindPath = QStringLiteral("/org/freedesktop/login1");
const QString LogindManager = QStringLiteral("org.freedesktop.login1.Manager");

} // namespace

QString NoSystemBusNotice()
{
    return QStringLiteral("Der Systembus ist nicht erreichbar: Herunterfahren und Ruhezustand werden während "
                          "der Sicherung nicht verhindert.");
}

LogindSession::LogindSession(MessageService& messages, std::function<void(const QString&)> notice)
    : m_messages(messages), m_notice(std::move(notice))
{
}

bool LogindSession::busAvailable()
{
    if (QDBusConnection::systemBus().isConnected()) {
        return true;
    }
    // m_noticeGiven is shared with the Inhibit failure in blockShutdown, so a session gives at
    // most one notice, whichever cause comes first.
    if (!m_noticeGiven) {
        m_noticeGiven = true;
        if (m_notice) {
            m_notice(NoSystemBusNotice());
        }
    }
    return false;
}

void LogindSession::blockShutdown(const QString& reason)
{
    // While a valid lock is held, further calls do nothing, so repeated blocks never pile up
    // descriptors.
    if (m_lock.isValid() || !busAvailable()) {
        return;
    }
    QDBusInterface manager(LogindService, LogindPath, LogindManager, QDBusConnection::systemBus());
    const QDBusReply<QDBusUnixFileDescriptor> reply =
        manager.call(QStringLiteral("Inhibit"), QStringLiteral("shutdown:sleep"), QStringLiteral("Kastello"), reason,
                     QStringLiteral("block"));
    // Only a valid reply yields a descriptor. On a refusal the run goes on without a lock, and the
    // bus error text is passed to the notice if none was given yet.
    if (reply.isValid()) {
        m_lock = reply.value();
    } else if (!m_noticeGiven && m_notice) {
        m_noticeGiven = true;
        m_notice(QStringLiteral("Herunterfahren kann während der Sicherung nicht verhindert werden: ") +
                 reply.error().message());
    }
}

void LogindSession::unblockShutdown()
{
    m_lock = QDBusUnixFileDescriptor(); // closing the descriptor ends the lock
}

void LogindSession::requestShutdown()
{
    QString failure;
    if (QDBusConnection::systemBus().isConnected()) {
        QDBusInterface manager(LogindService, LogindPath, LogindManager, QDBusConnection::systemBus());
        // The boolean is logind's interactive flag, which allows polkit to ask the user for
        // authorisation.
        const QDBusMessage reply = manager.call(QStringLiteral("PowerOff"), true);
        if (reply.type() != QDBusMessage::ErrorMessage) {
            return;
        }
        failure = reply.errorMessage();
    } else {
        // Kept for the error box, because only the logind failure text is shown there.
        failure = QStringLiteral("Der Systembus ist nicht erreichbar.");
    }
    // QProcess::execute returns the exit code, or a negative value when the program cannot start
    // or crashes. Only 0 counts as success.
    if (QProcess::execute(QStringLiteral("systemctl"), {QStringLiteral("poweroff")}) == 0) {
        return;
    }
    m_messages.TaskMessageDlg(QStringLiteral("Herunterfahren nicht möglich"),
                              QStringLiteral("Der Rechner konnte nach der Sicherung nicht heruntergefahren "
                                             "werden: ") +
                                  failure,
                              MessageKind::Error, 0, MessageButton::Ok);
}

} // namespace app
