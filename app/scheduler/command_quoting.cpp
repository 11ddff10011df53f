// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/scheduler/command_quoting.h"

namespace app::scheduler {

QString CronShellQuote(const QString& word)
{
    // A "'" closes the quote, adds an escaped quote and reopens it. A "%" is placed outside the
    // quotes behind a backslash. For example, it's 5% becomes 'it'\''s 5'\%''. cron turns that
    // into 'it'\''s 5'%'', which the shell reads as the single word it's 5%.
    QString quoted = QStringLiteral("'");
    for (const QChar c : word) {
        if (c == u'\'') {
            quoted += QStringLiteral("'\\''");
        } else if (c == u'%') {
            quoted += QStringLiteral("'\\%'");
        } else {
            quoted += c;
        }
    }
    quoted += u'\'';
    return quoted;
}

namespace {

// cron's own step: "\%" becomes "%", a lone "%" ends the command.
std::optional<QString> cronUnescape(const QString& text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A backslash is kept together with the character after it, except before "%", where only
        // the "%" survives. The index skips the paired character, so pairs are read left to right
        // as cron does. A backslash at the very end falls through and is kept.
        if (c == u'\\' && i + 1 < text.size()) {
            if (text[i + 1] != u'%') {
                out += c;
            }
            out += text[++i];
        } else if (c == u'%') {
            // A "%" without a backslash would end the command in cron, so this text cannot be a
            // command part that CronShellQuote wrote.
            return std::nullopt;
        } else {
            out += c;
        }
    }
    return out;
}

bool isNameChar(QChar c, bool first)
{
    // Digits are allowed only after the first character, so a word starting with a digit never
    // becomes an assignment.
    return c == u'_' || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (!first && c >= u'0' && c <= u'9');
}

} // namespace

std::optional<QList<ShellToken>> CronCommandWords(const QString& commandPart)
{
    const std::optional<QString> text = cronUnescape(commandPart);
    if (!text) {
        return std::nullopt;
    }
    QList<ShellToken> tokens;
    ShellToken token;
    bool inWord = false;
    bool quotedYet = false; // a quote appeared in the current word
    bool nameSoFar = true;  // the unquoted start of the word is a name
    // A token is appended only when a character or quote started it. Runs of blanks therefore add
    // nothing, while '' still gives an empty word. Then all per-word state is reset.
    const auto finish = [&] {
        if (inWord) {
            tokens.append(token);
        }
        token = {};
        inWord = false;
        quotedYet = false;
        nameSoFar = true;
    };
    for (qsizetype i = 0; i < text->size(); ++i) {
        const QChar c = (*text)[i];
        if (c == u'\'') {
            // Everything up to the next single quote is taken literally. A missing closing quote
            // makes the whole command part unreadable.
            const qsizetype end = text->indexOf(u'\'', i + 1);
            if (end < 0) {
                return std::nullopt;
            }
            token.text += text->mid(i + 1, end - i - 1);
            i = end;
            inWord = true;
            quotedYet = true;
        } else if (c == u'\\' && i + 1 < text->size()) {
            // Outside quotes a backslash takes the next character as it is. It counts as quoting,
            // so a later "=" in this word can no longer mark an assignment.
            token.text += (*text)[++i];
            inWord = true;
            quotedYet = true;
        } else if (c == u' ' || c == u'\t') {
            finish();
        } else if (c == u';') {
            finish();
            tokens.append({QStringLiteral(";"), false, true});
        } else if (c == u'#' && !inWord) {
            break;
        } else {
            // The first unquoted "=" after a non-empty name marks an assignment. For example,
            // HOME='/x' gives the text HOME=/x with assignment set. After that, no further
            // character changes the flags.
            if (c == u'=' && !quotedYet && nameSoFar && !token.text.isEmpty() && !token.assignment) {
                token.assignment = true;
            } else if (!token.assignment && !isNameChar(c, token.text.isEmpty())) {
                nameSoFar = false;
            }
            token.text += c;
            inWord = true;
        }
    }
    finish();
    return tokens;
}

QString SystemdQuote(const QString& word, bool expandsVariables)
{
    // Backslash and double quote get a backslash, "%" is doubled, and so is "$" when
    // expandsVariables is set. For example, a%b$c for ExecStart= becomes "a%%b$$c".
    QString quoted = QStringLiteral("\"");
    for (const QChar c : word) {
        if (c == u'\\' || c == u'"') {
            quoted += u'\\';
            quoted += c;
        } else if (c == u'%') {
            quoted += QStringLiteral("%%");
        } else if (c == u'$' && expandsVariables) {
            quoted += QStringLiteral("$$");
        } else {
            quoted += c;
        }
    }
    quoted += u'"';
    return quoted;
}

std::optional<QStringList> SystemdWords(const QString& value, bool expandsVariables)
{
    QStringList words;
    qsizetype i = 0;
    const qsizetype n = value.size();
    while (true) {
        // Only blanks separate words, and every word must start with a double quote; any bare text
        // gives nullopt.
        while (i < n && value[i] == u' ') {
            ++i;
        }
        if (i == n) {
            return words;
        }
        if (value[i] != u'"') {
            return std::nullopt;
        }
        QString word;
        for (++i;; ++i) {
            // Running out of text before the closing quote means the value is cut off, so it is
            // refused.
            if (i >= n) {
                return std::nullopt;
            }
            const QChar c = value[i];
            const QChar next = i + 1 < n ? value[i + 1] : QChar();
            if (c == u'"') {
                ++i;
                break;
            }
            // Only the pairs SystemdQuote writes are accepted: \\, \", %%, and $$ when
            // expandsVariables is set. A lone backslash, "%" or expanding "$" gives nullopt.
            if (c == u'\\' && (next == u'\\' || next == u'"')) {
                word += next;
                ++i;
            } else if (c == u'%' && next == u'%') {
                word += c;
                ++i;
            } else if (c == u'$' && expandsVariables && next == u'$') {
                word += c;
                ++i;
            } else if (c == u'\\' || c == u'%' || (c == u'$' && expandsVariables)) {
                return std::nullopt;
            } else {
                word += c;
            }
        }
        words << word;
    }
}

} // namespace app::scheduler
