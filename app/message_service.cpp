// SPDX-License-Identifier: GPL-3.0-or-later
// Kind titles, default answers and the console implementations of the
// message and file-dialog interfaces.
#include "app/message_service.h"

namespace app {

QString messageKindTitle(MessageKind kind)
{
    switch (kind) {
    case MessageKind::Warning:
        return QStringLiteral("Warnung");
    case MessageKind::Error:
        return QStringLiteral("Fehler");
    case MessageKind::Information:
        return QStringLiteral("Informationen");
    case MessageKind::Confirmation:
        return QStringLiteral("Bestätigen");
    }
    // This is reached only for a value outside the enum, which then gets an empty title.
    return QString();
}

MessageResult defaultAnswer(MessageButtons buttons)
{
    // The order of the checks sets the answer: Yes | No | Cancel gives Cancel, Yes | No gives No,
    // and Ok gives Ok. Yes or Help alone gives None.
    if (buttons.testFlag(MessageButton::Cancel)) {
        return MessageResult::Cancel;
    }
    if (buttons.testFlag(MessageButton::No)) {
        return MessageResult::No;
    }
    if (buttons.testFlag(MessageButton::Ok)) {
        return MessageResult::Ok;
    }
    if (buttons.testFlag(MessageButton::Stop)) {
        return MessageResult::Stop;
    }
    return MessageResult::None;
}

QString consoleMessageLine(const QString& caption, const QString& text)
{
    QString oneLine = text;
    // "\r\n" is replaced before the single characters, so a Windows line break becomes one blank,
    // not two.
    oneLine.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
    oneLine.replace(QLatin1Char('\r'), QLatin1Char(' '));
    // When the text is only blanks and line breaks, it is empty after trimming, and the caption
    // stands alone without ": ".
    oneLine = oneLine.trimmed();
    if (oneLine.isEmpty()) {
        return caption;
    }
    return caption + QStringLiteral(": ") + oneLine;
}

MessageResult ConsoleMessageService::TaskMessageDlg(const QString& caption, const QString& text, MessageKind /*kind*/,
                                                    int /*helpContext*/, MessageButtons buttons)
{
    // kind and helpContext play no part in the console line. Each message is written with its
    // newline and flushed at once, so it appears before any later output on the same stream.
    const QByteArray line = consoleMessageLine(caption, text).toUtf8() + '\n';
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), m_stream);
    std::fflush(m_stream);
    return defaultAnswer(buttons);
}

std::optional<QString> ConsoleFileDialogs::getOpenFileName(const FileDialogOptions& /*options*/)
{
    // Each console dialog returns nullopt, which callers treat as a cancelled dialog.
    return std::nullopt;
}

std::optional<QString> ConsoleFileDialogs::getSaveFileName(const FileDialogOptions& /*options*/)
{
    return std::nullopt;
}

std::optional<QString> ConsoleFileDialogs::getExistingDirectory(const FileDialogOptions& /*options*/)
{
    return std::nullopt;
}

} // namespace app
