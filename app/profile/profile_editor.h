// SPDX-License-Identifier: GPL-3.0-or-later
// The profile editor of the main window without its widgets: the current
// profile's fields, its file name, the modified flag, the recent-files lists,
// and the commands New, Open, recent file, Save and Save As with the save
// prompt. The window layer shows the fields in controls named like the
// fields, calls EdtZielChange after every change of a profile control and
// applies controlStates(), listActions(), windowTitle() and statusText().
//
// Commands may throw AppError (a file that cannot be written, a missing
// password key); the caller hands it to the application's error handler.
#pragma once

#include "app/profile/availability.h"
#include "app/profile/profile_fields.h"
#include "app/profile/recent_files.h"
#include "app/user_locale.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <functional>

namespace app {

class FileDialogService;
class MessageService;
class SecretStore;

using Clock = std::function<QDateTime()>;

class ProfileEditor {
public:
    ProfileEditor(MessageService& messages, FileDialogService& dialogs, SecretStore& secrets,
                  QLocale locale = UserLocale(), Clock clock = &QDateTime::currentDateTime);

    // The editor's values. After changing profile fields call EdtZielChange.
    [[nodiscard]] ProfileFields& fields() { return m_fields; }
    [[nodiscard]] const ProfileFields& fields() const { return m_fields; }

    // Counts the profiles the editor took up ("Neu", a profile read): a
    // different number is a different profile, also when both are unsaved.
    [[nodiscard]] int profileNumber() const { return m_profileNumber; }
    // Full path of the current profile file; empty for a new, unsaved profile.
    [[nodiscard]] const QString& FProfName() const { return m_profName; }
    void setFProfName(const QString& path) { m_profName = path; }
    // Folder offered first by the open and save dialogs.
    [[nodiscard]] const QString& FWorkDir() const { return m_workDir; }
    void setFWorkDir(const QString& folder) { m_workDir = folder; }
    [[nodiscard]] bool FModified() const { return m_modified; }
    [[nodiscard]] const QString& FApplicationName() const { return m_applicationName; }
    void setFApplicationName(const QString& name);

    [[nodiscard]] RecentFiles& MnuMRU() { return m_mnuMru; }
    [[nodiscard]] RecentFiles& BtnMRU() { return m_btnMru; }
    // Adds a path to both recent-files lists.
    void addRecentFile(const QString& path);

    // Window caption: the product name, plus " - " and the file name once a
    // profile is loaded or saved.
    [[nodiscard]] const QString& windowTitle() const { return m_windowTitle; }
    // Second status bar panel: "Profil: <path>" or "Neues Profil (noch nicht gespeichert)".
    [[nodiscard]] const QString& statusText() const { return m_statusText; }
    [[nodiscard]] const ControlStates& controlStates() const { return m_controlStates; }
    [[nodiscard]] const ListActions& listActions() const { return m_listActions; }
    // "Speichern" (ActFileSave) is enabled exactly when the profile is modified.
    [[nodiscard]] bool actFileSaveEnabled() const { return m_modified; }

    void SetModified(bool value);
    // A profile control changed: marks the profile modified and applies the
    // availability rules (which may uncheck options in fields()).
    void EdtZielChange();
    // Applies the availability rules without marking the profile modified.
    void applyAvailabilityRules();
    // Recomputes the list commands for the current rows and selection.
    void UpdateListActions(bool rowSelected);

    // "Neu". Resolves a modified profile through the save prompt first;
    // false when the user cancelled (nothing changed).
    bool BtnNewProfClick();
    // "Öffnen": open dialog, then New, then LoadProfileFile.
    void BtnLoadProfClick();
    // A click on a recent-files entry.
    void MnuMRUClick(const QString& path);
    // "Speichern" (saveAs false) and "Speichern unter" (saveAs true). True
    // when the profile was written; false when the save dialog was cancelled.
    bool BtnSaveProfClick(bool saveAs = false);
    // Reads a profile file into the editor (which the caller has emptied).
    // A missing file gives the "Profildatei nicht vorhanden" message and
    // changes nothing.
    void LoadProfileFile(const QString& path);
    // Writes only the statistics into FProfName; nothing without a file.
    void SaveStatistics();

    // The save prompt loop shared by New, Open and closing: while modified,
    // asks "Änderungen speichern?" with text; Yes saves (a cancelled save
    // dialog asks again), No drops the changes. False when cancelled.
    bool resolveModified(const QString& text);

    // Called after each save with the file and the fields written; what it
    // returns ("" for nothing) is shown as a warning. The program sets the
    // watcher's bookkeeping here (plug_watch.h).
    using SavedHook = std::function<QString(const QString& path, const ProfileFields& fields)>;
    void setSavedHook(SavedHook hook) { m_savedHook = std::move(hook); }

    [[nodiscard]] const QLocale& locale() const { return m_locale; }
    [[nodiscard]] QDateTime now() const { return m_clock(); }
    [[nodiscard]] MessageService& messages() { return m_messages; }

private:
    void showProfileName(const QString& path);

    MessageService& m_messages;
    FileDialogService& m_dialogs;
    SecretStore& m_secrets;
    QLocale m_locale;
    Clock m_clock;
    SavedHook m_savedHook;

    ProfileFields m_fields;
    QString m_profName;
    int m_profileNumber = 0;
    QString m_workDir;
    bool m_modified = false;
    QString m_applicationName;
    RecentFiles m_mnuMru{MnuMRUMaxEntries};
    RecentFiles m_btnMru{BtnMRUMaxEntries};
    QString m_windowTitle;
    QString m_statusText;
    ControlStates m_controlStates;
    ListActions m_listActions;
    bool m_rowSelected = false;
};

// Texts of the two save prompts.
[[nodiscard]] QString SaveProfilePromptText(); // New, Open, recent file
[[nodiscard]] QString CloseSavePromptText();   // closing the program
// A profile without a file: "Neues Profil (noch nicht gespeichert)".
[[nodiscard]] QString UnsavedProfileText();

} // namespace app
