// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/url_label.h"

#include <QEnterEvent>
#include <QMouseEvent>

namespace ui {

// The constructor underlines a copy of the inherited font and sets the hand cursor. NoFocus keeps
// the label out of the keyboard focus chain. applyColor runs last, and since every state flag
// starts false, the text begins in m_colorNormal.
UrlLabel::UrlLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    applyColor();
}

void UrlLabel::setFontColorMouseMove(const QColor& color)
{
    m_colorMouseMove = color;
    applyColor();
}

void UrlLabel::setFontColorMouseDown(const QColor& color)
{
    m_colorMouseDown = color;
    applyColor();
}

void UrlLabel::setFontColorActiveLbl(const QColor& color)
{
    m_colorActive = color;
    applyColor();
}

void UrlLabel::setActiveLbl(bool active)
{
    m_active = active;
    applyColor();
}

// The states are checked in a fixed priority: pressed beats hovered, and hovered beats active. A
// held button on a hovered, active label therefore shows m_colorMouseDown, and m_colorActive only
// appears with the mouse away.
QColor UrlLabel::currentColor() const
{
    if (m_pressed) {
        return m_colorMouseDown;
    }
    if (m_hovered) {
        return m_colorMouseMove;
    }
    if (m_active) {
        return m_colorActive;
    }
    return m_colorNormal;
}

// The colour is written into a copy of the palette's WindowText role, and that copy is set back.
// Every setter and event handler calls this after changing its state, so the text always matches
// currentColor().
void UrlLabel::applyColor()
{
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, currentColor());
    setPalette(colours);
    update();
}

void UrlLabel::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    applyColor();
    QLabel::enterEvent(event);
}

void UrlLabel::leaveEvent(QEvent* event)
{
    m_hovered = false;
    applyColor();
    QLabel::leaveEvent(event);
}

void UrlLabel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        applyColor();
    }
    QLabel::mousePressEvent(event);
}

void UrlLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // This is captured before m_pressed is cleared: a click needs a left-button release that ends
    // a press begun on this label.
    const bool wasPressed = m_pressed && event->button() == Qt::LeftButton;
    m_pressed = false;
    applyColor();
    QLabel::mouseReleaseEvent(event);
    // The release point is tested against rect(). Pressing on the label and releasing outside it
    // restores the colour but emits nothing.
    if (wasPressed && rect().contains(event->position().toPoint())) {
        Q_EMIT clicked();
    }
}

} // namespace ui
