// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/app_error.h"
#include "app/restore/restore_plan.h"
#include "app/restore/source_compare.h"

#include "archive/format/crc32.h"
#include "tests/support/temp_dir.h"

#include <QDateTime>
#include <QFile>

#include <gtest/gtest.h>

#include <utime.h>

namespace {

using namespace app;

// Turns C string literals into a QStringList in the given order.
QStringList names(std::initializer_list<const char*> list)
{
    QStringList out;
    for (const char* n : list) {
        out << QString::fromUtf8(n);
    }
    return out;
}

// name -> target path, as one text per target ("name=>path"), to compare as a list.
QStringList targetsOf(const RestorePlan& plan)
{
    QStringList out;
    for (const RestoreTarget& t : plan.targets) {
        out << t.storedName + QStringLiteral("=>") + t.path;
    }
    return out;
}

// Has folder entries for home/anna/ and Dokumente/ but none for alt/ or Bilder/, which the case
// about a folder without an entry of its own relies on.
const QStringList FullPathArchive = names({
    "home/anna/",
    "home/anna/Dokumente/",
    "home/anna/Dokumente/brief.odt",
    "home/anna/Dokumente/alt/notiz.txt",
    "home/anna/Bilder/urlaub.jpg",
});

// Stored names without a leading folder, so BelowSelection with an empty selection keeps the whole
// relative path.
const QStringList RelativeArchive = names({
    "src/",
    "src/main.c",
    "src/sub/util.c",
    "README",
});

TEST(RestorePlan, MapsEntriesToTargets)
{
    // For the original place the folder is empty and each target is "/" followed by the stored
    // name.
    const RestoreChoice original{RestoreDestination::OriginalPlace, {}, RestorePaths::BelowSelection};
    // The trailing slash here and its absence in fullInto both give /tmp/ziel/... in the expected
    // targets, so a trailing slash is not doubled.
    const RestoreChoice belowInto{RestoreDestination::ChosenFolder, QStringLiteral("/tmp/ziel/"),
                                  RestorePaths::BelowSelection};
    const RestoreChoice fullInto{RestoreDestination::ChosenFolder, QStringLiteral("/tmp/ziel"),
                                 RestorePaths::FullStored};
    struct Case {
        const char* what;
        QStringList archive;
        QStringList selection;
        RestoreChoice choice;
        QStringList expected;
    };
    // With BelowSelection the part of the stored path up to the picked item's parent is left out:
    // picking home/anna/Dokumente/ gives /tmp/ziel/Dokumente/brief.odt, and picked files land
    // directly in the folder. When alt/ and a file inside it are both picked, the file appears
    // once as alt/notiz.txt, and alt/ gets no target because the archive has no entry for it. An
    // empty selection takes every entry.
    const Case cases[] = {
        {"original place, one folder", FullPathArchive, names({"home/anna/Dokumente/"}), original,
         names({"home/anna/Dokumente/=>/home/anna/Dokumente/",
                "home/anna/Dokumente/brief.odt=>/home/anna/Dokumente/brief.odt",
                "home/anna/Dokumente/alt/notiz.txt=>/home/anna/Dokumente/alt/notiz.txt"})},
        {"chosen folder, below a picked folder", FullPathArchive, names({"home/anna/Dokumente/"}), belowInto,
         names({"home/anna/Dokumente/=>/tmp/ziel/Dokumente/",
                "home/anna/Dokumente/brief.odt=>/tmp/ziel/Dokumente/brief.odt",
                "home/anna/Dokumente/alt/notiz.txt=>/tmp/ziel/Dokumente/alt/notiz.txt"})},
        {"chosen folder, below picked files of two folders", FullPathArchive,
         names({"home/anna/Dokumente/alt/notiz.txt", "home/anna/Bilder/urlaub.jpg"}), belowInto,
         names({"home/anna/Dokumente/alt/notiz.txt=>/tmp/ziel/notiz.txt",
                "home/anna/Bilder/urlaub.jpg=>/tmp/ziel/urlaub.jpg"})},
        {"chosen folder, full stored paths", FullPathArchive, names({"home/anna/Bilder/"}), fullInto,
         names({"home/anna/Bilder/urlaub.jpg=>/tmp/ziel/home/anna/Bilder/urlaub.jpg"})},
        {"a folder of the tree without an entry of its own, and a file inside it picked too", FullPathArchive,
         names({"home/anna/Dokumente/alt/", "home/anna/Dokumente/alt/notiz.txt"}), belowInto,
         names({"home/anna/Dokumente/alt/notiz.txt=>/tmp/ziel/alt/notiz.txt"})},
        {"everything of an archive with relative paths",
         RelativeArchive,
         {},
         belowInto,
         names({"src/=>/tmp/ziel/src/", "src/main.c=>/tmp/ziel/src/main.c", "src/sub/util.c=>/tmp/ziel/src/sub/util.c",
                "README=>/tmp/ziel/README"})},
        {"relative paths, below a picked subfolder", RelativeArchive, names({"src/sub/"}), belowInto,
         names({"src/sub/util.c=>/tmp/ziel/sub/util.c"})},
        {"relative paths, a top-level file", RelativeArchive, names({"README"}), belowInto,
         names({"README=>/tmp/ziel/README"})},
    };
    // Beyond the targets, each case requires no refused names, every group entry to start with its
    // group's rootPrefix, and the entries summed over all groups to equal the number of targets.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RestorePlan plan = PlanRestore(c.archive, c.selection, c.choice);
        EXPECT_EQ(targetsOf(plan), c.expected);
        EXPECT_TRUE(plan.refused.isEmpty());
        qsizetype inGroups = 0;
        for (const RestoreGroup& g : plan.groups) {
            inGroups += g.entries.size();
            for (const QString& e : g.entries) {
                EXPECT_TRUE(e.startsWith(g.rootPrefix)) << e.toStdString();
            }
        }
        EXPECT_EQ(inGroups, plan.targets.size());
    }
}

