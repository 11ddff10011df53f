// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/restore/restore_run.h"

#include "archive/writer/zip_writer.h"
#include "tests/support/craft_zip.h"
#include "tests/support/temp_dir.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLocale>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <filesystem>

namespace {

using namespace app;
using testing_support::readFileText;
using testing_support::TempDir;

// A view that answers from scripts and records what it was asked.
struct ScriptedView : RestoreView {
    // Used front to back; once empty, every further question is answered No.
    std::deque<OverwriteAnswer> overwriteAnswers;
    // Keyed by file name only and looked up before the queue, so same-named files in different
    // folders get the same answer.
    QHash<QString, OverwriteAnswer> answerFor; // by file name, before the queue
    std::deque<std::optional<QString>> passwords;
    QStringList askedOverwrite;
    int askedPassword = 0;
    // -1 never cancels; 1 cancels as soon as any byte has been reported through showProgress.
    qint64 cancelAfterBytes = -1; // cancel once this many bytes are reported
    RestoreProgress last;

    OverwriteAnswer askOverwrite(const QString& path) override
    {
        // Every path asked about is recorded, including those answered from answerFor, so the
        // question count covers both.
        askedOverwrite << path;
        if (const auto it = answerFor.constFind(QFileInfo(path).fileName()); it != answerFor.cend()) {
            return *it;
        }
        OverwriteAnswer a = overwriteAnswers.empty() ? OverwriteAnswer::No : overwriteAnswers.front();
        if (!overwriteAnswers.empty()) {
            overwriteAnswers.pop_front();
        }
        return a;
    }
    std::optional<QString> askPassword(const QString&, int attempt) override
    {
        // Attempts must arrive numbered 1, 2, 3 across one run; askedPassword counts the calls.
        EXPECT_EQ(attempt, ++askedPassword);
        if (passwords.empty()) {
            // An empty queue answers like a user who cancels the password question.
            return std::nullopt;
        }
        auto p = passwords.front();
        passwords.pop_front();
        return p;
    }
    void showProgress(const RestoreProgress& progress) override { last = progress; }
    // Cancel depends on the last progress shown, so it can only fire after the run has reported
    // enough bytes.
    bool cancelRequested() override { return cancelAfterBytes >= 0 && last.bytesDone >= cancelAfterBytes; }
};

// A backup of dir/src/{a.txt, sub/b.txt, big.bin}, stored relative to dir
// ("src/a.txt", ...), optionally with a password.
class RestoreRunTest : public ::testing::Test {
protected:
    // Writes three sources under src. big.bin is 6 << 20 = 6,291,456 bytes that vary with their
    // index, so a byte out of place fails the comparison.
    void SetUp() override
    {
        dir.write("src/a.txt", "alpha");
        dir.write("src/sub/b.txt", "beta");
        bigContent.assign(6 << 20, '\0');
        for (std::size_t i = 0; i < bigContent.size(); ++i) {
            bigContent[i] = static_cast<char>((i * 2654435761u) >> 13);
        }
        dir.write("src/big.bin", bigContent);
        archivePath = dir.file("backup.zip");
    }

    // Paths are stored relative to dir, so names start with "src/". The reader then reads the new
    // archive; names() and RunRestore take the entries from it, and the same reader is reused
    // across all cases of a test.
    void writeBackup(const std::string& password)
    {
        archive::writer::TDADEve zip;
        zip.SetRootDir(dir.path());
        zip.SetRelativePaths(true);
        zip.DoProcessMessages = false;
        zip.SetZipName(archivePath);
        zip.FilesList = {dir.file("src/*")};
        zip.Password = password;
        zip.EncryptStrength = archive::format::esAES256;
        ASSERT_EQ(zip.Zip(), 3);
        reader.SetZipName(archivePath);
        reader.ReadZip();
    }

