// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/restore/archive_tree_model.h"

#include "app/user_locale.h"

#include <QDateTime>
#include <QHash>

#include <algorithm>
#include <numeric>

namespace app {

namespace {

constexpr QChar Slash = QLatin1Char('/');

// Where the last component of a stored name starts (a folder's trailing "/"
// is not a separator).
qsizetype lastComponentStart(const QString& storedName)
{
    // Example: "a/b/" gives end 3, and the last "/" before index 3 is at 1, so the result is 2.
    // "a/" gives 0. The text before the result is the parent folder's stored name.
    const qsizetype end = storedName.endsWith(Slash) ? storedName.size() - 1 : storedName.size();
    return end > 0 ? storedName.lastIndexOf(Slash, end - 1) + 1 : 0;
}

} // namespace

ArchiveTreeModel::ArchiveTreeModel(QObject* parent) : QAbstractItemModel(parent), m_locale(UserLocale())
{
    // Node 0 is the invisible root, with parent -1. Calling layOut here fills m_first, so view
    // queries work before any archive is set.
    m_nodes.assign(1, Node{-1, -1, -1, 0, true}); // the invisible root, no archive yet
    layOut();
}

void ArchiveTreeModel::setArchive(const archive::reader::TZEZIrUzo* reader, bool fullPaths)
{
    beginResetModel();
    m_reader = reader;
    m_fullPaths = fullPaths;
    // The model keeps only the reader pointer and reads entries through it later (names, sizes,
    // dates), so the reader must stay alive while it is set.
    m_nodes.assign(1, Node{-1, -1, -1, 0, true});
    m_folderNames.clear();

    QHash<QString, std::int32_t> folders; // stored folder name -> node
    if (fullPaths) {
        // With full paths, node 1 is a visible top folder holding the empty folder name at
        // m_folderNames[0]. The empty name then maps to node 1 instead of the root.
        m_nodes.push_back(Node{0, -1, 0, 0, true});
        m_folderNames << QString();
    }
    folders.insert(QString(), fullPaths ? 1 : 0);

    // The node of a folder, made with the folders above it when missing.
    const auto folderNode = [&](const QString& folderName, auto& self) -> std::int32_t {
        // A folder that already exists is returned as is, so each stored folder name gets exactly
        // one node.
        if (const auto found = folders.constFind(folderName); found != folders.cend()) {
            return *found;
        }
        const qsizetype start = lastComponentStart(folderName);
        // The parent is made first through the recursive self call. So every node's index is
        // greater than its parent's, which the two passes in layOut depend on.
        const std::int32_t parent = self(folderName.left(start), self);
        const auto node = static_cast<std::int32_t>(m_nodes.size());
        m_nodes.push_back(
            Node{parent, -1, static_cast<std::int32_t>(m_folderNames.size()), static_cast<std::uint32_t>(start), true});
        m_folderNames << folderName;
        folders.insert(folderName, node);
        return node;
    };

    const int count = reader ? reader->Count() : 0;
    m_nodes.reserve(static_cast<std::size_t>(count) + 2);
    for (int i = 0; i < count; ++i) {
        const std::string& directory = reader->Entry(i).directory();
        const std::string& file = reader->Entry(i).filename();
        // A pure folder entry gets no node of its own. It attaches to its folder node, and only
        // the first such entry per name is kept.
        if (file.empty() && !directory.empty()) {
            Node& folder = m_nodes[static_cast<std::size_t>(folderNode(QString::fromStdString(directory), folderNode))];
            if (folder.entry < 0) {
                folder.entry = i;
            }
            continue;
        }
        const std::int32_t parent = folderNode(QString::fromStdString(directory), folderNode);
        // nameStart is the directory's length, so nameOf shows only the part of the full name
        // after the directory.
        m_nodes.push_back(
            Node{parent, i, -1, static_cast<std::uint32_t>(QString::fromStdString(directory).size()), false});
    }
    layOut();
    endResetModel();
}

void ArchiveTreeModel::setFilter(const QString& text)
{
    beginResetModel();
    m_filterText = text.trimmed();
    // Text with "*" or "?" becomes a case-insensitive wildcard pattern over the whole name, so
    // "*.txt" matches "a.txt" but not "a.txt.bak". Other text is a case-insensitive substring, so
    // "txt" matches both.
    if (m_filterText.contains(QLatin1Char('*')) || m_filterText.contains(QLatin1Char('?'))) {
        m_filterPattern = QRegularExpression(QRegularExpression::wildcardToRegularExpression(m_filterText),
                                             QRegularExpression::CaseInsensitiveOption);
    } else {
        m_filterPattern = QRegularExpression();
    }
    layOut();
    endResetModel();
}

QString ArchiveTreeModel::fullNameOf(std::int32_t node) const
{
    const Node& n = m_nodes[static_cast<std::size_t>(node)];
    // Folders take their name from m_folderNames and files from the reader. A node with neither,
    // such as the root, has an empty name.
    if (n.folderName >= 0) {
        return m_folderNames[n.folderName];
    }
    if (n.entry >= 0 && m_reader) {
        return QString::fromStdString(m_reader->Entry(n.entry).FullName());
    }
    return {};
}

QString ArchiveTreeModel::nameOf(std::int32_t node) const
{
    // Node 1 in full-path mode has an empty stored name, so it is shown as "/". A folder's
    // trailing "/" is dropped below, so "a/b/" shows as "b".
    if (m_fullPaths && node == 1) {
        return QString(Slash);
    }
    QString name = fullNameOf(node).mid(m_nodes[static_cast<std::size_t>(node)].nameStart);
    if (m_nodes[static_cast<std::size_t>(node)].folder && name.endsWith(Slash)) {
        name.chop(1);
    }
    return name;
}

bool ArchiveTreeModel::matches(std::int32_t node) const
{
    const QString name = nameOf(node);
    // An empty filter text never reaches this, since layOut shows everything without calling
    // matches.
    if (m_filterPattern.isValid() && !m_filterPattern.pattern().isEmpty()) {
        return m_filterPattern.match(name).hasMatch();
    }
    return name.contains(m_filterText, Qt::CaseInsensitive);
}

bool ArchiveTreeModel::lessThan(std::int32_t a, std::int32_t b) const
{
    const Node& na = m_nodes[static_cast<std::size_t>(a)];
    const Node& nb = m_nodes[static_cast<std::size_t>(b)];
    // Only files compare by size, and by date only nodes that both have an archive entry. Folders
    // without an entry therefore fall through to node order.
    if (na.folder != nb.folder) {
        return na.folder; // folders first in either order
    }
    qint64 ka = 0;
    qint64 kb = 0;
    if (m_sortColumn == SizeColumn && !na.folder) {
        ka = static_cast<qint64>(m_reader->UncompressedSize(na.entry));
        kb = static_cast<qint64>(m_reader->UncompressedSize(nb.entry));
    } else if (m_sortColumn == ModifiedColumn && na.entry >= 0 && nb.entry >= 0) {
        ka = static_cast<qint64>(m_reader->DateTime(na.entry));
        kb = static_cast<qint64>(m_reader->DateTime(nb.entry));
    }
    if (ka != kb) {
        return m_sortOrder == Qt::AscendingOrder ? ka < kb : kb < ka;
    }
    return m_sortOrder == Qt::AscendingOrder ? a < b : b < a; // ties keep the archive's order
}

void ArchiveTreeModel::layOut()
{
    const std::size_t n = m_nodes.size();
    // With no filter text every node starts shown, and both passes are skipped.
    std::vector<char> shown(n, m_filterText.isEmpty() ? 1 : 0);
    if (!m_filterText.isEmpty()) {
        // Nodes come after their folder: one pass forward shows what lies in
        // a matching folder, one pass back the folders that lead to a match.
        for (std::size_t i = 1; i < n; ++i) {
            // Example: with nodes "a/", "a/b/", "a/b/c.txt" and filter "b", "a/b/" matches and
            // "c.txt" is shown through its folder. The pass back then shows "a/".
            shown[i] = shown[static_cast<std::size_t>(m_nodes[i].parent)] || matches(static_cast<std::int32_t>(i));
        }
        for (std::size_t i = n; i-- > 1;) {
            if (shown[i]) {
                shown[static_cast<std::size_t>(m_nodes[i].parent)] = 1;
            }
        }
    }
    // The root is always shown, so its child range exists even when nothing matches.
    shown[0] = 1;

    // Each shown node is counted at its parent + 1, and the running sums turn counts into start
    // offsets. Example: nodes 1 and 2 under 0 and node 3 under 1, with n 4, give counts 0,2,1,0,0,
    // which become 0,2,3,3,3. Node 0's children are then in slots 0..1 and node 1's in slot 2.
    m_first.assign(n + 1, 0);
    m_shownEntries = 0;
    for (std::size_t i = 1; i < n; ++i) {
        if (shown[i]) {
            ++m_first[static_cast<std::size_t>(m_nodes[i].parent) + 1];
            // Counts shown nodes backed by an archive entry, including folders that have their own
            // entry.
            m_shownEntries += m_nodes[i].entry >= 0 ? 1 : 0;
        }
    }
    std::partial_sum(m_first.begin(), m_first.end(), m_first.begin());
    m_children.assign(static_cast<std::size_t>(m_first[n]), 0);
    // fill is each parent's next free slot, so children enter in node order before sorting.
    std::vector<std::int32_t> fill(m_first.begin(), m_first.end() - 1);
    for (std::size_t i = 1; i < n; ++i) {
        if (shown[i]) {
            m_children[static_cast<std::size_t>(fill[static_cast<std::size_t>(m_nodes[i].parent)]++)] =
                static_cast<std::int32_t>(i);
        }
    }

    // Names are compared through keys made once, not per comparison.
    std::vector<QString> keys;
    if (m_sortColumn == NameColumn) {
        keys.resize(n);
        for (std::size_t i = 1; i < n; ++i) {
            if (shown[i]) {
                keys[i] = nameOf(static_cast<std::int32_t>(i));
            }
        }
    }
    // A folder against a file still goes to lessThan, so folders stay first. Names compare
    // case-insensitively, and equal names fall back to node order.
    const auto before = [&](std::int32_t a, std::int32_t b) {
        if (m_sortColumn != NameColumn ||
            m_nodes[static_cast<std::size_t>(a)].folder != m_nodes[static_cast<std::size_t>(b)].folder) {
            return lessThan(a, b);
        }
        const int c =
            QString::compare(keys[static_cast<std::size_t>(a)], keys[static_cast<std::size_t>(b)], Qt::CaseInsensitive);
        if (c != 0) {
            return m_sortOrder == Qt::AscendingOrder ? c < 0 : c > 0;
        }
        return lessThan(a, b);
    };
    for (std::size_t p = 0; p < n; ++p) {
        std::sort(m_children.begin() + m_first[p], m_children.begin() + m_first[p + 1], before);
    }

    // m_row is each node's row under its parent, or -1 for hidden nodes. parent() and sort() read
    // it.
    m_row.assign(n, -1);
    for (std::size_t p = 0; p < n; ++p) {
        for (std::int32_t k = m_first[p]; k < m_first[p + 1]; ++k) {
            m_row[static_cast<std::size_t>(m_children[static_cast<std::size_t>(k)])] = k - m_first[p];
        }
    }
}

std::int32_t ArchiveTreeModel::nodeOf(const QModelIndex& index) const
{
    // internalId carries the node number, and an invalid index stands for the root.
    return index.isValid() ? static_cast<std::int32_t>(index.internalId()) : 0;
}

QString ArchiveTreeModel::storedName(const QModelIndex& index) const
{
    return index.isValid() ? fullNameOf(nodeOf(index)) : QString();
}

int ArchiveTreeModel::entryIndex(const QModelIndex& index) const
{
    return index.isValid() ? m_nodes[static_cast<std::size_t>(nodeOf(index))].entry : -1;
}

QModelIndex ArchiveTreeModel::indexOfStoredName(const QString& name) const
{
    // In full-path mode the walk starts at row 0 of the root, where node 1 holds everything.
    QModelIndex at = m_fullPaths ? index(0, 0) : QModelIndex();
    qsizetype start = 0;
    while (start < name.size()) {
        qsizetype slash = name.indexOf(Slash, start);
        // Each step matches the prefix up to and including the next "/". So "a/b/c.txt" is sought
        // as "a/", then "a/b/", then "a/b/c.txt". Only shown nodes can be found, and any missing
        // step gives an invalid index.
        const qsizetype end = slash < 0 ? name.size() : slash + 1;
        const QString wanted = name.left(end);
        QModelIndex next;
        const std::int32_t parent = nodeOf(at);
        for (std::int32_t k = m_first[static_cast<std::size_t>(parent)];
             k < m_first[static_cast<std::size_t>(parent) + 1]; ++k) {
            const std::int32_t child = m_children[static_cast<std::size_t>(k)];
            if (fullNameOf(child) == wanted) {
                next = createIndex(k - m_first[static_cast<std::size_t>(parent)], 0, quintptr(child));
                break;
            }
        }
        if (!next.isValid()) {
            return {};
        }
        at = next;
        start = end;
    }
    return at;
}

QModelIndex ArchiveTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    const std::int32_t p = nodeOf(parent);
    if (row < 0 || column < 0 || column >= ColumnCount || m_first.empty() ||
        row >= m_first[static_cast<std::size_t>(p) + 1] - m_first[static_cast<std::size_t>(p)]) {
        return {};
    }
    return createIndex(row, column,
                       quintptr(m_children[static_cast<std::size_t>(m_first[static_cast<std::size_t>(p)] + row)]));
}

