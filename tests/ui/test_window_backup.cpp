// SPDX-License-Identifier: GPL-3.0-or-later
// A backup run from the window: the archive, the progress dialog during the
// run, the report page, a cancel from the dialog, and the event loop staying
// alive while one large file is compressed at level 9.
#include "app/profile/secrets.h"
#include "app/run/main_controller.h"
#include "archive/reader/zip_reader.h"
#include "tests/app/run_fixture.h"
#include "tests/support/temp_dir.h"
#include "ui/progress_dialog.h"
#include "ui/sound_effect_player.h"
#include "ui/window_backup.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>

namespace {

using namespace app;
using namespace app_testing;

// Text of random words: deflate at level 9 works hard on it and still
// shrinks it a little.
void writeWordText(const std::string& file, std::size_t bytes, std::uint32_t seed)
{
    std::vector<char> text(bytes);
    std::uint32_t x = seed;
    std::size_t i = 0;
    while (i < bytes) {
        x = x * 1664525U + 1013904223U;
        const std::size_t end = std::min(bytes, i + 2 + (x >> 28) % 9);
        for (; i < end; ++i) {
            x = x * 1664525U + 1013904223U;
            text[i] = static_cast<char>('a' + (x >> 24) % 26);
        }
        if (i < bytes) {
            text[i++] = (x >> 20) % 13 == 0 ? '\n' : ' ';
        }
    }
    std::ofstream out(file, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    ASSERT_TRUE(out.good()) << file;
}

// Text of two letters in random order: deflate at level 9 follows long hash
// chains for short matches and is at its slowest on it.
void writeTwoLetterText(const std::string& file, std::size_t bytes, std::uint32_t seed)
{
    std::string text(bytes, 'a');
    std::uint32_t x = seed;
    for (char& c : text) {
        x = x * 1664525U + 1013904223U;
        c = (x >> 31) != 0 ? 'a' : 'b';
    }
    std::ofstream out(file, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    ASSERT_TRUE(out.good()) << file;
}

int entryCount(const QString& archive)
{
    archive::reader::TZEZIrUzo reader;
    reader.SetZipName(archive.toStdString());
    reader.ReadZip();
    return reader.Count();
}

class WindowBackupTest : public ::testing::Test {
protected:
    WindowBackupTest()
    {
        QDir().mkpath(path("prog"));
        QDir().mkpath(path("ziel"));
        QDir().mkpath(path("tmp"));
        QDir().mkpath(path("src"));
        m_controller.settings().RadTempWinTemp = false;
        m_controller.settings().RadTempUser = true;
        m_controller.settings().EdtTempPath = path("tmp");
        SelectionEntry row;
        row.Pfad = path("src") + QLatin1Char('/');
        fields().ListView.append(row);
        fields().EdtZiel = path("ziel/sicherung.zip");
        m_controller.editor().setFProfName(path("profil.kst"));
    }
    void TearDown() override { EXPECT_TRUE(m_messages.allAnswersUsed()) << "scripted answers left over"; }

    [[nodiscard]] QString path(const std::string& name) const { return qs(m_dir.file(name)); }
    [[nodiscard]] ProfileFields& fields() { return m_controller.editor().fields(); }
    void source(const std::string& name, const std::string& content) { m_dir.write("src/" + name, content); }

    static StartupEnvironment environment(const QString& root)
    {
        StartupEnvironment e;
        e.programFolder = root + QStringLiteral("/prog/");
        e.appDataFolder = root + QStringLiteral("/cfg/");
        e.locale = germanLocale();
        return e;
    }

    // Runs the backup while probe is called at every turn of the event loop.
    RunOutcome runWithProbe(const std::function<void()>& probe)
    {
        QTimer timer;
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, probe);
        timer.start();
        const RunOutcome outcome = m_backup.run(m_controller);
        timer.stop();
        return outcome;
    }

    testing_support::TempDir m_dir;
    ScriptedMessages m_messages;
    ScriptedDialogs m_dialogs;
    SecretStore m_secrets{qs(m_dir.file("cfg/Kastello/secret.key"))};
    MainController m_controller{m_messages, m_dialogs, m_secrets, environment(qs(m_dir.path()))};
    RecordingView m_view;
    QWidget m_window;
    ui::WindowBackup m_backup{&m_window, m_messages, m_dialogs, m_view};
};

TEST_F(WindowBackupTest, RunWritesTheArchiveShowsTheFiguresAndFillsTheReport)
{
    source("a.txt", "Inhalt A");
    source("unter/b.txt", std::string(5000, 'b'));
    writeWordText(m_dir.file("src/c.txt"), 3 << 20, 7);
    fields().CbxShowProt = 1;

    QStringList actions;
    QString lastCount;
    bool shown = false;
    const RunOutcome outcome = runWithProbe([&] {
        ui::ProgressDialog* dialog = m_backup.progressDialog();
        if (dialog == nullptr) {
            return;
        }
        shown = shown || dialog->isVisible();
        const QString action = dialog->findChild<QLabel*>(QStringLiteral("LblAktion"))->text();
        if (actions.isEmpty() || actions.back() != action) {
            actions.append(action);
        }
        lastCount = dialog->findChild<QLabel*>(QStringLiteral("LblNr"))->text();
    });
    EXPECT_EQ(outcome, RunOutcome::Completed);

    EXPECT_EQ(entryCount(path("ziel/sicherung.zip")), 3);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(actions.contains(QStringLiteral("Archivieren"))) << actions.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(lastCount, QStringLiteral("3 von 3 (100%)"));
    EXPECT_EQ(m_backup.progressDialog(), nullptr) << "released at the end of the run";
    EXPECT_EQ(m_view.enabled, (std::vector<bool>{false, true}));
    EXPECT_EQ(m_view.reports, 1);
    EXPECT_EQ(m_view.pages, std::vector<MainPage>{MainPage::Protokoll});
    const ReportPage& page = m_backup.backupRunner().reportPage();
    EXPECT_EQ(page.LblFileNew, QStringLiteral("3"));
    EXPECT_EQ(page.LblFileFail, QStringLiteral("0"));
    EXPECT_FALSE(m_controller.FBackupInProgress);
}

TEST_F(WindowBackupTest, HiddenWithSlashFTheDialogStillFollowsTheRun)
{
    source("a.txt", "Inhalt A");
    m_controller.FHideProgressDialog = true;
    bool existed = false;
    bool shown = false;
    EXPECT_EQ(runWithProbe([&] {
                  if (ui::ProgressDialog* dialog = m_backup.progressDialog()) {
                      existed = true;
                      shown = shown || dialog->isVisible();
                  }
              }),
              RunOutcome::Completed);
    EXPECT_TRUE(existed);
    EXPECT_FALSE(shown);
}

TEST_F(WindowBackupTest, AbbrechenDuringTheRunLeavesTheOldArchiveByteForByte)
{
    source("a.txt", "Inhalt A");
    ASSERT_EQ(m_backup.run(m_controller), RunOutcome::Completed);
    const std::vector<std::uint8_t> before = testing_support::readFileBytes(m_dir.file("ziel/sicherung.zip"));
    writeWordText(m_dir.file("src/gross.txt"), 4 << 20, 3);
    source("b.txt", "neu");

    m_messages.clear();
    m_messages.answer(MessageResult::Yes);
    bool clicked = false;
    const RunOutcome outcome = runWithProbe([&] {
        ui::ProgressDialog* dialog = m_backup.progressDialog();
        if (dialog != nullptr && !clicked &&
            dialog->findChild<QLabel*>(QStringLiteral("LblAktion"))->text() == QStringLiteral("Archivieren")) {
            clicked = true;
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("BtnCancel")), Qt::LeftButton);
        }
    });
    EXPECT_TRUE(clicked);
    EXPECT_EQ(outcome, RunOutcome::Failed);
    // A cancel is no error: an information box, and the report page says so.
    EXPECT_EQ(m_messages.captions(), (QStringList{QStringLiteral("Sicherung abbrechen?"),
                                                  QStringLiteral("Die Sicherung wurde abgebrochen.")}));
    EXPECT_EQ(m_messages.shown()[1].kind, app::MessageKind::Information);
    EXPECT_EQ(m_backup.backupRunner().reportPage().EdtFilesError,
              QStringList{QStringLiteral("Die Sicherung wurde abgebrochen.")});
    EXPECT_EQ(testing_support::readFileBytes(m_dir.file("ziel/sicherung.zip")), before);
    EXPECT_TRUE(QDir(path("tmp")).isEmpty());
    EXPECT_EQ(m_backup.progressDialog(), nullptr);
    EXPECT_EQ(m_view.enabled.back(), true);
}

