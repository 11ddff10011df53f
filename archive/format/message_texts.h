// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's and the platform layer's messages in German. Their exception
// and message-hook texts are English; before any of them reaches a window, a
// report or a terminal (the application, kastello-zip, the self-extractor),
// it passes through this one table, which turns each known text with its
// variable parts (names, paths, numbers, the system's reason) into German. A
// text the table does not know is put into a German frame sentence, so the
// user can always tell that it is an error and what the engine said; a text
// that is German already is kept.
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace archive {

// One known text. pattern is the whole English text with holes for its
// variable parts: "{}" any text, "{n}" a whole number, "{r}" a system reason
// (the C library's text of an errno value, which becomes German as well);
// german refers to the holes in order as %1, %2, ... example is a text as
// the engine makes it.
struct GermanMessage {
    const char* pattern;
    const char* german;
    const char* example;
};

// The table, in the order it is searched (a particular pattern before a
// general one of the same beginning).
[[nodiscard]] const std::vector<GermanMessage>& GermanMessages();

// The German form of an engine text: the first matching row of the table,
// else the text itself when it is German already, else the frame sentence.
// Blanks around the text are not part of it.
[[nodiscard]] std::string GermanMessageText(std::string_view text);

// The frame sentence around a text the table does not know.
[[nodiscard]] std::string GermanUnknownMessageText(std::string_view text);

// The German text of a system reason ("No space left on device"): the C
// library's text of an errno value becomes platform::errnoTextGerman of that
// value; any other text is framed ("Systemmeldung „...“").
[[nodiscard]] std::string GermanSystemReason(std::string_view reason);

// The German message of an exception of the engine, the platform layer or
// the standard library: out of memory, a zlib failure by its code, any other
// by its text; an engine exception whose text the table does not know by
// what its kind says.
[[nodiscard]] std::string GermanErrorText(const std::exception& error);

} // namespace archive
