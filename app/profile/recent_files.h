// SPDX-License-Identifier: GPL-3.0-or-later
// A recent-files list: newest first, no duplicates, limited length. The menu
// list MnuMRU keeps 5 entries, the toolbar drop-down BtnMRU 8.
//
// Paths are compared exactly: Linux file names are case-sensitive, so two
// profiles whose names differ only in case are two entries.
#pragma once

#include <QString>
#include <QStringList>

namespace app {

inline constexpr qsizetype MnuMRUMaxEntries = 5;
inline constexpr qsizetype BtnMRUMaxEntries = 8;

class RecentFiles {
public:
    explicit RecentFiles(qsizetype maxEntries) : m_maxEntries(maxEntries) {}

    // Puts path on top; an entry already present moves there; beyond the
    // maximum the oldest entry is dropped. Empty paths are ignored.
    void add(const QString& path);
    void clear() { m_entries.clear(); }

    [[nodiscard]] const QStringList& entries() const { return m_entries; }
    [[nodiscard]] qsizetype maxEntries() const { return m_maxEntries; }

private:
    qsizetype m_maxEntries;
    QStringList m_entries;
};

} // namespace app