// A short WAV file: 8-bit mono silence at 8 kHz.
void writeWav(const std::string& file, std::uint32_t samples)
{
    std::string wav;
    const auto u32 = [&wav](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            wav.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        }
    };
    const auto u16 = [&wav](std::uint16_t v) {
        wav.push_back(static_cast<char>(v & 0xFF));
        wav.push_back(static_cast<char>(v >> 8));
    };
    wav += "RIFF";
    u32(36 + samples);
    wav += "WAVEfmt ";
    u32(16);
    u16(1);    // PCM
    u16(1);    // mono
    u32(8000); // samples per second
    u32(8000); // bytes per second
    u16(1);    // block align
    u16(8);    // bits per sample
    wav += "data";
    u32(samples);
    wav.append(samples, static_cast<char>(0x80));
    std::ofstream(file, std::ios::binary) << wav;
}

// The finish sound starts and the call returns at once; without an audio
// device the effect only ends in its error state.
TEST_F(WindowBackupTest, TheFinishSoundIsPlayedWithoutWaiting)
{
    writeWav(m_dir.file("fertig.wav"), 800);
    ui::SoundEffectPlayer player;
    QElapsedTimer clock;
    clock.start();
    player.playAsync(path("fertig.wav"));
    EXPECT_LT(clock.elapsed(), 2000) << "the call does not wait for the sound";
    QTest::qWait(100);
    // A missing file, and a file that is no sound: the failure is reported
    // once (the finish sound's own call reports nothing and goes on).
    int failures = 0;
    player.play(path("fehlt.wav"), [&failures] { ++failures; });
    EXPECT_EQ(failures, 1) << "a missing file fails at once";
    m_dir.write("kein.wav", "kein Klang");
    player.play(path("kein.wav"), [&failures] { ++failures; });
    for (int wait = 0; wait < 100 && failures < 2; ++wait) {
        QTest::qWait(20);
    }
    EXPECT_EQ(failures, 2) << "a file that is no WAV fails once it was loaded";
    player.playAsync(path("fehlt.wav"));
    QTest::qWait(50);
    EXPECT_EQ(failures, 2);
}

