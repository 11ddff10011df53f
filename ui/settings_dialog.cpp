// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/settings_dialog.h"

#include "app/message_service.h"
#include "app/profile/info_settings.h"
#include "app/version.h"
#include "ui/sound_effect_player.h"
#include "ui/update_dialog.h"
#include "ui/url_label.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QShowEvent>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace ui {

namespace {

// Returns the same pointer with its static type, so creating, naming and storing a widget fit in
// one expression. The object name is what lookups by name such as findChild match.
template <typename Widget> Widget* named(Widget* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// A picture of the "Info" page that opens the home page like its link.
UrlLabel* picture(const QPixmap& pixmap, const char* name)
{
    // The label starts with no text and shows only the pixmap. The caller connects its clicked
    // signal, so the picture reacts only to what the caller wires up.
    auto* label = named(new UrlLabel(QString()), name);
    label->setPixmap(pixmap);
    return label;
}

} // namespace

// Both callables default to the real desktop opener and the real update dialog. setUrlOpener and
// setUpdateCheck can replace them, and every link, picture and update click goes through these
// members. m_sound is parented to the dialog, so the player lives exactly as long as the dialog.
SettingsDialog::SettingsDialog(app::MessageService& messages, app::FileDialogService& dialogs, QWidget* parent)
    : QDialog(parent), m_messages(messages), m_dialogs(dialogs),
      m_openUrl([](const QUrl& url) { return QDesktopServices::openUrl(url); }),
      m_updateCheck([](const QUrl& padFileUrl, QWidget* owner) { return UpdateDialog::execute(padFileUrl, owner); }),
      m_sound(new SoundEffectPlayer(this))
{
    setObjectName(QStringLiteral("FrmInfo"));
    setWindowTitle(QStringLiteral("Info/Einstellungen"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);

    // The tabs are added in the order that showPage and currentPage rely on, because they cast
    // Page straight to and from the tab index. Inserting or reordering a tab shifts every Page
    // value after it.
    m_pages = named(new QTabWidget(this), "PC");
    m_pages->addTab(createInfoPage(), QStringLiteral("&Info"));
    m_pages->addTab(createGeneralPage(), QStringLiteral("&Allgemein"));
    m_pages->addTab(createBackupPage(), QStringLiteral("&Sicherung"));
    m_pages->addTab(createBackgroundPage(), QStringLiteral("&Hintergrund"));

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = named(buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole), "BtnOK");
    ok->setDefault(true);
    named(buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole), "BtnCancel");
    // A HelpRole button makes the box emit helpRequested, not accepted or rejected, so it is
    // connected through its own clicked signal below.
    QPushButton* help = named(buttons->addButton(QStringLiteral("&Hilfe"), QDialogButtonBox::HelpRole), "BtnHelp");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The standard help key (usually F1) and the Help button lead to the same slot, which emits
    // helpRequested with HelpContext.
    auto* helpKey = new QShortcut(QKeySequence::HelpContents, this);
    connect(helpKey, &QShortcut::activated, this, &SettingsDialog::BtnHelpClick);
    connect(help, &QPushButton::clicked, this, &SettingsDialog::BtnHelpClick);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pages);
    layout->addWidget(buttons);
    // SetFixedSize pins the dialog to its layout's size hint, so it cannot be resized and grows or
    // shrinks only with its contents.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // This must run after all four pages exist, because it writes widgets on every page. It fills
    // them with the defaults of a fresh ProgramSettings, leaves the e-mail and homepage labels
    // with that struct's values, and sets the enabled state of the temp-path controls.
    setSettings(app::ProgramSettings{});
}

SettingsDialog::~SettingsDialog() = default;

