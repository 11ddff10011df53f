// SPDX-License-Identifier: GPL-3.0-or-later
// The page "Wiederherstellen" as a user meets it: a backup of a small tree
// with full paths (as a profile writes it) listed, opened, filtered, restored
// elsewhere and in place, protected by a password, cancelled, compared.
#include "ui/restore_page.h"

#include "app/restore/archive_tree_model.h"
#include "archive/writer/zip_writer.h"
#include "tests/app/scripted_services.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/window_fixture.h"
#include "transfer/errors.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <sys/stat.h>
#include <tuple>
#include <utime.h>

namespace {

using app::MessageResult;
using testing_support::readFileText;

// Source files get this as both access and modification time, and restored files are checked
// against it, so a restore that drops times fails. An odd second could be rounded by the
// two-second resolution of the classic ZIP date field.
constexpr std::time_t SourceTime = 1'700'000'000; // an even second

// Each test starts with a fresh temporary tree: "quelle" with three files in two levels, an empty
// "ziel" folder, and a RestorePage whose dialogs are replaced by lambdas. A test scripts the
// user's answers by setting restoreChoice and passwords before it calls restoreSelection.
class RestorePageTest : public ::testing::Test {
protected:
    // The hooks capture this, so they read restoreChoice and passwords when they are called, not
    // when they are installed; a test can change its answers between two restores.
    void SetUp() override
    {
        // An absolute path, so out + src further down nests the full stored path below another
        // folder.
        src = dir.file("quelle");
        // Each file gets a different mode, so a restore that mixes up or drops modes shows in the
        // per-file check.
        write("quelle/brief.odt", "Brief", 0640);
        write("quelle/notizen/liste.txt", "Liste", 0600);
        write("quelle/notizen/alt.txt", "alt", 0644);
        target = QString::fromStdString(dir.file("ziel/sicherung.zip"));
        std::filesystem::create_directories(dir.file("ziel"));
        fields.ChkDirNames = true;
        page = std::make_unique<ui::RestorePage>(messages, dialogs);
        // Both flags are ignored; the dialog's answer is whatever the test stored in
        // restoreChoice.
        page->chooseRestore = [this](bool, bool) { return restoreChoice; };
        // Every question is counted, and scripted answers are handed out in order. An empty queue
        // answers nullopt, just like an explicit cancel entry. For example, {"falsch", "geheim"}
        // gives a wrong password first and the right one second, and the count reaches 2.
        page->askPassword = [this](const QString&, int) -> std::optional<QString> {
            ++passwordQuestions;
            if (passwords.empty()) {
                return std::nullopt;
            }
            auto p = passwords.front();
            passwords.pop_front();
            return p;
        };
        // Stubbed so that no comparison window and no outside program opens; opening always
        // reports success.
        page->showComparison = [](const app::CompareResult&) {};
        page->openFile = [](const QString&) { return true; };
    }

    // The mode is set with chmod after writing, because the mode a new file gets depends on the
    // umask and chmod does not.
    void write(const std::string& name, const std::string& content, mode_t mode)
    {
        const std::string path = dir.write(name, content);
        ::chmod(path.c_str(), mode);
        // utimbuf holds access time, then modification time; both are set to SourceTime.
        const utimbuf times{SourceTime, SourceTime};
        ::utime(path.c_str(), &times);
    }

