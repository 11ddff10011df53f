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

// Text for an errno value, in the C locale.
[[nodiscard]] std::string errnoText(int errnoValue);

} // namespace platform
