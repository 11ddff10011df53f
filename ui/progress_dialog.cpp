// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/progress_dialog.h"

#include "app/run/ftp_upload_step.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <limits>

namespace ui {

namespace {

// Both panels get this width in the constructor, so the dialog keeps its width when the run
// switches from the copy panel to the transfer panel or shows both.
constexpr int DialogWidth = 560;
// One tick per second; each tick only calls the tracker's TimerTimer, and showFigures starts or
// stops the timer as the figures ask.
constexpr int TimerIntervalMs = 1000;

// A label for a figure: named like its control, not widening the dialog.
QLabel* figureLabel(const char* name, QWidget* parent, Qt::Alignment alignment = Qt::AlignLeft)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    // The ignored horizontal policy gives the label the width of its column whatever its text, so
    // a long file path is cut off instead of growing the fixed-size dialog.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setAlignment(alignment | Qt::AlignVCenter);
    // Plain text keeps file names containing '<' or '&' from being read as rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel* caption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Appends the lines a list gained; a shorter list (a new run) starts over.
template <class AddLine, class Clear>
void appendNewLines(const QStringList& lines, qsizetype& shown, AddLine addLine, Clear clear)
{
    // A list shorter than what is already shown can only come from a new run, so the control is
    // emptied and refilled from the first line.
    if (lines.size() < shown) {
        clear();
        shown = 0;
    }
    // Only the tail is added: with shown 3 and five lines, lines[3] and lines[4] are added and
    // shown ends at 5; with two lines after that, the control is cleared and both are added again.
    for (; shown < lines.size(); ++shown) {
        addLine(lines[shown]);
    }
}

} // namespace

void setBar(QProgressBar& bar, qint64 position, qint64 maximum)
{
    constexpr qint64 Largest = std::numeric_limits<int>::max();
    qint64 divisor = 1;
    // Doubles the divisor until the maximum fits an int: for 5,368,709,120 it tries 1 and 2, then
    // stops at 4, where the range is 1,342,177,280.
    while (maximum / divisor > Largest) {
        divisor *= 2;
    }
    // A negative maximum counts as 0 and gives the range 0 to 0.
    bar.setRange(0, static_cast<int>(std::max<qint64>(maximum, 0) / divisor));
    // The position is clamped into 0 to maximum and divided by the same divisor, so the filled
    // share stays right: 2,037,508,096 / 4 gives 509,377,024, about 38 %.
    bar.setValue(static_cast<int>(std::clamp<qint64>(position, 0, std::max<qint64>(maximum, 0)) / divisor));
}

ProgressDialog::ProgressDialog(app::ProgressTracker& tracker, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_tracker(tracker)
{
    setObjectName(QStringLiteral("FrmProgress"));
    setWindowTitle(QStringLiteral("Sicherung wird durchgeführt"));
    // Non-modal, so the main window keeps handling events while the run goes on.
    setModal(false);

    auto* top = new QVBoxLayout(this);
    // A fixed-size constraint makes the dialog take its layout's size hint and follow it when
    // panels are shown or hidden; the user cannot resize it.
    top->setSizeConstraint(QLayout::SetFixedSize);

    auto* head = new QGridLayout;
    head->setColumnStretch(1, 1);
    m_aktion = figureLabel("LblAktion", this);
    m_profil = figureLabel("LblProfil", this);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("Progress"));
    m_progress->setMinimum(0);
    m_progress->setTextVisible(false);
    head->addWidget(caption(QStringLiteral("Aktion:"), this), 0, 0);
    head->addWidget(m_aktion, 0, 1);
    head->addWidget(caption(QStringLiteral("Profil:"), this), 1, 0);
    head->addWidget(m_profil, 1, 1);
    head->addWidget(caption(QStringLiteral("Gesamt"), this), 2, 0);
    head->addWidget(m_progress, 2, 1);
    top->addLayout(head);

    // The copy panel.
    m_copyPanel = new QWidget(this);
    m_copyPanel->setObjectName(QStringLiteral("PnlCopy"));
    auto* copy = new QGridLayout(m_copyPanel);
    copy->setContentsMargins(0, 0, 0, 0);
    // The figures of the left column ("18.432 von 524.288 (3%)") are the
    // longest; the counts of the middle column the shortest.
    copy->setColumnStretch(1, 3);
    copy->setColumnStretch(3, 1);
    copy->setColumnStretch(4, 2);
    m_nr = figureLabel("LblNr", m_copyPanel);
    m_size = figureLabel("LblSize", m_copyPanel);
    m_time = figureLabel("LblTime", m_copyPanel);
    m_timeToGo = figureLabel("LblTimeToGo", m_copyPanel);
    m_fileFail = figureLabel("LblFileFail", m_copyPanel, Qt::AlignRight);
    m_fileNew = figureLabel("LblFileNew", m_copyPanel, Qt::AlignRight);
    m_sizeNew = figureLabel("LblSizeNew", m_copyPanel, Qt::AlignRight);
    m_fileUpdated = figureLabel("LblFileUpdated", m_copyPanel, Qt::AlignRight);
    m_sizeUpdated = figureLabel("LblSizeUpdated", m_copyPanel, Qt::AlignRight);
    copy->addWidget(caption(QStringLiteral("Anzahl:"), m_copyPanel), 0, 0);
    copy->addWidget(m_nr, 0, 1);
    copy->addWidget(caption(QStringLiteral("KB:"), m_copyPanel), 1, 0);
    copy->addWidget(m_size, 1, 1);
    copy->addWidget(caption(QStringLiteral("Zeit:"), m_copyPanel), 2, 0);
    copy->addWidget(m_time, 2, 1);
    copy->addWidget(caption(QStringLiteral("Restzeit:"), m_copyPanel), 3, 0);
    copy->addWidget(m_timeToGo, 3, 1);
    copy->addWidget(caption(QStringLiteral("Hinzugefügt:"), m_copyPanel), 0, 2);
    copy->addWidget(m_fileNew, 0, 3);
    copy->addWidget(m_sizeNew, 0, 4);
    copy->addWidget(caption(QStringLiteral("Aktualisiert:"), m_copyPanel), 1, 2);
    copy->addWidget(m_fileUpdated, 1, 3);
    copy->addWidget(m_sizeUpdated, 1, 4);
    copy->addWidget(caption(QStringLiteral("Fehler:"), m_copyPanel), 2, 2);
    copy->addWidget(m_fileFail, 2, 3);

    m_progressFile = new QProgressBar(m_copyPanel);
    m_progressFile->setObjectName(QStringLiteral("ProgressFile"));
    // Matches the 0 to 100 clamp in showFigures, which reads ProgressFile as a percentage.
    m_progressFile->setRange(0, 100);
    m_progressFile->setTextVisible(false);
    copy->addWidget(caption(QStringLiteral("Datei"), m_copyPanel), 4, 0);
    copy->addWidget(m_progressFile, 4, 1, 1, 4);
    m_file = figureLabel("LblFile", m_copyPanel);
    m_fileSize = figureLabel("LblFileSize", m_copyPanel, Qt::AlignRight);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(m_file, 4);
    fileRow->addWidget(m_fileSize, 1);
    // The row spans all five columns; the file name gets four parts of the width and its size one.
    copy->addLayout(fileRow, 5, 0, 1, 5);
    m_errors = new QPlainTextEdit(m_copyPanel);
    m_errors->setObjectName(QStringLiteral("EdtErrors"));
    m_errors->setReadOnly(true);
    m_errors->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_errors->setStyleSheet(QStringLiteral("QPlainTextEdit { color: red; }"));
    // A fixed height of five text lines plus 12 pixels keeps the dialog's height from changing as
    // error lines arrive.
    m_errors->setFixedHeight(fontMetrics().lineSpacing() * 5 + 12);
    copy->addWidget(m_errors, 6, 0, 1, 5);
    top->addWidget(m_copyPanel);

    // The transfer panel, in the same place.
    m_ftpPanel = new QWidget(this);
    m_ftpPanel->setObjectName(QStringLiteral("PnlFTP"));
    auto* ftp = new QGridLayout(m_ftpPanel);
    ftp->setContentsMargins(0, 0, 0, 0);
    ftp->setColumnStretch(1, 1);
    m_progressFtp = figureLabel("LblProgressFTP", m_ftpPanel);
    m_ftpStatus = new QListWidget(m_ftpPanel);
    m_ftpStatus->setObjectName(QStringLiteral("LbxFTPStatus"));
    // Eight lines high, fixed for the same reason as the error list.
    m_ftpStatus->setFixedHeight(fontMetrics().lineSpacing() * 8 + 12);
    ftp->addWidget(caption(QStringLiteral("Übertragen:"), m_ftpPanel), 0, 0);
    ftp->addWidget(m_progressFtp, 0, 1);
    ftp->addWidget(caption(QStringLiteral("Status:"), m_ftpPanel), 1, 0, Qt::AlignTop);
    ftp->addWidget(m_ftpStatus, 1, 1);
    m_ftpPanel->hide();
    top->addWidget(m_ftpPanel);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Abbrechen"), this);
    m_cancel->setObjectName(QStringLiteral("BtnCancel"));
    // Keeps the button from acting as the default button, so Enter alone does not ask to cancel
    // the run.
    m_cancel->setAutoDefault(false);
    buttons->addWidget(m_cancel);
    top->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, &ProgressDialog::BtnCancelClick);

    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("Timer"));
    m_timer->setInterval(TimerIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &ProgressDialog::TimerTimer);

    for (QWidget* panel : {m_copyPanel, m_ftpPanel}) {
        panel->setFixedWidth(DialogWidth);
    }
    // The figures are filled before sizing, so adjustSize measures the panels the figures make
    // visible.
    showFigures(tracker.figures());
    if (const QScreen* screen = this->screen()) {
        // Sizing comes first so that rect() has the final size when the dialog is centred on the
        // screen's free area.
        adjustSize();
        move(screen->availableGeometry().center() - rect().center());
    }
}

