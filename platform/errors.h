// SPDX-License-Identifier: GPL-3.0-or-later
// Base exceptions of the platform layer. Everything the platform raises derives
// from platform::Exception; errors that come from the operating system keep the
// errno value they were raised with.
#pragma once

#include <stdexcept>
#include <string>

namespace platform {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

// Reading, writing or positioning a stream failed.
class EStreamError : public Exception {
public:
    explicit EStreamError(const std::string& message, int errnoValue = 0) : Exception(message), m_errno(errnoValue) {}
    [[nodiscard]] int errnoValue() const noexcept { return m_errno; }

private:
    int m_errno;
};

// A file could not be opened ("Cannot open file ...").
class EFOpenError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

// A file could not be created ("Cannot create file ...").
class EFCreateError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

// Generic copy between unrelated objects ("Cannot assign a X to a Y").
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// Text for an errno value, in the C locale (English; part of the layer's
// exception texts, which the application turns into German).
[[nodiscard]] std::string errnoText(int errnoValue);

// The reason of an errno value as the user reads it, in German: the errors
// users meet by name ("Kein Platz mehr auf dem Datenträger"), any other by a
// sentence with its number. Used wherever a reason reaches the user: the
// backup run and its report, the window, kastello-zip and the stub.
[[nodiscard]] std::string errnoTextGerman(int errnoValue);

// The errno value whose C-locale text (errnoText) is text; 0 when none is.
[[nodiscard]] int errnoOfText(const std::string& text);

// A platform error as the user reads it, in German: what failed, on which
// file or folder, and the German reason. A text the layer did not make (no
// quoted name, no errno) is returned unchanged.
[[nodiscard]] std::string germanErrorText(const EStreamError& error);

} // namespace platform
