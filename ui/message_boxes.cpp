// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/message_boxes.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>
#include <QRegularExpression>

#include <array>
#include <utility>

namespace ui {

namespace {

using app::MessageButton;
using app::MessageResult;

// Implements the message box and the file dialogs on Qt widgets. TaskMessageDlg walks the Buttons
// table in its order and adds a Qt standard button for each requested flag. It relabels each
// button with messageButtonText and records the result that button stands for, then maps the
// clicked button back through that record; a click with the help role runs the help handler
// instead. The open and save dialogs share runFileDialog, which starts in dialogFolder's folder
// and converts the pipe-separated filter with qtNameFilters, while the folder dialog uses the
// static QFileDialog helper. Each dialog has the active window as parent, runs modally, and gives
// std::nullopt when it is cancelled.
struct ButtonInfo {
    MessageButton button;
    QMessageBox::StandardButton standard;
    MessageResult result;
};

// In the order the box shows them.
constexpr std::array<ButtonInfo, 11> Buttons = {{
    {MessageButton::Yes, QMessageBox::Yes, MessageResult::Yes},
    {MessageButton::YesToAll, QMessageBox::YesToAll, MessageResult::YesToAll},
    {MessageButton::No, QMessageBox::No, MessageResult::No},
    {MessageButton::NoToAll, QMessageBox::NoToAll, MessageResult::NoToAll},
    {MessageButton::All, QMessageBox::SaveAll, MessageResult::All},
    {MessageButton::Ok, QMessageBox::Ok, MessageResult::Ok},
    {MessageButton::Retry, QMessageBox::Retry, MessageResult::Retry},
    {MessageButton::Ignore, QMessageBox::Ignore, MessageResult::Ignore},
    {MessageButton::Stop, QMessageBox::Abort, MessageResult::Stop},
    {MessageButton::Cancel, QMessageBox::Cancel, MessageResult::Cancel},
    {MessageButton::Help, QMessageBox::Help, MessageResult::None},
}};

// Chooses the start folder. An absolute fileName wins over options.folder: "/home/u/b.zip" gives
// "/home/u". A relative name such as "b.zip", or an empty one, leaves options.folder in force.
QString dialogFolder(const app::FileDialogOptions& options)
{
    if (!options.fileName.isEmpty() && QFileInfo(options.fileName).isAbsolute()) {
        return QFileInfo(options.fileName).absolutePath();
    }
    return options.folder;
}

std::optional<QString> runFileDialog(const app::FileDialogOptions& options, QFileDialog::AcceptMode mode)
{
    QFileDialog dialog(QApplication::activeWindow(), options.title, dialogFolder(options));
    // The object name tells the two dialog kinds apart, since both are built from the same code.
    dialog.setObjectName(mode == QFileDialog::AcceptOpen ? QStringLiteral("OpenDialog") : QStringLiteral("SaveDialog"));
    dialog.setAcceptMode(mode);
    dialog.setNameFilters(qtNameFilters(options.filter));
    dialog.setDefaultSuffix(options.defaultSuffix);
    if (mode == QFileDialog::AcceptOpen) {
        // With mustExist the open dialog accepts only an existing file; without it, any typed name
        // is returned.
        dialog.setFileMode(options.mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    } else {
        dialog.setFileMode(QFileDialog::AnyFile);
        // Qt asks before overwriting by default, so the option is only switched on when
        // confirmOverwrite is false.
        dialog.setOption(QFileDialog::DontConfirmOverwrite, !options.confirmOverwrite);
    }
    if (!options.fileName.isEmpty()) {
        // Only the name part is preselected, because the folder part already came through
        // dialogFolder in the constructor.
        dialog.selectFile(QFileInfo(options.fileName).fileName());
    }
    // Both file modes set above select a single file, so the first selected file is the whole
    // answer; a rejected dialog or an empty selection gives nullopt.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().constFirst();
}

} // namespace

QMessageBox::Icon messageKindIcon(app::MessageKind kind)
{
    switch (kind) {
    case app::MessageKind::Warning:
        return QMessageBox::Warning;
    case app::MessageKind::Error:
        return QMessageBox::Critical;
    case app::MessageKind::Information:
        return QMessageBox::Information;
    case app::MessageKind::Confirmation:
        return QMessageBox::Question;
    }
    // Reached only for a value outside the four kinds.
    return QMessageBox::NoIcon;
}

QString messageButtonText(app::MessageButton button)
{
    // The '&' marks the letter used as the Alt mnemonic; Cancel and OK have none.
    switch (button) {
    case MessageButton::Ok:
        return QStringLiteral("OK");
    case MessageButton::Yes:
        return QStringLiteral("&Ja");
    case MessageButton::No:
        return QStringLiteral("&Nein");
    case MessageButton::Cancel:
        return QStringLiteral("Abbrechen");
    case MessageButton::Stop:
        return QStringLiteral("&Stopp");
    case MessageButton::Retry:
        return QStringLiteral("&Wiederholen");
    case MessageButton::Ignore:
        return QStringLiteral("&Ignorieren");
    case MessageButton::All:
        return QStringLiteral("&Alle");
    case MessageButton::NoToAll:
        return QStringLiteral("&Keine");
    case MessageButton::YesToAll:
        return QStringLiteral("Ja für a&lle");
    case MessageButton::Help:
        return QStringLiteral("&Hilfe");
    }
    return QString();
}

app::MessageResult WidgetMessageService::TaskMessageDlg(const QString& caption, const QString& text,
                                                        app::MessageKind kind, int helpContext,
                                                        app::MessageButtons buttons)
{
    QMessageBox box(QApplication::activeWindow());
    box.setObjectName(QStringLiteral("TaskMessageDlg"));
    box.setWindowTitle(app::messageKindTitle(kind));
    box.setIcon(messageKindIcon(kind));
    box.setText(caption);
    box.setInformativeText(text);
    // Pairs each added button with its result, because after exec only the button pointer says
    // what was clicked.
    std::vector<std::pair<QAbstractButton*, MessageResult>> shown;
    for (const ButtonInfo& info : Buttons) {
        if (!buttons.testFlag(info.button)) {
            continue;
        }
        // A standard button keeps its Qt role (Help gets HelpRole, tested below); only its text is
        // replaced with the German one.
        QPushButton* button = box.addButton(info.standard);
        button->setText(messageButtonText(info.button));
        shown.emplace_back(button, info.result);
        if (info.button == MessageButton::Yes) {
            // Yes, when requested, is the default button; without Yes this code sets no default.
            box.setDefaultButton(button);
        }
    }
    box.exec();
    // clickedButton is null when the box closes without a button; then no entry of shown matches,
    // and the answer is None.
    if (box.clickedButton() != nullptr && box.buttonRole(box.clickedButton()) == QMessageBox::HelpRole) {
        // Help with a help context of 0 or with no handler set still answers None and opens
        // nothing.
        if (helpContext > 0 && m_help) {
            m_help(helpContext);
        }
        return MessageResult::None;
    }
    for (const auto& [button, result] : shown) {
        if (box.clickedButton() == button) {
            return result;
        }
    }
    return MessageResult::None;
}

QStringList qtNameFilters(const QString& filter)
{
    // Matches a final parenthesised group and the spaces around it. "Alle Dateien (*.*)" thus
    // loses " (*.*)" before the converted list is appended, and no list is shown twice. Being
    // static, it is compiled once.
    static const QRegularExpression trailingPatterns(QStringLiteral("\\s*\\([^()]*\\)\\s*$"));
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList result;
    // Parts are read in pairs: the description at i and its patterns at i+1. A last description
    // with no pattern part is dropped. An empty filter splits into one part, so the loop never
    // runs and the result is empty.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i];
        description.remove(trailingPatterns);
        // SkipEmptyParts drops the empty entry that a trailing or doubled ';' leaves.
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& pattern : patterns) {
            pattern = pattern.trimmed();
            if (pattern == QStringLiteral("*.*")) {
                pattern = QStringLiteral("*");
            }
        }
        // For the pair ("Text", "*.x;*.y") this builds "Text (*.x *.y)", because Qt expects spaces
        // between patterns.
        result.append(description + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
    }
    return result;
}

std::optional<QString> WidgetFileDialogs::getOpenFileName(const app::FileDialogOptions& options)
{
    return runFileDialog(options, QFileDialog::AcceptOpen);
}

std::optional<QString> WidgetFileDialogs::getSaveFileName(const app::FileDialogOptions& options)
{
    return runFileDialog(options, QFileDialog::AcceptSave);
}

std::optional<QString> WidgetFileDialogs::getExistingDirectory(const app::FileDialogOptions& options)
{
    const QString folder =
        QFileDialog::getExistingDirectory(QApplication::activeWindow(), options.title, options.folder);
    // The static helper gives an empty string when cancelled, which is turned into nullopt here.
    if (folder.isEmpty()) {
        return std::nullopt;
    }
    return folder;
}

} // namespace ui
