// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/elided_label.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

#include <algorithm>

namespace ui {

// Plain text format keeps the text out of rich-text parsing, so elision works on the characters as
// written. The Preferred policy lets layouts shrink the label down to minimumSizeHint.
ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget* parent) : QLabel(parent), m_mode(mode)
{
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QString ElidedLabel::shownText() const
{
    // contentsRect already excludes the frame and the contents margins; margin() applies on both
    // sides, so it is taken twice. elidedText returns the whole text when it fits.
    const int width = contentsRect().width() - 2 * margin();
    return fontMetrics().elidedText(text(), m_mode, width);
}

QSize ElidedLabel::minimumSizeHint() const
{
    // As high as the text, as narrow as "…" and the margins.
    const QSize whole = QLabel::minimumSizeHint();
    const QMargins margins = contentsMargins();
    // The minimum is kept from growing above QLabel's own, so a text narrower than "…" does not
    // get a wider minimum.
    return {std::min(whole.width(), fontMetrics().horizontalAdvance(QStringLiteral("…")) + margins.left() +
                                        margins.right() + 2 * margin()),
            whole.height()};
}

bool ElidedLabel::event(QEvent* event)
{
    // A tool tip set explicitly is handled by QLabel as usual. Returning true ends the event here,
    // so the whole text shows only while the painted one is shortened.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        const QString shown = shownText();
        if (shown != text()) {
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text(), this);
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QLabel::event(event);
}

void ElidedLabel::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    // The label paints the text itself, inside the same area whose width shownText uses, so the
    // elided string is what appears.
    style()->drawItemText(&painter, area, QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), shownText(), foregroundRole());
}

} // namespace ui
