// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/restore/restore_plan.h"

#include "app/app_error.h"

#include <QHash>
#include <QSet>

namespace app {

namespace {

constexpr QChar Slash = QLatin1Char('/');

// The folder that holds a tree node: "a/b/" -> "a/", "a/b/c.txt" -> "a/b/",
// "x" -> "".
QString parentOf(QString node)
{
    if (node.endsWith(Slash)) {
        node.chop(1);
    }
    return node.left(node.lastIndexOf(Slash) + 1);
}

// The outermost picked node that holds name (a folder above it, or the name
// itself), or a null string when none does.
QString outermostPick(const QString& name, const QSet<QString>& picks)
{
    // Folder prefixes are tried from the shortest outward, so the first hit is the outermost pick.
    // With picks {"a/", "a/b/"}, "a/b/c" gives "a/". The whole name is tried last, for a picked
    // file.
    for (qsizetype slash = name.indexOf(Slash); slash >= 0; slash = name.indexOf(Slash, slash + 1)) {
        const QString folder = name.left(slash + 1);
        if (picks.contains(folder)) {
            return folder;
        }
    }
    return picks.contains(name) ? name : QString();
}

QString joined(const QString& folder, const QString& rest)
{
    // Avoids a double slash when the destination is "/": "/" + "a.txt" gives "/a.txt".
    return folder.endsWith(Slash) ? folder + rest : folder + Slash + rest;
}

QString destinationOf(const RestoreChoice& choice)
{
    // For the original place, "/" joined with the whole stored name rebuilds the absolute path.
    if (choice.destination == RestoreDestination::OriginalPlace) {
        return QString(Slash);
    }
    QString folder = choice.folder;
    if (folder.isEmpty() || !folder.startsWith(Slash)) {
        throw AppError(QStringLiteral("Bitte wählen Sie einen Zielordner für die Wiederherstellung."));
    }
    // Trailing slashes are stripped but "/" itself stays: "/srv//" gives "/srv".
    while (folder.size() > 1 && folder.endsWith(Slash)) {
        folder.chop(1);
    }
    return folder;
}

} // namespace

bool IsRestorableName(const QString& storedName)
{
    if (storedName.isEmpty() || storedName.startsWith(Slash)) {
        return false;
    }
    // Empty parts are skipped, so "a//b" passes. A leading "/" was already refused above.
    const QStringList parts = storedName.split(Slash, Qt::SkipEmptyParts);
    if (parts.isEmpty()) {
        return false;
    }
    for (const QString& part : parts) {
        if (part == QLatin1String(".") || part == QLatin1String("..")) {
            return false;
        }
    }
    return true;
}

RestorePlan PlanRestore(const QStringList& storedNames, const QStringList& selection, const RestoreChoice& choice)
{
    const QString dest = destinationOf(choice);
    const QSet<QString> picks(selection.begin(), selection.end());
    // With nothing picked, an original place or full stored names, the prefix stays "", and all
    // entries form one group.
    const bool keepWholeName = picks.isEmpty() || choice.destination == RestoreDestination::OriginalPlace ||
                               choice.paths == RestorePaths::FullStored;

    RestorePlan plan;
    QHash<QString, qsizetype> groupOf; // root prefix -> index in plan.groups
    for (const QString& name : storedNames) {
        QString prefix;
        if (!picks.isEmpty()) {
            const QString pick = outermostPick(name, picks);
            if (pick.isNull()) {
                continue;
            }
            if (!keepWholeName) {
                // Picking "home/anna/Dokumente/" gives prefix "home/anna/", so
                // "home/anna/Dokumente/a.txt" keeps "Dokumente/a.txt".
                prefix = parentOf(pick);
            }
        }
        const QString rest = name.mid(prefix.size());
        if (!IsRestorableName(name) || !IsRestorableName(rest)) {
            // A refused name is only listed: it gets no group and no target.
            plan.refused << name;
            continue;
        }
        // Groups are keyed by prefix and made in the order they first occur. All of them share
        // dest.
        auto group = groupOf.find(prefix);
        if (group == groupOf.end()) {
            group = groupOf.insert(prefix, plan.groups.size());
            plan.groups.append(RestoreGroup{dest, prefix, {}});
        }
        plan.groups[*group].entries << name;
        plan.targets.append(RestoreTarget{name, joined(dest, rest)});
    }
    return plan;
}

} // namespace app
