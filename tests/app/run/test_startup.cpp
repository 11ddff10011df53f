// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up, the command line and closing.
#include "app/run/command_line.h"
#include "app/run/main_controller.h"
#include "tests/app/app_fixture.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

using namespace app;
using namespace app_testing;

// Each row feeds one parameter to MatchSwitch. The rows show that "/" and "\" both lead a switch
// and that letter case is ignored. Letters after a one-letter switch still match ("/Sxyz" is
// AutoStart). The profile switch needs its colon, so "/P" and "/Pa.kst" give None. A dash, a bare
// letter, a lone slash, an empty string and an unknown letter such as "/Z" also give None.
TEST(CommandLine, SwitchesMatchByPrefixWithoutCase)
{
    struct Case {
        const char* parameter;
        CommandSwitch expected;
    };
    const Case cases[] = {
        {"/S", CommandSwitch::AutoStart},
        {"/s", CommandSwitch::AutoStart},
        {"\\S", CommandSwitch::AutoStart},
        {"/Sxyz", CommandSwitch::AutoStart},
        {"/X", CommandSwitch::AutoClose},
        {"/f", CommandSwitch::HideProgressDialog},
        {"\\l", CommandSwitch::HideEraseConfirmation},
        {"/P:a.kst", CommandSwitch::Profile},
        {"\\p:a.kst", CommandSwitch::Profile},
        {"/P", CommandSwitch::None},
        {"/Pa.kst", CommandSwitch::None},
        {"-S", CommandSwitch::None},
        {"S", CommandSwitch::None},
        {"/", CommandSwitch::None},
        {"", CommandSwitch::None},
        {"/Q", CommandSwitch::Quiet},
        {"/q", CommandSwitch::Quiet},
        {"/Z", CommandSwitch::None},
    };
    for (const Case& c : cases) {
        // The trace labels any failure with the parameter of its row, since the loop otherwise
        // reports only the two enum values.
        SCOPED_TRACE(c.parameter);
        EXPECT_EQ(MatchSwitch(QString::fromUtf8(c.parameter)), c.expected);
    }
    // Only the "/P:" lead is stripped, so a path that itself begins with a slash survives:
    // "/P:/x/y.kst" gives "/x/y.kst".
    EXPECT_EQ(ProfileParameterFile(QStringLiteral("/P:/x/y.kst")), QStringLiteral("/x/y.kst"));
}

class StartupTest : public AppFixture {
protected:
    // m_environment is filled by its member initialiser before this body runs, so mkpath sees the
    // test's program folder.
    StartupTest() { QDir().mkpath(m_environment.programFolder); }

    // Creates a controller whose runner records the flags it saw.
    MainController& controller()
    {
        // Each call destroys the previous controller and builds a new one, so loops get a fresh
        // controller per case. References returned by an earlier call dangle afterwards.
        m_controller = std::make_unique<MainController>(m_messages, m_dialogs, m_secrets, m_environment);
        // The runner stands in for the real backup. It counts calls and copies FHideProgressDialog
        // as it is during the run, which can differ from its value afterwards. It returns
        // CompletedWithErrors so a test can see that outcome come back through autoRunOutcome.
        m_controller->setBackupRunner([this](MainController& c) {
            ++m_runs;
            m_hideProgressDuringRun = c.FHideProgressDialog;
            return RunOutcome::CompletedWithErrors;
        });
        return *m_controller;
    }

    // appDataFolder ends with a slash, so plain concatenation of the subfolder and its trailing
    // slash gives the folder the settings file is expected in.
    [[nodiscard]] QString settingsFolder() const { return m_environment.appDataFolder + QStringLiteral("Kastello/"); }

    StartupEnvironment m_environment = testEnvironment();
    std::unique_ptr<MainController> m_controller;
    // Written only by the runner lambda; tests that loop reset it by hand.
    int m_runs = 0;
    bool m_hideProgressDuringRun = false;
};

