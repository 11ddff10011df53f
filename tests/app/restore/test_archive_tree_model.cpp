// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/restore/archive_tree_model.h"

#include "tests/support/craft_zip.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

namespace {

using app::ArchiveTreeModel;
using testing_support::craftEntry;
using testing_support::craftSpec;

// A backup with full paths: explicit and implicit folders, files of several
// sizes, names that sort differently with and without case.
std::string backupSpec()
{
    // Entry order fixes the indexes: the explicit folder Dokumente/ is entry 0, so brief.odt is
    // entry 1. The folders home/, anna/ and Bilder/ have no entries and exist only through the
    // paths.
    return craftSpec(
        {craftEntry("home/anna/Dokumente/", ""), craftEntry("home/anna/Dokumente/brief.odt", "12345"),
         craftEntry("home/anna/Dokumente/Bericht.txt", std::string(50, 'b')), craftEntry("home/anna/notiz.txt", "n"),
         craftEntry("home/anna/Bilder/urlaub.jpg", std::string(100, 'u')), craftEntry("home/anna/Zebra/", "")});
}

// The names below a node, in the model's row order.
QStringList childNames(const ArchiveTreeModel& model, const QModelIndex& parent)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(parent); ++row) {
        names << model.index(row, 0, parent).data().toString();
    }
    return names;
}

// SetUp crafts and reads the six-entry zip, then attaches a QAbstractItemModelTester in fatal mode
// before any test calls setArchive. Every model change a test makes is therefore checked for
// consistency. Members are destroyed in reverse order, so the tester goes before the model it
// watches, and dir goes last.
class ArchiveTreeModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        reader.SetZipName(testing_support::craftZip(dir, "b.zip", backupSpec()));
        reader.ReadZip();
        ASSERT_EQ(reader.Count(), 6);
        tester =
            std::make_unique<QAbstractItemModelTester>(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    }

    // Gives an invalid index for a name the current filter hides.
    QModelIndex at(const char* storedName) const { return model.indexOfStoredName(QString::fromUtf8(storedName)); }

    testing_support::TempDir dir;
    archive::reader::TZEZIrUzo reader;
    ArchiveTreeModel model;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(ArchiveTreeModelTest, ShowsTheFoldersOfFullPathsBelowTheRoot)
{
    // With true, the tree gets a single top row "/" above the full paths. With false, in the next
    // test, the top row is "home".
    model.setArchive(&reader, true);
    ASSERT_EQ(childNames(model, {}), QStringList{QStringLiteral("/")});
    const QModelIndex anna = at("home/anna/");
    ASSERT_TRUE(anna.isValid());
    EXPECT_EQ(childNames(model, anna), (QStringList{QStringLiteral("Bilder"), QStringLiteral("Dokumente"),
                                                    QStringLiteral("Zebra"), QStringLiteral("notiz.txt")}))
        << "folders first, then files, names without regard to case";
    EXPECT_EQ(childNames(model, at("home/anna/Dokumente/")),
              (QStringList{QStringLiteral("Bericht.txt"), QStringLiteral("brief.odt")}));

    const QModelIndex brief = at("home/anna/Dokumente/brief.odt");
    EXPECT_EQ(model.storedName(brief), QStringLiteral("home/anna/Dokumente/brief.odt"));
    EXPECT_EQ(model.entryIndex(brief), 1);
    EXPECT_FALSE(brief.data(ArchiveTreeModel::FolderRole).toBool());
    EXPECT_FALSE(brief.data(ArchiveTreeModel::EncryptedRole).toBool());
    // Size 5 is the length of brief.odt's content, "12345".
    EXPECT_EQ(brief.siblingAtColumn(ArchiveTreeModel::SizeColumn).data(ArchiveTreeModel::SortRole).toULongLong(), 5u);
    EXPECT_FALSE(brief.siblingAtColumn(ArchiveTreeModel::ModifiedColumn).data().toString().isEmpty());
    EXPECT_EQ(model.entryIndex(anna), -1) << "a folder named only by its entries' paths";
    EXPECT_EQ(model.storedName(anna), QStringLiteral("home/anna/"));
    EXPECT_EQ(model.parent(brief), at("home/anna/Dokumente/"));
    // This counts archive entries, six, not tree rows, which also include implicit folders.
    EXPECT_EQ(model.shownEntryCount(), 6);
}

TEST_F(ArchiveTreeModelTest, SortsByColumnAndFilters)
{
    model.setArchive(&reader, false);
    EXPECT_EQ(childNames(model, {}), QStringList{QStringLiteral("home")});
    const QPersistentModelIndex brief(at("home/anna/Dokumente/brief.odt"));

    // Bericht.txt holds 50 bytes and brief.odt holds 5, so a descending sort puts Bericht.txt
    // first.
    model.sort(ArchiveTreeModel::SizeColumn, Qt::DescendingOrder);
    EXPECT_EQ(childNames(model, at("home/anna/Dokumente/")),
              (QStringList{QStringLiteral("Bericht.txt"), QStringLiteral("brief.odt")}));
    model.sort(ArchiveTreeModel::SizeColumn, Qt::AscendingOrder);
    EXPECT_EQ(childNames(model, at("home/anna/Dokumente/")),
              (QStringList{QStringLiteral("brief.odt"), QStringLiteral("Bericht.txt")}));
    EXPECT_EQ(model.storedName(brief), QStringLiteral("home/anna/Dokumente/brief.odt")) << "kept across a sort";
    // Folders stay ahead of files even when names sort descending.
    model.sort(ArchiveTreeModel::NameColumn, Qt::DescendingOrder);
    EXPECT_EQ(childNames(model, at("home/anna/")),
              (QStringList{QStringLiteral("Zebra"), QStringLiteral("Dokumente"), QStringLiteral("Bilder"),
                           QStringLiteral("notiz.txt")}));

    struct Case {
        const char* filter;
        QStringList shown; // stored names of the entries that must be reachable
        int entries;
    };
    // The counts include explicit folder entries kept on the way to a match. For *.odt that is
    // brief.odt and the Dokumente/ entry, 2. For bilder it is urlaub.jpg alone, 1, because Bilder
    // has no entry of its own. Matching ignores case, and an empty filter shows all six entries
    // again.
    const Case cases[] = {
        {"*.odt", {QStringLiteral("home/anna/Dokumente/brief.odt")}, 2},
        {"BERICHT", {QStringLiteral("home/anna/Dokumente/Bericht.txt")}, 2},
        {"bilder", {QStringLiteral("home/anna/Bilder/urlaub.jpg")}, 1},
        {"gibt-es-nicht", {}, 0},
        {"", {QStringLiteral("home/anna/notiz.txt"), QStringLiteral("home/anna/Zebra/")}, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        model.setFilter(QString::fromUtf8(c.filter));
        for (const QString& name : c.shown) {
            EXPECT_TRUE(model.indexOfStoredName(name).isValid()) << name.toStdString();
        }
        EXPECT_EQ(model.shownEntryCount(), c.entries);
        if (c.entries == 0) {
            // With nothing matched, even the top row disappears.
            EXPECT_EQ(model.rowCount(), 0);
        }
        if (QString::fromUtf8(c.filter) == QStringLiteral("*.odt")) {
            EXPECT_FALSE(at("home/anna/notiz.txt").isValid());
            EXPECT_EQ(childNames(model, at("home/anna/")), QStringList{QStringLiteral("Dokumente")});
        }
    }
}

} // namespace