    // Plans every named entry, or the selection, into the folder with the part above the selection
    // left out.
    RestorePlan planInto(const std::string& folder, const QStringList& selection = {})
    {
        return PlanRestore(names(), selection,
                           RestoreChoice{RestoreDestination::ChosenFolder, QString::fromStdString(folder),
                                         RestorePaths::BelowSelection});
    }

    QStringList names() const
    {
        QStringList out;
        for (int i = 0; i < reader.Count(); ++i) {
            out << QString::fromStdString(reader.FullName(i));
        }
        return out;
    }

    // Files below folder other than the expected ones (temporary files left behind).
    std::vector<std::string> strayFiles(const std::string& folder, const std::vector<std::string>& expected)
    {
        std::vector<std::string> stray;
        for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
            if (e.is_regular_file() &&
                std::find(expected.begin(), expected.end(), e.path().filename().string()) == expected.end()) {
                stray.push_back(e.path().string());
            }
        }
        return stray;
    }

    TempDir dir;
    std::string bigContent;
    std::string archivePath;
    archive::reader::TZEZIrUzo reader;
};

TEST_F(RestoreRunTest, RestoresAFolderBelowTheSelectionByteForByte)
{
    writeBackup({});
    ScriptedView view;
    // Picking src/sub/ gives ziel/sub/b.txt; a.txt is not in the selection and must not appear.
    const RestoreResult result =
        RunRestore(reader, planInto(dir.file("ziel"), {QStringLiteral("src/sub/")}), OverwritePolicy::Ask, view);
    EXPECT_TRUE(result.failed.isEmpty());
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(readFileText(dir.file("ziel/sub/b.txt")), "beta");
    EXPECT_FALSE(std::filesystem::exists(dir.file("ziel/a.txt")));
    EXPECT_EQ(view.last.filesDone, 1);

    const RestoreResult all = RunRestore(reader, planInto(dir.file("alles")), OverwritePolicy::Ask, view);
    EXPECT_EQ(all.restored.size(), 3);
    EXPECT_EQ(readFileText(dir.file("alles/src/big.bin")), bigContent);
    EXPECT_EQ(view.last.bytesDone, view.last.bytesTotal);
    // The total is big.bin plus "alpha" (5) and "beta" (4): 6,291,456 + 9 bytes, and all of it is
    // reported as done.
    EXPECT_EQ(view.last.bytesTotal, static_cast<qint64>(bigContent.size() + 9));
}

