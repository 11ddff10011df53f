// SPDX-License-Identifier: GPL-3.0-or-later
// The dialogs of the page "Wiederherstellen": the restore choices
// (FrmRestore), the progress of a restore or a test (FrmRestoreProgress) and
// the outcome of a comparison with the source files (FrmCompare).
#pragma once

#include "app/restore/restore_run.h"
#include "app/restore/source_compare.h"

#include <QDialog>
#include <QElapsedTimer>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QRadioButton;
class QTreeWidget;

namespace app {
class FileDialogService;
class MessageService;
} // namespace app

namespace ui {

// "Wiederherstellen": where to, which paths, what to do with existing files.
class RestoreDialog final : public QDialog {
    Q_OBJECT

public:
    // originalPlaceKnown: the archive holds full paths, so "Ursprünglicher
    // Ort" is offered; hasSelection: some entries are chosen (otherwise the
    // whole archive is restored).
    // offerOwners: "Besitzer wiederherstellen" is offered (to root only).
    // The button "..." chooses the other folder through dialogs.
    RestoreDialog(bool originalPlaceKnown, bool hasSelection, app::FileDialogService& dialogs,
                  QWidget* parent = nullptr, bool offerOwners = false);

    [[nodiscard]] app::RestoreChoice choice() const;
    [[nodiscard]] app::OverwritePolicy policy() const;
    [[nodiscard]] bool restoreOwners() const;
    void setFolder(const QString& folder);

    void accept() override;

private:
    void updateEnabled();

    QRadioButton* m_original;
    QRadioButton* m_folder;
    QLineEdit* m_folderEdit;
    QRadioButton* m_below;
    QRadioButton* m_full;
    QComboBox* m_overwrite;
    QCheckBox* m_owners = nullptr;
};

// The progress of a restore or a test: action, current file, the bar by
// bytes, files and bytes done, elapsed time and time left, "Abbrechen".
class RestoreProgressDialog final : public QDialog {
    Q_OBJECT

public:
    RestoreProgressDialog(const QString& action, QWidget* parent = nullptr);

    void showProgress(const app::RestoreProgress& progress);
    // Between blocks of work: shows progress and lets the window's events
    // run, at most every 50 ms, so the dialog paints and "Abbrechen" is heard.
    void showBetweenBlocks(const app::RestoreProgress& progress);
    [[nodiscard]] bool cancelRequested() const { return m_cancelled; }

protected:
    void reject() override;

private:
    QLabel* m_file;
    QProgressBar* m_bar;
    QLabel* m_files;
    QLabel* m_bytes;
    QLabel* m_time;
    QLabel* m_timeLeft;
    QElapsedTimer m_clock;
    QElapsedTimer m_sinceEvents;
    bool m_cancelled = false;
};

// The outcome of "Mit Original vergleichen": counts per outcome, the lines
// (filterable by outcome and text), "Kopieren" and "Speichern".
class CompareDialog final : public QDialog {
    Q_OBJECT

public:
    CompareDialog(const app::CompareResult& result, app::MessageService& messages, app::FileDialogService& dialogs,
                  QWidget* parent = nullptr);

    // The result as text: one line per file ("outcome<TAB>detail<TAB>path").
    [[nodiscard]] static QString resultText(const app::CompareResult& result);

private:
    void applyFilter();

    const app::CompareResult& m_result;
    QComboBox* m_outcome;
    QLineEdit* m_filter;
    QTreeWidget* m_lines;
};

} // namespace ui
