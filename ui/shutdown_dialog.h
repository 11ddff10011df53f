// SPDX-License-Identifier: GPL-3.0-or-later
// The announcement of the shutdown after a backup run started from the
// window ("Computer nach Sicherung herunterfahren"): a dialog that counts
// down (30 seconds by default) and then closes with Accepted, so the run asks
// for the shutdown. "Abbrechen" (the default button, also Escape and the
// close box) closes it with Rejected: the computer stays on.
// "Jetzt herunterfahren" accepts at once.
#pragma once

#include <QDeadlineTimer>
#include <QDialog>

#include <chrono>

class QLabel;
class QProgressBar;
class QTimer;

namespace ui {

class ShutdownDialog final : public QDialog {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds DefaultCountdown{30000};

    explicit ShutdownDialog(std::chrono::milliseconds countdown = DefaultCountdown, QWidget* parent = nullptr);

    // Shows the dialog modally: true when the countdown ran out or the user
    // chose "Jetzt herunterfahren".
    static bool announce(std::chrono::milliseconds countdown, QWidget* parent);

    // The text for the seconds left ("… in 30 Sekunden …").
    [[nodiscard]] static QString countdownText(int secondsLeft);

    void showEvent(QShowEvent* event) override;

private:
    void tick();

    std::chrono::milliseconds m_countdown;
    QDeadlineTimer m_deadline;
    QLabel* m_text = nullptr;
    QProgressBar* m_bar = nullptr;
    QTimer* m_timer = nullptr;
};

} // namespace ui
