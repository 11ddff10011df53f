// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/profile_pages.h"

#include "ui/control_factory.h"

#include "app/profile/profile_fields.h"
#include "app/profile/remote_fields.h"
#include "app/run/plug_watch.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace ui {

namespace {

// Builds the two profile pages of the main window. The options page arranges its groups in a grid
// of two columns, and the advanced page stacks its groups in one column; each page sits in a
// frameless scroll area. Each group function creates its controls with the control factory helpers
// and gives each of them an object name. Widgets the caller needs directly go into ProfileControls
// as they are made. collectNamed, run once a page is complete, then adds every named child to
// byName, the map through which ProfileBinding finds controls and applies enabled states. A widget
// that carries EnabledWithProperty, such as BtnProtPath, follows the enabled state of the control
// it names.
constexpr int GroupSpacing = 4;

// Captions are UTF-8 literals, so umlauts such as those in "einschließen" or "Datenträger" come
// through intact.
QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

QStringList reportPolicies()
{
    // Both report lists get these three captions in the same order, so a position means the same
    // choice in either list.
    return {text("Nie"), text("Immer"), text("Nur bei Fehlern")};
}

QVBoxLayout* groupLayout(QGroupBox* group)
{
    // Passing the group to the constructor installs the layout on it. The shared margins and
    // spacing make all groups line up.
    auto* layout = new QVBoxLayout(group);
    layout->setSpacing(GroupSpacing);
    layout->setContentsMargins(8, 4, 8, 6);
    return layout;
}

QGridLayout* gridLayout(QGroupBox* group)
{
    auto* layout = new QGridLayout(group);
    layout->setSpacing(GroupSpacing);
    layout->setContentsMargins(8, 4, 8, 6);
    return layout;
}

// A "..." button that opens a chooser.
QToolButton* browseButton(const char* name, const QString& hint)
{
    // Created without a parent; adding it to a layout later reparents it to the layout's widget.
    auto* button = new QToolButton;
    button->setObjectName(QString::fromLatin1(name));
    button->setText(QStringLiteral("..."));
    setHint(button, hint);
    return button;
}

QHBoxLayout* row(QVBoxLayout* parent)
{
    auto* layout = new QHBoxLayout;
    layout->setSpacing(GroupSpacing);
    // The row is added to parent at once. It therefore keeps the place it had when row was called,
    // even though widgets are added to it later.
    parent->addLayout(layout);
    return layout;
}

QWidget* scrolled(QWidget* content, const char* pageName, QWidget* parent)
{
    auto* area = new QScrollArea(parent);
    area->setObjectName(QString::fromLatin1(pageName));
    // A resizable widget lets the content fill the area and grow with it; scroll bars appear only
    // when the area is smaller than the content.
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    // The area is not a child of the content, so collectNamed, which runs on the content before
    // this, does not record the page name.
    area->setWidget(content);
    return area;
}

QGroupBox* fileSelectionGroup(ProfileControls& c)
{
    QGroupBox* group = namedGroup("GrpDateiauswahl", text("Dateiauswahl"));
    QVBoxLayout* layout = groupLayout(group);
    layout->addWidget(namedCheckBox("ChkRecurseDirs", text("Unterverzeichnisse einschließen")));
    layout->addWidget(namedCheckBox("ChkDirNames", text("Pfade speichern")));
    layout->addWidget(namedCheckBox("ChkAddDirEntriesOnRecurse", text("Leere Verzeichnisse einschließen")));
    layout->addWidget(namedCheckBox("ChkIncludeSysFiles", text("Systemdateien einschließen")));
    layout->addWidget(namedCheckBox("ChkIncludeHiddenFiles", text("Versteckte Dateien einschließen")));
    layout->addWidget(namedCheckBox("ChkStoreLinks", text("Symbolische Links als Links sichern")));

    layout->addWidget(new QLabel(text("Nur Dateien mit Änderungsdatum")));
    auto* dates = new QGridLayout;
    dates->setSpacing(GroupSpacing);
    // The date rows are indented under their caption, and column 3 takes the spare width, so the
    // date edits keep their size.
    dates->setContentsMargins(16, 0, 0, 0);
    dates->addWidget(namedCheckBox("ChkFromDate", text("ab")), 0, 0);
    dates->addWidget(namedDateEdit("EdtFromDate"), 0, 1);
    dates->addWidget(namedCheckBox("ChkToDate", text("bis")), 1, 0);
    dates->addWidget(namedDateEdit("EdtToDate"), 1, 1);
    dates->addWidget(new QLabel(text("sichern.")), 1, 2);
    dates->setColumnStretch(3, 1);
    layout->addLayout(dates);

    QHBoxLayout* lastDays = row(layout);
    lastDays->addWidget(namedCheckBox("ChkLastXDays", text("Nur Dateien sichern, die in den letzten")));
    QLineEdit* days = digitsEdit("EdtLastXDays");
    // The field is kept narrow so that it sits within the sentence that its checkbox begins.
    days->setMaximumWidth(36);
    lastDays->addWidget(days);
    lastDays->addStretch();
    // The end of the sentence goes on its own indented line under the row. As a named label it is
    // in byName, so its enabled state can be set by name.
    auto* lastDaysText = namedLabel("LblLastXDays", text("Tagen geändert/erstellt wurden."));
    lastDaysText->setContentsMargins(20, 0, 0, 0);
    layout->addWidget(lastDaysText);

    layout->addWidget(namedCheckBox("ChkArchiveOnly", text("Nur Dateien mit gesetztem Archivbit sichern")));
    layout->addWidget(namedCheckBox("ChkResetArchive", text("Archivbit nach Sicherung zurücksetzen")));
    layout->addWidget(new QLabel(text("Folgende Dateien nicht sichern (z.B. *.bak):")));
    auto* ignore = new QPlainTextEdit;
    ignore->setObjectName(QStringLiteral("EdtIgnore"));
    // Kept in ProfileControls because ProfileBinding binds it through bindIgnoreList rather than
    // the field table.
    c.EdtIgnore = ignore;
    // Without wrapping, each pattern stays on one visual line, just as it is one stored line.
    ignore->setLineWrapMode(QPlainTextEdit::NoWrap);
    ignore->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ignore->setMinimumHeight(48);
    // The list takes the height the page leaves; it does not ask for more.
    ignore->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    // With stretch 1 and an ignored vertical size hint, the list fills whatever height the left
    // column leaves.
    layout->addWidget(ignore, 1);
    return group;
}

QGroupBox* archiveGroup(ProfileControls& c)
{
    QGroupBox* group = namedGroup("GrpArchiveinstellungen", text("Archiveinstellungen"));
    QVBoxLayout* layout = groupLayout(group);
    QHBoxLayout* target = row(layout);
    target->addWidget(new QLabel(text("Archivname")));
    QLineEdit* ziel = namedLineEdit("EdtZiel");
    ziel->setPlaceholderText(text("Geben Sie hier Pfad und Name der Sicherungsdatei ein"));
    ziel->setToolTip(ziel->placeholderText() + text("\nEin relativer Pfad gilt vom Ordner der Profildatei aus, "
                                                    "\"*/\" am Anfang steht für den Programmordner."));
    target->addWidget(ziel, 1);
    // The browse button is kept in ProfileControls; collectNamed also records it by its name.
    c.BtnZiel = browseButton("BtnZiel", text("Zielarchiv wählen"));
    target->addWidget(c.BtnZiel);

    c.ChkDate = namedCheckBox("ChkDate", text("Datum als Dateiname ("));
    layout->addWidget(c.ChkDate);
    // "&&" shows a literal ampersand instead of marking a mnemonic.
    c.ChkDateTime = namedCheckBox("ChkDateTime", text("Datum && Uhrzeit als Dateiname ("));
    layout->addWidget(c.ChkDateTime);
    // The text ending in "(" is only a starting caption; on every show, the binding replaces
    // ChkAddName's text with ChkAddNameCaption from the editor's states.
    c.ChkAddName = namedCheckBox("ChkAddName", text("Archivname voranstellen ("));
    layout->addWidget(c.ChkAddName);
    layout->addWidget(namedCheckBox("ChkDeleteBeforeZIP", text("Archiv vor Sicherung löschen")));
    QHBoxLayout* keep = row(layout);
    keep->addWidget(namedCheckBox("ChkDeleteOldArchives", text("Alte Archive löschen, aber die")));
    // The count of archives to keep is limited to 0..99 by the spin box.
    keep->addWidget(namedSpinBox("EdtDeleteOldArchives", 0, 99));
    keep->addStretch();
    // The label names EdtDeleteOldArchives as its control, so it follows that control's enabled
    // state.
    QLabel* kept = companionLabel("LblDeleteOldArchives", text("neuesten Archive behalten"), "EdtDeleteOldArchives");
    kept->setContentsMargins(20, 0, 0, 0);
    layout->addWidget(kept);
    layout->addWidget(namedCheckBox("ChkSfx", text("Selbstentpackendes Archiv erstellen (Linux-Programm)")));
    return group;
}

QGroupBox* securityGroup(ProfileControls& c)
{
    QGroupBox* group = namedGroup("GrpSicherheit", text("Sicherheit"));
    QVBoxLayout* layout = groupLayout(group);
    layout->addWidget(namedCheckBox("ChkEncrypt", text("Passwortschutz")));
    QHBoxLayout* passwords = row(layout);
    // Both password edits have stretch 1, so they share the width of the row equally.
    passwords->addWidget(passwordEdit("EdtPsw"), 1);
    QLabel* repeat = namedLabel("LblPsw2", text("Wdh."));
    setHint(repeat, text("Wiederholung"));
    passwords->addWidget(repeat);
    // The repeat edit is kept in ProfileControls because the binding ties it to EdtPsw2 separately
    // from the field table.
    c.EdtPsw2 = passwordEdit("EdtPsw2");
    passwords->addWidget(c.EdtPsw2, 1);
    // Starts empty and hidden. The binding fills it and shows it only when encryption is on and a
    // hint exists.
    QLabel* hint = namedLabel("LblPswHint", QString());
    c.LblPswHint = hint;
    hint->setWordWrap(true);
    hint->hide();
    layout->addWidget(hint);
    // The list has a line of its own: the caption of the weak method is long.
    layout->addWidget(new QLabel(text("Verschlüsselungsmethode")));
    // Created empty and filled below with addItem(caption, value). Because the items carry data,
    // the binding stores choice.value rather than the position.
    QComboBox* methods = fixedList("CbxEncryptStrength", {});
    // The list is as wide as its longest caption, so the weak method's warning
    // is read in full; the column of the file selection widens for it.
    methods->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (const app::EncryptionChoice& choice : app::EncryptionChoices()) {
        methods->addItem(choice.caption, choice.value);
    }
    layout->addWidget(methods);
    return group;
}

QGroupBox* reportGroup(ProfileControls& c)
{
    QGroupBox* group = namedGroup("GrpProtokoll", text("Protokoll"));
    QGridLayout* layout = gridLayout(group);
    layout->addWidget(new QLabel(text("Protokoll anzeigen")), 0, 0);
    layout->addWidget(fixedList("CbxShowProt", reportPolicies()), 0, 1);
    layout->addWidget(new QLabel(text("Protokoll speichern")), 1, 0);
    layout->addWidget(fixedList("CbxSaveProt", reportPolicies()), 1, 1);
    // Both radio buttons have the group as parent, so Qt's auto-exclusivity makes them a single
    // choice of two.
    layout->addWidget(namedRadioButton("RadProtDstPath", text("Zielpfad")), 2, 0);
    layout->addWidget(namedRadioButton("RadProtUserPath", text("Anderer Pfad")), 3, 0);
    auto* folder = new QHBoxLayout;
    folder->setSpacing(GroupSpacing);
    // Kept in ProfileControls; it is also the control that BtnProtPath follows.
    c.CbxProtPath = namedLineEdit("CbxProtPath");
    folder->addWidget(c.CbxProtPath, 1);
    QToolButton* browse = browseButton("BtnProtPath", text("Verzeichnis für Protokolle wählen"));
    c.BtnProtPath = browse;
    browse->setProperty(EnabledWithProperty, QStringLiteral("CbxProtPath"));
    folder->addWidget(browse);
    // The folder row spans columns 1 and 2. Column 2 takes the spare width, so the path edit grows
    // with the group.
    layout->addLayout(folder, 3, 1, 1, 2);
    // The checkbox spans all three columns below the path choice.
    layout->addWidget(namedCheckBox("ChkProtForCopiedFiles", text("Auch Dateien ohne Fehler protokollieren")), 4, 0, 1,
                      3);
    layout->setColumnStretch(2, 1);
    return group;
}

QGroupBox* statisticsGroup(ProfileControls& c)
{
    QGroupBox* group = namedGroup("GrpStatistik", text("Statistik"));
    QGridLayout* layout = gridLayout(group);
    layout->addWidget(new QLabel(text("Letzte Sicherung:")), 0, 0);
    // "keine" and "0" are only starting texts; the binding shows the statistics fields in these
    // labels, and an unset date again reads "keine".
    layout->addWidget(namedLabel("LblLastDate", text("keine")), 0, 1);
    layout->addWidget(new QLabel(text("Letzte erfolgreiche Sicherung:")), 1, 0);
    layout->addWidget(namedLabel("LblLastSuccessDate", text("keine")), 1, 1);
    layout->addWidget(new QLabel(text("Anzahl Sicherungen:")), 2, 0);
    layout->addWidget(namedLabel("LblCount", text("0")), 2, 1);
    // The profile's planned runs as velScheduler lists them; the main window
    // fills the line and handles "Planen...".
    layout->addWidget(new QLabel(text("Zeitplan:")), 3, 0, Qt::AlignTop);
    QLabel* schedule = namedLabel("LblZeitplan", text("Nicht geplant"));
    // Kept in ProfileControls and set to word-wrap, so a long list of planned runs stays within
    // the group.
    c.LblZeitplan = schedule;
    schedule->setWordWrap(true);
    layout->addWidget(schedule, 3, 1);
    auto* plan = new QPushButton(text("Planen…"));
    plan->setObjectName(QStringLiteral("BtnPlanen"));
    c.BtnPlanen = plan;
    layout->addWidget(plan, 4, 1, Qt::AlignLeft);
    layout->setColumnStretch(1, 1);
    // Row 5 holds nothing and takes the spare height, so the statistics stay at the top of the
    // group.
    layout->setRowStretch(5, 1);
    return group;
}

// Unlike the other groups, nothing here goes into ProfileControls; its controls are reached only
// through byName.
QGroupBox* otherGroup()
{
    QGroupBox* group = namedGroup("GrpSonstiges", text("Sonstiges"));
    QVBoxLayout* layout = groupLayout(group);
    QHBoxLayout* level = row(layout);
    level->addWidget(new QLabel(text("Kompressionsrate")));
    QSpinBox* compression = namedSpinBox("EdtCompression", 0, 9);
    // 9 is only the starting value; binding this control to its field replaces it when the fields
    // are shown.
    compression->setValue(9);
    level->addWidget(compression);
    level->addWidget(new QLabel(text("(0..9, 0=keine, 9=maximal)")));
    level->addStretch();
    layout->addWidget(namedCheckBox("ChkCheckArchive", text("Integrität der Sicherung überprüfen")));
    layout->addWidget(namedCheckBox("ChkShutdown", text("Computer nach Sicherung herunterfahren")));
    layout->addWidget(namedCheckBox("ChkNotOnBattery", text("Nicht im Akkubetrieb")));
    layout->addWidget(
        namedCheckBox("ChkPlugStart", text("Sicherung starten, wenn der Zieldatenträger eingesteckt wird")));
    QHBoxLayout* plug = row(layout);
    // The spacing indents the interval list under the ChkPlugStart checkbox it belongs to.
    plug->addSpacing(24);
    plug->addWidget(fixedList("CbxPlugInterval", app::PlugIntervalCaptions()));
    plug->addStretch();
    layout->addWidget(namedCheckBox("ChkDiskSpan", text("Archiv auf mehrere Wechseldatenträger verteilen")));
    layout->addWidget(namedCheckBox("ChkDiskSpanErase", text("Wechseldatenträger vor dem Beschreiben löschen")));
    QHBoxLayout* split = row(layout);
    split->addWidget(namedCheckBox("ChkSplit", text("Archiv in mehrere Dateien aufteilen, Dateigröße")));
    QLineEdit* size = digitsEdit("EdtSplitSize");
    size->setMaximumWidth(96);
    split->addWidget(size);
    // The "KB" label follows EdtSplitSize's enabled state.
    split->addWidget(companionLabel("LblSplitSizeKB", text("KB"), "EdtSplitSize"));
    split->addStretch();
    return group;
}

QGroupBox* ftpGroup()
{
    QGroupBox* group = namedGroup("GrpFTP", text("FTP"));
    QVBoxLayout* layout = groupLayout(group);
    layout->addWidget(namedCheckBox("ChkFTP", text("Sicherungsarchiv auf FTP-Server übertragen")));
    auto* grid = new QGridLayout;
    grid->setSpacing(GroupSpacing);
    grid->addWidget(namedLabel("LblFTPHost", text("Host")), 0, 0);
    grid->addWidget(namedLineEdit("EdtFTPHost"), 0, 1);
    grid->addWidget(namedLabel("LblFTPPort", text("Port")), 0, 2);
    QLineEdit* port = digitsEdit("EdtFTPPort");
    // "21" is only the starting text of the port field; a bound field replaces it on show.
    port->setText(QStringLiteral("21"));
    port->setMaximumWidth(64);
    grid->addWidget(port, 0, 3);
    grid->addWidget(namedLabel("LblFTPUser", text("Benutzername")), 1, 0);
    grid->addWidget(namedLineEdit("EdtFTPUser"), 1, 1);
    grid->addWidget(namedLabel("LblFTPPsw", text("Passwort")), 2, 0);
    grid->addWidget(passwordEdit("EdtFTPPsw"), 2, 1);
    grid->addWidget(namedLabel("LblFTPPath", text("Zielpfad")), 3, 0);
    grid->addWidget(namedLineEdit("EdtFTPPath"), 3, 1, 1, 3);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    layout->addWidget(namedCheckBox("ChkFTPNoAccess", text("Dateidownload verhindern (nur UNIX-Server)")));
    layout->addWidget(namedCheckBox("ChkFTPDeleteLocal", text("Lokales Sicherungsarchiv nach Upload löschen")));
    layout->addWidget(namedCheckBox("ChkFTPTLS", text("FTP über TLS (verschlüsselt)")));
    return group;
}

// The copy to a server off this machine; "Verbindung testen" is handled by
// the window (app::TestRemoteConnection). Which fields are enabled follows
// the address's kind (app::RemoteFieldStatesFor, applied by the binding).
QGroupBox* remoteGroup(ProfileControls& c)
{
    // Only the warning label and the test button are kept in ProfileControls; the address and
    // login fields are reached by name.
    QGroupBox* group = namedGroup("GrpRemote", text("Ziel"));
    QVBoxLayout* layout = groupLayout(group);
    layout->addWidget(namedCheckBox("ChkRemote", text("Sicherung zusätzlich übertragen nach")));
    auto* grid = new QGridLayout;
    grid->setSpacing(GroupSpacing);
    // Each label of this grid names the edit it describes, so it is enabled and disabled with that
    // edit.
    grid->addWidget(companionLabel("LblRemoteURL", text("Adresse"), "EdtRemoteURL"), 0, 0);
    QLineEdit* url = namedLineEdit("EdtRemoteURL");
    url->setPlaceholderText(QStringLiteral("sftp://benutzer@server:22/ordner/"));
    grid->addWidget(url, 0, 1, 1, 3);
    grid->addWidget(companionLabel("LblRemoteUser", text("Benutzername"), "EdtRemoteUser"), 1, 0);
    grid->addWidget(namedLineEdit("EdtRemoteUser"), 1, 1);
    grid->addWidget(companionLabel("LblRemotePsw", text("Passwort / geheimer Schlüssel"), "EdtRemotePsw"), 1, 2);
    grid->addWidget(passwordEdit("EdtRemotePsw"), 1, 3);
    grid->addWidget(companionLabel("LblRemoteKeyFile", text("Schlüsseldatei"), "EdtRemoteKeyFile"), 2, 0);
    QLineEdit* key = namedLineEdit("EdtRemoteKeyFile");
    key->setPlaceholderText(text("leer: Anmeldung mit Passwort; sonst ist das Passwort die Passphrase"));
    grid->addWidget(key, 2, 1, 1, 3);
    grid->addWidget(companionLabel("LblRemoteAccessKey", text("Zugangsschlüssel (S3)"), "EdtRemoteAccessKey"), 3, 0);
    grid->addWidget(namedLineEdit("EdtRemoteAccessKey"), 3, 1);
    grid->addWidget(companionLabel("LblRemoteRegion", text("Region (S3)"), "EdtRemoteRegion"), 3, 2);
    grid->addWidget(namedLineEdit("EdtRemoteRegion"), 3, 3);
    grid->addWidget(companionLabel("LblRemoteEndpoint", text("Endpunkt (S3)"), "EdtRemoteEndpoint"), 4, 0);
    grid->addWidget(namedLineEdit("EdtRemoteEndpoint"), 4, 1);
    grid->addWidget(companionLabel("LblRemoteCAFile", text("Zertifikate (HTTPS)"), "EdtRemoteCAFile"), 4, 2);
    grid->addWidget(namedLineEdit("EdtRemoteCAFile"), 4, 3);
    grid->setColumnStretch(1, 1);
    // Columns 1 and 3 share the spare width, so the two edits in a row grow together.
    grid->setColumnStretch(3, 1);
    layout->addLayout(grid);
    // The warning text comes from the app layer. The label stays hidden until showStates sees
    // unencryptedWarning for the current address.
    QLabel* unencrypted = namedLabel("LblRemoteUnencrypted", app::RemoteUnencryptedWarning());
    c.LblRemoteUnencrypted = unencrypted;
    unencrypted->setWordWrap(true);
    unencrypted->setStyleSheet(QStringLiteral("color: #b00000;"));
    unencrypted->hide();
    layout->addWidget(unencrypted);
    layout->addWidget(namedCheckBox("ChkRemoteDeleteLocal", text("Lokales Archiv nach Übertragung löschen")));
    QHBoxLayout* keep = row(layout);
    keep->addWidget(
        companionLabel("LblRemoteKeep", text("Alte Archive auf dem Ziel löschen, aber die neuesten"), "EdtRemoteKeep"));
    keep->addWidget(namedSpinBox("EdtRemoteKeep", 0, 999));
    // Both parts of the sentence follow EdtRemoteKeep, the spin box between them.
    keep->addWidget(companionLabel("LblRemoteKeep2", text("behalten (0 = alle behalten)"), "EdtRemoteKeep"));
    keep->addStretch();
    auto* test = new QPushButton(text("Verbindung testen"));
    test->setObjectName(QStringLiteral("BtnRemoteTest"));
    // Kept in ProfileControls, so its click can be connected outside this file.
    c.BtnRemoteTest = test;
    keep->addWidget(test);
    return group;
}

// Records every named control of a page just built.
void collectNamed(QWidget& content, ProfileControls& c)
{
    // findChildren searches recursively, so controls inside group boxes and nested layouts are
    // found. Widgets without an object name, such as the plain caption labels, are left out.
    const QList<QWidget*> widgets = content.findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        if (!widget->objectName().isEmpty()) {
            c.byName.insert(widget->objectName(), widget);
        }
    }
}

} // namespace