void ProgressDialog::showFigures(const app::ProgressFigures& f)
{
    m_aktion->setText(f.LblAktion);
    m_profil->setText(f.LblProfil);
    m_profil->setToolTip(f.LblProfilHint);
    setBar(*m_progress, f.ProgressPosition, f.ProgressMax);

    // Each panel follows its own flag; because of the fixed-size layout, the dialog grows or
    // shrinks with them.
    m_copyPanel->setVisible(f.PnlCopy);
    m_ftpPanel->setVisible(f.PnlFTP);
    m_nr->setText(f.LblNr);
    m_size->setText(f.LblSize);
    m_time->setText(f.LblTime);
    m_timeToGo->setText(f.LblTimeToGo);
    m_fileFail->setText(f.LblFileFail);
    m_fileNew->setText(f.LblFileNew);
    m_sizeNew->setText(f.LblSizeNew);
    m_fileUpdated->setText(f.LblFileUpdated);
    m_sizeUpdated->setText(f.LblSizeUpdated);
    m_progressFile->setValue(std::clamp(f.ProgressFile, 0, 100));
    m_file->setText(f.LblFile);
    m_fileSize->setText(f.LblFileSize);
    // m_errorLines counts the lines the edit already holds, so calling this on every update
    // appends only new errors instead of repeating the whole list.
    appendNewLines(
        f.EdtErrors, m_errorLines, [this](const QString& line) { m_errors->appendPlainText(line); },
        [this] { m_errors->clear(); });

    m_progressFtp->setText(f.LblProgressFTP);
    appendNewLines(
        f.LbxFTPStatus, m_statusLines,
        [this](const QString& line) {
            m_ftpStatus->addItem(line);
            // Keeps the newest transfer status in view.
            m_ftpStatus->scrollToBottom();
        },
        [this] { m_ftpStatus->clear(); });

    // Starts or stops only on a change, since starting a running QTimer restarts its interval and
    // frequent updates would keep putting the next tick off.
    if (f.Timer && !m_timer->isActive()) {
        m_timer->start();
    } else if (!f.Timer && m_timer->isActive()) {
        m_timer->stop();
    }
}

