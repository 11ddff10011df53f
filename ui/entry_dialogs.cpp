// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/entry_dialogs.h"

#include "app/message_service.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace ui {

namespace {

// Both dialogs give their browse button the same object name, "BtnPfad".
QToolButton* folderButton(QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("BtnPfad"));
    button->setIcon(QApplication::style()->standardIcon(QStyle::SP_DirOpenIcon));
    button->setToolTip(QStringLiteral("Verzeichnis wählen"));
    button->setStatusTip(QStringLiteral("Verzeichnis wählen"));
    return button;
}

// Unlike ui::namedLineEdit, the name is taken through QLatin1String; the edit gets no validator or
// mask.
QLineEdit* field(const char* name, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    return edit;
}

// Auto-default is off, so a focused button never becomes the target of Enter; EditDialog then
// turns it back on for OK alone.
QPushButton* button(const char* name, const QString& caption, QWidget* parent)
{
    auto* push = new QPushButton(caption, parent);
    push->setObjectName(QLatin1String(name));
    push->setAutoDefault(false);
    return push;
}

} // namespace

EditDialog::EditDialog(app::MessageService& messages, app::FileDialogService& dialogs, QWidget* parent)
    : QDialog(parent), m_messages(messages), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("FrmEdit"));
    setWindowTitle(QStringLiteral("Bearbeiten"));
    // These flags leave only a title and a close button: no minimize, maximize or help button.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    m_pfad = field("EdtPfad", this);
    m_auswahl = field("EdtAuswahl", this);
    m_bemerk = field("EdtBemerk", this);
    m_auswahl->setPlaceholderText(QStringLiteral("z.B. * für alle Dateien oder *.odt;*.pdf"));
    m_pfad->setMinimumWidth(320);
    QToolButton* browse = folderButton(this);
    connect(browse, &QToolButton::clicked, this, &EditDialog::BtnPfadClick);

    auto* grid = new QGridLayout;
    const std::pair<const char*, QLineEdit*> rows[] = {
        {"Pfad", m_pfad}, {"Auswahl", m_auswahl}, {"Bemerkung", m_bemerk}};
    int line = 0;
    for (const auto& [caption, edit] : rows) {
        auto* label = new QLabel(QString::fromUtf8(caption), this);
        label->setBuddy(edit);
        grid->addWidget(label, line, 0);
        grid->addWidget(edit, line, 1);
        ++line;
    }
    grid->addWidget(browse, 0, 2);

    QPushButton* ok = button("BtnOK", QStringLiteral("OK"), this);
    ok->setDefault(true);
    ok->setAutoDefault(true);
    QPushButton* cancel = button("BtnCancel", QStringLiteral("Abbrechen"), this);
    connect(ok, &QPushButton::clicked, this, &EditDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &EditDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    // SetFixedSize fixes the dialog at its layout's size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void EditDialog::setValues(const app::EditValues& values)
{
    m_pfad->setText(values.Pfad);
    m_auswahl->setText(values.Auswahl);
    m_bemerk->setText(values.Bemerkung);
}

app::EditValues EditDialog::values() const
{
    return {m_pfad->text(), m_auswahl->text(), m_bemerk->text()};
}

bool EditDialog::edit(app::EditValues& values)
{
    setValues(values);
    m_pfad->setFocus(Qt::OtherFocusReason);
    // The caller's values change only on acceptance; a cancel or the close button leaves them as
    // they were.
    if (exec() != QDialog::Accepted) {
        return false;
    }
    values = this->values();
    return true;
}

void EditDialog::accept()
{
    // OK and Enter both come here. Incomplete input shows an error box and keeps the dialog open
    // with the user's entries.
    if (!app::EditInputComplete(values())) {
        m_messages.TaskMessageDlg(app::IncompleteInputCaption(), app::IncompleteInputText(), app::MessageKind::Error, 0,
                                  app::MessageButton::Ok);
        return;
    }
    QDialog::accept();
}

void EditDialog::BtnPfadClick()
{
    const std::optional<QString> folder =
        m_dialogs.getExistingDirectory(app::FolderDialogOptions(QStringLiteral("Verzeichnis wählen"), m_pfad->text()));
    // An empty optional, as when no folder was chosen, leaves the field unchanged.
    if (folder) {
        m_pfad->setText(app::WithTrailingSlash(*folder));
    }
}

CheckDialog::CheckDialog(app::MessageService& messages, app::FileDialogService& dialogs, QWidget* parent,
                         app::FolderTest folderExists)
    : QDialog(parent), m_messages(messages), m_dialogs(dialogs), m_folderExists(std::move(folderExists))
{
    setObjectName(QStringLiteral("FrmCheck"));
    setWindowTitle(QStringLiteral("Verzeichnisse überprüfen"));
    // On Windows, MSWindowsFixedSizeDialogHint also gives the dialog a thin border that cannot be
    // dragged.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    m_prompt = new QLabel(this);
    m_prompt->setObjectName(QStringLiteral("LblPrompt"));
    m_pfad = field("EdtPfad", this);
    m_pfad->setMinimumWidth(380);
    QToolButton* browse = folderButton(this);
    connect(browse, &QToolButton::clicked, this, &CheckDialog::BtnPfadClick);
    auto* fieldRow = new QHBoxLayout;
    fieldRow->addWidget(m_pfad, 1);
    fieldRow->addWidget(browse);

    m_loeschen = button("BtnLoeschen", QStringLiteral("Löschen"), this);
    QPushButton* keep = button("BtnBeibehalten", QStringLiteral("Beibehalten"), this);
    QPushButton* correct = button("BtnKorrigieren", QStringLiteral("Korrigieren"), this);
    QPushButton* cancel = button("BtnAbbrechen", QStringLiteral("Abbrechen"), this);
    // Löschen and Beibehalten answer at once through answerWith. Korrigieren first checks the
    // folder, and Abbrechen rejects the dialog.
    connect(m_loeschen, &QPushButton::clicked, this, [this] { answerWith(app::CheckAnswer::Loeschen); });
    connect(keep, &QPushButton::clicked, this, [this] { answerWith(app::CheckAnswer::Beibehalten); });
    connect(correct, &QPushButton::clicked, this, &CheckDialog::BtnKorrigierenClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton* push : {m_loeschen, keep, correct, cancel}) {
        buttons->addWidget(push);
    }

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_prompt);
    layout->addLayout(fieldRow);
    layout->addSpacing(6);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void CheckDialog::prepare(const QString& prompt, const QString& text)
{
    m_prompt->setText(prompt);
    m_pfad->setText(text);
    // The answer is reset on each call, so a reused dialog that is closed without a button click
    // reports Abbrechen and not the previous answer.
    m_answer = app::CheckAnswer::Abbrechen;
    m_loeschen->setFocus(Qt::OtherFocusReason);
}

QString CheckDialog::text() const
{
    return m_pfad->text();
}

app::CheckAnswer CheckDialog::ask(const QString& prompt, QString& text)
{
    prepare(prompt, text);
    // The dialog is accepted only through answerWith, which sets m_answer first. Escape and the
    // close button reject it, so the answer falls back to Abbrechen.
    if (exec() != QDialog::Accepted) {
        m_answer = app::CheckAnswer::Abbrechen;
    }
    // The edited text is written back in every case, a cancel included.
    text = this->text();
    return m_answer;
}

void CheckDialog::answerWith(app::CheckAnswer answer)
{
    m_answer = answer;
    accept();
}

void CheckDialog::BtnPfadClick()
{
    const QString text = m_pfad->text();
    const std::optional<QString> folder =
        m_dialogs.getExistingDirectory(app::FolderDialogOptions(QStringLiteral("Verzeichnis wählen"), text));
    if (folder) {
        // The chosen folder replaces the folder part; a selection stays.
        m_pfad->setText(app::WithTrailingSlash(*folder) + text.mid(app::FolderPart(text).size()));
    }
}

void CheckDialog::BtnKorrigierenClick()
{
    const QString text = m_pfad->text();
    // The && only asks when the folder part does not exist, and then only a Yes goes on. An
    // existing folder answers Korrigieren without a question.
    if (!m_folderExists(app::FolderPart(text)) &&
        m_messages.TaskMessageDlg(app::InvalidPathCaption(), app::InvalidPathText(text), app::MessageKind::Confirmation,
                                  0, app::MessageButton::Yes | app::MessageButton::No) != app::MessageResult::Yes) {
        return;
    }
    answerWith(app::CheckAnswer::Korrigieren);
}

} // namespace ui
