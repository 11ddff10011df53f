// SPDX-License-Identifier: GPL-3.0-or-later
// The entries of an archive as a folder tree for a view: name, size,
// modification time, and whether an entry is encrypted. The model holds no
// copy of the entries: each node keeps the reader's index of its entry, and
// the texts are made when a view asks for them. Folders that the archive
// names only as part of an entry's path (no entry of their own) are nodes
// too. Sorting and the filter ("brief", "*.odt") are done by the model on its
// compact child lists, so an archive with hundreds of thousands of entries
// needs neither a widget item nor a proxy row per entry.
#pragma once

#include "archive/reader/zip_reader.h"

#include <QAbstractItemModel>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace app {

class ArchiveTreeModel : public QAbstractItemModel {
public:
    enum Column { NameColumn = 0, SizeColumn = 1, ModifiedColumn = 2, ColumnCount = 3 };
    enum Role {
        EncryptedRole = Qt::UserRole + 1, // bool: the entry is encrypted
        FolderRole,                       // bool: a folder node
        StoredNameRole,                   // QString: the stored name (folders end in "/")
        SortRole,                         // the value the column sorts by
    };

    explicit ArchiveTreeModel(QObject* parent = nullptr);

    // Builds the tree over the reader's directory in its present view order.
    // The reader must stay unchanged (not re-read, not re-sorted) while the
    // model shows it; nullptr empties the model. With fullPaths (a backup of
    // absolute paths) the tree has one top node "/" that holds everything.
    void setArchive(const archive::reader::TZEZIrUzo* reader, bool fullPaths);
    // Shows only entries whose name contains text (ignoring case) or, when it
    // holds "*" or "?", whose name matches it as a wildcard; with the folders
    // that lead to them. An empty text shows everything.
    void setFilter(const QString& text);
    [[nodiscard]] const QString& filter() const { return m_filterText; }

    // The stored name of a node ("" for the "/" top node and an invalid
    // index); folders end in "/".
    [[nodiscard]] QString storedName(const QModelIndex& index) const;
    // The reader's index of a node's entry, -1 for a folder without an entry.
    [[nodiscard]] int entryIndex(const QModelIndex& index) const;
    // The node of a stored name, or an invalid index when it is not shown.
    [[nodiscard]] QModelIndex indexOfStoredName(const QString& storedName) const;
    // Number of entries (files and folders with entries) the filter shows.
    [[nodiscard]] int shownEntryCount() const { return m_shownEntries; }

    // QAbstractItemModel
    [[nodiscard]] QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    [[nodiscard]] QModelIndex parent(const QModelIndex& child) const override;
    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation,
                                      int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    // One file or folder. 20 bytes; names live in the reader (or, for a
    // folder without an entry, in m_folderNames).
    struct Node {
        std::int32_t parent = -1;
        std::int32_t entry = -1;      // reader index, or -1
        std::int32_t folderName = -1; // index into m_folderNames for a folder without an entry
        std::uint32_t nameStart = 0;  // where the node's own name starts in its stored name
        bool folder = false;
    };

    [[nodiscard]] QString nameOf(std::int32_t node) const;
    [[nodiscard]] QString fullNameOf(std::int32_t node) const;
    [[nodiscard]] std::int32_t nodeOf(const QModelIndex& index) const;
    [[nodiscard]] bool matches(std::int32_t node) const;
    [[nodiscard]] bool lessThan(std::int32_t a, std::int32_t b) const;
    // Rebuilds the shown child lists from the filter and the sort.
    void layOut();

    const archive::reader::TZEZIrUzo* m_reader = nullptr;
    bool m_fullPaths = false;
    std::vector<Node> m_nodes; // m_nodes[0] is the invisible root
    QStringList m_folderNames; // stored names of folders without an entry
    // Shown children: those of node n are m_children[m_first[n] .. m_first[n+1]).
    std::vector<std::int32_t> m_first;
    std::vector<std::int32_t> m_children;
    std::vector<std::int32_t> m_row; // a node's row below its parent (-1: not shown)
    int m_sortColumn = NameColumn;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    QString m_filterText;
    QRegularExpression m_filterPattern; // valid only for a wildcard filter
    int m_shownEntries = 0;
    QLocale m_locale;
};

} // namespace app
