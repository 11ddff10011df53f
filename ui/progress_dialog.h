// SPDX-License-Identifier: GPL-3.0-or-later
// The progress dialog TFrmProgress of a backup run: the figures of the run's
// ProgressTracker in the controls named like them (LblAktion, LblProfil,
// Progress, LblNr, LblSize, LblTime, LblTimeToGo, LblFileFail, LblFileNew,
// LblSizeNew, LblFileUpdated, LblSizeUpdated, ProgressFile, LblFile,
// LblFileSize, EdtErrors in the copy panel PnlCopy; LblProgressFTP and
// LbxFTPStatus in the transfer panel PnlFTP), the button BtnCancel
// "Abbrechen" (also Esc) and the one-second Timer.
//
// The dialog shows what it is given (showFigures) and acts only through the
// tracker: the timer calls TimerTimer, "Abbrechen" BtnCancelClick, which asks
// and cancels the writer or the upload. It has no window buttons; closing it
// any other way is the same as "Abbrechen".
#pragma once

#include "app/run/progress_tracker.h"

#include <QDialog>

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class QWidget;

namespace ui {

class ProgressDialog final : public QDialog {
    Q_OBJECT

public:
    explicit ProgressDialog(app::ProgressTracker& tracker, QWidget* parent = nullptr);

    // Fills every control from the figures; starts or stops the timer.
    void showFigures(const app::ProgressFigures& figures);

    // The figures of a run in the middle of its work (for screenshots and
    // the manual): 12 of 345 files, one error, a large file half compressed.
    [[nodiscard]] static app::ProgressFigures midRunFigures();

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private Q_SLOTS:
    void BtnCancelClick();
    void TimerTimer();

private:
    app::ProgressTracker& m_tracker;
    QLabel* m_aktion;
    QLabel* m_profil;
    QProgressBar* m_progress;
    QWidget* m_copyPanel;
    QLabel* m_nr;
    QLabel* m_size;
    QLabel* m_time;
    QLabel* m_timeToGo;
    QLabel* m_fileFail;
    QLabel* m_fileNew;
    QLabel* m_sizeNew;
    QLabel* m_fileUpdated;
    QLabel* m_sizeUpdated;
    QProgressBar* m_progressFile;
    QLabel* m_file;
    QLabel* m_fileSize;
    QPlainTextEdit* m_errors;
    QWidget* m_ftpPanel;
    QLabel* m_progressFtp;
    QListWidget* m_ftpStatus;
    QPushButton* m_cancel;
    QTimer* m_timer;
    qsizetype m_errorLines = 0;
    qsizetype m_statusLines = 0;
};

// Sets a bar whose range may exceed an int: both values are scaled alike.
void setBar(QProgressBar& bar, qint64 position, qint64 maximum);

} // namespace ui
