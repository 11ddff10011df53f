// SPDX-License-Identifier: GPL-3.0-or-later
// A one-line label that never asks for the width of its whole text: where
// the text does not fit it is shortened with "…" (at its end, or in its
// middle for paths, whose file name matters most) and its tooltip shows the
// whole text. The status bar's panels use it, so that a long hint or profile
// path neither widens the window nor is cut off mid-word without notice.
#pragma once

#include <QLabel>

namespace ui {

class ElidedLabel final : public QLabel {
public:
    explicit ElidedLabel(Qt::TextElideMode mode, QWidget* parent = nullptr);

    // The text as painted now (text() is always the whole text).
    [[nodiscard]] QString shownText() const;

    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::TextElideMode m_mode;
};

} // namespace ui
