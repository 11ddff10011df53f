// SPDX-License-Identifier: GPL-3.0-or-later
// The outcome of the last run from the window: a line above the pages
// ("RunOutcome": the text, and for a run with errors the link "Protokoll
// anzeigen") and the same words in the status bar ("StatusOutcome", elided
// to its room, the whole text as tooltip). Both are hidden until a run ended
// and again when the profile changes or the next run starts. The texts come
// from app::OutcomeText.
#pragma once

#include "app/run/run_outcome.h"

#include <QFrame>

class QLabel;
class QStatusBar;

namespace ui {

class UrlLabel;

class RunOutcomeLine final : public QFrame {
    Q_OBJECT
public:
    explicit RunOutcomeLine(QWidget* parent = nullptr);

    // A widget with this line above pages.
    [[nodiscard]] QWidget* above(QWidget* pages);
    // Puts the status bar's part into bar.
    void addStatusTo(QStatusBar& bar);

    void showResult(const app::RunResult& result);
    // Hides the line and empties the status bar's part.
    void clear();

Q_SIGNALS:
    // "Protokoll anzeigen" was clicked.
    void reportRequested();

private:
    QLabel* m_text;
    UrlLabel* m_link;
    QLabel* m_status = nullptr;
};

} // namespace ui
