// SPDX-License-Identifier: GPL-3.0-or-later
// Quoting of words for the two places a scheduled command is written to,
// and reading them back for the task list.
//
// Crontab. cron hands the command part of a line to /bin/sh -c, but first
// cuts it at the first "%" (the rest becomes standard input, further "%" line
// breaks) and turns "\%" into "%"; a backslash before any other character
// stays. CronShellQuote therefore writes a word in single quotes (a "'"
// inside becomes '\'') and every "%" as '\%' outside the quotes: after cron
// the shell sees '...'%'...', and the character before each "\%" is always a
// quote, never a backslash that cron would pair with it. So any text stays one
// word, whatever blanks, quotes, backslashes, "$", "%" or "#" it holds.
//
// systemd. ExecStart= and Environment= are split into words by systemd
// itself (no shell): "..." keeps blanks, "\\" and "\"" are escapes, and "%"
// starts a specifier on the whole line, so it is written "%%". ExecStart=
// also expands "$NAME" in its arguments; there "$" is written "$$".
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace app::scheduler {

[[nodiscard]] QString CronShellQuote(const QString& word);

// One token of a shell command as CronCommandWords reads it.
struct ShellToken {
    QString text;
    bool assignment = false; // NAME=value with the "=" outside quotes
    bool separator = false;  // an unquoted ";"
};

// Reads back a command part written with CronShellQuote: applies cron's
// "\%" rule, then splits into words (single quotes, a backslash escaping the
// next character outside quotes, blanks, ";" as a separator token, "#" at the
// start of a word begins a comment). nullopt for an unescaped "%" or an open
// quote: the line is not one of ours.
[[nodiscard]] std::optional<QList<ShellToken>> CronCommandWords(const QString& commandPart);

// A word for ExecStart= (expandsVariables true) or Environment= (false).
[[nodiscard]] QString SystemdQuote(const QString& word, bool expandsVariables);

// Reads back a value written with SystemdQuote: words in double quotes,
// "%%" as "%", "$$" as "$" when expandsVariables. nullopt for anything else.
[[nodiscard]] std::optional<QStringList> SystemdWords(const QString& value, bool expandsVariables);

} // namespace app::scheduler
