// SPDX-License-Identifier: GPL-3.0-or-later
// A backup spanned over removable media: the run asks for every medium
// through the message service (a window's box), an unattended run on a
// terminal asks there, and one without a terminal writes the first medium
// and stops at the second with a line in the report.
//
// The medium is the simulated removable root "stick" (KASTELLO_REMOVABLE_ROOTS)
// with a capacity of a few kilobytes; "changing the medium" moves what is on
// it into "stapel/<n>" while the box for the next one is open.
#include "app/console/console_backup.h"
#include "app/run/medium_prompt.h"
#include "platform/drives.h"
#include "tests/app/run_fixture.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>

namespace {

using namespace app;
using namespace app_testing;
namespace fs = std::filesystem;

constexpr int Capacity = 30000;

// Text that deflate cannot shrink much: random letters.
std::string randomText(std::size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    std::string text(n, ' ');
    for (char& c : text) {
        c = static_cast<char>('!' + random() % 90);
    }
    return text;
}

class SpannedRunTest : public RunFixture {
protected:
    void SetUp() override
    {
        ::setenv("KASTELLO_REMOVABLE_ROOTS", m_dir.file("stick").c_str(), 1);
        write("stick/.volume-capacity", std::to_string(Capacity));
        m_files = {{"a.txt", randomText(40000, 1)}, {"b.txt", randomText(25000, 2)}, {"c.txt", "klein"}};
        for (const auto& [name, content] : m_files) {
            source(name, content);
        }
        select("src");
        target("stick/sicherung.zip");
        fields().ChkDiskSpan = true;
        fields().EdtCompression = 0;
    }
    void TearDown() override
    {
        ::unsetenv("KASTELLO_REMOVABLE_ROOTS");
        RunFixture::TearDown();
    }

    // Takes the medium out: its files go to "stapel/<n>".
    void changeMedium(int finished)
    {
        const fs::path shelf = m_dir.file("stapel/" + std::to_string(finished));
        fs::create_directories(shelf);
        for (const auto& e : fs::directory_iterator(m_dir.file("stick"))) {
            if (e.path().filename() != ".volume-capacity") {
                fs::rename(e.path(), shelf / e.path().filename());
            }
        }
    }

    // The archive's content read from the media: disk n is "stapel/<n>", the
    // last one still in the drive.
    std::map<std::string, std::string> readBack(int disks)
    {
        archive::reader::TZEZIrUzo zip;
        zip.CheckDiskLabels = false;
        zip.DoProcessMessages = false;
        zip.OnGetNextDisk = [this, disks](archive::reader::TZEZIrUzo&, int n, std::string& name) {
            name = n == disks ? m_dir.file("stick/sicherung.zip")
                              : m_dir.file("stapel/" + std::to_string(n) + "/sicherung.zip");
        };
        zip.SetZipName(m_dir.file("stick/sicherung.zip"));
        zip.ReadZip();
        std::map<std::string, std::string> content;
        for (int i = 0; i < zip.Count(); ++i) {
            platform::MemoryStream data;
            EXPECT_EQ(zip.UnZipToStreamByIndex(&data, i), 1) << zip.FullName(i);
            const std::string name = zip.FullName(i);
            content[name.substr(name.rfind('/') + 1)].assign(data.data().begin(), data.data().end());
        }
        return content;
    }

