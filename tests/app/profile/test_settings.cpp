// SPDX-License-Identifier: GPL-3.0-or-later
// Program settings: the file's location, its keys, the window placement and
// the recent-files lists.
#include "app/profile/recent_files.h"
#include "app/profile/selection_list.h"
#include "app/profile/settings.h"
#include "tests/app/app_fixture.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

using namespace app;
using namespace app_testing;

using SettingsTest = AppFixture;

TEST_F(SettingsTest, LocationFollowsPfadIni)
{
    // Both folders end in a slash so the expected paths below are plain concatenations.
    const QString program = path("prog") + QLatin1Char('/');
    const QString config = path("cfg") + QLatin1Char('/');
    struct Case {
        const char* pfadIni; // nullptr: no file
        QString expected;
    };
    const Case cases[] = {
        {nullptr, config + QStringLiteral("Kastello/Kastello.ini")},
        {"[Pfad]\nIni=*\n", program + QStringLiteral("Kastello.ini")},
        {"[Pfad]\nIni=*/\n", program + QStringLiteral("Kastello.ini")},
        {"[Pfad]\nIni=*/conf/*/x\n", program + QStringLiteral("conf/") + program + QStringLiteral("x/Kastello.ini")},
        {"[pfad]\nINI=/etc/kastello\n", QStringLiteral("/etc/kastello/Kastello.ini")},
        {"[Pfad]\nIni=/etc/kastello/\n", QStringLiteral("/etc/kastello/Kastello.ini")},
        {"[Pfad]\nIni=portabel\n", program + QStringLiteral("portabel/Kastello.ini")},
        {"[Pfad]\nIni=\n", config + QStringLiteral("Kastello/Kastello.ini")},
        {"[Anders]\nIni=/x\n", config + QStringLiteral("Kastello/Kastello.ini")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pfadIni == nullptr ? "no Pfad.ini" : c.pfadIni);
        // Removed first so that a case without a file does not read the one an earlier case wrote.
        QFile::remove(program + QStringLiteral("Pfad.ini"));
        if (c.pfadIni != nullptr) {
            write("prog/Pfad.ini", c.pfadIni);
        }
        EXPECT_EQ(SettingsFileName(program, config, QStringLiteral("Kastello")), c.expected);
    }
}