    // A backup as a profile run writes it: full paths, folders recursed.
    void backUp(const std::string& password = {})
    {
        // The archive is written the way a profile run writes it, straight to target, with paths
        // stored and folders recursed.
        archive::writer::TDADEve zip;
        zip.DoProcessMessages = false;
        zip.SetStorePaths(true);
        zip.Recurse = true;
        zip.SetZipName(target.toStdString());
        // With Recurse set, the single pattern also picks up the notizen subfolder, which gives
        // three entries.
        zip.FilesList = {src + "/*"};
        zip.Password = password;
        zip.EncryptStrength = archive::format::esAES256;
        // A positive result is required; the one-file archive in the window tests expects exactly
        // 1.
        ASSERT_GT(zip.Zip(), 0);
        // The target folder holds only this archive, so exactly one row is expected. Activating
        // that row opens it the way Enter or a double click would. An ASSERT failing in this void
        // helper ends only the helper, and the calling test goes on.
        page->showProfileBackups(target, fields, {QString::fromStdString(src)});
        ASSERT_EQ(page->backups()->topLevelItemCount(), 1);
        QTreeWidgetItem* item = page->backups()->topLevelItem(0);
        page->backups()->setCurrentItem(item);
        emit page->backups()->itemActivated(item, 0);
        ASSERT_EQ(page->archivePath(), target);
    }

    // The stored name of a source file ("tmp/…/quelle/brief.odt").
    QString stored(const std::string& relative) const { return QString::fromStdString(dir.file(relative)).mid(1); }

