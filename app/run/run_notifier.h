// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop notification at the end of a run that nobody watched.
//
// A run started from the window in front of the user ends in the window: it
// shows its outcome there and needs no notification. Any other run (the
// automatic run of start-up with /S, with or without a window, as a
// scheduled run starts it; a run from the window while the program is not
// the active application) ends with a notification over the session bus
// (org.freedesktop.Notifications):
//   errors, a cancel or a failure  always, with the action "Protokoll
//                                  anzeigen" that opens the run's report;
//   success, or a run skipped      when the program settings ask for it
//   on battery                     (NotifySuccessWindow, default on, for a
//                                  window in the background;
//                                  NotifySuccessUnattended, default off, for
//                                  an unattended run).
// Without a session bus or without a notification service nothing is sent
// and nothing is said: the run's outcome stays in its report.
#pragma once

#include "app/profile/settings.h"
#include "app/run/run_outcome.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace app {

// How long a program that is about to end waits for the answer to a
// notification that offers the report (see waitForAnswers).
inline constexpr std::chrono::minutes NoticeAnswerLimit{2};

// How a run was started, as far as its notification cares.
enum class RunStart {
    InFront,            // from the window, the program is the active application
    WindowInBackground, // from the window, another application is active
    Unattended,         // the automatic run of start-up (/S), scheduled or by hand
};

struct RunNotice {
    QString summary;           // "Sicherung „Dokumente“ mit 2 Fehlern"
    QString body;              // the outcome line ("Sicherung fehlgeschlagen: ...")
    bool offersReport = false; // with the action "Protokoll anzeigen"
    bool urgent = false;       // errors, cancel, failure

    friend bool operator==(const RunNotice&, const RunNotice&) = default;
};

// The words of the action that opens the report.
[[nodiscard]] QString ShowReportActionText(); // "Protokoll anzeigen"

// The notice of a run of the profile profileName (its name without folder
// and extension; "" for an unsaved profile) that ended with result, or none
// (see the file comment).
[[nodiscard]] std::optional<RunNotice> RunEndNotice(RunStart start, const RunResult& result, const QString& profileName,
                                                    const ProgramSettings& settings);

// Sends notices. The run calls notify; openReport is called when the user
// takes the notice's action (while the program still runs).
class DesktopNotifications {
public:
    virtual ~DesktopNotifications() = default;
    virtual void notify(const RunNotice& notice, std::function<void()> openReport) = 0;
};

// The address of the user's session bus: DBUS_SESSION_BUS_ADDRESS, else the
// bus socket in XDG_RUNTIME_DIR when there is one (a run started by cron or
// a timer may lack the variable), else "".
[[nodiscard]] QString SessionBusAddress();

// Notices through org.freedesktop.Notifications on the session bus at an
// address. Each instance has its own connection, opened on the first notice.
class FreedesktopNotifications final : public QObject, public DesktopNotifications {
    Q_OBJECT
public:
    explicit FreedesktopNotifications(QString busAddress = SessionBusAddress());
    ~FreedesktopNotifications() override;

    void notify(const RunNotice& notice, std::function<void()> openReport) override;

    // For a program about to end: processes events until every notice that
    // offers the report was answered (its action taken, or it was closed),
    // at most limit. Returns at once when none is open.
    void waitForAnswers(std::chrono::milliseconds limit);

    // How many notices are open with an action to answer.
    [[nodiscard]] qsizetype openNotices() const { return m_open.size(); }

private slots:
    void actionInvoked(uint id, const QString& actionKey);
    void notificationClosed(uint id, uint reason);

private:
    [[nodiscard]] bool connectBus();

    QString m_address;
    QString m_connectionName;
    bool m_tried = false;
    std::optional<QDBusConnection> m_bus;
    QHash<uint, std::function<void()>> m_open; // notices with the report action
};

} // namespace app
