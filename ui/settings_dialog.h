// SPDX-License-Identifier: GPL-3.0-or-later
// The settings dialog "Info/Einstellungen": the program's version and the
// maker's addresses (page "&Info"), the look and the update check (page
// "&Allgemein"), the temporary folder and the finish sound (page
// "&Sicherung"), and how runs behave that nobody watches: notifications,
// low priority and the engine's threads (page "&Hintergrund").
//
// The main window creates one dialog at start-up and keeps it for the
// program's life; the dialog's controls hold the settings. setSettings()
// loads them after the settings file was read, storeSettings() writes them
// back before the file is saved. "OK" keeps the changes; "Abbrechen", Esc
// and the close box bring back the values the dialog was shown with. Either
// way lookChosen() reports the look that holds now, which the main window
// applies. F1 and "&Hilfe" ask for the dialog's help topic.
#pragma once

#include "app/profile/settings.h"

#include <QDialog>
#include <QUrl>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QToolButton;

namespace app {
class FileDialogService;
class MessageService;
} // namespace app

namespace ui {

class SoundEffectPlayer;
class UrlLabel;

class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    // The help topic of this dialog.
    static constexpr int HelpContext = 10;

    // The pages in their order.
    enum class Page { Info = 0, Allgemein = 1, Sicherung = 2, Hintergrund = 3 };

    // Opens an address in the system's browser or mail program.
    using UrlOpener = std::function<bool(const QUrl&)>;
    // Runs the update check with the PAD file's address; true when the user
    // chose "Updaten".
    using UpdateCheck = std::function<bool(const QUrl& padFileUrl, QWidget* parent)>;

    SettingsDialog(app::MessageService& messages, app::FileDialogService& dialogs, QWidget* parent = nullptr);
    ~SettingsDialog() override;

    // Loads the dialog's keys of settings into the controls and applies the
    // enabling rule of the temporary folder.
    void setSettings(const app::ProgramSettings& settings);
    // Writes the dialog's keys back (RadTemp*, EdtTempPath, EdtSoundFinish,
    // RadNative, NotifySuccess*, LowPriority*, Threads*); the other members of settings stay as they are.
    void storeSettings(app::ProgramSettings& settings) const;
    // The controls' state as settings (the maker's addresses included).
    [[nodiscard]] app::ProgramSettings settings() const;

    // The "Standard" look is chosen.
    [[nodiscard]] bool nativeLook() const;

    void showPage(Page page);
    [[nodiscard]] Page currentPage() const;

    // The line of the page "Sicherung" that says where the passwords of
    // profiles are kept (LblPasswortOrt).
    void setPasswordPlace(const QString& text);

    // Replace QDesktopServices::openUrl and the update dialog (for tests).
    void setUrlOpener(UrlOpener opener);
    void setUpdateCheck(UpdateCheck check);

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

Q_SIGNALS:
    // Emitted each time the dialog closes: true for the native look.
    void lookChosen(bool native);
    // "&Hilfe": open the program's help at the given topic.
    void helpRequested(int helpContext);

private:
    QWidget* createInfoPage();
    QWidget* createGeneralPage();
    QWidget* createBackupPage();
    QWidget* createBackgroundPage();

    void RadTempWinTempClick();
    void BtnSelectPathClick();
    void BtnSelectSoundFinishClick();
    void BtnPlaySoundFinishClick();
    void BtnCheckUpdateClick();
    void BtnHelpClick();
    void LblUrlClick();
    void LblEMailClick();

    app::MessageService& m_messages;
    app::FileDialogService& m_dialogs;
    UrlOpener m_openUrl;
    UpdateCheck m_updateCheck;
    SoundEffectPlayer* m_sound = nullptr;

    app::ProgramSettings m_shown; // the values when the dialog was shown
    QString m_email;
    QString m_homepage;
    QString m_padFileUrl;

    QTabWidget* m_pages = nullptr;
    QLabel* m_lblProduct = nullptr;
    QLabel* m_lblPasswordPlace = nullptr;
    UrlLabel* m_lblEMail = nullptr;
    UrlLabel* m_lblUrl = nullptr;
    QRadioButton* m_radOffice = nullptr;
    QRadioButton* m_radNative = nullptr;
    QRadioButton* m_radTempWinTemp = nullptr;
    QRadioButton* m_radTempTarget = nullptr;
    QRadioButton* m_radTempUser = nullptr;
    QLineEdit* m_edtTempPath = nullptr;
    QToolButton* m_btnSelectPath = nullptr;
    QLineEdit* m_edtSoundFinish = nullptr;
    QCheckBox* m_chkNotifySuccessWindow = nullptr;
    QCheckBox* m_chkNotifySuccessUnattended = nullptr;
    QCheckBox* m_chkLowPriorityWindow = nullptr;
    QCheckBox* m_chkLowPriorityUnattended = nullptr;
    QSpinBox* m_edtThreadsWindow = nullptr;
    QSpinBox* m_edtThreadsUnattended = nullptr;
};

} // namespace ui