// The one timing check: while one large file is compressed at level 9 (and a
// file on which deflate is at its slowest), and while the archive is tested,
// the event loop turns at least every 0.2 s: the window paints, "Abbrechen"
// answers.
TEST_F(WindowBackupTest, TheEventLoopKeepsTurningDuringALevelNineFile)
{
    writeWordText(m_dir.file("src/gross.txt"), 16 << 20, 11);
    writeTwoLetterText(m_dir.file("src/zwei.txt"), 256 << 10, 5);
    fields().EdtCompression = 9;
    fields().ChkCheckArchive = true;

    QElapsedTimer clock;
    qint64 last = -1;
    qint64 largestGap = 0;
    int turns = 0;
    QTimer probe;
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (last >= 0) {
            largestGap = std::max(largestGap, now - last);
        }
        last = now;
        ++turns;
    });
    clock.start();
    probe.start();
    const RunOutcome outcome = m_backup.run(m_controller);
    probe.stop();
    const qint64 total = clock.elapsed();
    EXPECT_EQ(outcome, RunOutcome::Completed)
        << m_backup.backupRunner().reportPage().EdtFilesError.join(QLatin1Char('|')).toStdString();
    std::cout << "[ latency  ] run " << total << " ms, " << turns << " turns, largest gap " << largestGap << " ms\n";
    RecordProperty("largest_gap_ms", static_cast<int>(largestGap));
    EXPECT_GT(turns, 10);
    EXPECT_LE(largestGap, 200);
}

} // namespace