TEST_F(RestoreRunTest, OverwritingFollowsThePolicyAndTheAnswers)
{
    writeBackup({});
    const std::string target = dir.file("ziel");
    struct Case {
        const char* what;
        OverwritePolicy policy;
        std::deque<OverwriteAnswer> answers;
        QHash<QString, OverwriteAnswer> answerFor;
        int questions;
        const char* aAfter; // content of ziel/src/a.txt afterwards
        const char* bAfter;
    };
    // With Ask, All or None answers the first question and no more are asked, so one question
    // covers both files. Never and Always ask nothing. skipped counts the files still holding
    // "alt".
    const Case cases[] = {
        {"ask: no for one, yes for the other",
         OverwritePolicy::Ask,
         {},
         {{QStringLiteral("a.txt"), OverwriteAnswer::No}, {QStringLiteral("b.txt"), OverwriteAnswer::Yes}},
         2,
         "alt",
         "beta"},
        {"ask, all", OverwritePolicy::Ask, {OverwriteAnswer::All}, {}, 1, "alpha", "beta"},
        {"ask, none", OverwritePolicy::Ask, {OverwriteAnswer::None}, {}, 1, "alt", "alt"},
        {"never", OverwritePolicy::Never, {}, {}, 0, "alt", "alt"},
        {"always", OverwritePolicy::Always, {}, {}, 0, "alpha", "beta"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh ziel with both files present as "alt", so every run meets
        // two existing targets.
        std::filesystem::remove_all(target);
        dir.write("ziel/src/a.txt", "alt");
        dir.write("ziel/src/sub/b.txt", "alt");
        ScriptedView view;
        view.overwriteAnswers = c.answers;
        view.answerFor = c.answerFor;
        // With the full stored paths the two files land on the prepared ones.
        const RestorePlan full = PlanRestore(
            names(), {QStringLiteral("src/a.txt"), QStringLiteral("src/sub/")},
            RestoreChoice{RestoreDestination::ChosenFolder, QString::fromStdString(target), RestorePaths::FullStored});
        EXPECT_EQ(ExistingTargets(full).size(), 2);
        const RestoreResult result = RunRestore(reader, full, c.policy, view);
        EXPECT_EQ(view.askedOverwrite.size(), c.questions);
        EXPECT_EQ(readFileText(dir.file("ziel/src/a.txt")), c.aAfter);
        EXPECT_EQ(readFileText(dir.file("ziel/src/sub/b.txt")), c.bAfter);
        EXPECT_TRUE(result.failed.isEmpty());
        const int kept = (std::string(c.aAfter) == "alt") + (std::string(c.bAfter) == "alt");
        EXPECT_EQ(result.skipped.size(), kept);
    }
}

TEST_F(RestoreRunTest, AsksForThePasswordOnceAndRetriesAtMostThreeTimes)
{
    writeBackup("geheim");
    struct Case {
        const char* what;
        std::deque<std::optional<QString>> answers;
        int asked;
        int restored;
    };
    // A wrong password is asked again until the right one comes, giving 2 questions and 3 restored
    // files. A cancel ends after one question. After three wrong answers the fourth, correct one
    // is never asked for, and every file fails with the password reason.
    const Case cases[] = {
        {"wrong, then right", {QStringLiteral("falsch"), QStringLiteral("geheim")}, 2, 3},
        {"cancel", {std::nullopt}, 1, 0},
        {"three wrong",
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("geheim")},
         3,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared so the reader does not reuse a password accepted in an earlier case.
        reader.Password.clear();
        const std::string target = dir.file(std::string("pw-") + c.what);
        ScriptedView view;
        view.passwords = c.answers;
        const RestoreResult result = RunRestore(reader, planInto(target), OverwritePolicy::Always, view);
        EXPECT_EQ(view.askedPassword, c.asked);
        EXPECT_EQ(result.restored.size(), c.restored);
        EXPECT_EQ(result.failed.size(), 3 - c.restored);
        for (const RestoreLine& line : result.failed) {
            EXPECT_EQ(line.reason, QStringLiteral("falsches oder fehlendes Passwort"));
        }
        if (c.restored == 3) {
            EXPECT_EQ(readFileText(target + "/src/big.bin"), bigContent);
        }
        // Neither a failed nor a successful run leaves temporary files anywhere below dir.
        EXPECT_TRUE(strayFiles(dir.path(), {"a.txt", "b.txt", "big.bin", "backup.zip"}).empty());
    }
}

TEST_F(RestoreRunTest, CancelDuringALargeFileLeavesNeitherItNorATemporaryFile)
{
    writeBackup({});
    ScriptedView view;
    // Cancels at the first progress report with any bytes, i.e. early in big.bin.
    view.cancelAfterBytes = 1;
    const RestoreResult result =
        RunRestore(reader, planInto(dir.file("ziel"), {QStringLiteral("src/big.bin")}), OverwritePolicy::Ask, view);
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(result.restored.isEmpty());
    EXPECT_FALSE(std::filesystem::exists(dir.file("ziel/big.bin")));
    EXPECT_TRUE(strayFiles(dir.file("ziel"), {}).empty());
}

TEST_F(RestoreRunTest, RefusedNamesAndSpaceAreReported)
{
    writeBackup({});
    RestorePlan plan = planInto(dir.file("ziel"));
    // A refused name added to the plan is reported in failed; the three real files restore, so it
    // is the only failure.
    plan.refused << QStringLiteral("../aus.txt");
    ScriptedView view;
    const RestoreResult result = RunRestore(reader, plan, OverwritePolicy::Ask, view);
    ASSERT_EQ(result.failed.size(), 1);
    EXPECT_EQ(result.failed[0].path, QStringLiteral("../aus.txt"));
    // FreeSpaceProblem returns nullopt when the planned files fit on the target.
    EXPECT_EQ(FreeSpaceProblem(reader, plan), std::nullopt) << "a few MB fit";
}

// A symbolic link whose target leads out of the chosen folder comes back as
// a small file holding the target; the report says so beside the restored
// files, and the link inside the folder comes back as a link.
TEST_F(RestoreRunTest, ALinkLeadingOutIsRestoredAsAFileAndNamedInTheReport)
{
    // 0120777 is the symbolic-link file type with all permission bits, as the mode field of a
    // stored entry.
    constexpr int Link = 0120777;
    const std::string mode = "\"mode\": " + std::to_string(Link);
    // "hin" points two levels up, out of ziel, while "nah" points to hin in the same folder.
    const std::string spec = testing_support::craftSpec({testing_support::craftEntry("hin", "../../etc/passwd", mode),
                                                         testing_support::craftEntry("nah", "hin", mode)});
    archivePath = testing_support::craftZip(dir, "links.zip", spec);
    reader.SetZipName(archivePath);
    reader.ReadZip();
    ScriptedView view;
    const RestoreResult result = RunRestore(reader, planInto(dir.file("ziel")), OverwritePolicy::Always, view);
    EXPECT_TRUE(result.failed.isEmpty());
    ASSERT_EQ(result.notes.size(), 1);
    EXPECT_EQ(result.notes[0].path, QStringLiteral("hin"));
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(dir.file("ziel/hin"))));
    EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(dir.file("ziel/nah"))));
    // A link restored as a file is a note, not a failure, so the failure count stays "0" while the
    // note appears in EdtFilesError with the link's target.
    const ReportPage page =
        RestoreReportPage(result, QDateTime::currentDateTime(), QDateTime::currentDateTime(), QLocale(QLocale::German));
    EXPECT_EQ(page.LblFileFail, QStringLiteral("0"));
    ASSERT_EQ(page.EdtFilesError.size(), 1);
    EXPECT_TRUE(page.EdtFilesError[0].startsWith(QStringLiteral("hin: symbolischer Link auf \"../../etc/passwd\"")))
        << page.EdtFilesError[0].toStdString();
}