    std::map<std::string, std::string> m_files;
};

TEST_F(SpannedRunTest, EveryMediumIsAskedForAndTheSetIsComplete)
{
    std::vector<int> asked;
    m_messages.whileShown = [&](const ShownMessage& box) {
        if (box.caption != MediumPromptCaption()) {
            return;
        }
        asked.push_back(static_cast<int>(asked.size()) + 1);
        if (asked.size() > 1) {
            changeMedium(static_cast<int>(asked.size()) - 1);
        }
    };
    for (int i = 0; i < 3; ++i) {
        m_messages.answer(MessageResult::Ok);
    }
    EXPECT_EQ(run(), RunOutcome::Completed);

    ASSERT_EQ(asked, (std::vector<int>{1, 2, 3}));
    const std::vector<ShownMessage>& boxes = m_messages.shown();
    EXPECT_EQ(boxes[1].text, MediumPromptText(2, path("stick/sicherung.zip")));
    EXPECT_EQ(boxes[1].buttons, MessageButton::Ok | MessageButton::Cancel);
    EXPECT_EQ(platform::volumeLabel(m_dir.file("stapel/1")), std::string());
    EXPECT_EQ(testing_support::readFileText(m_dir.file("stapel/1/.volume-label")).rfind("PKBACK# 001", 0), 0U);
    EXPECT_EQ(platform::volumeLabel(m_dir.file("stick")), "PKBACK# 003");
    EXPECT_EQ(readBack(3), m_files);
    EXPECT_EQ(m_runner.reportPage().LblFileNew, QStringLiteral("3"));
    EXPECT_TRUE(m_runner.reportPage().EdtFilesError.isEmpty());
}

TEST_F(SpannedRunTest, CancellingTheSecondMediumEndsTheRunAsACancel)
{
    m_messages.answer(MessageResult::Ok);
    m_messages.answer(MessageResult::Cancel);
    EXPECT_EQ(run(), RunOutcome::Failed);
    EXPECT_EQ(m_messages.captions(), (QStringList{MediumPromptCaption(), MediumPromptCaption(),
                                                  QStringLiteral("Die Sicherung wurde abgebrochen.")}));
    EXPECT_EQ(m_messages.shown().back().kind, MessageKind::Information);
    // The first medium keeps what was written on it.
    EXPECT_TRUE(QFile::exists(path("stick/sicherung.zip")));
}

// The unattended run: the medium prompt on a terminal, or none.
class UnattendedSpannedRunTest : public SpannedRunTest {
protected:
    RunOutcome runOnConsole(const QString& terminal)
    {
        m_console = std::make_unique<ConsoleBackup>(m_dialogs, m_out, m_err, false, terminal);
        m_controller.setBackupRunner(m_console->runner());
        m_controller.FHideProgressDialog = true;
        return m_controller.BtnBackupClick();
    }
    void TearDown() override
    {
        std::fclose(m_out);
        std::fclose(m_err);
        SpannedRunTest::TearDown();
    }
    std::FILE* m_out = std::tmpfile();
    std::FILE* m_err = std::tmpfile();
    std::unique_ptr<ConsoleBackup> m_console;
};

TEST_F(UnattendedSpannedRunTest, WithoutATerminalTheSecondMediumStopsTheRunWithAReportLine)
{
    fields().CbxSaveProt = 2; // saved when it lists errors
    EXPECT_EQ(runOnConsole(path("kein-terminal/tty")), RunOutcome::CompletedWithErrors);
    const ReportPage& page = m_console->backupRunner().reportPage();
    EXPECT_EQ(page.EdtFilesError, QStringList{MediumUnavailableLine(2)});
    EXPECT_TRUE(MediumUnavailableLine(2).startsWith(QStringLiteral("Die Sicherung wurde abgebrochen, da der "
                                                                   "Datenträger 2 benötigt wird")));
    // The first medium was written where the target is; the report beside it.
    EXPECT_TRUE(QFile::exists(path("stick/sicherung.zip")));
    const QString report = m_console->backupRunner().reportPath();
    ASSERT_FALSE(report.isEmpty());
    QFile saved(report);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // UTF-16 after its byte-order mark, read to the file's end (it holds no
    // closing zero).
    const QByteArray bytes = saved.readAll();
    ASSERT_GE(bytes.size(), 2);
    EXPECT_TRUE(QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2)
                    .contains(MediumUnavailableLine(2)));
}

TEST(TerminalMediumPrompt, AnswersFromTheTerminal)
{
    testing_support::TempDir dir;
    struct Case {
        const char* name;
        const char* typed; // nullptr: the device
        MediumAnswer answer;
        const char* device = nullptr;
    };
    const Case cases[] = {
        {"Enter", "\n", MediumAnswer::Inserted},
        {"any other text", "ok\n", MediumAnswer::Inserted},
        {"a", "a\n", MediumAnswer::Cancelled},
        {"abbrechen", " Abbrechen \n", MediumAnswer::Cancelled},
        {"end of input", nullptr, MediumAnswer::Cancelled, "/dev/null"},
        {"no terminal", nullptr, MediumAnswer::Unavailable, "/nicht/vorhanden/tty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tty = c.typed ? dir.write(std::string("tty-") + c.name, c.typed) : c.device;
        int cleared = 0;
        TerminalMediumPrompt prompt(qs(tty), [&cleared] { ++cleared; });
        EXPECT_EQ(prompt.askForMedium(2, QStringLiteral("/media/stick/sicherung.zip")), c.answer);
        if (c.typed) {
            EXPECT_EQ(cleared, 1);
            // The question went to the terminal, behind what was typed.
            EXPECT_NE(testing_support::readFileText(tty).find("Datenträger 2 für das Sicherungsarchiv "
                                                              "\"/media/stick/sicherung.zip\""),
                      std::string::npos);
        }
    }
}

} // namespace