QWidget* SettingsDialog::createInfoPage()
{
    auto* page = new QWidget;
    // The label text does double duty: besides being shown, LblEMailClick reads it back as the
    // product name for the mail link.
    m_lblProduct = named(new QLabel(app::ProductName()), "LblProduct");
    QFont large(QStringLiteral("Arial"));
    large.setPixelSize(32);
    m_lblProduct->setFont(large);
    auto* version = named(new QLabel(QStringLiteral("Version %1").arg(app::ProductVersion())), "LblVersion");
    // The e-mail and homepage labels start empty. setSettings fills in their text from the
    // settings it is given.
    m_lblEMail = named(new UrlLabel(QString()), "LblEMail");
    m_lblUrl = named(new UrlLabel(QString()), "LblUrl");
    UrlLabel* logo = picture(QPixmap(QStringLiteral(":/kastello/kastello-48.png")), "ImgLogo");
    UrlLabel* globe = picture(style()->standardIcon(QStyle::SP_DriveNetIcon).pixmap(24, 24), "ImgUrl");
    connect(m_lblEMail, &UrlLabel::clicked, this, &SettingsDialog::LblEMailClick);
    // The homepage link, the logo and the globe all open the same homepage through LblUrlClick.
    for (UrlLabel* homepage : {m_lblUrl, logo, globe}) {
        connect(homepage, &UrlLabel::clicked, this, &SettingsDialog::LblUrlClick);
    }

    auto* layout = new QGridLayout(page);
    // The logo spans rows 0 and 1, next to the product name and the version.
    layout->addWidget(logo, 0, 0, 2, 1, Qt::AlignTop);
    layout->addWidget(m_lblProduct, 0, 1);
    layout->addWidget(version, 1, 1);
    layout->addWidget(m_lblEMail, 2, 1);
    layout->addWidget(new QLabel(QStringLiteral("Aktuelle Versionen und weitere Infos bei")), 3, 1);
    layout->addWidget(globe, 4, 0);
    layout->addWidget(m_lblUrl, 4, 1);
    layout->setRowStretch(5, 1);
    layout->setColumnStretch(1, 1);
    return page;
}

QWidget* SettingsDialog::createGeneralPage()
{
    auto* page = new QWidget;
    auto* look = new QGroupBox(QStringLiteral("Oberflächenstil"));
    m_radOffice = named(new QRadioButton(QStringLiteral("Office 2003")), "RadOffice");
    m_radNative = named(new QRadioButton(QStringLiteral("Standard")), "RadNative");
    auto* lookLayout = new QVBoxLayout(look);
    lookLayout->addWidget(m_radOffice);
    lookLayout->addWidget(m_radNative);
    lookLayout->addWidget(new QLabel(QStringLiteral("Hinweis: Die Änderungen werden erst nach einem Neu-\n"
                                                    "start des Programmes vollständig wirksam.")));

    // The update check uses the PAD file URL stored by setSettings. When the check returns true,
    // the homepage is opened.
    auto* check = named(new QPushButton(QStringLiteral("Auf neue Version überprüfen")), "BtnCheckUpdate");
    connect(check, &QPushButton::clicked, this, &SettingsDialog::BtnCheckUpdateClick);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(look);
    layout->addWidget(check, 0, Qt::AlignLeft);
    layout->addStretch(1);
    return page;
}