    // Replaces any selection with the whole row of the entry. Folder names are looked up with a
    // trailing "/", as in stored("quelle/notizen/").
    void select(const QString& storedName)
    {
        const QModelIndex index = page->model().indexOfStoredName(storedName);
        ASSERT_TRUE(index.isValid()) << storedName.toStdString();
        page->contents()->selectionModel()->select(index,
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

    testing_support::TempDir dir;
    std::string src;
    QString target;
    app::ProfileFields fields;
    app_testing::ScriptedMessages messages;
    app_testing::ScriptedDialogs dialogs;
    std::unique_ptr<ui::RestorePage> page;
    std::optional<ui::RestoreDialogChoice> restoreChoice;
    std::deque<std::optional<QString>> passwords;
    int passwordQuestions = 0;
};

// Column 1 shows the file name and column 3 the entry count. QTRY_COMPARE spins the event loop
// until the value appears, so the count may be filled in later.
TEST_F(RestorePageTest, ListsTheBackupShowsItsTreeAndFilters)
{
    backUp();
    EXPECT_EQ(page->backups()->topLevelItem(0)->text(1), QStringLiteral("sicherung.zip"));
    QTRY_COMPARE(page->backups()->topLevelItem(0)->text(3), QStringLiteral("3"));
    // The stored names are absolute, so the tree's single top node is "/".
    EXPECT_EQ(page->model().index(0, 0).data().toString(), QStringLiteral("/")) << "full paths start at /";
    EXPECT_TRUE(page->model().indexOfStoredName(stored("quelle/notizen/liste.txt")).isValid());

    // The filter is typed key by key and applied later, hence the polling wait. Only brief.odt
    // matches "*.odt", so one entry stays shown and liste.txt has no index.
    QTest::keyClicks(page->filterEdit(), QStringLiteral("*.odt"));
    QTRY_COMPARE(page->model().shownEntryCount(), 1);
    EXPECT_TRUE(page->model().indexOfStoredName(stored("quelle/brief.odt")).isValid());
    EXPECT_FALSE(page->model().indexOfStoredName(stored("quelle/notizen/liste.txt")).isValid());
}

// With BelowSelection, restored paths start at the selected folder, so notizen/liste.txt lands at
// out/notizen/liste.txt. brief.odt was not selected and must not appear.
TEST_F(RestorePageTest, RestoresAFolderElsewhereWithModesAndTimes)
{
    backUp();
    select(stored("quelle/notizen/"));
    const std::string out = dir.file("woanders");
    restoreChoice = ui::RestoreDialogChoice{
        {app::RestoreDestination::ChosenFolder, QString::fromStdString(out), app::RestorePaths::BelowSelection},
        app::OverwritePolicy::Ask};
    app::ReportPage report;
    // The report is read only after restoreSelection returns, so the signal has to arrive during
    // that call.
    QObject::connect(page.get(), &ui::RestorePage::reportReady, [&](const app::ReportPage& p) { report = p; });
    page->restoreSelection();
    for (const auto& [name, content, mode] : {std::tuple{"liste.txt", "Liste", 0600}, {"alt.txt", "alt", 0644}}) {
        const std::string path = out + "/notizen/" + name;
        EXPECT_EQ(readFileText(path), content);
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        // Masking with 0777 strips the file type bits and keeps only the permission bits.
        EXPECT_EQ(st.st_mode & 0777, static_cast<mode_t>(mode)) << name;
        EXPECT_EQ(st.st_mtime, SourceTime) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(out + "/brief.odt"));
    EXPECT_EQ(report.EdtFilesOK.size(), 2);
    EXPECT_TRUE(report.EdtFilesError.isEmpty());
}

// brief.odt is changed after the backup, so restoring in place would replace real content. Each
// round uses two answers: one for the list of files that may be replaced and one for the per-file
// question. The first round ends with No and keeps "geändert"; the second round says Yes twice and
// brings back "Brief".
TEST_F(RestorePageTest, RestoringInPlaceAsksBeforeOverwriting)
{
    backUp();
    write("quelle/brief.odt", "geändert", 0640);
    restoreChoice = ui::RestoreDialogChoice{{app::RestoreDestination::OriginalPlace, {}, app::RestorePaths::FullStored},
                                            app::OverwritePolicy::Ask};
    select(stored("quelle/brief.odt"));

    messages.answer(MessageResult::Yes); // the list of files that may be replaced
    messages.answer(MessageResult::No);  // "Datei ersetzen?"
    page->restoreSelection();
    EXPECT_EQ(readFileText(src + "/brief.odt"), "geändert");

    messages.answer(MessageResult::Yes);
    messages.answer(MessageResult::Yes);
    page->restoreSelection();
    EXPECT_EQ(readFileText(src + "/brief.odt"), "Brief");
    // Four answers were scripted, and none may be left over.
    EXPECT_TRUE(messages.allAnswersUsed());
    EXPECT_TRUE(messages.captions().contains(QStringLiteral("Datei ersetzen?")));
}

// Nothing is selected, yet both files are expected afterwards, so here the whole archive is
// restored. FullStored puts each file at out followed by its absolute stored path.
TEST_F(RestorePageTest, AnAesBackupAsksForItsPassword)
{
    backUp("geheim");
    const std::string out = dir.file("aus");
    restoreChoice = ui::RestoreDialogChoice{
        {app::RestoreDestination::ChosenFolder, QString::fromStdString(out), app::RestorePaths::FullStored},
        app::OverwritePolicy::Always};

    // A cancelled prompt is asked once and writes nothing.
    passwords = {std::nullopt}; // cancelled
    page->restoreSelection();
    EXPECT_EQ(passwordQuestions, 1);
    EXPECT_FALSE(std::filesystem::exists(out + src + "/brief.odt"));

    passwordQuestions = 0;
    // The wrong password is refused and asked again; the second answer opens both entries, so two
    // questions in all.
    passwords = {QStringLiteral("falsch"), QStringLiteral("geheim")};
    page->restoreSelection();
    EXPECT_EQ(passwordQuestions, 2);
    EXPECT_EQ(readFileText(out + src + "/brief.odt"), "Brief");
    EXPECT_EQ(readFileText(out + src + "/notizen/liste.txt"), "Liste");
}

TEST_F(RestorePageTest, CancelDuringALargeFileLeavesNothingBehind)
{
    // 24 << 20 bytes is 24 MiB of varying content, large enough that the extraction is still
    // running when the cancel click lands.
    std::string big(24 << 20, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<char>((i * 2654435761u) >> 11);
    }
    write("quelle/gross.bin", big, 0644);
    backUp();
    const std::string out = dir.file("abbruch");
    restoreChoice = ui::RestoreDialogChoice{
        {app::RestoreDestination::ChosenFolder, QString::fromStdString(out), app::RestorePaths::BelowSelection},
        app::OverwritePolicy::Always};
    select(stored("quelle/gross.bin"));
    // "Abbrechen" as soon as the progress dialog shows.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QLatin1String("FrmRestoreProgress") && w->isVisible()) {
                if (auto* cancel = w->findChild<QPushButton*>(QStringLiteral("BtnCancel"))) {
                    cancel->click();
                }
            }
        }
    });
    poll.start(1);
    page->restoreSelection();
    poll.stop();
    EXPECT_EQ(messages.captions().back(), QStringLiteral("Die Wiederherstellung wurde abgebrochen."));
    // Only regular files count; folders created before the cancel may remain.
    std::vector<std::string> left;
    if (std::filesystem::exists(out)) {
        for (const auto& e : std::filesystem::recursive_directory_iterator(out)) {
            if (e.is_regular_file()) {
                left.push_back(e.path().string());
            }
        }
    }
    EXPECT_TRUE(left.empty()) << left.front();
}

