// SPDX-License-Identifier: GPL-3.0-or-later
// Small helpers that create the named controls of the pages: every profile
// control carries its control name as object name (the profile key), so the
// binding, the tests and the screenshots find it by that name.
#pragma once

#include <QString>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QLocale;
class QRadioButton;
class QSpinBox;
class QWidget;

namespace ui {

QCheckBox* namedCheckBox(const char* name, const QString& caption, QWidget* parent = nullptr);
QRadioButton* namedRadioButton(const char* name, const QString& caption, QWidget* parent = nullptr);
QLineEdit* namedLineEdit(const char* name, QWidget* parent = nullptr);
// A line edit that accepts only the digits 0 to 9.
QLineEdit* digitsEdit(const char* name, QWidget* parent = nullptr);
// A masked line edit (each character shown as "#").
QLineEdit* passwordEdit(const char* name, QWidget* parent = nullptr);
QSpinBox* namedSpinBox(const char* name, int minimum, int maximum, QWidget* parent = nullptr);
QComboBox* fixedList(const char* name, const QStringList& items, QWidget* parent = nullptr);
QDateEdit* namedDateEdit(const char* name, QWidget* parent = nullptr);
QGroupBox* namedGroup(const char* name, const QString& caption, QWidget* parent = nullptr);
QLabel* namedLabel(const char* name, const QString& caption, QWidget* parent = nullptr);
// A label that is enabled together with the control named controlName.
QLabel* companionLabel(const char* name, const QString& caption, const char* controlName, QWidget* parent = nullptr);
// The dynamic property that names a label's control.
inline constexpr const char* EnabledWithProperty = "kastelloEnabledWith";

// Shows every date field below root in the locale's short date format
// with a four-digit year.
void showDatesIn(QWidget& root, const QLocale& locale);

// Sets tool tip and status tip (the status bar's hint panel) at once.
void setHint(QWidget* widget, const QString& hint);

} // namespace ui
