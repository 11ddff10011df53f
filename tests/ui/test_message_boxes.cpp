// SPDX-License-Identifier: GPL-3.0-or-later
// The common message box on a real QMessageBox (a timer reads the open box
// and clicks one of its buttons), the file dialogs' filters, and the fitting
// of windows to the screen.
#include "ui/base_form.h"
#include "ui/message_boxes.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using app::MessageButton;
using app::MessageKind;
using app::MessageResult;

// SeenBox holds what the timer read from the open box, for the test to compare after the box has
// returned.
struct SeenBox {
    QString title;
    QString text;
    QString informativeText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    QString defaultButton;
};

// Shows a box (of a help context, with a help handler when given) and
// clicks the button whose text is click once it is open.
MessageResult answerBox(MessageKind kind, app::MessageButtons buttons, const QString& click, SeenBox& seen,
                        int helpContext = 0, ui::WidgetMessageService::HelpHandler help = {})
{
    // The zero-delay timer fires inside the box's modal loop. Capturing by reference is sound
    // because TaskMessageDlg blocks until the box closes, so seen and click outlive the lambda.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            ADD_FAILURE() << "no message box open";
            return;
        }
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.informativeText = box->informativeText();
        seen.icon = box->icon();
        QAbstractButton* target = nullptr;
        const QList<QAbstractButton*> shown = box->buttons();
        for (QAbstractButton* button : shown) {
            seen.buttons.append(button->text());
            // Button texts are matched exactly, including the '&' of a mnemonic such as "&Ja".
            if (button->text() == click) {
                target = button;
            }
        }
        if (box->defaultButton() != nullptr) {
            seen.defaultButton = box->defaultButton()->text();
        }
        if (target == nullptr) {
            ADD_FAILURE() << "no button " << click.toStdString();
            // Closing a box that lacks the wanted button lets the modal call return, so a failing
            // case does not hang the test.
            box->close();
            return;
        }
        QTest::mouseClick(target, Qt::LeftButton);
    });
    ui::WidgetMessageService messages;
    // Each call gets a fresh service; an empty handler stands for a box without a help handler.
    messages.setHelpHandler(std::move(help));
    return messages.TaskMessageDlg(QStringLiteral("Änderungen speichern?"), QStringLiteral("Der Inhalt."), kind,
                                   helpContext, buttons);
}

TEST(MessageBoxes, HilfeOpensTheTopicOfTheHelpContext)
{
    struct Case {
        int helpContext;
        QList<int> opened;
    };
    // A context of 0 must open nothing; any other context reaches the handler unchanged, once.
    const Case cases[] = {{10, {10}}, {3, {3}}, {0, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.helpContext);
        QList<int> opened;
        SeenBox seen;
        const MessageResult result =
            answerBox(MessageKind::Error, MessageButton::Ok | MessageButton::Help, QStringLiteral("&Hilfe"), seen,
                      c.helpContext, [&opened](int helpContext) { opened.append(helpContext); });
        // Clicking Hilfe calls the handler, and the call then returns MessageResult::None.
        EXPECT_EQ(result, MessageResult::None);
        EXPECT_EQ(opened, c.opened);
    }
}