QWidget* createProfilePage(ProfileControls& controls, QWidget* parent)
{
    auto* content = new QWidget;
    auto* layout = new QGridLayout(content);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(6);
    auto* left = new QVBoxLayout;
    left->setSpacing(6);
    // The file selection group has stretch 1, so it, and through it the exclusion list, takes the
    // spare height of the left column.
    left->addWidget(fileSelectionGroup(controls), 1);
    left->addWidget(securityGroup(controls));
    // The left column spans all three rows beside the archive, report and statistics groups on the
    // right.
    layout->addLayout(left, 0, 0, 3, 1);
    layout->addWidget(archiveGroup(controls), 0, 1);
    layout->addWidget(reportGroup(controls), 1, 1);
    layout->addWidget(statisticsGroup(controls), 2, 1);
    layout->setColumnStretch(0, 0);
    layout->setColumnStretch(1, 1);
    // Column 0 keeps its natural width, set largely by the encryption list; column 1 takes the
    // rest, and row 2 takes the spare height.
    layout->setRowStretch(2, 1);
    // Must run after every group has been added, since it scans only existing children; both pages
    // add to the same controls.byName.
    collectNamed(*content, controls);
    return scrolled(content, "TabOptions", parent);
}

QWidget* createAdvancedPage(ProfileControls& controls, QWidget* parent)
{
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);
    layout->addWidget(otherGroup());
    layout->addWidget(ftpGroup());
    layout->addWidget(remoteGroup(controls));
    // The stretch keeps the three groups at the top when the page is taller than its content.
    layout->addStretch();
    collectNamed(*content, controls);
    return scrolled(content, "cxTabSheet2", parent);
}

} // namespace ui
