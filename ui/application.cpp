// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/application.h"

#include "app/engine_strings.h"

#include <exception>

namespace ui {

QString UnknownErrorText()
{
    return QStringLiteral("Ein unbekannter Fehler ist aufgetreten.");
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        report(app::errorText(error));
    } catch (...) {
        report(UnknownErrorText());
    }
    return false; // the event counts as not handled
}

void Application::report(const QString& message)
{
    // The box runs its own event loop; an error thrown while it is shown is
    // logged instead of stacking boxes.
    if (m_reporting || !m_errorHandler) {
        qWarning("Fehler: %s", qUtf8Printable(message));
        return;
    }
    m_reporting = true;
    try {
        m_errorHandler(message);
    } catch (...) {
        qWarning("Fehler: %s", qUtf8Printable(message));
    }
    m_reporting = false;
}

} // namespace ui
