// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/profile/profile_editor.h"

#include "app/message_service.h"
#include "app/profile/ini_file.h"
#include "app/profile/profile_io.h"

#include <QDir>
#include <QFileInfo>

namespace app {

namespace {

const QString SaveCaption = QStringLiteral("Änderungen speichern?");
// Description and pattern pairs, separated by '|'.
const QString ProfileFilter = QStringLiteral("Profile (*.kst)|*.kst|Alle Dateien (*.*)|*.*");
const QString ProfileSuffix = QStringLiteral("kst");

QString folderOf(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

FileDialogOptions profileDialogOptions(const QString& title, const QString& folder)
{
    FileDialogOptions options;
    options.title = title;
    options.folder = folder;
    options.filter = ProfileFilter;
    options.defaultSuffix = ProfileSuffix;
    return options;
}

} // namespace

QString UnsavedProfileText()
{
    return QStringLiteral("Neues Profil (noch nicht gespeichert)");
}

QString SaveProfilePromptText()
{
    return QStringLiteral("Das Sicherungsprofil wurde geändert. Sollen die Änderungen gespeichert werden?");
}

QString CloseSavePromptText()
{
    return QStringLiteral("Das Profil wurde geändert. Sollen die Änderungen gespeichert werden?");
}

// m_fields is initialised with m_clock, which works because m_clock is declared before it; the
// editor then starts with the availability rules applied and list actions for zero rows and no
// selection.
ProfileEditor::ProfileEditor(MessageService& messages, FileDialogService& dialogs, SecretStore& secrets, QLocale locale,
                             Clock clock)
    : m_messages(messages), m_dialogs(dialogs), m_secrets(secrets), m_locale(std::move(locale)),
      m_clock(std::move(clock)), m_fields(StartProfileFields(m_clock().date()))
{
    applyAvailabilityRules();
    m_listActions = app::UpdateListActions(0, false);
}

void ProfileEditor::setFApplicationName(const QString& name)
{
    m_applicationName = name;
    // The title drops any file name; the name returns with the next load or save through
    // showProfileName.
    m_windowTitle = name;
}

void ProfileEditor::addRecentFile(const QString& path)
{
    m_mnuMru.add(path);
    m_btnMru.add(path);
}

void ProfileEditor::SetModified(bool value)
{
    m_modified = value;
}

void ProfileEditor::applyAvailabilityRules()
{
    m_controlStates = ApplyAvailabilityRules(m_fields, m_clock());
}

void ProfileEditor::EdtZielChange()
{
    SetModified(true);
    applyAvailabilityRules();
}

void ProfileEditor::UpdateListActions(bool rowSelected)
{
    m_rowSelected = rowSelected;
    m_listActions = app::UpdateListActions(m_fields.ListView.size(), rowSelected);
}

bool ProfileEditor::resolveModified(const QString& text)
{
    // A loop rather than a single question: asking repeats until the profile is saved or
    // discarded; an AppError from the save leaves the loop and reaches the caller.
    while (m_modified) {
        const MessageResult answer =
            m_messages.TaskMessageDlg(SaveCaption, text, MessageKind::Confirmation, 0,
                                      MessageButton::Yes | MessageButton::No | MessageButton::Cancel);
        if (answer == MessageResult::Yes) {
            BtnSaveProfClick(false); // a cancelled save dialog leaves the profile modified: ask again
        } else if (answer == MessageResult::No) {
            SetModified(false);
        } else {
            return false;
        }
    }
    return true;
}

bool ProfileEditor::BtnNewProfClick()
{
    if (!resolveModified(SaveProfilePromptText())) {
        return false;
    }
    m_profName.clear();
    // Raised even when the old profile was unsaved too, so the two count as different profiles;
    // ApplyNewProfile keeps only the editor choices it carries over.
    ++m_profileNumber;
    ApplyNewProfile(m_fields, m_clock().date());
    applyAvailabilityRules();
    UpdateListActions(false);
    m_windowTitle = m_applicationName;
    m_statusText = UnsavedProfileText();
    SetModified(false);
    return true;
}

void ProfileEditor::BtnLoadProfClick()
{
    FileDialogOptions options = profileDialogOptions(QStringLiteral("Sicherungsprofil öffnen"), m_workDir);
    options.mustExist = true;
    const std::optional<QString> chosen = m_dialogs.getOpenFileName(options);
    // A cancelled or empty choice returns before New, so no save prompt is shown and the current
    // profile stays.
    if (!chosen || chosen->isEmpty()) {
        return;
    }
    // New empties the editor first, as LoadProfileFile expects; a Cancel in the save prompt leaves
    // everything, the work folder included, as it was.
    if (!BtnNewProfClick()) {
        return;
    }
    m_workDir = folderOf(*chosen);
    LoadProfileFile(*chosen);
    addRecentFile(*chosen);
}

void ProfileEditor::MnuMRUClick(const QString& path)
{
    if (!BtnNewProfClick()) {
        return;
    }
    m_workDir = folderOf(path);
    LoadProfileFile(path);
    addRecentFile(path);
}

void ProfileEditor::showProfileName(const QString& path)
{
    m_windowTitle = m_applicationName + QStringLiteral(" - ") + QFileInfo(path).fileName();
    m_statusText = QStringLiteral("Profil: ") + QDir::toNativeSeparators(path);
}

bool ProfileEditor::BtnSaveProfClick(bool saveAs)
{
    // The dialog is shown for Save As or for a profile without a file; an empty choice opens it
    // again, and a cancel returns false before anything is written.
    if (m_profName.isEmpty() || saveAs) {
        FileDialogOptions options = profileDialogOptions(QStringLiteral("Sicherungsprofil speichern"), m_workDir);
        options.fileName = m_profName;
        options.confirmOverwrite = true;
        std::optional<QString> chosen;
        do {
            chosen = m_dialogs.getSaveFileName(options);
            if (!chosen) {
                return false;
            }
        } while (chosen->isEmpty());
        m_profName = *chosen;
        m_workDir = folderOf(*chosen);
    }
    // m_profName is already set here, so if WriteProfileFile throws, the profile keeps the new
    // name but stays modified.
    showProfileName(m_profName);
    TvelIniFile ini(m_profName, m_locale);
    WriteProfileFile(ini, m_fields, m_secrets);
    ShowSecretKeyNotice(m_secrets, m_messages);
    SetModified(false);
    addRecentFile(m_profName);
    // The hook runs only after the write succeeded; its warning does not change the result, which
    // is still true.
    if (m_savedHook) {
        const QString warning = m_savedHook(m_profName, m_fields);
        if (!warning.isEmpty()) {
            m_messages.TaskMessageDlg(QStringLiteral("Profil gespeichert"), warning, MessageKind::Warning, 0,
                                      MessageButton::Ok);
        }
    }
    return true;
}

void ProfileEditor::LoadProfileFile(const QString& path)
{
    // Checked before anything changes, so a missing file leaves fields, name and profile number as
    // they were.
    if (!QFileInfo(path).isFile()) {
        m_messages.TaskMessageDlg(
            QStringLiteral("Profildatei nicht vorhanden"),
            QStringLiteral("Die Profildatei \"%1\" konnte nicht gefunden werden.").arg(QDir::toNativeSeparators(path)),
            MessageKind::Error, 0, MessageButton::Ok);
        return;
    }
    showProfileName(path);
    const TvelIniFile ini(path, m_locale);
    ReadProfileFile(ini, m_fields, m_secrets, m_messages);
    applyAvailabilityRules();
    UpdateListActions(m_rowSelected);
    m_profName = path;
    // Opening through BtnLoadProfClick or MnuMRUClick raises the number twice, once in New and
    // once here.
    ++m_profileNumber;
    SetModified(false);
}

void ProfileEditor::SaveStatistics()
{
    // An unsaved profile has no file, so its statistics are not written.
    if (m_profName.isEmpty()) {
        return;
    }
    TvelIniFile ini(m_profName, m_locale);
    WriteStatistics(ini, m_fields);
}

} // namespace app