QWidget* SettingsDialog::createBackupPage()
{
    auto* page = new QWidget;
    auto* intro = new QLabel(QStringLiteral("Während der Zusammenstellung der Archivdatei wird\n"
                                            "eine temporäre Datei erstellt, die sehr groß werden kann.\n"
                                            "Legen Sie fest, wo dieser Schritt erfolgen soll:"));
    m_radTempWinTemp =
        named(new QRadioButton(QStringLiteral("Temporäres Verzeichnis des Systems (TMPDIR)")), "RadTempWinTemp");
    m_radTempTarget = named(new QRadioButton(QStringLiteral("Im Zielverzeichnis")), "RadTempTarget");
    m_radTempUser = named(new QRadioButton(QStringLiteral("Individuelles Verzeichnis:")), "RadTempUser");
    // The group ties the three temp-folder choices together, so checking one unchecks the others.
    // Every click re-runs RadTempWinTempClick, which enables or disables the custom path edit and
    // its button.
    auto* tempGroup = new QButtonGroup(page);
    for (QRadioButton* choice : {m_radTempWinTemp, m_radTempTarget, m_radTempUser}) {
        tempGroup->addButton(choice);
        connect(choice, &QRadioButton::clicked, this, &SettingsDialog::RadTempWinTempClick);
    }
    m_edtTempPath = named(new QLineEdit, "EdtTempPath");
    m_btnSelectPath = named(new QToolButton, "BtnSelectPath");
    m_btnSelectPath->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    m_btnSelectPath->setToolTip(QStringLiteral("Verzeichnis wählen"));
    connect(m_btnSelectPath, &QToolButton::clicked, this, &SettingsDialog::BtnSelectPathClick);

    m_edtSoundFinish = named(new QLineEdit, "EdtSoundFinish");
    auto* selectSound = named(new QToolButton, "BtnSelectSoundFinish");
    selectSound->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    selectSound->setToolTip(QStringLiteral("Sounddatei wählen"));
    connect(selectSound, &QToolButton::clicked, this, &SettingsDialog::BtnSelectSoundFinishClick);
    auto* playSound = named(new QToolButton, "BtnPlaySoundFinish");
    playSound->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    playSound->setToolTip(QStringLiteral("Sounddatei testen"));
    connect(playSound, &QToolButton::clicked, this, &SettingsDialog::BtnPlaySoundFinishClick);

    // The grid has three columns. In the path row the edit spans columns 0 and 1 beside the folder
    // button. In the sound row the edit takes column 0 only, and the select and play buttons take
    // columns 1 and 2.
    auto* layout = new QGridLayout(page);
    layout->addWidget(intro, 0, 0, 1, 3);
    layout->addWidget(m_radTempWinTemp, 1, 0, 1, 3);
    layout->addWidget(m_radTempTarget, 2, 0, 1, 3);
    layout->addWidget(m_radTempUser, 3, 0, 1, 3);
    layout->addWidget(m_edtTempPath, 4, 0, 1, 2);
    layout->addWidget(m_btnSelectPath, 4, 2);
    layout->addWidget(new QLabel(QStringLiteral("Beim Beenden der Sicherung Sounddatei abspielen")), 5, 0, 1, 3);
    layout->addWidget(m_edtSoundFinish, 6, 0);
    layout->addWidget(selectSound, 6, 1);
    layout->addWidget(playSound, 6, 2);
    m_lblPasswordPlace = named(new QLabel, "LblPasswortOrt");
    m_lblPasswordPlace->setWordWrap(true);
    layout->addWidget(new QLabel(QStringLiteral("Passwörter der Profile")), 7, 0, 1, 3);
    layout->addWidget(m_lblPasswordPlace, 8, 0, 1, 3);
    layout->setRowStretch(9, 1);
    // Column 0 is at least 300 pixels wide, so the sound-file edit stays usable next to its two
    // buttons.
    layout->setColumnMinimumWidth(0, 300);
    return page;
}

QWidget* SettingsDialog::createBackgroundPage()
{
    auto* page = new QWidget;
    auto* notify = new QGroupBox(QStringLiteral("Benachrichtigung nach erfolgreicher Sicherung"));
    m_chkNotifySuccessWindow =
        named(new QCheckBox(QStringLiteral("Wenn das Programm beim Ende der Sicherung im Hintergrund ist")),
              "ChkNotifySuccessWindow");
    m_chkNotifySuccessUnattended =
        named(new QCheckBox(QStringLiteral("Bei unbeaufsichtigten Sicherungen (/S, zeitgesteuert)")),
              "ChkNotifySuccessUnattended");
    auto* notifyLayout = new QVBoxLayout(notify);
    notifyLayout->addWidget(m_chkNotifySuccessWindow);
    notifyLayout->addWidget(m_chkNotifySuccessUnattended);
    notifyLayout->addWidget(
        new QLabel(QStringLiteral("Sicherungen mit Fehlern, abgebrochene und fehlgeschlagene\n"
                                  "Sicherungen werden immer als Desktop-Benachrichtigung gemeldet.")));
    auto* gentle = new QGroupBox(QStringLiteral("Sicherung mit niedriger Priorität (CPU und Festplattenzugriff)"));
    m_chkLowPriorityWindow =
        named(new QCheckBox(QStringLiteral("Aus dem Programmfenster gestartet")), "ChkLowPriorityWindow");
    m_chkLowPriorityUnattended =
        named(new QCheckBox(QStringLiteral("Unbeaufsichtigt (/S, zeitgesteuert)")), "ChkLowPriorityUnattended");
    // Each spin box accepts 0 to 64. At 0 it shows the given text, such as "Alle Kerne", instead
    // of the digit.
    const auto threads = [](const char* name, const QString& automatic) {
        auto* box = named(new QSpinBox, name);
        box->setRange(0, 64);
        box->setSpecialValueText(automatic);
        return box;
    };
    m_edtThreadsWindow = threads("EdtThreadsWindow", QStringLiteral("Alle Kerne"));
    m_edtThreadsUnattended = threads("EdtThreadsUnattended", QStringLiteral("Hälfte der Kerne"));
    auto* gentleLayout = new QGridLayout(gentle);
    gentleLayout->addWidget(m_chkLowPriorityWindow, 0, 0, 1, 2);
    gentleLayout->addWidget(m_chkLowPriorityUnattended, 1, 0, 1, 2);
    gentleLayout->addWidget(new QLabel(QStringLiteral("Threads beim Packen aus dem Programmfenster:")), 2, 0);
    gentleLayout->addWidget(m_edtThreadsWindow, 2, 1);
    gentleLayout->addWidget(new QLabel(QStringLiteral("Threads beim Packen unbeaufsichtigt:")), 3, 0);
    gentleLayout->addWidget(m_edtThreadsUnattended, 3, 1);
    gentleLayout->setColumnStretch(0, 1);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(notify);
    layout->addWidget(gentle);
    layout->addStretch(1);
    return page;
}

