// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's exception family. Everything the archive engine raises for an
// archive-level problem derives from EDADEveException; the texts are English.
// Problems with a single file or entry are reported through events instead.
#pragma once

#include "platform/errors.h"

#include <string>

namespace archive {

class EDADEveException : public platform::Exception {
public:
    using platform::Exception::Exception;
};

#define KASTELLO_ENGINE_EXCEPTION(Name)                                                                                \
    class Name : public EDADEveException {                                                                             \
    public:                                                                                                            \
        using EDADEveException::EDADEveException;                                                                      \
    }

KASTELLO_ENGINE_EXCEPTION(ENotAZipFile);
KASTELLO_ENGINE_EXCEPTION(EIncompleteZip);
KASTELLO_ENGINE_EXCEPTION(EBadZipFile);
KASTELLO_ENGINE_EXCEPTION(EUserCanceled);
KASTELLO_ENGINE_EXCEPTION(EFatalUnzipError);
KASTELLO_ENGINE_EXCEPTION(EBiggerThanUncompressed);
KASTELLO_ENGINE_EXCEPTION(ECantWriteUCF);
KASTELLO_ENGINE_EXCEPTION(ECanceledUnzipToBuffer);
KASTELLO_ENGINE_EXCEPTION(ENotEnoughRoom);
KASTELLO_ENGINE_EXCEPTION(EConfigFileSaveError);

#undef KASTELLO_ENGINE_EXCEPTION

// Misuse of the engine's list classes (bad index, foreign item, duplicate).
class EListError : public platform::Exception {
public:
    using platform::Exception::Exception;
};

// A zlib call failed. The text is always "error" (callers compare it); the zlib
// return code is kept for diagnosis.
class EZCompressionError : public platform::Exception {
public:
    explicit EZCompressionError(int zlibCode = 0) : platform::Exception("error"), m_code(zlibCode) {}
    [[nodiscard]] int zlibCode() const noexcept { return m_code; }

private:
    int m_code;
};

} // namespace archive
