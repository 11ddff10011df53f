// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/profile_binding.h"

#include "app/profile/profile_editor.h"
#include "app/profile/remote_fields.h"
#include "ui/control_factory.h"
#include "ui/profile_pages.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>

#include <type_traits>
#include <utility>

namespace ui {

namespace {

using app::ProfileFields;

// Ties the profile controls to the fields of the editor's ProfileFields in both directions. For
// each member in the profile field table, the constructor picks the matching widget by its type
// (bool, int, QString or QDate). It connects the widget's change signal to a store step and
// records a show step that copies the field back into the widget. EdtPsw2, the password hint and
// the exclusion list are bound on their own. Each user change writes its field, calls the editor's
// EdtZielChange and then showFields, which re-shows every field and the enabled states. m_showing
// is set while fields are being shown, so the signals raised by setting widgets are not taken as
// user edits; showChecked lets a radio button be shown unchecked.
void showChecked(QAbstractButton& button, bool checked)
{
    if (button.isChecked() == checked) {
        return;
    }
    // Radio buttons of a group cannot be unchecked one by one; a profile
    // shows exactly what it holds.
    const bool exclusive = button.autoExclusive();
    button.setAutoExclusive(false);
    button.setChecked(checked);
    button.setAutoExclusive(exclusive);
}

} // namespace

// Example: "a\nb\n" gives ["a","b"], and "a\n\nb" gives ["a","","b"]. A lone "\n" splits into
// ["",""] and, with its last entry removed, gives [""].
QStringList exclusionLines(const QString& text)
{
    if (text.isEmpty()) {
        return {};
    }
    QStringList lines = text.split(QLatin1Char('\n'));
    if (text.endsWith(QLatin1Char('\n'))) {
        lines.removeLast();
    }
    return lines;
}

QString exclusionText(const QStringList& lines)
{
    QString text = lines.join(QLatin1Char('\n'));
    // The extra break keeps the round trip exact when the last line is empty. [""] gives "\n", and
    // ["a",""] joins to "a\n" and becomes "a\n\n"; both read back unchanged. An empty list gives
    // "".
    if (!lines.isEmpty() && lines.constLast().isEmpty()) {
        text += QLatin1Char('\n');
    }
    return text;
}

ProfileBinding::ProfileBinding(const ProfileControls& controls, app::ProfileEditor& editor,
                               std::function<void()> changed)
    : m_controls(controls), m_editor(editor), m_changed(std::move(changed))
{
    for (const app::ProfileFieldInfo& info : app::profileFieldTable()) {
        // byName holds only widgets with an object name found by collectNamed, so a table entry is
        // bound only when a control carries exactly its control name.
        QWidget* widget = controls.byName.value(QString::fromLatin1(info.control));
        if (widget == nullptr) {
            continue; // the explorer's folder has no control of its own
        }
        // std::visit unpacks the member pointer held in the table entry, so bind is instantiated
        // for that member's own type.
        std::visit([&](auto member) { bind(widget, member); }, info.member);
    }
    if (QLineEdit* repeat = controls.EdtPsw2) {
        bind(repeat, &ProfileFields::EdtPsw2);
    }
    if (QLabel* hint = controls.LblPswHint) {
        // The hint only shows a value and stores nothing. It is recomputed from the fields on each
        // showFields, and is visible only when ChkEncrypt is set and PasswordHint gives text.
        const ProfileFields* f = &m_editor.fields();
        m_bindings.push_back(Binding{hint->objectName(), [hint, f] {
                                         const QString text = f->ChkEncrypt ? app::PasswordHint(f->EdtPsw) : QString();
                                         hint->setText(text);
                                         hint->setVisible(!text.isEmpty());
                                     }});
    }
    bindIgnoreList();
    // The first show fills the controls from the fields as they are now; because m_showing is set
    // meanwhile, nothing counts as changed.
    showFields();
}

template <typename Member> void ProfileBinding::bind(QWidget* widget, Member member)
{
    using Value = std::remove_reference_t<decltype(std::declval<ProfileFields&>().*member)>;
    ProfileFields* const f = &m_editor.fields();
    const auto store = [this, member, f](Value value) {
        // Setting a widget during showFields emits the same signal as an edit by the user;
        // returning here keeps such echoes out of the fields.
        if (m_showing) {
            return;
        }
        f->*member = std::move(value);
        userChanged();
    };
    std::function<void()> show;
    if constexpr (std::is_same_v<Value, bool>) {
        auto* button = qobject_cast<QAbstractButton*>(widget);
        if (button == nullptr) {
            // A widget that does not fit the member's type returns before its Binding is added, so
            // it is never shown and is missing from controlNames.
            return;
        }
        show = [button, member, f] { showChecked(*button, f->*member); };
        if (qobject_cast<QRadioButton*>(button) == nullptr) {
            QObject::connect(button, &QAbstractButton::toggled, button, store);
        } else {
            // Checking one radio button unchecks its neighbour first, so
            // every radio field is taken from its button before the change
            // is handled.
            m_radioFields.push_back([button, member, f] { f->*member = button->isChecked(); });
            QObject::connect(button, &QAbstractButton::toggled, button, [this] {
                if (m_showing) {
                    return;
                }
                // Each toggle re-reads every radio field, not only the one whose button toggled,
                // and then runs userChanged once for that signal.
                for (const auto& take : m_radioFields) {
                    take();
                }
                userChanged();
            });
        }
    } else if constexpr (std::is_same_v<Value, int>) {
        if (auto* spin = qobject_cast<QSpinBox*>(widget)) {
            show = [spin, member, f] { spin->setValue(f->*member); };
            QObject::connect(spin, &QSpinBox::valueChanged, spin, store);
        } else if (auto* list = qobject_cast<QComboBox*>(widget)) {
            // A list whose items carry data stores the item's data, so the
            // order it shows need not be the order of the stored values.
            const bool byData = list->count() > 0 && list->itemData(0).isValid();
            show = [list, member, f, byData] {
                const int value = f->*member;
                // A data miss in findData gives -1. Without data the value is the index, so 3 in a
                // list of three items also gives -1, and the selection is cleared.
                list->setCurrentIndex(byData                                ? list->findData(value)
                                      : value >= 0 && value < list->count() ? value
                                                                            : -1);
            };
            QObject::connect(list, &QComboBox::currentIndexChanged, list, [list, store, byData](int index) {
                // Index -1, meaning no selection, is stored as -1 even for a list with data.
                store(byData && index >= 0 ? list->itemData(index).toInt() : index);
            });
        } else {
            return;
        }
    } else if constexpr (std::is_same_v<Value, QString>) {
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            show = [edit, member, f] {
                // Setting only on a difference matters because every keystroke leads back here
                // through userChanged. Otherwise setText would move the cursor of the edit being
                // typed in to the end.
                if (edit->text() != f->*member) {
                    edit->setText(f->*member);
                }
            };
            QObject::connect(edit, &QLineEdit::textChanged, edit, store);
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            // Statistics: shown only; a date not yet set reads "keine".
            show = [label, member, f] {
                label->setText((f->*member).isEmpty() ? QStringLiteral("keine") : f->*member);
            };
        } else {
            return;
        }
    } else if constexpr (std::is_same_v<Value, QDate>) {
        auto* edit = qobject_cast<QDateEdit*>(widget);
        if (edit == nullptr) {
            return;
        }
        show = [edit, member, f] {
            // Same reason as for the line edit: an unchanged date is not set again while the user
            // is editing it.
            if (edit->date() != f->*member) {
                edit->setDate(f->*member);
            }
        };
        QObject::connect(edit, &QDateEdit::dateChanged, edit, store);
    }
    // The widget's object name is kept for controlNames.
    m_bindings.push_back(Binding{widget->objectName(), std::move(show)});
}