// rootPrefix is the part of the stored path left out of the target. Three picks give three
// prefixes, and the groups come in the archive's entry order: brief.odt, then notiz.txt, then
// urlaub.jpg. The home/anna/ group for Bilder/ goes straight into /z, so Bilder ends up as
// /z/Bilder/.
TEST(RestorePlan, GroupsByLeftOutPrefix)
{
    const RestorePlan plan = PlanRestore(
        FullPathArchive,
        names({"home/anna/Dokumente/alt/notiz.txt", "home/anna/Bilder/", "home/anna/Dokumente/brief.odt"}),
        RestoreChoice{RestoreDestination::ChosenFolder, QStringLiteral("/z"), RestorePaths::BelowSelection});
    ASSERT_EQ(plan.groups.size(), 3);
    EXPECT_EQ(plan.groups[0].rootPrefix, QStringLiteral("home/anna/Dokumente/"));
    EXPECT_EQ(plan.groups[0].entries, names({"home/anna/Dokumente/brief.odt"}));
    EXPECT_EQ(plan.groups[1].rootPrefix, QStringLiteral("home/anna/Dokumente/alt/"));
    EXPECT_EQ(plan.groups[2].rootPrefix, QStringLiteral("home/anna/"));
    EXPECT_EQ(plan.groups[2].destFolder, QStringLiteral("/z"));
}

TEST(RestorePlan, RefusesNamesThatLeaveTheDestinationAndAFolderlessChoice)
{
    // A parent step, an absolute path, a "." segment, an empty name and "./" are refused. refused
    // keeps the archive order, and only ok.txt gets a target.
    const QStringList archive = names({"ok.txt", "../aus.txt", "/etc/passwd", "a/./b", "", "./"});
    const RestorePlan plan = PlanRestore(
        archive, {},
        RestoreChoice{RestoreDestination::ChosenFolder, QStringLiteral("/z"), RestorePaths::BelowSelection});
    EXPECT_EQ(targetsOf(plan), names({"ok.txt=>/z/ok.txt"}));
    EXPECT_EQ(plan.refused, names({"../aus.txt", "/etc/passwd", "a/./b", "", "./"}));

    // A chosen folder that is empty or relative throws AppError instead of giving a plan.
    for (const char* folder : {"", "relativ/ordner"}) {
        EXPECT_THROW((void)PlanRestore(archive, {},
                                       RestoreChoice{RestoreDestination::ChosenFolder, QString::fromUtf8(folder),
                                                     RestorePaths::BelowSelection}),
                     AppError)
            << folder;
    }
}

// ------------------------------------------------------------------ compare

struct DiskFile {
    const char* name;
    const char* content;
    std::time_t modified;
};

// Sets both access and modification time, expects utime to succeed, and returns t so a call can
// name the time it set.
std::time_t setTime(const std::string& path, std::time_t t)
{
    const utimbuf times{t, t};
    EXPECT_EQ(::utime(path.c_str(), &times), 0);
    return t;
}

// Builds the record the comparison treats as stored in the backup: size, the given time, and the
// CRC-32 of the content.
BackedUpFile backedUp(const char* name, const std::string& content, std::time_t modified)
{
    return BackedUpFile{QString::fromUtf8(name), static_cast<qint64>(content.size()), modified,
                        archive::format::crc32Of(content.data(), content.size())};
}