// After the backup, brief.odt grows, alt.txt is deleted and neu.txt is added. liste.txt keeps its
// content and its SourceTime, so it has to compare as unchanged.
TEST_F(RestorePageTest, ComparingFindsChangedMissingAndNewFiles)
{
    backUp();
    write("quelle/brief.odt", "Brief, länger geworden", 0640);
    std::filesystem::remove(src + "/notizen/alt.txt");
    write("quelle/neu.txt", "neu", 0644);
    // The comparison runs against the archive opened by backUp and the source folder passed to
    // showProfileBackups.
    page->compareWithSource();
    const app::CompareResult& result = page->lastComparison();
    // Matches on the absolute path and returns -1 when no line names the file, so a missing line
    // fails every expectation.
    const auto outcomeOf = [&](const std::string& relative) {
        for (const app::CompareLine& line : result.lines) {
            if (line.path == QString::fromStdString(dir.file(relative))) {
                return static_cast<int>(line.outcome);
            }
        }
        return -1;
    };
    EXPECT_EQ(outcomeOf("quelle/brief.odt"), static_cast<int>(app::CompareOutcome::Changed));
    EXPECT_EQ(outcomeOf("quelle/notizen/alt.txt"), static_cast<int>(app::CompareOutcome::MissingOnDisk));
    EXPECT_EQ(outcomeOf("quelle/neu.txt"), static_cast<int>(app::CompareOutcome::NotInBackup));
    EXPECT_EQ(outcomeOf("quelle/notizen/liste.txt"), static_cast<int>(app::CompareOutcome::Unchanged));
}

TEST_F(RestorePageTest, TestingAndOpeningAFile)
{
    backUp();
    page->testArchive();
    // Column 4 shows the test result.
    EXPECT_EQ(page->backups()->topLevelItem(0)->text(4), QStringLiteral("fehlerfrei"));
    EXPECT_EQ(messages.captions().back(), QStringLiteral("Die Sicherung ist fehlerfrei."));

    const QModelIndex file = page->model().indexOfStoredName(stored("quelle/brief.odt"));
    // A double click opens a copy of the entry through the stubbed openFile.
    emit page->contents()->doubleClicked(file);
    const QString copy = page->lastOpenedCopy();
    EXPECT_EQ(readFileText(copy.toStdString()), "Brief");
    // The copy lies in a private folder of its own.
    const QFileInfo folder(QFileInfo(QFileInfo(copy).path()).path());
    EXPECT_EQ(folder.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther), QFile::Permissions());
    // Destroying the page has to delete the copy.
    page.reset();
    EXPECT_FALSE(QFileInfo::exists(copy)) << "removed when the page goes";
}

