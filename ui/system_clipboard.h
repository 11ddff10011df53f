// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop's clipboard as the application's clipboard interface.
#pragma once

#include "app/clipboard_service.h"

#include <QClipboard>
#include <QGuiApplication>

namespace ui {

class SystemClipboard final : public app::ClipboardService {
public:
    void setText(const QString& text) override { QGuiApplication::clipboard()->setText(text); }
};

} // namespace ui
