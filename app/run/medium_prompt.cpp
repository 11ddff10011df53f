// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/run/medium_prompt.h"

#include "app/message_service.h"

#include <QFile>
#include <QFileInfo>

#include <utility>

namespace app {

QString MediumPromptCaption()
{
    return QStringLiteral("Datenträger einlegen");
}

QString MediumPromptText(int diskNumber, const QString& archivePath)
{
    return QStringLiteral("Bitte legen Sie den Datenträger %1 für das Sicherungsarchiv \"%2\" ein.\n\n"
                          "Mit OK wird die Sicherung fortgesetzt, mit Abbrechen abgebrochen.")
        .arg(diskNumber)
        .arg(archivePath);
}

QString MediumUnavailableLine(int diskNumber)
{
    return QStringLiteral("Die Sicherung wurde abgebrochen, da der Datenträger %1 benötigt wird, aber ohne "
                          "Bildschirm und ohne Terminal niemand zum Einlegen aufgefordert werden kann. Das "
                          "Archiv auf den bisherigen Datenträgern ist unvollständig.")
        .arg(diskNumber);
}

MediumAnswer MessageMediumPrompt::askForMedium(int diskNumber, const QString& archivePath)
{
    const MessageResult answer =
        m_messages.TaskMessageDlg(MediumPromptCaption(), MediumPromptText(diskNumber, archivePath),
                                  MessageKind::Confirmation, 0, MessageButton::Ok | MessageButton::Cancel);
    // Only OK counts as inserted; Cancel or any other result of the box cancels, so this prompt
    // never answers Unavailable.
    return answer == MessageResult::Ok ? MediumAnswer::Inserted : MediumAnswer::Cancelled;
}

TerminalMediumPrompt::TerminalMediumPrompt(QString terminalPath, std::function<void()> beforeAsking)
    : m_terminalPath(std::move(terminalPath)), m_beforeAsking(std::move(beforeAsking))
{
}

MediumAnswer TerminalMediumPrompt::askForMedium(int diskNumber, const QString& archivePath)
{
    // Read and written separately: on the terminal that is the same device,
    // in a test the answers are read from the start and the question is
    // appended.
    QFile terminal(m_terminalPath);
    QFile question(m_terminalPath);
    // A regular file opened WriteOnly would be truncated, losing the answers it holds; Append
    // keeps them. For a device, NotOpen adds no flag.
    const QIODevice::OpenMode append = QFileInfo(m_terminalPath).isFile() ? QIODevice::Append : QIODevice::NotOpen;
    // If either side fails to open, the answer is Unavailable before beforeAsking runs or any text
    // appears.
    if (!terminal.open(QIODevice::ReadOnly | QIODevice::Unbuffered) ||
        !question.open(QIODevice::WriteOnly | append | QIODevice::Unbuffered)) {
        return MediumAnswer::Unavailable;
    }
    if (m_beforeAsking) {
        m_beforeAsking();
    }
    const QString text =
        MediumPromptCaption() + QStringLiteral(": Bitte legen Sie den Datenträger %1 für das Sicherungsarchiv "
                                               "\"%2\" ein.\nWeiter mit der Eingabetaste, Abbruch mit \"a\": ")
                                    .arg(diskNumber)
                                    .arg(archivePath);
    // The question is encoded in the local 8-bit encoding, the same one used below to decode the
    // answer.
    question.write(text.toLocal8Bit());
    // One line; the end of the input (Ctrl+D) cancels.
    QByteArray line;
    char c = 0;
    bool ended = true;
    // Read byte by byte from an unbuffered device so nothing past the answer's newline is
    // consumed; ended stays true when input ends before a newline.
    while (terminal.getChar(&c)) {
        if (c == '\n') {
            ended = false;
            break;
        }
        line.append(c);
    }
    // End of input with nothing typed cancels, and the newline finishes the question's line; text
    // followed by end of input is judged like a complete line.
    if (ended && line.isEmpty()) {
        question.write("\n");
        return MediumAnswer::Cancelled;
    }
    const QString answer = QString::fromLocal8Bit(line).trimmed().toLower();
    // Example: " A " becomes "a" and cancels; an empty line from Enter alone, or "ja", counts as
    // inserted.
    if (answer == QStringLiteral("a") || answer == QStringLiteral("abbrechen") || answer == QStringLiteral("n")) {
        return MediumAnswer::Cancelled;
    }
    return MediumAnswer::Inserted;
}

} // namespace app
