// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/screens.h"

#include <QGuiApplication>
#include <QScreen>

namespace ui {

app::ScreenRect screenRect(const QRect& rect)
{
    // QRect::right() is left + width - 1, so the rectangle is built from the width: left 0 and
    // width 1920 give right 1920, one past the last pixel.
    return app::ScreenRect{rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()};
}

std::vector<app::MonitorArea> monitorAreas()
{
    // The monitors keep the order of QGuiApplication::screens(), and each holds the whole geometry
    // and the area free of panels.
    std::vector<app::MonitorArea> monitors;
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (const QScreen* screen : screens) {
        monitors.push_back(app::MonitorArea{screenRect(screen->geometry()), screenRect(screen->availableGeometry())});
    }
    return monitors;
}

} // namespace ui
