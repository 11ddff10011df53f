// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/engine_messages.h"

#include "app/app_error.h"
#include "app/engine_strings.h"
#include "archive/format/errors.h"
#include "archive/format/message_texts.h"
#include "platform/errors.h"

#include <cerrno>

namespace app {

QString UnknownEngineMessageText(const QString& text)
{
    // The text goes to the engine's table as UTF-8 bytes and comes back through fromBytes.
    return fromBytes(archive::GermanUnknownMessageText(text.toStdString()));
}

QString SystemReasonText(const QString& reason)
{
    return fromBytes(archive::GermanSystemReason(reason.toStdString()));
}

QString ErrnoReasonText(int errnoValue)
{
    // A value of 0 is mapped to EIO before the lookup, so the table is never asked for errno 0.
    return fromBytes(platform::errnoTextGerman(errnoValue != 0 ? errnoValue : EIO));
}

QString EngineMessageText(const std::string& text)
{
    return fromBytes(archive::GermanMessageText(text));
}

QString EngineErrorText(const std::exception& error)
{
    // An AppError already carries the application's German text, so it is returned as it is and
    // not looked up in the engine's table.
    if (const auto* appError = dynamic_cast<const AppError*>(&error)) {
        return appError->text();
    }
    return fromBytes(archive::GermanErrorText(error));
}

bool IsUserCancel(const std::exception& error)
{
    // Only the exception's type decides; its message text is not looked at.
    return dynamic_cast<const archive::EUserCanceled*>(&error) != nullptr;
}

QString BackupCancelledText()
{
    return QStringLiteral("Die Sicherung wurde abgebrochen.");
}

} // namespace app
