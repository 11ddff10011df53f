// SPDX-License-Identifier: GPL-3.0-or-later
// Program entry of kastello. With a display the program shows its main
// window; without one (or with KASTELLO_NO_WINDOW set) it runs as a console
// program: "/S" backs up the profile unattended, anything else prints the
// usage. "--waechter" runs the watcher for plugged-in media (plug_watcher.h).
#include "app/console/console_program.h"
#include "app/engine_strings.h"
#include "app/profile/keyring.h"
#include "app/profile/secrets.h"
#include "app/run/main_controller.h"
#include "app/run/plug_watcher.h"
#include "app/version.h"
#include "ui/application.h"
#include "ui/base_form.h"
#include "ui/main_window.h"
#include "ui/message_boxes.h"
#include "ui/screens.h"
#include "ui/window_backup.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPointer>

#include <cstdio>
#include <string_view>

namespace {

bool hasDisplay()
{
    if (!qEnvironmentVariableIsEmpty("KASTELLO_NO_WINDOW")) {
        return false;
    }
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

int runWithDisplay(int argc, char* argv[])
{
    ui::Application application(argc, argv);
    QApplication::setApplicationName(app::ProductName());
    QApplication::setApplicationVersion(app::ProductVersion());
    ui::BaseForm::install(application);

    ui::WidgetMessageService messages;
    ui::WidgetFileDialogs dialogs;
    // An error that escapes an event handler: the "Fehler" box, then on.
    application.setErrorHandler([&messages](const QString& message) {
        messages.TaskMessageDlg(QStringLiteral("Fehler"), message, app::MessageKind::Error, 0, app::MessageButton::Ok);
    });
    try {
        app::SecretStore secrets(app::SecretStore::defaultKeyFile());
        app::SessionKeyring keyring;
        secrets.setKeyring(&keyring);
        app::StartupEnvironment environment = app::SystemEnvironment();
        environment.monitors = ui::monitorAreas();
        ui::MainWindow window(messages, dialogs, secrets, std::move(environment));
        // A box's "Hilfe" opens its topic; boxes after the window are closed show none.
        const QPointer<ui::MainWindow> helpOwner(&window);
        messages.setHelpHandler([helpOwner](int helpContext) {
            if (helpOwner != nullptr) {
                helpOwner->openHelpContext(helpContext);
            }
        });
        window.FormCreate(QCoreApplication::arguments().mid(1));
        if (window.showAtStart()) {
            // /S with /X: the run is over and the window closed at once. A
            // notification that offers the report is given time to be
            // answered; taking its action shows the window again.
            window.backup().notifications().waitForAnswers(app::NoticeAnswerLimit);
            if (window.isHidden()) {
                const std::optional<app::RunOutcome> outcome = window.controller().autoRunOutcome();
                return static_cast<int>(outcome.value_or(app::RunOutcome::Failed));
            }
        }
        return QApplication::exec();
    } catch (const std::exception& error) {
        messages.TaskMessageDlg(QStringLiteral("Fehler"), app::errorText(error), app::MessageKind::Error, 0,
                                app::MessageButton::Ok);
        return static_cast<int>(app::RunOutcome::Failed);
    }
}

} // namespace

int main(int argc, char* argv[])
{
    // Answered before any window or profile: scripts ask it anywhere.
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        const QByteArray text = app::VersionText().toUtf8();
        std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout);
        return 0;
    }
    // The watcher for plugged-in media has no window, with or without a
    // display.
    if (argc == 2 && std::string_view(argv[1]) == "--waechter") {
        QCoreApplication application(argc, argv);
        QCoreApplication::setApplicationName(app::ProductName());
        return app::RunPlugWatcher(QCoreApplication::applicationFilePath());
    }
    if (hasDisplay()) {
        return runWithDisplay(argc, argv);
    }
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(app::ProductName());
    return app::RunWithoutDisplay(QCoreApplication::arguments().mid(1));
}
