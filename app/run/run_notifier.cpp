// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/run/run_notifier.h"

#include <QAtomicInt>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <QVariantMap>

namespace app {

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");
// The action key sent with each Notify call that offers the report, and expected back in
// ActionInvoked; actionInvoked also accepts the key "default", which is what a click on the notice
// itself sends.
const QString ReportAction = QStringLiteral("protokoll");
// A notification service answers at once; a hung one must not hold the run.
constexpr int CallTimeoutMs = 5000;

QString errorCount(int errors)
{
    // Example: 1 gives "mit 1 Fehler" and 3 gives "mit 3 Fehlern".
    return errors == 1 ? QStringLiteral("mit 1 Fehler") : QStringLiteral("mit %1 Fehlern").arg(errors);
}

} // namespace

QString ShowReportActionText()
{
    return QStringLiteral("Protokoll anzeigen");
}

std::optional<RunNotice> RunEndNotice(RunStart start, const RunResult& result, const QString& profileName,
                                      const ProgramSettings& settings)
{
    // A run in front of the user gets no notice, whatever its outcome.
    if (start == RunStart::InFront) {
        return std::nullopt;
    }
    // An unsaved profile gives "Sicherung"; the profile "Dokumente" gives "Sicherung „Dokumente“".
    const QString run =
        profileName.isEmpty() ? QStringLiteral("Sicherung") : QStringLiteral("Sicherung „%1“").arg(profileName);
    RunNotice notice;
    notice.body = OutcomeText(result);
    switch (result.end) {
    case RunEnd::Completed:
    case RunEnd::Skipped: {
        // A run skipped on purpose is no error: told like a success.
        const bool wanted =
            start == RunStart::Unattended ? settings.NotifySuccessUnattended : settings.NotifySuccessWindow;
        // Success and skip never carry the report action or urgency: they return here or below,
        // before offersReport and urgent are set.
        if (!wanted) {
            return std::nullopt;
        }
        notice.summary =
            run + (result.end == RunEnd::Skipped ? QStringLiteral(" übersprungen") : QStringLiteral(" erfolgreich"));
        return notice;
    }
    // These cases break instead of returning, so all three reach the lines below and become urgent
    // notices with the report action.
    case RunEnd::CompletedWithErrors:
        notice.summary = run + QLatin1Char(' ') + errorCount(result.errors);
        break;
    case RunEnd::Cancelled:
        notice.summary = run + QStringLiteral(" abgebrochen");
        break;
    case RunEnd::Failed:
        notice.summary = run + QStringLiteral(" fehlgeschlagen");
        break;
    }
    notice.offersReport = true;
    notice.urgent = true;
    return notice;
}

QString SessionBusAddress()
{
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (!address.isEmpty()) {
        return address;
    }
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // Example: XDG_RUNTIME_DIR=/run/user/1000 gives "unix:path=/run/user/1000/bus", used only when
    // that socket exists.
    const QString socket = runtime + QStringLiteral("/bus");
    if (!runtime.isEmpty() && QFileInfo::exists(socket)) {
        return QStringLiteral("unix:path=") + socket;
    }
    return QString();
}

FreedesktopNotifications::FreedesktopNotifications(QString busAddress) : m_address(std::move(busAddress))
{
    // Qt keeps bus connections by name, so the shared counter gives each instance its own name and
    // thus its own connection.
    static QAtomicInt counter;
    m_connectionName = QStringLiteral("kastello-notifications-%1").arg(counter.fetchAndAddRelaxed(1));
}

FreedesktopNotifications::~FreedesktopNotifications()
{
    // Only an instance that connected owns a named connection; its handle is dropped before the
    // named connection is removed.
    if (m_bus) {
        m_bus.reset();
        QDBusConnection::disconnectFromBus(m_connectionName);
    }
}

bool FreedesktopNotifications::connectBus()
{
    // The connection is tried only once: after a failure, later notices return false at once
    // without retrying.
    if (!m_tried) {
        m_tried = true;
        if (!m_address.isEmpty()) {
            QDBusConnection bus = QDBusConnection::connectToBus(m_address, m_connectionName);
            if (bus.isConnected()) {
                // These subscriptions receive the signals of every notification on the bus; the
                // slots keep only ids stored in m_open.
                bus.connect(Service, Path, Interface, QStringLiteral("ActionInvoked"), this,
                            SLOT(actionInvoked(uint, QString)));
                bus.connect(Service, Path, Interface, QStringLiteral("NotificationClosed"), this,
                            SLOT(notificationClosed(uint, uint)));
                m_bus = bus;
            } else {
                // A failed connectToBus still registers the name, so it is released here.
                QDBusConnection::disconnectFromBus(m_connectionName);
            }
        }
    }
    return m_bus.has_value();
}

void FreedesktopNotifications::notify(const RunNotice& notice, std::function<void()> openReport)
{
    if (!connectBus()) {
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Notify"));
    const QStringList actions = notice.offersReport ? QStringList{ReportAction, ShowReportActionText()} : QStringList();
    QVariantMap hints;
    // Urgency: 1 normal, 2 critical (stays until the user closes it).
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(static_cast<uchar>(notice.urgent ? 2 : 1)));
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("kastello"));
    // The arguments follow the Notify signature: app name, replaces id 0 (a new notice), icon,
    // summary, body, actions as key/label pairs, hints, and expire timeout -1 (the server's
    // default).
    call << QStringLiteral("Kastello") << 0U << QStringLiteral("kastello") << notice.summary << notice.body << actions
         << hints << -1;
    // The call blocks the caller for at most CallTimeoutMs.
    const QDBusMessage reply = m_bus->call(call, QDBus::Block, CallTimeoutMs);
    // No service, or one that refused: the run's report says it all.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return;
    }
    // The reply's first argument is the id the server gave the notice; ActionInvoked and
    // NotificationClosed carry the same id.
    const uint id = reply.arguments().constFirst().toUInt();
    // Only notices with the report action are kept, and waitForAnswers waits on exactly these.
    if (notice.offersReport && openReport) {
        m_open.insert(id, std::move(openReport));
    }
}

void FreedesktopNotifications::actionInvoked(uint id, const QString& actionKey)
{
    const auto it = m_open.find(id);
    if (it == m_open.end() || (actionKey != ReportAction && actionKey != QLatin1String("default"))) {
        return;
    }
    // The callback is copied and its entry erased before the call, because the erase invalidates
    // the iterator and a later signal for the same id must find nothing.
    const std::function<void()> openReport = it.value();
    m_open.erase(it);
    openReport();
}

void FreedesktopNotifications::notificationClosed(uint id, uint /*reason*/)
{
    // Whatever the reason; an id already removed by actionInvoked is simply not found.
    m_open.remove(id);
}

void FreedesktopNotifications::waitForAnswers(std::chrono::milliseconds limit)
{
    if (m_open.isEmpty()) {
        return;
    }
    // A nested event loop, so that the bus signals still reach the slots while the caller waits.
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    // The single-shot timer ends the wait after limit, even if notices are still open.
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(limit);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [this, &loop] {
        if (m_open.isEmpty()) {
            loop.quit();
        }
    });
    // Every 50 ms the loop checks whether the slots have emptied m_open and, if so, ends early.
    poll.start(50);
    loop.exec();
}

} // namespace app
