// SPDX-License-Identifier: GPL-3.0-or-later
// The monitors of the desktop as the placement rules see them.
#pragma once

#include "app/profile/window_placement.h"

#include <vector>

class QRect;

namespace ui {

// A Qt rectangle as a desktop rectangle (right and bottom one past the end).
[[nodiscard]] app::ScreenRect screenRect(const QRect& rect);

// Every screen's whole area and its available area (without panels).
[[nodiscard]] std::vector<app::MonitorArea> monitorAreas();

} // namespace ui
