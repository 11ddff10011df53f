// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/profile/recent_files.h"

namespace app {

void RecentFiles::add(const QString& path)
{
    if (path.isEmpty()) {
        return;
    }
    // Removing every equal path before prepending keeps entries unique, so re-adding a path just
    // moves it to the top.
    m_entries.removeAll(path);
    m_entries.prepend(path);
    while (m_entries.size() > m_maxEntries) {
        m_entries.removeLast();
    }
}

} // namespace app