void SettingsDialog::setPasswordPlace(const QString& text)
{
    // The dialog only displays this text. Nothing in it is read back into the settings.
    m_lblPasswordPlace->setText(text);
}

void SettingsDialog::setSettings(const app::ProgramSettings& settings)
{
    m_chkNotifySuccessWindow->setChecked(settings.NotifySuccessWindow);
    m_chkNotifySuccessUnattended->setChecked(settings.NotifySuccessUnattended);
    m_chkLowPriorityWindow->setChecked(settings.LowPriorityWindow);
    m_chkLowPriorityUnattended->setChecked(settings.LowPriorityUnattended);
    m_edtThreadsWindow->setValue(settings.ThreadsWindow);
    m_edtThreadsUnattended->setValue(settings.ThreadsUnattended);
    // Programmatic setChecked does not emit clicked. That is why RadTempWinTempClick is called
    // explicitly at the end to bring the path controls in line with the new choice.
    m_radTempWinTemp->setChecked(settings.RadTempWinTemp);
    m_radTempTarget->setChecked(settings.RadTempTarget);
    m_radTempUser->setChecked(settings.RadTempUser);
    m_edtTempPath->setText(settings.EdtTempPath);
    m_edtSoundFinish->setText(settings.EdtSoundFinish);
    (settings.RadNative ? m_radNative : m_radOffice)->setChecked(true);
    // E-mail, homepage and PAD URL have no editable widget. They are kept here only so that
    // settings() can pass them through and the links and update check can use them.
    m_email = settings.EMail;
    m_homepage = settings.Homepage;
    m_padFileUrl = settings.PadFileURL;
    m_lblEMail->setText(m_email);
    m_lblUrl->setText(m_homepage);
    RadTempWinTempClick();
}

void SettingsDialog::storeSettings(app::ProgramSettings& settings) const
{
    // Only the widget-backed fields are written. E-mail, homepage, PAD URL and any other fields of
    // the caller's struct keep their values.
    settings.RadTempWinTemp = m_radTempWinTemp->isChecked();
    settings.RadTempTarget = m_radTempTarget->isChecked();
    settings.RadTempUser = m_radTempUser->isChecked();
    settings.EdtTempPath = m_edtTempPath->text();
    settings.EdtSoundFinish = m_edtSoundFinish->text();
    settings.RadNative = m_radNative->isChecked();
    settings.NotifySuccessWindow = m_chkNotifySuccessWindow->isChecked();
    settings.NotifySuccessUnattended = m_chkNotifySuccessUnattended->isChecked();
    settings.LowPriorityWindow = m_chkLowPriorityWindow->isChecked();
    settings.LowPriorityUnattended = m_chkLowPriorityUnattended->isChecked();
    settings.ThreadsWindow = m_edtThreadsWindow->value();
    settings.ThreadsUnattended = m_edtThreadsUnattended->value();
}

app::ProgramSettings SettingsDialog::settings() const
{
    // The result starts from a default ProgramSettings. Fields set neither by storeSettings nor by
    // the three lines below keep their default values.
    app::ProgramSettings current;
    storeSettings(current);
    current.EMail = m_email;
    current.Homepage = m_homepage;
    current.PadFileURL = m_padFileUrl;
    return current;
}

bool SettingsDialog::nativeLook() const
{
    return m_radNative->isChecked();
}

void SettingsDialog::showPage(Page page)
{
    // No range check is done: the Page value is used directly as the tab index.
    m_pages->setCurrentIndex(static_cast<int>(page));
}

SettingsDialog::Page SettingsDialog::currentPage() const
{
    return static_cast<Page>(m_pages->currentIndex());
}

