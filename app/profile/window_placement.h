// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's placement as data, and the rules that pull a placement
// read from the settings file back onto the desktop. The window layer only
// applies the result.
#pragma once

#include <vector>

namespace app {

// Window states as stored in the settings file.
enum class WindowState { Normal = 0, Minimized = 1, Maximized = 2 };

struct WindowPlacement {
    int Left = 0;
    int Top = 0;
    int Width = 841;
    int Height = 586;
    int WindowState = 0; // 0 normal, 1 minimized, 2 maximized

    friend bool operator==(const WindowPlacement&, const WindowPlacement&) = default;
};

// A rectangle in desktop coordinates; right and bottom lie one past the last
// pixel (a 1920 pixel wide monitor at 0 has right 1920).
struct ScreenRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

// One monitor: its whole area and the part not taken by panels and docks.
struct MonitorArea {
    ScreenRect bounds;
    ScreenRect workArea;
};

// The desktop limits: starting from 0, 0, 0, 0, each monitor whose bounds
// reach further left (up, right, down) than the limit so far moves that limit
// to its work area's edge.
[[nodiscard]] ScreenRect DesktopLimits(const std::vector<MonitorArea>& monitors);

// The placement to apply on restore. fromFile holds the values read from the
// settings file; currentWidth and currentHeight the window's size before.
//  - Left/Top left of or above the limits move to the limit;
//  - a window reaching past the right (bottom) limit moves to limit - current
//    width (height) and takes the current width (height) again;
//  - it never ends left of or above the limits (a window wider than the
//    desktop keeps its left edge on the desktop);
//  - a minimized state opens normal.
// Without any monitor (no display) the position is taken as read.
[[nodiscard]] WindowPlacement RestoreWindowPlacement(const WindowPlacement& fromFile, int currentWidth,
                                                     int currentHeight, const std::vector<MonitorArea>& monitors);

// A window's outer rectangle fitted to the screen it opens on (every window
// and dialog of the program on each show): a window wider (higher) than the
// screen takes the screen's width (height); then a window reaching past the
// screen's right (bottom) edge moves to the screen's left (top) edge.
[[nodiscard]] ScreenRect FitToScreen(const ScreenRect& window, const ScreenRect& screen);

} // namespace app
