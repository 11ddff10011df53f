// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/app_error.h"
#include "app/restore/backup_catalog.h"

#include "tests/support/craft_zip.h"

#include <QDateTime>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <utime.h>

namespace {

using namespace app;

void touch(const std::string& path, std::time_t t)
{
    const utimbuf times{t, t};
    ASSERT_EQ(::utime(path.c_str(), &times), 0) << path;
}

// One line per backup: file name (split sets: "name [n Teile]", incomplete
// ones marked), newest first.
QStringList describe(const QList<BackupArchive>& backups)
{
    QStringList out;
    for (const BackupArchive& b : backups) {
        QString line = QFileInfo(b.path).fileName();
        if (b.isSplit()) {
            line += QStringLiteral(" [%1 Teile%2]")
                        .arg(b.parts.size())
                        .arg(b.complete ? QString() : QStringLiteral(", unvollständig"));
        }
        if (b.selfExtracting) {
            line += QStringLiteral(" [selbstentpackend]");
        }
        out << line;
    }
    return out;
}

TEST(BackupCatalog, FindsTheProfilesBackupsAmongLookAlikes)
{
    testing_support::TempDir dir;
    struct File {
        const char* name;
        std::time_t modified;
    };
    // Times give the expected order; files that are not backups of the
    // profile are newer than all of them, so a wrong match shows up first.
    const File files[] = {
        {"b?ckup.zip", 1000},                  // the target itself (its "?" is literal)
        {"b?ckup_2024-01-02.zip", 2000},       // date stamp
        {"b?ckup_2024-01-03_10-30.zip", 3000}, // date and time stamp
        {"b?ckup_2024-01-04.001", 4000},       // a split set of three parts
        {"b?ckup_2024-01-04.002", 4000},
        {"b?ckup_2024-01-04.003", 4001},
        {"b?ckup_2024-01-04.sh", 4001},
        {"b?ckup.run", 5000},            // self-extracting variant
        {"b?ckup_2024-01-06.001", 6000}, // a set with a missing middle part
        {"b?ckup_2024-01-06.003", 6000},
        {"backup_2024-01-02.zip", 9000},  // "?" is no wildcard
        {"b?ckup_2024-1-3.zip", 9000},    // another date form
        {"b?ckupX_2024-01-02.zip", 9000}, // another base name
        {"andere.zip", 9000},             // an unrelated archive
        {"b?ckup.zip.txt", 9000},         // not an archive extension
        {"b?ckup_2024-01-07.002", 9000},  // parts without their first part
        {"b?ckup_2024-01-08.01", 9000},   // not a part number of three digits
    };
    for (const File& f : files) {
        touch(dir.write(f.name, "x"), f.modified);
    }
    ProfileFields fields;
    fields.ChkAddName = true;
    const QString target = QString::fromStdString(dir.file("b?ckup.zip"));
    const QList<BackupArchive> backups = FindProfileBackups(target, fields);
    EXPECT_EQ(describe(backups), (QStringList{
                                     QStringLiteral("b?ckup_2024-01-06.zip [1 Teile, unvollständig]"),
                                     QStringLiteral("b?ckup.run [selbstentpackend]"),
                                     QStringLiteral("b?ckup_2024-01-04.zip [3 Teile]"),
                                     QStringLiteral("b?ckup_2024-01-03_10-30.zip"),
                                     QStringLiteral("b?ckup_2024-01-02.zip"),
                                     QStringLiteral("b?ckup.zip"),
                                 }));
    const BackupArchive& split = backups[2];
    EXPECT_EQ(split.size, 3);
    EXPECT_EQ(split.modified.toSecsSinceEpoch(), 4001);

    // Without "Archivname voranstellen" the stamped names carry no base name.
    touch(dir.write("2024-02-01.zip", "x"), 100);
    fields.ChkAddName = false;
    EXPECT_EQ(describe(FindProfileBackups(target, fields)),
              (QStringList{QStringLiteral("b?ckup.run [selbstentpackend]"), QStringLiteral("b?ckup.zip"),
                           QStringLiteral("2024-02-01.zip")}));
}

TEST(BackupCatalog, OpensASplitSetThroughItsParts)
{
    testing_support::TempDir dir;
    const std::string spec = testing_support::craftSpec(
        {testing_support::craftEntry("a.txt", std::string(3000, 'a')), testing_support::craftEntry("b.txt", "bbb")});
    const std::string whole = testing_support::readFileText(testing_support::craftZip(dir, "ganz.zip", spec));
    // Parts of 1000 bytes, as the run cuts them.
    for (std::size_t at = 0, n = 1; at < whole.size(); at += 1000, ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "teil.%03zu", n);
        dir.write(name, whole.substr(at, 1000));
    }
    ProfileFields fields;
    const QList<BackupArchive> backups = FindProfileBackups(QString::fromStdString(dir.file("teil.zip")), fields);
    ASSERT_EQ(backups.size(), 1);
    ASSERT_EQ(backups[0].parts.size(), 4);

    archive::reader::TZEZIrUzo reader;
    std::unique_ptr<platform::Stream> stream;
    OpenBackup(reader, backups[0], stream);
    ASSERT_EQ(reader.Count(), 2);
    EXPECT_TRUE(reader.CheckArchive()) << "every entry reads back through the joined parts";
    std::vector<std::uint8_t> data;
    reader.UnZipToBuffer(data, "a.txt");
    EXPECT_EQ(std::string(data.begin(), data.begin() + 3000), std::string(3000, 'a'));

    BackupArchive incomplete = backups[0];
    incomplete.parts.removeAt(1);
    incomplete.complete = false;
    archive::reader::TZEZIrUzo other;
    EXPECT_THROW(OpenBackup(other, incomplete, stream), AppError);
}

} // namespace
