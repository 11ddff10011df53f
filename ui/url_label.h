// SPDX-License-Identifier: GPL-3.0-or-later
// A label that works as a link: blue and underlined with the hand cursor;
// red while the mouse is over it, white while a mouse button is held on it,
// purple while it is marked active, and otherwise the colour it had when it
// was created. Changing a colour repaints it at once. A click (press and
// release on the label with the left button) emits clicked().
#pragma once

#include <QColor>
#include <QLabel>

namespace ui {

class UrlLabel : public QLabel {
    Q_OBJECT
public:
    explicit UrlLabel(const QString& text, QWidget* parent = nullptr);

    void setFontColorMouseMove(const QColor& color);
    void setFontColorMouseDown(const QColor& color);
    void setFontColorActiveLbl(const QColor& color);
    void setActiveLbl(bool active);

    [[nodiscard]] QColor fontColorMouseMove() const { return m_colorMouseMove; }
    [[nodiscard]] QColor fontColorMouseDown() const { return m_colorMouseDown; }
    [[nodiscard]] QColor fontColorActiveLbl() const { return m_colorActive; }
    [[nodiscard]] bool activeLbl() const { return m_active; }
    // The colour the text is drawn in now.
    [[nodiscard]] QColor currentColor() const;

Q_SIGNALS:
    void clicked();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void applyColor();

    QColor m_colorNormal{Qt::blue};
    QColor m_colorMouseMove{Qt::red};
    QColor m_colorMouseDown{Qt::white};
    QColor m_colorActive{QColor(128, 0, 128)};
    bool m_active = false;
    bool m_hovered = false;
    bool m_pressed = false;
};

} // namespace ui
