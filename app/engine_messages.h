// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's and the platform layer's messages in German. Their exceptions
// and message-hook texts are English; before any of them reaches a window, a
// report or a terminal, it passes through one table that turns each known
// text (with its variable parts: names, paths, numbers, the system's reason)
// into German. A text the table does not know is put into a German frame
// sentence, so the user can always tell that it is an error and what the
// engine said; a text that is already German is kept.
#pragma once

#include <QString>
#include <QStringList>

#include <exception>
#include <string>
#include <vector>

namespace app {

// One known engine text: pattern is a regular expression matched against the
// whole text; german may refer to its captures as %1, %2, ...; a capture
// written %E1, %E2, ... is a system reason (the C library's text for an
// errno value) and becomes German as well. example is a text as the engine
// makes it.
struct EngineMessage {
    const char* pattern;
    const char* german;
    const char* example;
};

// The table, in the order it is searched.
[[nodiscard]] const std::vector<EngineMessage>& EngineMessages();

// The German form of an engine text: the first matching row of the table,
// else the text itself when it is already German, else the frame sentence.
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

// The German message of an exception of the engine, the platform layer or
// the standard library (out of memory, a compression failure by its code,
// any other by its text).
[[nodiscard]] QString EngineErrorText(const std::exception& error);

// Whether an exception stands for a cancel by the user (not an error).
[[nodiscard]] bool IsUserCancel(const std::exception& error);

// The message of a cancelled backup run.
[[nodiscard]] QString BackupCancelledText(); // "Die Sicherung wurde abgebrochen."

} // namespace app
