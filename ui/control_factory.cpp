// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/control_factory.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>

namespace ui {

namespace {

// The object name is read from the C string as Latin-1. The same pointer is returned, so each
// factory can create, name and return a widget in one expression.
template <typename Widget> Widget* named(Widget* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

} // namespace

QCheckBox* namedCheckBox(const char* name, const QString& caption, QWidget* parent)
{
    return named(new QCheckBox(caption, parent), name);
}

QRadioButton* namedRadioButton(const char* name, const QString& caption, QWidget* parent)
{
    return named(new QRadioButton(caption, parent), name);
}

QLineEdit* namedLineEdit(const char* name, QWidget* parent)
{
    return named(new QLineEdit(parent), name);
}

QLineEdit* digitsEdit(const char* name, QWidget* parent)
{
    QLineEdit* edit = namedLineEdit(name, parent);
    // The validator has the edit as parent and is deleted with it. "[0-9]*" also accepts empty
    // text.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    return edit;
}

QLineEdit* passwordEdit(const char* name, QWidget* parent)
{
    QLineEdit* edit = namedLineEdit(name, parent);
    edit->setEchoMode(QLineEdit::Password);
    // The style sheet sets the mask character the header gives; it applies to this edit only.
    edit->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 35; }"));
    return edit;
}

QSpinBox* namedSpinBox(const char* name, int minimum, int maximum, QWidget* parent)
{
    QSpinBox* spin = named(new QSpinBox(parent), name);
    // A range that excludes the current value makes the spin box adjust it, so a minimum above 0
    // moves the starting value 0 up to that minimum.
    spin->setRange(minimum, maximum);
    return spin;
}

QComboBox* fixedList(const char* name, const QStringList& items, QWidget* parent)
{
    QComboBox* list = named(new QComboBox(parent), name);
    list->addItems(items);
    return list;
}

QDateEdit* namedDateEdit(const char* name, QWidget* parent)
{
    QDateEdit* edit = named(new QDateEdit(parent), name);
    edit->setCalendarPopup(true);
    return edit;
}

QGroupBox* namedGroup(const char* name, const QString& caption, QWidget* parent)
{
    return named(new QGroupBox(caption, parent), name);
}

QLabel* namedLabel(const char* name, const QString& caption, QWidget* parent)
{
    return named(new QLabel(caption, parent), name);
}

QLabel* companionLabel(const char* name, const QString& caption, const char* controlName, QWidget* parent)
{
    QLabel* label = namedLabel(name, caption, parent);
    // The property holds the control's object name as text, not a pointer; the control is looked
    // up by that name wherever the property is read.
    label->setProperty(EnabledWithProperty, QString::fromLatin1(controlName));
    return label;
}

void showDatesIn(QWidget& root, const QLocale& locale)
{
    // Example: a short format "dd.MM.yy" becomes "dd.MM.yyyy". A format that already contains
    // "yyyy" is left alone, since replacing "yy" inside it would give "yyyyyyyy".
    QString format = locale.dateFormat(QLocale::ShortFormat);
    if (!format.contains(QStringLiteral("yyyy"))) {
        format.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
    }
    // findChildren is recursive, so date edits in nested group boxes and pages are reached too.
    const QList<QDateEdit*> edits = root.findChildren<QDateEdit*>();
    for (QDateEdit* edit : edits) {
        edit->setLocale(locale);
        edit->setDisplayFormat(format);
    }
}

void setHint(QWidget* widget, const QString& hint)
{
    widget->setToolTip(hint);
    widget->setStatusTip(hint);
}

} // namespace ui