void ProfileBinding::bindIgnoreList()
{
    QPlainTextEdit* edit = m_controls.EdtIgnore;
    if (edit == nullptr) {
        return;
    }
    ProfileFields* const f = &m_editor.fields();
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [this, edit, f] {
        if (m_showing) {
            return;
        }
        f->EdtIgnore = exclusionLines(edit->toPlainText());
        userChanged();
    });
    m_bindings.push_back(Binding{edit->objectName(), [edit, f] {
                                     // Lines are compared, not texts. While the user types "a\n",
                                     // the field holds ["a"], and exclusionText(["a"]) is "a".
                                     // Comparing texts would reset the edit and remove the line
                                     // break just typed.
                                     if (exclusionLines(edit->toPlainText()) != f->EdtIgnore) {
                                         edit->setPlainText(exclusionText(f->EdtIgnore));
                                     }
                                 }});
}

void ProfileBinding::userChanged()
{
    // EdtZielChange applies the editor's rules to the fields. Showing them afterwards puts any
    // field the rules changed back into its control.
    m_editor.EdtZielChange();
    showFields(); // the rules may have unchecked options
    if (m_changed) {
        m_changed();
    }
}

void ProfileBinding::showFields()
{
    // Restoring the earlier value instead of clearing it keeps a nested call from ending an outer
    // show early.
    const bool wasShowing = m_showing;
    m_showing = true;
    for (const Binding& binding : m_bindings) {
        binding.show();
    }
    m_showing = wasShowing;
    // Enabled states depend on the fields just shown, so they are applied last.
    showStates();
}

void ProfileBinding::showStates()
{
    const app::ControlStates& states = m_editor.controlStates();
    // Names in the state list with no control in byName are skipped.
    for (const auto& [name, enabled] : app::controlStateList(states)) {
        if (QWidget* widget = m_controls.byName.value(name)) {
            widget->setEnabled(enabled);
        }
    }
    const app::ProfileFields& fields = m_editor.fields();
    // The remote states depend only on ChkRemote and the address. They are applied after the
    // editor's states, so for a name in both lists the remote state wins.
    const app::RemoteFieldStates remote = app::RemoteFieldStatesFor(fields.ChkRemote, fields.EdtRemoteURL);
    for (const auto& [name, enabled] : app::remoteFieldStateList(remote)) {
        if (QWidget* widget = m_controls.byName.value(name)) {
            widget->setEnabled(enabled);
        }
    }
    if (QWidget* warning = m_controls.LblRemoteUnencrypted) {
        warning->setVisible(remote.unencryptedWarning);
    }
    if (QAbstractButton* addName = m_controls.ChkAddName) {
        addName->setText(states.ChkAddNameCaption);
    }
    // Companion labels and "..." buttons follow the control they belong to.
    for (QWidget* widget : m_controls.byName) {
        const QVariant target = widget->property(EnabledWithProperty);
        if (!target.isValid()) {
            continue;
        }
        if (QWidget* control = m_controls.byName.value(target.toString())) {
            widget->setEnabled(control->isEnabled());
        }
    }
}

QStringList ProfileBinding::controlNames() const
{
    QStringList names;
    // Names follow the order in which bindings were added: table entries first, then EdtPsw2,
    // LblPswHint and EdtIgnore, for each that exists.
    for (const Binding& binding : m_bindings) {
        names.append(binding.name);
    }
    return names;
}

} // namespace ui