QModelIndex ArchiveTreeModel::parent(const QModelIndex& child) const
{
    if (!child.isValid()) {
        return {};
    }
    const std::int32_t p = m_nodes[static_cast<std::size_t>(nodeOf(child))].parent;
    // Children of the root, and the root itself, get an invalid parent index.
    if (p <= 0) {
        return {};
    }
    return createIndex(m_row[static_cast<std::size_t>(p)], 0, quintptr(p));
}

int ArchiveTreeModel::rowCount(const QModelIndex& parent) const
{
    // Only column 0 has children.
    if (m_first.empty() || parent.column() > 0) {
        return 0;
    }
    const auto p = static_cast<std::size_t>(nodeOf(parent));
    return m_first[p + 1] - m_first[p];
}

int ArchiveTreeModel::columnCount(const QModelIndex&) const
{
    return ColumnCount;
}

QVariant ArchiveTreeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid()) {
        return {};
    }
    const std::int32_t node = nodeOf(index);
    const Node& n = m_nodes[static_cast<std::size_t>(node)];
    // entry is null for a folder without its own archive entry, and when no reader is set.
    const archive::format::TZipHeaderInfo* entry = n.entry >= 0 && m_reader ? &m_reader->Entry(n.entry) : nullptr;
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case NameColumn:
            return nameOf(node);
        case SizeColumn:
            return n.folder || !entry
                       ? QVariant()
                       : QVariant(m_locale.formattedDataSize(static_cast<qint64>(entry->uncompressed_size()), 1,
                                                             QLocale::DataSizeTraditionalFormat));
        case ModifiedColumn:
            // DateTime is read as seconds since the epoch and shown in the user locale's short
            // format.
            return entry ? QVariant(m_locale.toString(QDateTime::fromSecsSinceEpoch(m_reader->DateTime(n.entry)),
                                                      QLocale::ShortFormat))
                         : QVariant();
        default:
            return {};
        }
    case Qt::ToolTipRole:
        return index.column() == NameColumn ? QVariant(fullNameOf(node)) : QVariant();
    case Qt::TextAlignmentRole:
        return index.column() == SizeColumn ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
    case EncryptedRole:
        return entry && entry->Encrypted();
    case FolderRole:
        return n.folder;
    case StoredNameRole:
        return fullNameOf(node);
    // Sizes and dates are given as raw numbers so they sort numerically. Other columns sort by the
    // shown name.
    case SortRole:
        switch (index.column()) {
        case SizeColumn:
            return entry && !n.folder ? QVariant(static_cast<qulonglong>(entry->uncompressed_size())) : QVariant();
        case ModifiedColumn:
            return entry ? QVariant(static_cast<qlonglong>(m_reader->DateTime(n.entry))) : QVariant();
        default:
            return nameOf(node);
        }
    default:
        return {};
    }
}

QVariant ArchiveTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    switch (section) {
    case NameColumn:
        return QStringLiteral("Name");
    case SizeColumn:
        return QStringLiteral("Größe");
    case ModifiedColumn:
        return QStringLiteral("Geändert");
    default:
        return {};
    }
}

void ArchiveTreeModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= ColumnCount) {
        return;
    }
    emit layoutAboutToBeChanged();
    // The filter is unchanged, so the same nodes stay shown and only rows move. Each persistent
    // index is remapped through its node to its new row, keeping its column.
    const QModelIndexList before = persistentIndexList();
    std::vector<std::int32_t> nodes;
    nodes.reserve(static_cast<std::size_t>(before.size()));
    for (const QModelIndex& i : before) {
        nodes.push_back(nodeOf(i));
    }
    m_sortColumn = column;
    m_sortOrder = order;
    layOut();
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i) {
        const std::int32_t node = nodes[static_cast<std::size_t>(i)];
        after << createIndex(m_row[static_cast<std::size_t>(node)], before[i].column(), quintptr(node));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

} // namespace app
