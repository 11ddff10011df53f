// SPDX-License-Identifier: GPL-3.0-or-later
// The program's QApplication with the application-wide error handler: an
// exception that leaves an event handler (a click, a timer, a paint) outside
// the commands that catch their own errors is caught where the event was
// delivered, shown in the common "Fehler" box, and the program goes on with
// the next event.
#pragma once

#include <QApplication>
#include <QString>

#include <functional>

namespace ui {

class Application final : public QApplication {
    Q_OBJECT
public:
    // Shows the message of an exception caught at delivery.
    using ErrorHandler = std::function<void(const QString& message)>;

    Application(int& argc, char** argv);

    // Until a handler is set, a caught error is written to the log only.
    void setErrorHandler(ErrorHandler handler) { m_errorHandler = std::move(handler); }

    bool notify(QObject* receiver, QEvent* event) override;

private:
    void report(const QString& message);

    ErrorHandler m_errorHandler;
    bool m_reporting = false;
};

// The text of an exception that is not a std::exception.
[[nodiscard]] QString UnknownErrorText();

} // namespace ui
