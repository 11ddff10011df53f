// SPDX-License-Identifier: GPL-3.0-or-later
// The two dialogs of the selection list: "Bearbeiten" (FrmEdit), which edits
// one row, and "Verzeichnisse überprüfen" (FrmCheck), which asks about one
// row during the check. Both choose folders through the file-dialog service
// and report through the common message box.
#pragma once

#include "app/profile/selection_list.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace app {
class FileDialogService;
class MessageService;
} // namespace app

namespace ui {

// "Bearbeiten": the fields EdtPfad (with the folder button BtnPfad),
// EdtAuswahl and EdtBemerk, "OK" (default) and "Abbrechen". OK with an empty
// Pfad or Auswahl shows "Eingabe unvollständig" and keeps the dialog open.
class EditDialog final : public QDialog, public app::EntryEditDialog {
    Q_OBJECT
public:
    EditDialog(app::MessageService& messages, app::FileDialogService& dialogs, QWidget* parent = nullptr);

    void setValues(const app::EditValues& values);
    [[nodiscard]] app::EditValues values() const;

    // app::EntryEditDialog: shows the dialog modally.
    bool edit(app::EditValues& values) override;

    void accept() override;
    void BtnPfadClick();

private:
    app::MessageService& m_messages;
    app::FileDialogService& m_dialogs;
    QLineEdit* m_pfad;
    QLineEdit* m_auswahl;
    QLineEdit* m_bemerk;
};

// "Verzeichnisse überprüfen": fixed size, the prompt LblPrompt, the field
// EdtPfad with the folder button BtnPfad and the buttons "Löschen" (focused
// at the start), "Beibehalten", "Korrigieren" and "Abbrechen" (also the
// close box and Esc). "Korrigieren" asks "Ungültiger Pfad" when the field's
// folder cannot be entered and stays open unless the answer is Yes.
class CheckDialog final : public QDialog, public app::CheckEntryDialog {
    Q_OBJECT
public:
    CheckDialog(app::MessageService& messages, app::FileDialogService& dialogs, QWidget* parent = nullptr,
                app::FolderTest folderExists = &app::FolderCanBeEntered);

    // Fills prompt and field for the next question.
    void prepare(const QString& prompt, const QString& text);
    [[nodiscard]] app::CheckAnswer answer() const { return m_answer; }
    [[nodiscard]] QString text() const;

    // app::CheckEntryDialog: shows the dialog modally.
    app::CheckAnswer ask(const QString& prompt, QString& text) override;

    void BtnPfadClick();
    void BtnKorrigierenClick();

private:
    void answerWith(app::CheckAnswer answer);

    app::MessageService& m_messages;
    app::FileDialogService& m_dialogs;
    app::FolderTest m_folderExists;
    QLabel* m_prompt;
    QLineEdit* m_pfad;
    QPushButton* m_loeschen;
    app::CheckAnswer m_answer = app::CheckAnswer::Abbrechen;
};

} // namespace ui
