// SPDX-License-Identifier: GPL-3.0-or-later
// Ties the named profile controls of the main window to the profile editor:
// a control's change goes into the field of the same name, then through the
// editor's change handler (EdtZielChange: modified mark and availability
// rules); the rules' results (enabled states, unchecked options, the
// preview caption of ChkAddName) come back into the controls at once.
//
// The controls come from ProfileControls, filled where the pages are built;
// each field of the profile's key table with a control on the pages is
// bound, plus the repeat password EdtPsw2 and the exclusion list EdtIgnore.
// The statistics labels only show their fields.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QWidget;

namespace app {
class ProfileEditor;
}

namespace ui {

struct ProfileControls;

class ProfileBinding {
public:
    // changed runs after every change made in a control, once the rules
    // are applied.
    // The controls must outlive the binding.
    ProfileBinding(const ProfileControls& controls, app::ProfileEditor& editor, std::function<void()> changed);

    // Shows the editor's fields and the control states, marking nothing
    // modified (after a load, New, or a change made by a command).
    void showFields();

    // Object names of the bound controls, in key-table order.
    [[nodiscard]] QStringList controlNames() const;

private:
    struct Binding {
        QString name;
        std::function<void()> show; // field -> control
    };

    template <typename Member> void bind(QWidget* widget, Member member);
    void bindIgnoreList();
    void userChanged();
    void showStates();

    const ProfileControls& m_controls;
    app::ProfileEditor& m_editor;
    std::function<void()> m_changed;
    std::vector<Binding> m_bindings;
    std::vector<std::function<void()>> m_radioFields; // field <- radio button
    bool m_showing = false;
};

// The lines of the exclusion field: one per line; an empty field has none,
// and a single line break at the end does not start another line.
[[nodiscard]] QStringList exclusionLines(const QString& text);
// The field's text for lines (the inverse of exclusionLines).
[[nodiscard]] QString exclusionText(const QStringList& lines);

} // namespace ui
