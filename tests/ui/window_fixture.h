// SPDX-License-Identifier: GPL-3.0-or-later
// Set-up of the window tests: a main window on scripted messages and dialogs
// inside a temporary folder (program folder "prog/", settings in "cfg/"),
// and helpers that read and change its controls by name.
#pragma once

#include "tests/app/app_fixture.h"
#include "ui/main_window.h"

#include <QAction>
#include <QVariant>
#include <QWidget>

#include <memory>

namespace ui_testing {

// The value a control shows: bool (check box, radio button), int (spin box,
// list index), QString (line edit, label), QDate (date field), QStringList
// (the exclusion list).
[[nodiscard]] QVariant controlValue(const QWidget& control);
// Sets a control's value as a user would (the control's change signals
// fire). A radio button is set by checking it, or unchecked by checking its
// neighbour.
void setControlValue(QWidget& control, const QVariant& value);
// The field of the profile that a control shows, as controlValue gives it.
[[nodiscard]] QVariant fieldValue(const app::ProfileFields& fields, const QString& control);

class WindowFixture : public app_testing::AppFixture {
protected:
    void TearDown() override;

    // Creates the window and runs its start-up with arguments.
    ui::MainWindow& createWindow(const QStringList& arguments = {});
    [[nodiscard]] ui::MainWindow& window() { return *m_window; }
    [[nodiscard]] app::ProfileEditor& editor() { return m_window->controller().editor(); }

    // A control of the window by name (fails the test when missing).
    template <typename Widget = QWidget> Widget* control(const QString& name)
    {
        auto* widget = m_window->findChild<Widget*>(name);
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }
    QAction* action(const char* name);
    // Triggers an action as a menu click would.
    void trigger(const char* name);

    // Writes a profile file with fields (through a separate editor) and
    // returns its path; name is below the temporary folder, or absolute.
    QString writeProfile(const std::string& name, const app::ProfileFields& fields);
    // Opens a profile through "Öffnen" (the open dialog answers path).
    void openProfile(const QString& path);
    // Plans the profile Monday to Friday at 02:30 as a systemd timer (unit
    // files below the temporary folder, "units/") and has the window's
    // scheduler find it there, with neither crontab nor systemctl at hand.
    void planWeekdays(const QString& profile);

    std::unique_ptr<ui::MainWindow> m_window;
    // Runs are kept in a history below the temporary folder ("data/");
    // without it the window keeps none.
    bool m_keepHistory = false;
};

} // namespace ui_testing
