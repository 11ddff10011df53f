// SPDX-License-Identifier: GPL-3.0-or-later
// The two settings pages of the main window, built from named controls:
// page 1 "Profileinstellungen" (TabOptions) and page 2 "Erweiterte
// Einstellungen" (cxTabSheet2). The pages hold no behaviour; ProfileBinding
// ties their controls to the profile editor by name.
#pragma once

class QWidget;

namespace ui {

// On the left "Dateiauswahl" and below it "Sicherheit"; on the right,
// widening together with the page, "Archiveinstellungen", "Protokoll" and
// "Statistik".
[[nodiscard]] QWidget* createProfilePage(QWidget* parent = nullptr);

// Groups "Sonstiges" and "FTP".
[[nodiscard]] QWidget* createAdvancedPage(QWidget* parent = nullptr);

} // namespace ui
