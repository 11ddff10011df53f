// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/shutdown_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace ui {

namespace {

// Five ticks a second keep the shown count within 200 ms of each second's boundary; the deadline,
// not a count of ticks, decides the number, so late ticks cause no drift.
constexpr int TickMs = 200;

// The clamp turns a negative remaining time into 0, so the count never goes below zero; for
// example 29001 ms gives (29001 + 999) / 1000 = 30, 1 ms gives 1 and 0 ms gives 0.
int secondsLeft(const QDeadlineTimer& deadline)
{
    // Rounded up: the count shows 30 until a whole second has passed.
    return static_cast<int>((std::max<qint64>(deadline.remainingTime(), 0) + 999) / 1000);
}

} // namespace

// Only exactly 1 takes the singular; 0 and every other number use the plural form.
QString ShutdownDialog::countdownText(int secondsLeft)
{
    return secondsLeft == 1
               ? QStringLiteral("Die Sicherung ist beendet. Der Computer wird in 1 Sekunde heruntergefahren.")
               : QStringLiteral("Die Sicherung ist beendet. Der Computer wird in %1 Sekunden heruntergefahren.")
                     .arg(secondsLeft);
}

// Builds the controls and sets up the timer without starting it; showEvent starts the countdown,
// so time spent before the dialog appears does not count.
ShutdownDialog::ShutdownDialog(std::chrono::milliseconds countdown, QWidget* parent)
    : QDialog(parent), m_countdown(countdown), m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("FrmShutdown"));
    setWindowTitle(QStringLiteral("Computer herunterfahren"));
    setModal(true);

    // The same rounding as secondsLeft: 1500 ms gives 2, and a zero or negative countdown gives 0.
    const int total = static_cast<int>((std::max<qint64>(countdown.count(), 0) + 999) / 1000);
    m_text = new QLabel(countdownText(total));
    m_text->setObjectName(QStringLiteral("LblCountdown"));
    m_text->setWordWrap(true);
    auto* hint = new QLabel(QStringLiteral("Mit „Abbrechen“ bleibt der Computer eingeschaltet."));
    hint->setWordWrap(true);
    // One line for the countdown where the screen allows it.
    const int width = std::min(m_text->fontMetrics().horizontalAdvance(countdownText(30)) + 8, 560);
    m_text->setMinimumWidth(width);
    hint->setMinimumWidth(width);
    m_bar = new QProgressBar;
    m_bar->setObjectName(QStringLiteral("Countdown"));
    // At least 1, because a range of 0 to 0 would turn the bar into a busy indicator when the
    // countdown is zero.
    m_bar->setRange(0, std::max(total, 1));
    m_bar->setValue(total);
    m_bar->setTextVisible(false);

    auto* buttons = new QDialogButtonBox;
    QPushButton* now = buttons->addButton(QStringLiteral("Jetzt herunterfahren"), QDialogButtonBox::AcceptRole);
    now->setObjectName(QStringLiteral("BtnShutdownNow"));
    QPushButton* cancel = buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("BtnCancel"));
    // Enter therefore keeps the computer on; turning off auto-default stops "Jetzt herunterfahren"
    // from becoming the default when it gets focus.
    cancel->setDefault(true);
    now->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
    layout->addWidget(m_bar);
    layout->addWidget(hint);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    m_timer->setInterval(TickMs);
    connect(m_timer, &QTimer::timeout, this, &ShutdownDialog::tick);
}

// exec() runs a local event loop; the dialog lives on the stack and is destroyed when the call
// returns.
bool ShutdownDialog::announce(std::chrono::milliseconds countdown, QWidget* parent)
{
    ShutdownDialog dialog(countdown, parent);
    return dialog.exec() == QDialog::Accepted;
}

void ShutdownDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A second show event, for example after the window was restored, must not restart the
    // countdown, so only the first one starts it.
    if (!m_timer->isActive()) {
        // The countdown starts when the user can see it.
        m_deadline = QDeadlineTimer(m_countdown);
        m_timer->start();
        // The immediate tick shows the real count at once instead of 200 ms later; with a zero
        // countdown the deadline has already expired, so the dialog accepts during its first show.
        tick();
    }
}

void ShutdownDialog::tick()
{
    const int left = secondsLeft(m_deadline);
    m_text->setText(countdownText(left));
    // The bar's value is the seconds left, so it shrinks from the full range to 0.
    m_bar->setValue(left);
    if (m_deadline.hasExpired()) {
        // The timer stops before accept() so that no further tick calls accept() a second time.
        m_timer->stop();
        accept();
    }
}

} // namespace ui
