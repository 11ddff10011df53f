// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/base_form.h"

#include "app/profile/window_placement.h"
#include "app/user_locale.h"
#include "ui/screens.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QWidget>

namespace ui {

namespace {

// The "Office 2003" look: the blue scheme's gradients (light to darker from
// top to bottom) for windows, bars, group captions and the navigation pane;
// disabled edit fields get the light grey RGB(240, 240, 240).
const char* const Office2003StyleSheet = R"css(
QMainWindow, QDialog, QMessageBox {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #e3effe, stop:1 #c4daf7);
}
QStackedWidget > QWidget, QScrollArea, QScrollArea > QWidget > QWidget {
    background: transparent;
}
QMenuBar {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #9ebfe8, stop:1 #c3daf9);
}
QMenuBar::item { background: transparent; padding: 3px 8px; }
QMenuBar::item:selected { background: #ffeec2; border: 1px solid #000080; }
QToolBar {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ddecfe, stop:0.5 #c1d9f8, stop:1 #81a9e2);
    border: 1px solid #3b619c;
    border-radius: 3px;
    spacing: 2px;
    padding: 1px;
}
QToolButton { background: transparent; border: 1px solid transparent; padding: 2px 4px; }
QToolButton:hover { background: #ffeec2; border: 1px solid #000080; }
QToolButton:pressed, QToolButton:checked { background: #fec87c; border: 1px solid #000080; }
QToolButton[popupMode="1"] { padding-right: 14px; }
QToolButton::menu-button { background: transparent; border: 1px solid transparent; width: 12px; }
QToolButton::menu-button:hover { background: #ffeec2; border: 1px solid #000080; }
QStatusBar {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #9ebfe8, stop:1 #6f98d6);
}
QStatusBar QLabel { padding: 1px 4px; }
QGroupBox {
    border: 1px solid #7f9db9;
    border-radius: 3px;
    margin-top: 1.2em;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #f4f8fe, stop:1 #dce9fa);
}
QGroupBox::title {
    subcontrol-origin: margin;
    left: 8px;
    padding: 0 3px;
    color: #15428b;
    font-weight: bold;
}
QListWidget#NavBar {
    outline: 0;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #e3effe, stop:1 #9ebfe8);
    border: 1px solid #3b619c;
}
QListWidget#NavBar::item { padding: 6px 4px; border-bottom: 1px solid #9ebfe8; color: #000000; }
QListWidget#NavBar::item:hover { background: #ffeec2; }
QListWidget#NavBar::item:selected {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #fbd98d, stop:1 #f8b54c);
    color: #000000;
}
QLabel#NavBarCaption, QLabel[captionStrip="true"] {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #5a7edc, stop:1 #033fb3);
    color: #ffffff;
    font-weight: bold;
    padding: 3px 6px;
}
QLineEdit:disabled, QSpinBox:disabled, QDateEdit:disabled, QComboBox:disabled, QPlainTextEdit:disabled {
    background: rgb(240, 240, 240);
}
QSplitter::handle { background: #abc8ee; }
)css";

} // namespace

// app::FitToScreen works on whole frames, title bar and borders included, but resize sets the
// client size, so the frame's extra width and height are taken off again. Example: a frame of 820
// by 640 around a client of 800 by 600 has extras of 20 and 40; a fitted frame from left 0 to
// right 700 and top 0 to bottom 500 gives resize(680, 460).
void fitToScreen(QWidget& window)
{
    const QScreen* screen = window.screen();
    if (screen == nullptr) {
        return;
    }
    const QRect frame = window.frameGeometry();
    // availableGeometry is the screen's area without the parts the desktop reserves, such as task
    // bars.
    const app::ScreenRect fitted = app::FitToScreen(screenRect(frame), screenRect(screen->availableGeometry()));
    const int frameExtraWidth = frame.width() - window.width();
    const int frameExtraHeight = frame.height() - window.height();
    const int width = fitted.right - fitted.left - frameExtraWidth;
    const int height = fitted.bottom - fitted.top - frameExtraHeight;
    // The window is resized and moved only where the fitted frame differs, so a window that
    // already fits gets no resize or move.
    if (width != window.width() || height != window.height()) {
        window.resize(width, height);
    }
    // For a top-level window, move places the frame's top-left corner, so the fitted corner is
    // compared with the frame's corner and not with the client area's.
    if (fitted.left != frame.left() || fitted.top != frame.top()) {
        window.move(fitted.left, fitted.top);
    }
}

void BaseForm::install(QApplication& application)
{
    app::InstallGermanQtTexts(application);
    // The filter has the application as parent, so the application owns and deletes it. A filter
    // on the application object sees the events of every object.
    application.installEventFilter(new BaseForm(&application));
}

bool BaseForm::eventFilter(QObject* watched, QEvent* event)
{
    // A Show event comes each time a window is shown, so a window is fitted again on every show
    // and not only the first time.
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        const Qt::WindowType type = widget->windowType();
        // Only plain windows and dialogs are fitted, not pop-ups or tool tips. Maximized and
        // full-screen windows keep the size they were given.
        if (widget->isWindow() && (type == Qt::Window || type == Qt::Dialog) && !widget->isMaximized() &&
            !widget->isFullScreen()) {
            fitToScreen(*widget);
        }
    }
    // The base result lets the Show event go on to the widget unchanged.
    return QObject::eventFilter(watched, event);
}

QString lookStyleSheet(Look look)
{
    // The native look is the empty sheet; setting it removes any sheet applied before.
    return look == Look::Office2003 ? QString::fromUtf8(Office2003StyleSheet) : QString();
}

void applyLook(QApplication& application, Look look)
{
    const QString sheet = lookStyleSheet(look);
    // Setting a sheet again restyles every widget and resets inherited fonts, so an unchanged
    // sheet is not set again.
    if (application.styleSheet() != sheet) {
        application.setStyleSheet(sheet);
    }
}

void setFontOfTree(QWidget& root, const QFont& font)
{
    root.setFont(font);
    // findChildren searches recursively, so widgets nested at any depth get the font. Child
    // windows, such as menus, keep their own fonts.
    const QList<QWidget*> inside = root.findChildren<QWidget*>();
    for (QWidget* widget : inside) {
        if (!widget->isWindow()) {
            widget->setFont(font);
        }
    }
}

} // namespace ui