TEST(MessageBoxes, KindsTitlesButtonsAndResults)
{
    const app::MessageButtons yesNoCancel = MessageButton::Yes | MessageButton::No | MessageButton::Cancel;
    const app::MessageButtons yesNo = MessageButton::Yes | MessageButton::No;
    struct Case {
        MessageKind kind;
        app::MessageButtons buttons;
        const char* click;
        MessageResult result;
        const char* title;
        QMessageBox::Icon icon;
        const char* defaultButton;
    };
    const Case cases[] = {
        {MessageKind::Warning, MessageButton::Ok, "OK", MessageResult::Ok, "Warnung", QMessageBox::Warning, ""},
        {MessageKind::Error, MessageButton::Ok, "OK", MessageResult::Ok, "Fehler", QMessageBox::Critical, ""},
        {MessageKind::Information, MessageButton::Ok, "OK", MessageResult::Ok, "Informationen",
         QMessageBox::Information, ""},
        {MessageKind::Confirmation, yesNo, "&Ja", MessageResult::Yes, "Bestätigen", QMessageBox::Question, "&Ja"},
        {MessageKind::Confirmation, yesNo, "&Nein", MessageResult::No, "Bestätigen", QMessageBox::Question, "&Ja"},
        {MessageKind::Confirmation, yesNoCancel, "&Ja", MessageResult::Yes, "Bestätigen", QMessageBox::Question, "&Ja"},
        {MessageKind::Confirmation, yesNoCancel, "&Nein", MessageResult::No, "Bestätigen", QMessageBox::Question,
         "&Ja"},
        {MessageKind::Confirmation, yesNoCancel, "Abbrechen", MessageResult::Cancel, "Bestätigen",
         QMessageBox::Question, "&Ja"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.title) + " " + c.click);
        SeenBox seen;
        EXPECT_EQ(answerBox(c.kind, c.buttons, QString::fromUtf8(c.click), seen), c.result);
        EXPECT_EQ(seen.title, QString::fromUtf8(c.title));
        EXPECT_EQ(seen.icon, c.icon);
        EXPECT_EQ(seen.text, QStringLiteral("Änderungen speichern?")) << "the caption is the main text";
        EXPECT_EQ(seen.informativeText, QStringLiteral("Der Inhalt."));
        // An empty defaultButton, as in the one-button cases, means the default is not checked.
        if (*c.defaultButton != '\0') {
            EXPECT_EQ(seen.defaultButton, QString::fromUtf8(c.defaultButton));
        }
        QStringList expectedButtons;
        // The expected texts come from the requested flags through messageButtonText. Both lists
        // are sorted, so only the set of buttons is compared, not the order the platform lays them
        // out in.
        for (MessageButton button : {MessageButton::Yes, MessageButton::No, MessageButton::Ok, MessageButton::Cancel}) {
            if (c.buttons.testFlag(button)) {
                expectedButtons.append(ui::messageButtonText(button));
            }
        }
        QStringList shown = seen.buttons;
        shown.sort();
        expectedButtons.sort();
        EXPECT_EQ(shown, expectedButtons);
    }
}

TEST(MessageBoxes, FileDialogFilters)
{
    struct Case {
        const char* filter;
        QStringList expected;
    };
    // A filter is a run of "name|patterns" pairs. "*.*" becomes "*", patterns split by ';' are
    // joined by spaces in parentheses when the name lacks them, and an empty filter gives an empty
    // list.
    const Case cases[] = {
        {"Profile (*.kst)|*.kst|Alle Dateien (*.*)|*.*",
         {QStringLiteral("Profile (*.kst)"), QStringLiteral("Alle Dateien (*)")}},
        {"Textdateien (*.txt)|*.txt|Alle Dateien (*.*)|*.*",
         {QStringLiteral("Textdateien (*.txt)"), QStringLiteral("Alle Dateien (*)")}},
        {"ZIP-Archive|*.zip;*.exe", {QStringLiteral("ZIP-Archive (*.zip *.exe)")}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        EXPECT_EQ(ui::qtNameFilters(QString::fromUtf8(c.filter)), c.expected);
    }
}

TEST(BaseForm, ADialogLargerThanTheScreenOpensInsideIt)
{
    ui::BaseForm baseForm;
    QDialog dialog;
    // BaseForm acts as an event filter on the dialog, so the fitting to the screen happens when
    // the dialog is shown.
    dialog.installEventFilter(&baseForm);
    const QRect screen = dialog.screen()->availableGeometry();
    // The size exceeds the available area by 400 by 300 and the position is offset by 200 and 100,
    // so the dialog overflows both the right and the bottom edge.
    dialog.resize(screen.width() + 400, screen.height() + 300);
    dialog.move(screen.left() + 200, screen.top() + 100);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // frameGeometry includes the window frame, so the whole window, not only its contents, must
    // fit inside the screen.
    EXPECT_LE(dialog.frameGeometry().width(), screen.width());
    EXPECT_LE(dialog.frameGeometry().height(), screen.height());
    EXPECT_TRUE(screen.contains(dialog.frameGeometry())) << "inside the screen";
}

} // namespace