// The window's restore gives files the owner the backup recorded only when
// root asks for it; to any other user the option is not offered.
TEST_F(RestoreRunTest, RootRestoresOwnersWhenAsked)
{
    // CanRestoreOwners answers whether the current user may restore owners; for any other user the
    // test is skipped.
    if (!CanRestoreOwners()) {
        GTEST_SKIP() << "restoring owners needs root; this test runs as another user";
    }
    // The owner is changed before the backup so the archive records these ids.
    ASSERT_EQ(::chown(dir.file("src/a.txt").c_str(), 2345, 6789), 0);
    writeBackup({});
    for (const bool owners : {false, true}) {
        SCOPED_TRACE(owners ? "asked" : "not asked");
        const std::string target = dir.file(owners ? "mit" : "ohne");
        ScriptedView view;
        const RestoreResult result = RunRestore(reader, planInto(target), OverwritePolicy::Always, view, owners);
        EXPECT_EQ(result.restored.size(), 3);
        struct stat st {};
        ASSERT_EQ(::stat((target + "/src/a.txt").c_str(), &st), 0);
        // Without asking, the restored file belongs to the restoring user, root with ids 0.
        EXPECT_EQ(st.st_uid, owners ? 2345u : 0u);
        EXPECT_EQ(st.st_gid, owners ? 6789u : 0u);
    }
    // After a run that restored owners the reader's flag is off again, so the next restore does
    // not inherit it.
    EXPECT_FALSE(reader.RestoreOwners); // the next restore starts without
}

} // namespace