// A target folder on this machine, reached through the remote interface.
class FolderTarget final : public transfer::RemoteTarget {
public:
    FolderTarget(std::string folder, bool reachable) : m_folder(std::move(folder)), m_reachable(reachable) {}
    // This fixed address appears both in the list row and in the error line.
    [[nodiscard]] std::string displayAddress() const override { return "sftp://nas/sicherungen/"; }
    void uploadFiles(const std::vector<std::string>&, transfer::UploadObserver&) override {}
    std::vector<transfer::RemoteEntry> list(transfer::UploadObserver&) override
    {
        if (!m_reachable)
            throw transfer::ERemoteError(transfer::RemoteErrorKind::Connect, "Keine Verbindung zu nas möglich.");
        std::vector<transfer::RemoteEntry> entries;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder))
            entries.push_back({entry.path().filename().string(), entry.file_size()});
        return entries;
    }
    void remove(const std::vector<std::string>&, transfer::UploadObserver&) override {}
    void download(const std::string& name, const std::string& localPath, transfer::UploadObserver& observer) override
    {
        observer.onWorkBegin(std::filesystem::file_size(m_folder + "/" + name));
        // With default options, copy_file throws if localPath already exists.
        std::filesystem::copy_file(m_folder + "/" + name, localPath);
    }

private:
    std::string m_folder;
    bool m_reachable;
};

// target now points into "server", so backUp writes and opens the archive there while the
// profile's local folder stays empty. fremd.zip sits next to it and must not be listed.
TEST_F(RestorePageTest, ABackupOnTheTargetIsListedDownloadedAndOpened)
{
    // The backup lies only on the target.
    const QString local = target;
    target = QString::fromStdString(dir.file("server/sicherung.zip"));
    std::filesystem::create_directories(dir.file("server"));
    dir.write("server/fremd.zip", "nicht vom Profil");
    backUp();
    page->showProfileBackups(local, fields, {});
    ASSERT_EQ(page->backups()->topLevelItemCount(), 0);
    EXPECT_FALSE(page->queryTargetsButton()->isEnabled()) << "no target in the profile";

    bool reachable = false;
    // Each catalog creates its FolderTarget with reachable captured by reference, so flipping the
    // flag before the next click changes that query's outcome.
    page->makeRemoteCatalog = [&](const QString& N, const app::ProfileFields& f) {
        return std::make_unique<app::RemoteBackupCatalog>(N, f, [&](const transfer::RemoteSettings&) {
            return std::make_unique<FolderTarget>(dir.file("server"), reachable);
        });
    };
    // A remote URL in the profile enables the query button.
    fields.ChkRemote = true;
    fields.EdtRemoteURL = QStringLiteral("sftp://anna@nas/sicherungen/");
    page->showProfileBackups(local, fields, {});
    ASSERT_TRUE(page->queryTargetsButton()->isEnabled());

    // An unreachable target is named with the reason.
    QTest::mouseClick(page->queryTargetsButton(), Qt::LeftButton);
    // The connection error's message ends the shown line, after the display address.
    EXPECT_FALSE(page->targetsLine()->isHidden());
    EXPECT_EQ(page->targetsLine()->text(),
              QStringLiteral("Das Ziel sftp://nas/sicherungen/ kann nicht abgefragt werden: "
                             "Keine Verbindung zu nas möglich."));
    EXPECT_EQ(page->backups()->topLevelItemCount(), 0);

    reachable = true;
    QTest::mouseClick(page->queryTargetsButton(), Qt::LeftButton);
    // Only the profile's archive name is listed, not fremd.zip.
    ASSERT_EQ(page->backups()->topLevelItemCount(), 1);
    QTreeWidgetItem* item = page->backups()->topLevelItem(0);
    EXPECT_EQ(item->text(1), QStringLiteral("sicherung.zip auf sftp://nas/sicherungen/"));
    page->backups()->setCurrentItem(item);
    emit page->backups()->itemActivated(item, 0);
    // Activating the remote row downloads a local copy and opens it. The copy has a path of its
    // own but the same bytes. On failure, the captions of all messages are printed.
    const QString copy = page->archivePath();
    ASSERT_FALSE(copy.isEmpty()) << messages.captions().join(QLatin1Char('|')).toStdString();
    EXPECT_NE(copy, target);
    EXPECT_EQ(readFileText(copy.toStdString()), readFileText(target.toStdString()));
    EXPECT_TRUE(page->model().indexOfStoredName(stored("quelle/brief.odt")).isValid());

    // Another profile: the copy goes, and the archive shown from it closes.
    fields.ChkRemote = false;
    page->showProfileBackups(local, fields, {});
    EXPECT_TRUE(page->archivePath().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(copy));
}

} // namespace

