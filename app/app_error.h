// SPDX-License-Identifier: GPL-3.0-or-later
// The application's error: a German message meant for the user. Everything
// the application layer raises for the user to see derives from AppError; the
// application-wide error handler shows its text in the "Fehler" box and the
// program goes on.
#pragma once

#include <QString>

#include <stdexcept>

namespace app {

class AppError : public std::runtime_error {
public:
    explicit AppError(const QString& text) : std::runtime_error(text.toStdString()), m_text(text) {}

    // The message as the user sees it.
    [[nodiscard]] const QString& text() const noexcept { return m_text; }

private:
    QString m_text;
};

// A write to an INI file failed ("In %s kann nicht geschrieben werden").
class EIniWriteError : public AppError {
public:
    using AppError::AppError;
};

// A profile named on the command line does not exist.
class EProfileNotFound : public AppError {
public:
    using AppError::AppError;
};

// A command-line parameter matches no switch.
class EUnknownSwitch : public AppError {
public:
    using AppError::AppError;
};

// The per-user key for stored passwords cannot be created or read.
class ESecretKeyError : public AppError {
public:
    using AppError::AppError;
};

} // namespace app