app::ProgressFigures ProgressDialog::midRunFigures()
{
    // Fixed sample values; Timer stays false, so a dialog showing them never starts the timer that
    // calls into the tracker.
    app::ProgressFigures f;
    f.exists = true;
    f.visible = true;
    f.LblAktion = QStringLiteral("Archivieren");
    f.LblProfil = QStringLiteral("/home/anna/Sicherungen/Tagessicherung.kst");
    f.LblProfilHint = f.LblProfil;
    // 18.432 KB done before a file of 4 GB, which is 47 % compressed.
    f.ProgressMax = qint64{5242880} * 1024;
    f.ProgressPosition = qint64{1989754} * 1024;
    f.LblNr = QStringLiteral("12 von 345 (3%)");
    f.LblSize = QStringLiteral("1.989.754 von 5.242.880 (37%)");
    f.LblTime = QStringLiteral("01:12");
    f.LblTimeToGo = QStringLiteral("01:58");
    f.LblFileFail = QStringLiteral("1");
    f.LblFileNew = QStringLiteral("9");
    f.LblSizeNew = QStringLiteral("4.206.592 KB");
    f.LblFileUpdated = QStringLiteral("2");
    f.LblSizeUpdated = QStringLiteral("4.096 KB");
    f.ProgressFile = 47;
    f.LblFile = QStringLiteral("/home/anna/Videos/Urlaub 2026/Strand und Meer.mkv");
    f.LblFileSize = QStringLiteral("4.194.304 KB");
    f.EdtErrors = {QStringLiteral("/home/anna/Dokumente/gesperrt.odt - Datei offen/gesperrt")};
    f.Timer = false;
    return f;
}

void ProgressDialog::reject()
{
    // QDialog calls reject on Esc; routing it to the cancel path keeps the dialog from hiding
    // itself while the run goes on.
    BtnCancelClick(); // Esc
}

void ProgressDialog::closeEvent(QCloseEvent* event)
{
    // The close is ignored so the dialog stays open; whether and how the run stops is left to the
    // tracker.
    event->ignore();
    BtnCancelClick();
}

void ProgressDialog::BtnCancelClick()
{
    // The dialog itself stops nothing and does not close; everything happens in the tracker.
    m_tracker.BtnCancelClick();
}

void ProgressDialog::TimerTimer()
{
    m_tracker.TimerTimer();
}

} // namespace ui