// Profile names resolve by these rules. A name with a folder part always gets ".kst" in place of
// any extension ("profil.txt" and "profil" both give "profil.kst"). A bare name is tried as given
// in the settings folder first, then in the program folder. When nothing matches, the
// program-folder path is reported with found false.
TEST_F(StartupTest, ProfileLookUp)
{
    // The settings folder is passed with a trailing slash because the expected paths are plain
    // concatenations of folder and name.
    const QString settings = path("cfg/Kastello") + QLatin1Char('/');
    const QString program = m_environment.programFolder;
    // Empty files are enough: only whether a file exists decides the look-up.
    write("cfg/Kastello/nur-einstellungen", "");
    write("cfg/Kastello/beide.kst", "");
    write("prog/beide.kst", "");
    write("prog/nur-programm.kst", "");
    write("voll/profil.kst", "");
    struct Case {
        QString file;
        QString path;
        bool found;
    };
    // "beide.kst" lies in both folders and resolves to the settings folder. "nur-programm" does
    // not find "nur-programm.kst": without a folder part, no extension is added in the program
    // folder. "voll" is a folder, so it becomes "voll.kst", which does not exist.
    const Case cases[] = {
        {path("voll/profil.txt"), path("voll/profil.kst"), true},
        {path("voll/profil"), path("voll/profil.kst"), true},
        {QStringLiteral("nur-einstellungen"), settings + QStringLiteral("nur-einstellungen"), true},
        {QStringLiteral("beide.kst"), settings + QStringLiteral("beide.kst"), true},
        {QStringLiteral("nur-programm.kst"), program + QStringLiteral("nur-programm.kst"), true},
        {QStringLiteral("nur-programm"), program + QStringLiteral("nur-programm"), false},
        {QStringLiteral("fehlt.kst"), program + QStringLiteral("fehlt.kst"), false},
        {path("voll/fehlt.txt"), path("voll/fehlt.kst"), false},
        {path("voll"), path("voll.kst"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        const ProfileLookup lookup = LookUpProfile(c.file, settings, program);
        EXPECT_EQ(lookup.path, c.path);
        EXPECT_EQ(lookup.found, c.found);
    }
    // A relative path as typed in a terminal: the current folder first.
    write("hier/beide.kst", "");
    write("hier/unter/profil.kst", "");
    // The current folder is process-wide, so it is saved here and restored at the end. The loop
    // uses only EXPECT checks, so the restore is reached even when a row fails.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(path("hier")));
    // A relative name is tried against the current folder before the other folders, and there it
    // gets ".kst" like a full path ("beide" gives "hier/beide.kst"). A name missing everywhere
    // that has a folder part comes back relative and unchanged ("unter/fehlt.kst").
    const Case relative[] = {
        {QStringLiteral("beide.kst"), path("hier/beide.kst"), true},
        {QStringLiteral("beide"), path("hier/beide.kst"), true},
        {QStringLiteral("unter/profil.txt"), path("hier/unter/profil.kst"), true},
        {QStringLiteral("nur-programm.kst"), program + QStringLiteral("nur-programm.kst"), true},
        {QStringLiteral("unter/fehlt.kst"), QStringLiteral("unter/fehlt.kst"), false},
    };
    for (const Case& c : relative) {
        SCOPED_TRACE("relative " + c.file.toStdString());
        const ProfileLookup lookup = LookUpProfile(c.file, settings, program);
        EXPECT_EQ(lookup.path, c.path);
        EXPECT_EQ(lookup.found, c.found);
    }
    QDir::setCurrent(previous);
}

TEST_F(StartupTest, ProfileFromTheCommandLineAndAutomaticRun)
{
    // The file is written as ".kst" but named ".txt" on the command line, so loading it proves the
    // extension is replaced. Date=1 in Options is what turns ChkDate on.
    const QString profile = write("profile/taeglich.kst", "[Options]\nDate=1\n[Backup]\n0=/home/*.*|\n");
    MainController& c = controller();
    // The four parameters mix both leads and both letter cases: profile, AutoStart,
    // HideProgressDialog and HideEraseConfirmation.
    ASSERT_TRUE(c.FormCreate({QStringLiteral("/p:") + path("profile/taeglich.txt"), QStringLiteral("/s"),
                              QStringLiteral("/F"), QStringLiteral("\\l")}));
    EXPECT_EQ(c.editor().FProfName(), profile);
    EXPECT_TRUE(c.editor().fields().ChkDate);
    // Loading a profile at start-up does not count as a change.
    EXPECT_FALSE(c.editor().FModified());
    EXPECT_EQ(c.editor().windowTitle(), QStringLiteral("Kastello - taeglich.kst"));
    EXPECT_EQ(m_runs, 1);
    // During the automatic run the /F flag was still set; the next check shows it is cleared
    // afterwards.
    EXPECT_TRUE(m_hideProgressDuringRun);
    EXPECT_EQ(c.autoRunOutcome(), RunOutcome::CompletedWithErrors);
    EXPECT_FALSE(c.FHideProgressDialog) << "cleared after the automatic run";
    EXPECT_FALSE(c.FHideEraseConfirmation);
    // AutoStart itself stays set after the run, unlike the two hide flags.
    EXPECT_TRUE(c.FAutoStart);
    EXPECT_FALSE(c.FormShow()) << "without /X the window stays open after the run";
    EXPECT_EQ(c.SettingsFileName(), settingsFolder() + QStringLiteral("Kastello.ini"));
    // FormCreate creates the settings folder when it does not exist yet.
    EXPECT_TRUE(QDir(settingsFolder()).exists());
    EXPECT_EQ(c.chkDateCaption(), QStringLiteral("Datum als Dateiname (2024-05-17.ZIP)"));
    // No box at all was shown, so the start-up path needed no scripted answers.
    EXPECT_TRUE(m_messages.shown().empty());
}

// A single parameter that is no switch makes FormCreate fail as a whole. There is exactly one
// "Fehler" box naming that parameter. No run starts and no earlier switch of the same line takes
// effect: neither a valid "/S" nor a valid "/P:" that comes before the bad parameter.
TEST_F(StartupTest, AParameterThatIsNoSwitchRefusesTheWholeLine)
{
    const QString profile = write("p.kst", "[Backup]\n0=/home/*.*|\n");
    const QStringList cases[] = {
        {QStringLiteral("-S")},
        {QStringLiteral("/Z")},
        {QStringLiteral("/S"), QStringLiteral("/Z")},
        {QStringLiteral("/P:") + profile, QStringLiteral("-S")},
        {QStringLiteral("/S"), QStringLiteral("/P") + profile}, // ":" missing
        {QStringLiteral("--help")},
        {QStringLiteral("S")},
        {profile},
        {QString()},
    };
    for (const QStringList& arguments : cases) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        // clear drops only the recorded boxes, not queued answers. None are queued here, since
        // error boxes with only an OK button need none.
        m_messages.clear();
        m_runs = 0;
        MainController& c = controller();
        EXPECT_FALSE(c.FormCreate(arguments));
        // Every row puts the parameter to be refused last, so last() names it, including the empty
        // QString row.
        const QString refused = arguments.last();
        ASSERT_EQ(m_messages.shown().size(), 1U);
        EXPECT_EQ(m_messages.shown()[0].caption, QStringLiteral("Fehler"));
        // The text must both equal UnknownSwitchText and begin with the quoted parameter, so a
        // change to the helper's wording that drops the quoted name fails.
        EXPECT_EQ(m_messages.shown()[0].text, UnknownSwitchText(refused));
        EXPECT_TRUE(m_messages.shown()[0].text.startsWith(QStringLiteral("Unbekannter Schalter \"") + refused +
                                                          QStringLiteral("\".")));
        EXPECT_EQ(m_runs, 0) << "no backup starts";
        EXPECT_FALSE(c.FAutoStart) << "no switch of the line takes effect";
        EXPECT_TRUE(c.editor().FProfName().isEmpty());
    }
}

// Parameters are handled in order. "/F" takes effect, then the missing profile stops start-up at
// once with one error box naming the file as typed, and "/S" after it is never read.
TEST_F(StartupTest, MissingProfileEndsStartUpAtThatParameter)
{
    MainController& c = controller();
    EXPECT_FALSE(c.FormCreate({QStringLiteral("/F"), QStringLiteral("/P:beispiel.kst"), QStringLiteral("/S")}));
    ASSERT_EQ(m_messages.shown().size(), 1U);
    EXPECT_EQ(m_messages.shown()[0].caption, QStringLiteral("Fehler"));
    EXPECT_EQ(m_messages.shown()[0].text, QStringLiteral("Die Profildatei beispiel.kst wurde nicht gefunden."));
    EXPECT_EQ(m_messages.shown()[0].kind, MessageKind::Error);
    EXPECT_FALSE(c.FAutoStart) << "later parameters are not processed";
    EXPECT_EQ(m_runs, 0);
    EXPECT_TRUE(c.FHideProgressDialog) << "start-up ended before the flags are cleared";
    // The editor keeps the path the look-up reported, the program folder plus the name, even
    // though the file was not found.
    EXPECT_EQ(c.editor().FProfName(), m_environment.programFolder + QStringLiteral("beispiel.kst"));
}

// Without parameters, the profile named by Options/Profil in the settings file is loaded along
// with WorkDir. The MRU keys are read in order with gaps skipped: keys 0, 1 and 4 give three
// entries, shown alike in the menu and on the button.
TEST_F(StartupTest, LastProfileFromTheSettingsAndItsRecentFiles)
{
    const QString profile = write("p/letztes.kst", "[Options]\nEdtCompression=3\n");
    write("cfg/Kastello/Kastello.ini", "[Options]\nProfil=" + profile.toStdString() +
                                           "\nWorkDir=/home/anna\n[MRU]\n0=/m/0.kst\n1=/m/1.kst\n4=/m/4.kst\n");
    MainController& c = controller();
    ASSERT_TRUE(c.FormCreate({}));
    EXPECT_EQ(c.editor().FProfName(), profile);
    EXPECT_EQ(c.editor().fields().EdtCompression, 3);
    EXPECT_EQ(c.editor().FWorkDir(), QStringLiteral("/home/anna"));
    const QStringList recent = {QStringLiteral("/m/0.kst"), QStringLiteral("/m/1.kst"), QStringLiteral("/m/4.kst")};
    EXPECT_EQ(c.editor().MnuMRU().entries(), recent);
    EXPECT_EQ(c.editor().BtnMRU().entries(), recent);
    // Neither file sets CbxShowProt, yet it reads 2 after start-up.
    EXPECT_EQ(c.editor().fields().CbxShowProt, 2);
    // Without "/S" the loaded profile is not run.
    EXPECT_EQ(m_runs, 0);

    // FormClose writes the settings back. The MRU list is renumbered without gaps, so the entry
    // read from key 4 is stored under key 2.
    c.FormClose();
    const TvelIniFile settings(c.SettingsFileName());
    EXPECT_EQ(settings.readString(QStringLiteral("Options"), QStringLiteral("Profil"), QString()), profile);
    EXPECT_EQ(settings.readString(QStringLiteral("MRU"), QStringLiteral("2"), QString()), QStringLiteral("/m/4.kst"));
}

// A missing last profile is only reported: FormCreate still succeeds and "/S" still runs once. The
// box must offer only OK, or the empty answer script would fail the test.
TEST_F(StartupTest, MissingLastProfileIsReportedAndStartUpGoesOn)
{
    write("cfg/Kastello/Kastello.ini", "[Options]\nProfil=/nirgends/weg.kst\n");
    MainController& c = controller();
    EXPECT_TRUE(c.FormCreate({QStringLiteral("/S")}));
    EXPECT_EQ(m_messages.captions(), QStringList({QStringLiteral("Profildatei nicht vorhanden")}));
    EXPECT_EQ(m_runs, 1);
}

// The profile is changed before each close. With "/X" FormCloseQuery closes without a box.
// Otherwise the save question is shown: Cancel keeps the window open and No lets it close.
TEST_F(StartupTest, ClosingAsksUnlessAutoClose)
{
    struct Case {
        const char* name;
        QStringList arguments;
        std::vector<MessageResult> answers;
        bool canClose;
        std::size_t prompts;
    };
    const Case cases[] = {
        {"/X closes without asking", {QStringLiteral("/X")}, {}, true, 0},
        {"Cancel keeps the window open", {}, {MessageResult::Cancel}, false, 1},
        {"No closes", {}, {MessageResult::No}, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_messages.clear();
        MainController& controllerUnderTest = controller();
        ASSERT_TRUE(controllerUnderTest.FormCreate(c.arguments));
        // Setting a field and then calling the change handler is what marks the profile as
        // changed; setting the field alone is not relied on.
        controllerUnderTest.editor().fields().ChkSfx = true;
        controllerUnderTest.editor().EdtZielChange();
        // Answers are queued before FormCloseQuery because the scripted box pops them as it is
        // shown.
        for (MessageResult answer : c.answers) {
            m_messages.answer(answer);
        }
        EXPECT_EQ(controllerUnderTest.FormCloseQuery(), c.canClose);
        // The prompt count proves that "/X" skips the question even though the profile is changed.
        ASSERT_EQ(m_messages.shown().size(), c.prompts);
        if (c.prompts > 0) {
            EXPECT_EQ(m_messages.shown()[0].text,
                      QStringLiteral("Das Profil wurde geändert. Sollen die Änderungen gespeichert werden?"));
        }
    }
}

TEST_F(StartupTest, WithoutARunnerTheRunIsNotAvailable)
{
    // The controller is built directly, so no backup runner is set.
    MainController c(m_messages, m_dialogs, m_secrets, m_environment);
    ASSERT_TRUE(c.FormCreate({QStringLiteral("/S")}));
    // With no runner, "/S" yields Failed and one box with that caption, yet FormCreate still
    // returns true.
    EXPECT_EQ(c.autoRunOutcome(), RunOutcome::Failed);
    EXPECT_EQ(m_messages.captions(), QStringList({QStringLiteral("Sicherung nicht verfügbar")}));
    // Ending the session is allowed while idle and refused while FBackupInProgress is set.
    EXPECT_TRUE(c.queryEndSession());
    c.FBackupInProgress = true;
    EXPECT_FALSE(c.queryEndSession());
}

} // namespace