// Each case puts a file in the backup, on disk, or both, with the disk time shifted by diskDelta.
// A one-second difference (ungerade.txt) still counts as Unchanged. A disk file 60 seconds older
// is Changed with Time. A later and larger file is NewerOnDisk, not Changed. Same size and time
// with different bytes (inhalt.txt) is Unchanged in the quick compare and only the content check
// reports Content.
TEST(SourceCompare, TellsEachOutcome)
{
    testing_support::TempDir dir;
    const std::time_t t0 = 1'700'000'000; // an even second, as a DOS time holds it
    const QString root = QString::fromStdString(dir.path()) + QLatin1Char('/');

    struct Case {
        const char* name;
        const char* inBackup;  // nullptr: not in the backup
        const char* onDisk;    // nullptr: not on disk
        std::time_t diskDelta; // disk time - backup time
        CompareOutcome quick;  // without the content check
        CompareOutcome checked;
        CompareDetail detail; // with the content check
    };
    const Case cases[] = {
        {"gleich.txt", "abc", "abc", 0, CompareOutcome::Unchanged, CompareOutcome::Unchanged, CompareDetail::None},
        {"ungerade.txt", "abc", "abc", 1, CompareOutcome::Unchanged, CompareOutcome::Unchanged, CompareDetail::None},
        {"groesse.txt", "abc", "abcd", 0, CompareOutcome::Changed, CompareOutcome::Changed, CompareDetail::Size},
        {"zeit.txt", "abc", "abc", -60, CompareOutcome::Changed, CompareOutcome::Changed, CompareDetail::Time},
        {"inhalt.txt", "abc", "abd", 0, CompareOutcome::Unchanged, CompareOutcome::Changed, CompareDetail::Content},
        {"neuer.txt", "abc", "abcdef", 3600, CompareOutcome::NewerOnDisk, CompareOutcome::NewerOnDisk,
         CompareDetail::None},
        {"fehlt.txt", "abc", nullptr, 0, CompareOutcome::MissingOnDisk, CompareOutcome::MissingOnDisk,
         CompareDetail::None},
        {"sub/neu.txt", nullptr, "neu", 0, CompareOutcome::NotInBackup, CompareOutcome::NotInBackup,
         CompareDetail::None},
    };
    QList<BackedUpFile> files;
    for (const Case& c : cases) {
        if (c.onDisk) {
            // The file is written before its time is set, since writing would move the
            // modification time again.
            setTime(dir.write(c.name, c.onDisk), t0 + c.diskDelta);
        }
        if (c.inBackup) {
            files << backedUp(c.name, c.inBackup, t0);
        }
    }
    const auto diskPath = [&](const QString& stored) { return root + stored; };

    for (const bool checkContent : {false, true}) {
        CompareOptions options;
        options.checkContent = checkContent;
        // sub lies inside root, yet the expected eight lines show sub/neu.txt reported only once.
        options.backedUpFolders = QStringList{root, root + QStringLiteral("sub")}; // nested: listed once
        const CompareResult result = CompareWithSource(files, diskPath, options);
        ASSERT_EQ(result.lines.size(), std::size(cases));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (checkContent ? " checked" : " quick"));
            const auto line = std::find_if(result.lines.begin(), result.lines.end(), [&](const CompareLine& l) {
                return l.path == root + QString::fromUtf8(c.name);
            });
            ASSERT_NE(line, result.lines.end());
            EXPECT_EQ(line->outcome, checkContent ? c.checked : c.quick);
            if (checkContent) {
                EXPECT_EQ(line->detail, c.detail);
            }
        }
        // The quick compare finds groesse.txt and zeit.txt changed; the content check adds
        // inhalt.txt, giving 3.
        EXPECT_EQ(result.count(CompareOutcome::Changed), checkContent ? 3 : 2);
        EXPECT_FALSE(result.cancelled);
    }
}

TEST(SourceCompare, ContentCheckCanBeCancelled)
{
    testing_support::TempDir dir;
    const std::string content(300'000, 'x');
    const std::time_t t = setTime(dir.write("gross.bin", content), 1'700'000'000);
    CompareOptions options;
    options.checkContent = true;
    qint64 seen = 0;
    // Returning false asks to stop. With 300,000 bytes to read, stopping comes after about
    // 100,000, so the last seen count stays below the file size.
    options.progress = [&](qint64 bytes) {
        seen = bytes;
        return bytes < 100'000;
    };
    const CompareResult result = CompareWithSource(
        {backedUp("gross.bin", content, t)},
        [&](const QString& n) { return QString::fromStdString(dir.file(n.toStdString())); }, options);
    EXPECT_TRUE(result.cancelled);
    // A cancelled compare returns no lines at all, not the lines so far.
    EXPECT_TRUE(result.lines.isEmpty());
    EXPECT_LT(seen, static_cast<qint64>(content.size()));
}

} // namespace
