// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/ui/window_fixture.h"

#include "app/scheduler/systemd_units.h"
#include "ui/profile_binding.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>

namespace ui_testing {

// The casts are tried in this order and the first match decides. QAbstractButton comes first, so
// check boxes and radio buttons both give isChecked(). A widget of none of these types records a
// non-fatal failure and gives an invalid QVariant.
QVariant controlValue(const QWidget& control)
{
    if (const auto* button = qobject_cast<const QAbstractButton*>(&control)) {
        return button->isChecked();
    }
    if (const auto* spin = qobject_cast<const QSpinBox*>(&control)) {
        return spin->value();
    }
    // The data of item 0 decides for the whole list. An empty list has no valid data there, so it
    // falls back to currentIndex(), which is -1.
    if (const auto* list = qobject_cast<const QComboBox*>(&control)) {
        // A list whose items carry data stands for the data.
        return list->itemData(0).isValid() ? list->currentData().toInt() : list->currentIndex();
    }
    if (const auto* edit = qobject_cast<const QLineEdit*>(&control)) {
        return edit->text();
    }
    if (const auto* label = qobject_cast<const QLabel*>(&control)) {
        return label->text();
    }
    if (const auto* date = qobject_cast<const QDateEdit*>(&control)) {
        return date->date();
    }
    if (const auto* memo = qobject_cast<const QPlainTextEdit*>(&control)) {
        // The text is split with ui::exclusionLines. setControlValue joins a list with
        // ui::exclusionText, so a value read here can be set back there.
        return ui::exclusionLines(memo->toPlainText());
    }
    ADD_FAILURE() << "no value for " << control.objectName().toStdString();
    return {};
}

// Radio buttons are handled before the general button branch. Unchecking the checked radio button
// of an auto-exclusive group with setChecked(false) has no effect in Qt.
void setControlValue(QWidget& control, const QVariant& value)
{
    if (auto* radio = qobject_cast<QRadioButton*>(&control)) {
        if (value.toBool()) {
            radio->setChecked(true);
            return;
        }
        // findChildren searches recursively, so the neighbour is the first other radio button
        // found anywhere below the same parent. Checking it clears this one only when both share
        // their exclusivity.
        const QList<QRadioButton*> neighbours = radio->parentWidget()->findChildren<QRadioButton*>();
        for (QRadioButton* other : neighbours) {
            if (other != radio) {
                other->setChecked(true);
                return;
            }
        }
        ADD_FAILURE() << "no neighbour of " << radio->objectName().toStdString();
    } else if (auto* button = qobject_cast<QAbstractButton*>(&control)) {
        button->setChecked(value.toBool());
    } else if (auto* spin = qobject_cast<QSpinBox*>(&control)) {
        spin->setValue(value.toInt());
    } else if (auto* list = qobject_cast<QComboBox*>(&control)) {
        // For a list that carries data, the value is item data, not an index. With data 10 and 20,
        // a value of 20 selects index 1. A value that no item holds gives findData -1, which
        // leaves no selection.
        list->setCurrentIndex(list->itemData(0).isValid() ? list->findData(value.toInt()) : value.toInt());
    } else if (auto* edit = qobject_cast<QLineEdit*>(&control)) {
        edit->setText(value.toString());
    } else if (auto* date = qobject_cast<QDateEdit*>(&control)) {
        date->setDate(value.toDate());
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(&control)) {
        memo->setPlainText(ui::exclusionText(value.toStringList()));
    } else {
        ADD_FAILURE() << "cannot set " << control.objectName().toStdString();
    }
}

// EdtPsw2 and EdtIgnore are answered directly, ahead of the table lookup. In the table,
// info.member holds one of several pointer-to-member types. std::visit applies whichever pointer
// it holds to fields and wraps the result. An unknown name records a failure and gives an invalid
// QVariant.
QVariant fieldValue(const app::ProfileFields& fields, const QString& control)
{
    if (control == QStringLiteral("EdtPsw2")) {
        return fields.EdtPsw2;
    }
    if (control == QStringLiteral("EdtIgnore")) {
        return fields.EdtIgnore;
    }
    for (const app::ProfileFieldInfo& info : app::profileFieldTable()) {
        if (control == QLatin1String(info.control)) {
            return std::visit([&](auto member) { return QVariant::fromValue(fields.*member); }, info.member);
        }
    }
    ADD_FAILURE() << "no field for " << control.toStdString();
    return {};
}

// The window is destroyed first, while everything the base fixture set up still exists.
void WindowFixture::TearDown()
{
    m_window.reset();
    AppFixture::TearDown();
}

// Calling this again replaces any earlier window. The history folder, with its trailing slash, is
// set only when m_keepHistory is true. FormCreate runs the start-up with the arguments, so with
// "/S" the backup has already run when this returns.
ui::MainWindow& WindowFixture::createWindow(const QStringList& arguments)
{
    app::StartupEnvironment environment = testEnvironment();
    if (m_keepHistory) {
        environment.dataFolder = path("data") + QLatin1Char('/');
    }
    m_window = std::make_unique<ui::MainWindow>(m_messages, m_dialogs, m_secrets, std::move(environment));
    m_window->FormCreate(arguments);
    return *m_window;
}

// A missing action is a non-fatal failure. The null pointer is returned, so the caller decides
// what to do with it.
QAction* WindowFixture::action(const char* name)
{
    QAction* act = m_window->action(QString::fromLatin1(name));
    EXPECT_NE(act, nullptr) << name;
    return act;
}

// An ASSERT here returns only from this helper, not from the test. A missing or disabled action is
// therefore reported and not triggered, and the test goes on. The tests check the run's results
// right after this returns, and they rely on trigger() doing its work before it comes back.
void WindowFixture::trigger(const char* name)
{
    QAction* act = action(name);
    ASSERT_NE(act, nullptr);
    ASSERT_TRUE(act->isEnabled()) << name;
    act->trigger();
}

// A name starting with '/' is taken as absolute; any other name is placed below the temporary
// folder. A separate editor, with the German locale and the fixed clock, writes the file, so the
// window's own editor is left untouched.
QString WindowFixture::writeProfile(const std::string& name, const app::ProfileFields& fields)
{
    const QString file = name.starts_with('/') ? QString::fromStdString(name) : path(name);
    app::ProfileEditor writer(m_messages, m_dialogs, m_secrets, app_testing::germanLocale(), &app_testing::fixedNow);
    writer.fields() = fields;
    writer.setFProfName(file);
    writer.BtnSaveProfClick(false);
    return file;
}

// The task has a fixed id, and its command runs the profile with "/S". The unit files are written
// below "units/" under a base name derived from that id.
void WindowFixture::planWeekdays(const QString& profile)
{
    app::scheduler::ScheduledTask task;
    task.id = QStringLiteral("20240517-134510");
    task.backend = app::scheduler::Backend::SystemdTimer;
    task.schedule = {app::scheduler::Repeat::Weekdays, QTime(2, 30), {1, 2, 3, 4, 5}};
    task.command.arguments = {QStringLiteral("/opt/kastello/kastello"), QStringLiteral("/P:") + profile,
                              QStringLiteral("/S")};
    const app::scheduler::UnitFiles units = app::scheduler::GenerateUnits(task);
    const std::string base = "units/" + app::scheduler::UnitBaseName(task.id).toStdString();
    write(base + ".service", units.serviceText.toStdString());
    write(base + ".timer", units.timerText.toStdString());
    app::scheduler::SchedulerConfig config;
    // Both programs point to a path below the temporary folder that this fixture never writes.
    config.crontabProgram = path("bin/fehlt");
    config.systemctlProgram = path("bin/fehlt");
    config.unitFolder = path("units");
    window().setSchedulerConfig(config);
}

void WindowFixture::openProfile(const QString& file)
{
    // The scripted answer is queued before the trigger, because the open dialog is asked while the
    // action runs.
    m_dialogs.choose(file);
    trigger("ActFileLoad");
}

} // namespace ui_testing
