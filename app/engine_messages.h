// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's and the platform layer's messages in German, as QString: the
// one table of archive/format/message_texts.h, which kastello-zip and the
// self-extractor use as well, with the application's own errors beside it.
#pragma once

#include <QString>

#include <exception>
#include <string>

namespace app {

// The German form of an engine text (archive::GermanMessageText).
[[nodiscard]] QString EngineMessageText(const std::string& text);

// The frame sentence around a text the table does not know.
[[nodiscard]] QString UnknownEngineMessageText(const QString& text);

// The German text of a system reason ("No space left on device"): the C
// library's text of an errno value becomes platform::errnoTextGerman of that
// value; any other text is framed ("Systemmeldung „...“").
[[nodiscard]] QString SystemReasonText(const QString& reason);

// The German reason of an errno value (platform::errnoTextGerman); 0, a
// failure that left no errno behind, reads as an input/output error. For
// failures of Qt's files, whose own texts are English and may name a
// temporary file.
[[nodiscard]] QString ErrnoReasonText(int errnoValue);

// The German message of an exception: the application's own text (AppError),
// else archive::GermanErrorText.
[[nodiscard]] QString EngineErrorText(const std::exception& error);

// Whether an exception stands for a cancel by the user (not an error).
[[nodiscard]] bool IsUserCancel(const std::exception& error);

// The message of a cancelled backup run.
[[nodiscard]] QString BackupCancelledText(); // "Die Sicherung wurde abgebrochen."

} // namespace app
