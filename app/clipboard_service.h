// SPDX-License-Identifier: GPL-3.0-or-later
// The clipboard, as an interface: the report page and the selection list copy
// their text through it; the window layer implements it with the system
// clipboard.
#pragma once

#include <QString>

namespace app {

// Receives text for the clipboard.
class ClipboardService {
public:
    virtual ~ClipboardService() = default;
    virtual void setText(const QString& text) = 0;
};

} // namespace app
