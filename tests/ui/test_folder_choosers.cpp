// SPDX-License-Identifier: GPL-3.0-or-later
// Every folder chooser of the window goes through the file-dialog service:
// its title and start folder reach the dialog, and the folder chosen there
// lands in the field beside the button.
#include "tests/ui/window_fixture.h"
#include "ui/entry_dialogs.h"
#include "ui/restore_dialogs.h"
#include "ui/settings_dialog.h"

#include <QAbstractButton>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace app_testing;
using namespace ui_testing;

class FolderChooserTest : public WindowFixture {};

// Puts start into the field, clicks the button beside it and returns the
// field's text afterwards.
QString chooseIn(QWidget& root, const char* field, const char* button, const QString& start)
{
    // findChild searches by object name through all descendants; a missing widget records a
    // failure that names it and yields an empty string, so the case fails on its comparison
    // instead of crashing.
    auto* edit = root.findChild<QLineEdit*>(QString::fromLatin1(field));
    auto* browse = root.findChild<QAbstractButton*>(QString::fromLatin1(button));
    EXPECT_NE(edit, nullptr) << field;
    EXPECT_NE(browse, nullptr) << button;
    if (edit == nullptr || browse == nullptr) {
        return {};
    }
    edit->setText(start);
    // click() on a disabled button does nothing, so this check explains a field that stayed
    // unchanged.
    EXPECT_TRUE(browse->isEnabled()) << button;
    browse->click();
    // click() emits its signals synchronously, so the field already holds the chooser's result
    // when it is read.
    return edit->text();
}

TEST_F(FolderChooserTest, EveryChooserAsksTheServiceAndFillsItsField)
{
    createWindow();
    struct Case {
        const char* what;
        QString start;    // the field before
        QString title;    // the chooser's title
        QString expected; // the field after "/daten/neu" was chosen
        std::function<QString(const QString&)> choose;
    };
    const QString chosen = QStringLiteral("/daten/neu");
    const Case cases[] = {
        {"report folder of the profile", QStringLiteral("/alt"), QStringLiteral("Protokollverzeichnis wählen"), chosen,
         [this](const QString& start) {
             // Turning on the saved report with a user path comes first, because chooseIn expects
             // BtnProtPath to be enabled.
             setControlValue(*control(QStringLiteral("CbxSaveProt")), 1);
             setControlValue(*control(QStringLiteral("RadProtUserPath")), true);
             return chooseIn(window(), "CbxProtPath", "BtnProtPath", start);
         }},
        {"entry's folder in Bearbeiten", QStringLiteral("/alt/"), QStringLiteral("Verzeichnis wählen"),
         chosen + QLatin1Char('/'),
         [this](const QString& start) {
             // Each call builds a fresh dialog on the stack, so the cancelled pass starts from the
             // same state as the chosen one.
             ui::EditDialog dialog(m_messages, m_dialogs, &window());
             return chooseIn(dialog, "EdtPfad", "BtnPfad", start);
         }},
        {"entry's folder in the check, selection kept", QStringLiteral("/alt/*.txt"),
         QStringLiteral("Verzeichnis wählen"), chosen + QStringLiteral("/*.txt"),
         [this](const QString& start) {
             ui::CheckDialog dialog(m_messages, m_dialogs, &window());
             return chooseIn(dialog, "EdtPfad", "BtnPfad", start);
         }},
        {"restore's other folder", QStringLiteral("/alt"), QStringLiteral("Zielordner wählen"), chosen,
         [this](const QString& start) {
             ui::RestoreDialog dialog(true, false, m_dialogs, &window());
             return chooseIn(dialog, "EdtFolder", "BtnFolder", start);
         }},
        {"settings' own temporary folder", QStringLiteral("/alt/"), QStringLiteral("Verzeichnis wählen"),
         chosen + QLatin1Char('/'),
         [this](const QString& start) {
             ui::SettingsDialog dialog(m_messages, m_dialogs, &window());
             // Choosing the user's own temporary folder comes first, because chooseIn expects
             // BtnSelectPath to be enabled.
             dialog.findChild<QAbstractButton*>(QStringLiteral("RadTempUser"))->click();
             return chooseIn(dialog, "EdtTempPath", "BtnSelectPath", start);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Counting the shown dialogs beforehand lets each case check that exactly one chooser
        // opened, whatever earlier cases left behind.
        const std::size_t before = m_dialogs.shown().size();
        // The next answer of the dialog service is set before the click, because the chooser asks
        // for it during click().
        m_dialogs.choose(chosen);
        EXPECT_EQ(c.choose(c.start), c.expected);
        ASSERT_EQ(m_dialogs.shown().size(), before + 1);
        EXPECT_EQ(m_dialogs.shown().back().title, c.title);
        EXPECT_EQ(m_dialogs.shown().back().folder, c.start);
        // A cancelled chooser leaves the field as it was.
        m_dialogs.choose(std::nullopt);
        EXPECT_EQ(c.choose(c.start), c.start);
    }
}

} // namespace