// ------------------------------------------------------ in the main window

namespace {

using namespace ui_testing;

class RestoreWindowTest : public WindowFixture {
protected:
    // Writes two source files and a profile that backs up "src/" with "*.*" into
    // ziel/sicherung.zip, creates ziel, and returns the profile's path.
    QString runProfile()
    {
        write("src/brief.txt", "Sehr geehrte Damen und Herren");
        write("src/unter/notiz.txt", "Notiz");
        app::ProfileFields fields;
        fields.EdtZiel = path("ziel/sicherung.zip");
        fields.ListView = {app::SelectionEntry{path("src") + QLatin1Char('/'), QStringLiteral("*.*"), QString()}};
        QDir().mkpath(path("ziel"));
        return writeProfile("lauf.kst", fields);
    }
};

TEST_F(RestoreWindowTest, AProfileRunsBackupIsListedOnThePageOfItsMenuCommand)
{
    // /P: loads the profile at start; ActEditExecute runs it, which must create the archive.
    createWindow({QStringLiteral("/P:") + runProfile()});
    window().show();
    trigger("ActEditExecute");
    ASSERT_TRUE(QFileInfo::exists(path("ziel/sicherung.zip")));

    EXPECT_EQ(action("ActFileRestore")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
    trigger("ActFileRestore");
    EXPECT_EQ(window().currentPage(), app::MainPage::Wiederherstellen);
    ui::RestorePage& page = window().restorePage();
    ASSERT_EQ(page.backups()->topLevelItemCount(), 1);
    QTreeWidgetItem* item = page.backups()->topLevelItem(0);
    page.backups()->setCurrentItem(item);
    emit page.backups()->itemActivated(item, 0);
    // Activating the row opens the archive and puts its name at the start of the window title.
    EXPECT_EQ(page.archivePath(), path("ziel/sicherung.zip"));
    EXPECT_TRUE(window().windowTitle().startsWith(QStringLiteral("sicherung.zip")))
        << window().windowTitle().toStdString();
    // The stored name is the absolute path without its leading slash.
    EXPECT_TRUE(page.model().indexOfStoredName(path("src/unter/notiz.txt").mid(1)).isValid());
    EXPECT_EQ(control<QListWidget>(QStringLiteral("NavBar"))->currentItem()->text(),
              QStringLiteral("Wiederherstellen"));
}

// The archive is written with a root folder and relative paths, so its only entry is stored as
// "a.txt"; Zip() returns 1 for the one file.
TEST_F(RestoreWindowTest, SlashROpensThePageWithTheArchive)
{
    write("fremd/a.txt", "a");
    archive::writer::TDADEve zip;
    zip.DoProcessMessages = false;
    zip.SetRootDir(path("fremd").toStdString());
    zip.SetRelativePaths(true);
    zip.SetZipName(path("fremd.zip").toStdString());
    zip.FilesList = {path("fremd/a.txt").toStdString()};
    ASSERT_EQ(zip.Zip(), 1);

    // /R: opens the page with this archive directly, without any profile.
    createWindow({QStringLiteral("/R:") + path("fremd.zip")});
    EXPECT_EQ(window().currentPage(), app::MainPage::Wiederherstellen);
    EXPECT_EQ(window().restorePage().archivePath(), path("fremd.zip"));
    EXPECT_TRUE(window().windowTitle().startsWith(QStringLiteral("fremd.zip")));
    EXPECT_EQ(window().restorePage().model().index(0, 0).data().toString(), QStringLiteral("a.txt"))
        << "relative paths: no top node \"/\"";
}

} // namespace