// The expected values show the rule. A window left of or above the desktop moves to that edge with
// its size kept. One past the right or bottom edge takes the current size and is set against that
// edge: left 2500 plus width 800 passes 1920, so the width becomes 841 and left becomes 1920 - 841
// = 1079. A minimized window opens normal, a maximized one stays maximized, and with no monitors
// nothing changes.
TEST(WindowPlacement, PulledBackOntoTheDesktop)
{
    // Each MonitorArea holds the full monitor rectangle and its work area, both as left, top,
    // right and bottom edges. The primary's work area ends at 1040, so bottom clamps use 1040, not
    // 1080.
    const MonitorArea primary{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}};
    const MonitorArea leftOfPrimary{{-1280, 0, 0, 1024}, {-1280, 0, 0, 1000}};
    struct Case {
        const char* name;
        std::vector<MonitorArea> monitors;
        WindowPlacement fromFile;
        int currentWidth;
        WindowPlacement expected;
    };
    const Case cases[] = {
        {"inside", {primary}, {100, 100, 800, 600, 0}, 841, {100, 100, 800, 600, 0}},
        {"left of the desktop", {primary}, {-2000, -50, 800, 600, 0}, 841, {0, 0, 800, 600, 0}},
        {"on a monitor that is gone", {primary}, {2500, 100, 800, 600, 0}, 841, {1079, 100, 841, 600, 0}},
        {"below the work area", {primary}, {100, 900, 800, 600, 0}, 841, {100, 454, 800, 586, 0}},
        {"second monitor on the left",
         {leftOfPrimary, primary},
         {-1000, 10, 800, 600, 0},
         841,
         {-1000, 10, 800, 600, 0}},
        {"window wider than the desktop", {primary}, {1500, 0, 3000, 600, 0}, 2500, {0, 0, 2500, 600, 0}},
        {"minimized opens normal", {primary}, {10, 10, 800, 600, 1}, 841, {10, 10, 800, 600, 0}},
        {"maximized stays maximized", {primary}, {10, 10, 800, 600, 2}, 841, {10, 10, 800, 600, 2}},
        {"no display: as read", {}, {-5000, 9000, 800, 600, 0}, 841, {-5000, 9000, 800, 600, 0}},
        {"huge values do not overflow", {primary}, {2147483000, 0, 2147483000, 600, 0}, 841, {1079, 0, 841, 600, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The third argument, 586, plays the part for height that currentWidth plays for width:
        // the below-the-work-area case takes height 586 and top 1040 - 586 = 454. In the
        // wider-than-desktop case 1920 - 2500 is negative, so the left edge wins and left becomes
        // 0. The huge-values case has a left plus width beyond the int range and still lands at
        // 1079.
        EXPECT_EQ(RestoreWindowPlacement(c.fromFile, c.currentWidth, 586, c.monitors), c.expected);
    }
    // The limits join the work areas: left -1280 comes from the left monitor, and right 1920 and
    // bottom 1040 come from the primary. A window at -1000 on the left monitor therefore counts as
    // inside.
    EXPECT_EQ(DesktopLimits({leftOfPrimary, primary}), (ScreenRect{-1280, 0, 1920, 1040}));
}

// Unlike window restoring, FitToScreen moves a window that passes the right or bottom edge to the
// opposite edge with its size kept, so 600..1441 becomes 0..841. A window larger than the screen
// becomes the screen rectangle itself. A second screen uses its own edges, 1920 rather than 0.
TEST(WindowPlacement, DialogsFitTheScreen)
{
    const ScreenRect screen{0, 0, 1024, 740};
    const ScreenRect rightScreen{1920, 0, 3200, 1024};
    struct Case {
        const char* name;
        ScreenRect window;
        ScreenRect screen;
        ScreenRect expected;
    };
    const Case cases[] = {
        {"inside stays", {100, 100, 941, 686}, screen, {100, 100, 941, 686}},
        {"larger than the screen opens at its size and inside it", {50, 30, 1250, 930}, screen, {0, 0, 1024, 740}},
        {"past the right edge moves to the left edge", {600, 10, 1441, 596}, screen, {0, 10, 841, 596}},
        {"past the bottom edge moves to the top edge", {10, 500, 851, 1086}, screen, {10, 0, 851, 586}},
        {"second screen: its own edges", {2800, 100, 3641, 686}, rightScreen, {1920, 100, 2761, 686}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FitToScreen(c.window, c.screen), c.expected);
    }
}

// Sets every field, writes the settings and reads them back with default settings as the current
// values, so equality shows that each field came from the file. The window spans 120..1120 by
// 80..780 and fits in the 1920 by 1040 work area, so restoring leaves it as written.
TEST_F(SettingsTest, EveryKeySurvivesSaveAndLoad)
{
    ProgramSettings saved;
    saved.window = {120, 80, 1000, 700, 0};
    saved.NavBar = 150;
    saved.PnlFilesOK = 220;
    saved.PnlLeft = 400;
    saved.PC = 3;
    // A non-ASCII path checks that text round-trips through the file.
    saved.Profil = QStringLiteral("/home/anna/Täglich.kst");
    saved.RadTempWinTemp = false;
    saved.RadTempUser = true;
    saved.EdtTempPath = QStringLiteral("/var/tmp/kastello");
    saved.EdtSoundFinish = QStringLiteral("/usr/share/sounds/fertig.wav");
    saved.RadNative = true;
    saved.WorkDir = QStringLiteral("/home/anna/Profile");
    saved.MRU = {QStringLiteral("/p/1.kst"), QStringLiteral("/p/2.kst")};
    saved.ListViewColumns = {200, 70, 120};
    saved.SortColumnIndex = 2;
    saved.SortDirection = 1;
    saved.NotifySuccessWindow = false;
    saved.NotifySuccessUnattended = true;
    saved.LowPriorityWindow = true;
    saved.LowPriorityUnattended = false;
    saved.ThreadsWindow = 3;
    saved.ThreadsUnattended = 1;

    TvelIniFile ini(path("Kastello.ini"), germanLocale());
    WriteProgramSettings(ini, saved);
    const MonitorArea screen{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}};
    EXPECT_EQ(ReadProgramSettings(ini, ProgramSettings(), {screen}), saved);

    const std::string text = fileText(path("Kastello.ini"));
    // Checks the text layout as well. FrmMain starts with WindowState before the geometry, and MRU
    // and ListView entries are keys numbered from 0.
    for (const char* expected : {"[FrmMain]\nWindowState=0\nLeft=120\nTop=80\nWidth=1000\nHeight=700\nNavBar=150\n",
                                 "\n[MRU]\n0=/p/1.kst\n1=/p/2.kst\n", "\n[ListView]\n0=200\n1=70\n2=120\n"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << text;
    }
}

// Reading a missing file shows which fields fall back to the current settings and which to fixed
// defaults. Size, NavBar and RadNative are kept. The position goes to 0,0, PC goes to 0 although
// current holds 2, and WorkDir goes to the settings file's folder.
TEST_F(SettingsTest, MissingKeysAndMaximizedWindow)
{
    ProgramSettings current;
    current.window = {5, 5, 900, 650, 0};
    current.NavBar = 140;
    current.PC = 2;
    current.RadNative = true;
    const ProgramSettings empty = ReadProgramSettings(TvelIniFile(path("none.ini")), current, {});
    EXPECT_EQ(empty.window, (WindowPlacement{0, 0, 900, 650, 0}));
    EXPECT_EQ(empty.NavBar, 140);
    EXPECT_EQ(empty.PC, 0);
    EXPECT_TRUE(empty.RadNative);
    EXPECT_EQ(empty.WorkDir, qs(m_dir.path())) << "the settings file's folder";
    // Runs nobody watched: a success is notified for the window in the
    // background, not for an unattended run.
    EXPECT_TRUE(ProgramSettings().NotifySuccessWindow);
    EXPECT_FALSE(ProgramSettings().NotifySuccessUnattended);

    write("s.ini", "[FrmMain]\nLeft=10\nTop=20\nWidth=700\nHeight=500\n");
    TvelIniFile ini(path("s.ini"));
    ProgramSettings maximized;
    maximized.window = {0, 0, 1920, 1040, 2};
    // Saving a maximized window writes only its state. The stored Left, Top, Width and Height stay
    // the last normal ones, so reading gives 10, 20, 700, 500 with state 2.
    WriteProgramSettings(ini, maximized);
    EXPECT_EQ(ReadProgramSettings(ini, ProgramSettings(), {}).window, (WindowPlacement{10, 20, 700, 500, 2}))
        << "the last normal placement, then maximized";
}

// Direction 1 is ascending. Without stored sort keys a read gives column 0, ascending, and any
// stored pair, descending included, is taken as it is.
TEST_F(SettingsTest, SelectionListStartsAscendingUnlessASortStateIsStored)
{
    struct Case {
        const char* name;
        const char* file;
        int column;
        int direction;
    };
    const Case cases[] = {
        {"no settings file: A to Z", nullptr, 0, 1},
        {"no sort keys: A to Z", "[ListView]\n0=200\n", 0, 1},
        {"stored descending wins", "[ListView]\nSortColumnIndex=2\nSortDirection=0\n", 2, 0},
        {"stored ascending stays", "[ListView]\nSortColumnIndex=1\nSortDirection=1\n", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only cases with text write sort.ini, each overwriting the last. The case without a file
        // reads none.ini, which is never created.
        if (c.file != nullptr) {
            write("sort.ini", c.file);
        }
        const ProgramSettings read =
            ReadProgramSettings(TvelIniFile(path(c.file != nullptr ? "sort.ini" : "none.ini")), ProgramSettings(), {});
        EXPECT_EQ(read.SortColumnIndex, c.column);
        EXPECT_EQ(read.SortDirection, c.direction);
    }
    // The default ListSort agrees with the default a read gives.
    EXPECT_EQ(ListSort().direction, 1) << "a list without a stored state sorts A to Z";
}

// Reading takes EMail, Homepage and PadFileURL from Options when they are present and the built-in
// values otherwise. Writing to a fresh file must leave out all three keys.
TEST_F(SettingsTest, MakerAddressesAreReadButNeverWritten)
{
    const ProgramSettings builtIn = ReadProgramSettings(TvelIniFile(path("none.ini")), ProgramSettings(), {});
    EXPECT_EQ(builtIn.EMail, DefaultContactEMail());
    EXPECT_EQ(builtIn.Homepage, DefaultHomepage());
    EXPECT_EQ(builtIn.PadFileURL, DefaultPadFileURL());

    write("s.ini", "[Options]\nEMail=a@b.example\nHomepage=https://b.example/\nPadFileURL=https://b.example/p.xml\n");
    TvelIniFile ini(path("s.ini"));
    const ProgramSettings own = ReadProgramSettings(ini, ProgramSettings(), {});
    EXPECT_EQ(own.EMail, QStringLiteral("a@b.example"));
    EXPECT_EQ(own.Homepage, QStringLiteral("https://b.example/"));
    EXPECT_EQ(own.PadFileURL, QStringLiteral("https://b.example/p.xml"));

    TvelIniFile fresh(path("fresh.ini"));
    WriteProgramSettings(fresh, own);
    const std::string text = fileText(path("fresh.ini"));
    for (const char* key : {"EMail=", "Homepage=", "PadFileURL="}) {
        EXPECT_EQ(text.find(key), std::string::npos) << key;
    }
}

// Reading skips empty values and ignores key 5, giving a, c, e. After appending eight more,
// writing keeps the first five of the eleven entries as keys 0 to 4. The old key 5 from the file
// must be gone afterwards.
TEST_F(SettingsTest, MruKeysAreReadUpToFourAndWrittenUpToFive)
{
    write("s.ini", "[MRU]\n0=/a.kst\n1=\n2=/c.kst\n4=/e.kst\n5=/f.kst\n");
    TvelIniFile ini(path("s.ini"));
    ProgramSettings settings = ReadProgramSettings(ini, ProgramSettings(), {});
    EXPECT_EQ(settings.MRU,
              QStringList({QStringLiteral("/a.kst"), QStringLiteral("/c.kst"), QStringLiteral("/e.kst")}));

    for (int i = 0; i < 8; ++i) {
        settings.MRU.append(QStringLiteral("/n%1.kst").arg(i));
    }
    WriteProgramSettings(ini, settings);
    EXPECT_EQ(ReadProgramSettings(ini, ProgramSettings(), {}).MRU, settings.MRU.mid(0, 5));
    EXPECT_FALSE(ini.valueExists(QStringLiteral("MRU"), QStringLiteral("5")));
}

// Each add puts the entry at the front, drops an earlier equal entry and cuts the list to
// maxEntries. For example a, b, a gives a, b. Names that differ only in case stay apart, and an
// empty name is ignored.
TEST(RecentFiles, NewestFirstWithoutDuplicatesUpToTheLimit)
{
    struct Case {
        qsizetype maxEntries;
        std::vector<const char*> added;
        QStringList expected;
    };
    const Case cases[] = {
        {5, {"a", "b", "c"}, {QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")}},
        {5, {"a", "b", "a"}, {QStringLiteral("a"), QStringLiteral("b")}},
        {5,
         {"a", "b", "c", "d", "e", "f", "g"},
         {QStringLiteral("g"), QStringLiteral("f"), QStringLiteral("e"), QStringLiteral("d"), QStringLiteral("c")}},
        {8,
         {"1", "2", "3", "4", "5", "6", "7", "8", "9"},
         {QStringLiteral("9"), QStringLiteral("8"), QStringLiteral("7"), QStringLiteral("6"), QStringLiteral("5"),
          QStringLiteral("4"), QStringLiteral("3"), QStringLiteral("2")}},
        {5, {"/p/A.kst", "/p/a.kst"}, {QStringLiteral("/p/a.kst"), QStringLiteral("/p/A.kst")}},
        {5, {"a", ""}, {QStringLiteral("a")}},
    };
    for (const Case& c : cases) {
        RecentFiles list(c.maxEntries);
        for (const char* entry : c.added) {
            list.add(QString::fromUtf8(entry));
        }
        SCOPED_TRACE(c.expected.join(QLatin1Char(',')).toStdString());
        EXPECT_EQ(list.entries(), c.expected);
    }
}

} // namespace
