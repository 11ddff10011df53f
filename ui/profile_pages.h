// SPDX-License-Identifier: GPL-3.0-or-later
// The two settings pages of the main window, built from named controls:
// page 1 "Profileinstellungen" (TabOptions) and page 2 "Erweiterte
// Einstellungen" (cxTabSheet2). The pages hold no behaviour; ProfileBinding
// ties their controls to the profile editor, the main window handles their
// buttons. Both reach the controls through ProfileControls, filled here
// while the pages are built.
#pragma once

#include <QHash>
#include <QString>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QWidget;

namespace ui {

// The pages' controls as built. The controls are owned by their page.
struct ProfileControls {
    // Every named control of both pages by its control name: the profile's
    // key table, the enabling rules and the run's focus name controls so.
    QHash<QString, QWidget*> byName;
    // Controls with a part of their own in the binding or the window.
    QLineEdit* EdtPsw2 = nullptr;
    QLabel* LblPswHint = nullptr;
    QPlainTextEdit* EdtIgnore = nullptr;
    QLabel* LblRemoteUnencrypted = nullptr;
    QAbstractButton* ChkAddName = nullptr;
    QAbstractButton* ChkDate = nullptr;
    QAbstractButton* ChkDateTime = nullptr;
    QAbstractButton* BtnZiel = nullptr;
    QLineEdit* CbxProtPath = nullptr;
    QAbstractButton* BtnProtPath = nullptr;
    QLabel* LblZeitplan = nullptr;
    QAbstractButton* BtnPlanen = nullptr;
    QAbstractButton* BtnRemoteTest = nullptr;
};

// On the left "Dateiauswahl" and below it "Sicherheit"; on the right,
// widening together with the page, "Archiveinstellungen", "Protokoll" and
// "Statistik".
[[nodiscard]] QWidget* createProfilePage(ProfileControls& controls, QWidget* parent = nullptr);

// Groups "Sonstiges" and "FTP".
[[nodiscard]] QWidget* createAdvancedPage(ProfileControls& controls, QWidget* parent = nullptr);

} // namespace ui