void SettingsDialog::setUrlOpener(UrlOpener opener)
{
    m_openUrl = std::move(opener);
}

void SettingsDialog::setUpdateCheck(UpdateCheck check)
{
    m_updateCheck = std::move(check);
}

void SettingsDialog::showEvent(QShowEvent* event)
{
    // Only a show caused by the program, as with show() or exec(), takes the snapshot. A
    // spontaneous show from the window system, such as restoring a minimized window, keeps the
    // state captured when the dialog was opened.
    if (!event->spontaneous()) {
        m_shown = settings();
    }
    QDialog::showEvent(event);
}

void SettingsDialog::done(int result)
{
    // Cancel, Escape and the close button all arrive here as Rejected. The snapshot from showEvent
    // is written back, so edits made since the dialog opened are undone.
    if (result == QDialog::Rejected) {
        setSettings(m_shown);
    }
    QDialog::done(result);
    // This is emitted for every result, after a possible restore. After a cancel it therefore
    // reports the look the dialog was opened with.
    Q_EMIT lookChosen(nativeLook());
}

void SettingsDialog::RadTempWinTempClick()
{
    // The radio state is read into a temporary settings struct, so app::TempPathEnabled decides
    // enablement from the same fields that would be saved. The folder button always follows the
    // edit.
    app::ProgramSettings current;
    storeSettings(current);
    m_edtTempPath->setEnabled(app::TempPathEnabled(current));
    m_btnSelectPath->setEnabled(m_edtTempPath->isEnabled());
}

void SettingsDialog::BtnSelectPathClick()
{
    // The folder dialog starts at the path currently typed. A cancelled dialog returns no value
    // and leaves the field unchanged.
    const std::optional<QString> chosen = m_dialogs.getExistingDirectory(
        app::FolderDialogOptions(QStringLiteral("Verzeichnis wählen"), m_edtTempPath->text()));
    if (chosen) {
        const QString& folder = *chosen;
        // The stored folder always ends with a slash. For example "/var/tmp" becomes "/var/tmp/",
        // while "/var/tmp/" and "/" stay as they are.
        m_edtTempPath->setText(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
    }
}

void SettingsDialog::BtnSelectSoundFinishClick()
{
    app::FileDialogOptions options;
    options.title = QStringLiteral("Sounddatei auswählen");
    options.fileName = m_edtSoundFinish->text();
    // The dialog opens in the folder of the current sound file, so "/sounds/done.wav" starts in
    // "/sounds". An empty field gives an empty folder and leaves the choice to the dialog service.
    options.folder = options.fileName.isEmpty() ? QString() : QFileInfo(options.fileName).absolutePath();
    options.filter = QStringLiteral("Sounddateien (*.wav)|*.wav");
    options.defaultSuffix = QStringLiteral("wav");
    // With mustExist set, only an existing .wav file can be picked. On cancel the field keeps its
    // old text.
    options.mustExist = true;
    if (const std::optional<QString> chosen = m_dialogs.getOpenFileName(options)) {
        m_edtSoundFinish->setText(*chosen);
    }
}

void SettingsDialog::BtnPlaySoundFinishClick()
{
    // Whatever text is in the field is passed to the player, even if it is empty. The callback
    // captures this, which stays valid because the player is a child of the dialog. On failure it
    // shows a fixed error message with an OK button.
    m_sound->play(m_edtSoundFinish->text(), [this] {
        m_messages.TaskMessageDlg(app::SoundErrorCaption(), app::SoundErrorText(), app::MessageKind::Error, 0,
                                  app::MessageButton::Ok);
    });
}

void SettingsDialog::BtnCheckUpdateClick()
{
    // The dialog itself is passed as the owner of the update dialog. Only a true result opens the
    // homepage.
    if (m_updateCheck(QUrl(m_padFileUrl), this)) {
        m_openUrl(QUrl(m_homepage));
    }
}

void SettingsDialog::BtnHelpClick()
{
    Q_EMIT helpRequested(HelpContext);
}

void SettingsDialog::LblUrlClick()
{
    m_openUrl(QUrl(m_homepage));
}

void SettingsDialog::LblEMailClick()
{
    // The mail link is built from the stored address, the product label text and the program
    // version.
    m_openUrl(QUrl(app::MailtoAddress(m_email, m_lblProduct->text(), app::ProductVersion())));
}

} // namespace ui
