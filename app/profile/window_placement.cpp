// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/profile/window_placement.h"

namespace app {

// Example: a monitor with bounds 0,0,1920,1080 and work area 0,0,1920,1040, and a second with
// bounds and work area -1280,0,0,1024, give -1280,0,1920,1040. The test uses the bounds, but the
// stored edge is the work area's.
ScreenRect DesktopLimits(const std::vector<MonitorArea>& monitors)
{
    ScreenRect limits;
    for (const MonitorArea& monitor : monitors) {
        if (monitor.bounds.left < limits.left) {
            limits.left = monitor.workArea.left;
        }
        if (monitor.bounds.top < limits.top) {
            limits.top = monitor.workArea.top;
        }
        if (monitor.bounds.right > limits.right) {
            limits.right = monitor.workArea.right;
        }
        if (monitor.bounds.bottom > limits.bottom) {
            limits.bottom = monitor.workArea.bottom;
        }
    }
    return limits;
}

WindowPlacement RestoreWindowPlacement(const WindowPlacement& fromFile, int currentWidth, int currentHeight,
                                       const std::vector<MonitorArea>& monitors)
{
    WindowPlacement placement = fromFile;
    // This runs before the monitor check, so a minimized state opens normal even without a
    // display.
    if (placement.WindowState == static_cast<int>(WindowState::Minimized)) {
        placement.WindowState = static_cast<int>(WindowState::Normal);
    }
    if (monitors.empty()) {
        return placement;
    }
    const ScreenRect limits = DesktopLimits(monitors);
    if (placement.Left < limits.left) {
        placement.Left = limits.left;
    }
    if (placement.Top < limits.top) {
        placement.Top = limits.top;
    }
    // The sum is taken in long long, so large values read from the file cannot overflow int.
    // Example: limits 0,0,1920,1040 with Left 1800 and Width 841 give 2641 > 1920, so Left becomes
    // 1079.
    if (static_cast<long long>(placement.Left) + placement.Width > limits.right) {
        placement.Left = limits.right - currentWidth;
        placement.Width = currentWidth;
    }
    if (static_cast<long long>(placement.Top) + placement.Height > limits.bottom) {
        placement.Top = limits.bottom - currentHeight;
        placement.Height = currentHeight;
    }
    // Needed again because the limit minus the current size can fall left of the desktop. A
    // current width of 2000 there gives Left -80, which is set back to 0.
    if (placement.Left < limits.left) {
        placement.Left = limits.left;
    }
    if (placement.Top < limits.top) {
        placement.Top = limits.top;
    }
    return placement;
}

ScreenRect FitToScreen(const ScreenRect& window, const ScreenRect& screen)
{
    ScreenRect fitted = window;
    const int screenWidth = screen.right - screen.left;
    const int screenHeight = screen.bottom - screen.top;
    if (fitted.right - fitted.left > screenWidth) {
        fitted.right = fitted.left + screenWidth;
    }
    if (fitted.bottom - fitted.top > screenHeight) {
        fitted.bottom = fitted.top + screenHeight;
    }
    // Example: screen 0,0,1920,1080 and window 1500,100,2100,500 give 0,100,600,500.
    if (fitted.right > screen.right) {
        fitted.right = screen.left + (fitted.right - fitted.left);
        fitted.left = screen.left;
    }
    if (fitted.bottom > screen.bottom) {
        fitted.bottom = screen.top + (fitted.bottom - fitted.top);
        fitted.top = screen.top;
    }
    return fitted;
}

} // namespace app
