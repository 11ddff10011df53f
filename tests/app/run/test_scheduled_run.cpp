// SPDX-License-Identifier: GPL-3.0-or-later
// The command line handed to velScheduler and the hand-off itself.
#include "app/run/scheduled_run.h"

#include "tests/app/scripted_services.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

using app::ScheduledRunOptions;

// Each row of the command line table gives a program path, a profile, the switch boxes and the
// exact text expected.
struct CommandLineCase {
    const char* name;
    QString program;
    QString profile;
    ScheduledRunOptions options;
    QString expected;
};

// The aggregate order is CbxSync, CbxClose, ChkHideProgressDialog, ChkHideEraseConfirmation. The
// table bears this out: {true, false, true, false} gives /S /F.
ScheduledRunOptions none()
{
    return {false, false, false, false};
}

// The pointer to member picks one box to turn on, so each "only" row differs from none() in
// exactly one switch.
ScheduledRunOptions only(bool ScheduledRunOptions::*box)
{
    ScheduledRunOptions options = none();
    options.*box = true;
    return options;
}

const QString kProgram = QStringLiteral("/opt/kastello/kastello");

// The program and "/P:" plus the profile are each quoted. One switch follows for each set box,
// always in the order /S /X /F /L. A default ScheduledRunOptions has all four boxes set. Inside
// quotes, only a double quote and a backslash gain a backslash.
TEST(ScheduledRunTest, CommandLineTable)
{
    const CommandLineCase cases[] = {
        {"all four boxes",
         kProgram,
         QStringLiteral("/home/anna/Daten.kst"),
         {},
         QStringLiteral(R"("/opt/kastello/kastello" "/P:/home/anna/Daten.kst" /S /X /F /L)")},
        {"no box: ends after the closing quote", kProgram, QStringLiteral("/home/anna/Daten.kst"), none(),
         QStringLiteral(R"("/opt/kastello/kastello" "/P:/home/anna/Daten.kst")")},
        {"only /S", kProgram, QStringLiteral("/p.kst"), only(&ScheduledRunOptions::CbxSync),
         QStringLiteral(R"("/opt/kastello/kastello" "/P:/p.kst" /S)")},
        {"only /X", kProgram, QStringLiteral("/p.kst"), only(&ScheduledRunOptions::CbxClose),
         QStringLiteral(R"("/opt/kastello/kastello" "/P:/p.kst" /X)")},
        {"only /F", kProgram, QStringLiteral("/p.kst"), only(&ScheduledRunOptions::ChkHideProgressDialog),
         QStringLiteral(R"("/opt/kastello/kastello" "/P:/p.kst" /F)")},
        {"only /L", kProgram, QStringLiteral("/p.kst"), only(&ScheduledRunOptions::ChkHideEraseConfirmation),
         QStringLiteral(R"("/opt/kastello/kastello" "/P:/p.kst" /L)")},
        {"/S and /F keep their order",
         kProgram,
         QStringLiteral("/p.kst"),
         {true, false, true, false},
         QStringLiteral(R"("/opt/kastello/kastello" "/P:/p.kst" /S /F)")},
        {"blanks in both paths",
         QStringLiteral("/opt/Mein Programm/kastello"),
         QStringLiteral("/home/anna/Eigene Dateien/Sicherung 1.kst"),
         {true, true, false, false},
         QStringLiteral(R"("/opt/Mein Programm/kastello" "/P:/home/anna/Eigene Dateien/Sicherung 1.kst" /S /X)")},
        {"umlauts and percent stay as they are", kProgram, QStringLiteral("/home/jörg/100% Übung.kst"), none(),
         QStringLiteral(R"("/opt/kastello/kastello" "/P:/home/jörg/100% Übung.kst")")},
        {"a double quote and a backslash in the path are escaped", kProgram,
         QStringLiteral(R"(/home/anna/"alt"\a.kst)"), none(),
         QStringLiteral(R"("/opt/kastello/kastello" "/P:/home/anna/\"alt\"\\a.kst")")},
    };
    for (const CommandLineCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = app::SchedulerParameters(c.program, c.profile, c.options);
        EXPECT_EQ(text.toStdString(), c.expected.toStdString());

        // velScheduler receives the text split into arguments: the program
        // path, then exactly the arguments of the scheduled run.
        const std::optional<QStringList> arguments = app::SplitCommandLine(text);
        ASSERT_TRUE(arguments.has_value());
        // Splitting must give back the program followed by exactly ScheduledRunArguments. Joining
        // those and splitting again must give the same list.
        EXPECT_EQ(*arguments, QStringList{c.program} + app::ScheduledRunArguments(c.profile, c.options));
        EXPECT_EQ(app::SplitCommandLine(app::JoinCommandLine(*arguments)), arguments);
    }
}

// SplitCommandLine returns nullopt for text it cannot take apart: an unclosed quote, or \" outside
// quotes. For example, /P:"a b"c gives the single word "/P:a bc", because the quotes only group
// characters within a word.
TEST(ScheduledRunTest, SplitCommandLineEdges)
{
    struct Case {
        const char* name;
        QString text;
        std::optional<QStringList> expected;
    };
    const Case cases[] = {
        {"blanks and tabs separate", QStringLiteral(" a \t b  "),
         QStringList{QStringLiteral("a"), QStringLiteral("b")}},
        {"an empty quoted word counts", QStringLiteral(R"("" x)"), QStringList{QString(), QStringLiteral("x")}},
        {"quotes inside a word join", QStringLiteral(R"(/P:"a b"c)"), QStringList{QStringLiteral("/P:a bc")}},
        {"outside quotes a backslash escapes no quote", QStringLiteral(R"(a\b \")"), std::nullopt},
        {"a lone backslash inside quotes stays", QStringLiteral(R"("a\b")"), QStringList{QStringLiteral(R"(a\b)")}},
        {"an open quote is refused", QStringLiteral(R"("/opt/k /S)"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(app::SplitCommandLine(c.text), c.expected);
    }
}

// The hand-off is faked. A real scheduler file exists so the lookup finds it. ask counts its calls
// and returns m_answer. run records the program and arguments and returns the set outcome without
// starting a process.
class PlanScheduledRunTest : public ::testing::Test {
protected:
    PlanScheduledRunTest()
    {
        m_handOff.programPath = kProgram;
        m_handOff.schedulerPath = QString::fromStdString(m_dir.write("prog/velScheduler", "#!/bin/sh\n"));
        m_handOff.ask = [this]() -> std::optional<app::PlannedRun> {
            ++m_asked;
            return m_answer;
        };
        m_handOff.run = [this](const QString& program, const QStringList& arguments) {
            m_started.push_back({program, arguments});
            return app::SchedulerOutcome{m_startWorks, m_schedulerError};
        };
    }

    testing_support::TempDir m_dir;
    app_testing::ScriptedMessages m_messages;
    app::SchedulerHandOff m_handOff;
    // The default answer is a PlannedRun with default values, which stands for an accepted dialog.
    std::optional<app::PlannedRun> m_answer = app::PlannedRun{};
    bool m_startWorks = true;
    QString m_schedulerError;
    int m_asked = 0;
    std::vector<std::pair<QString, QStringList>> m_started;
};

TEST_F(PlanScheduledRunTest, WithoutSavedProfileShowsKeinProfilAndAsksNothing)
{
    // Without a saved profile path, an error is shown before the dialog is ever asked for.
    EXPECT_FALSE(app::PlanScheduledRun(QString(), m_messages, m_handOff));
    ASSERT_EQ(m_messages.shown().size(), 1u);
    EXPECT_EQ(m_messages.shown()[0].caption, QStringLiteral("Kein Profil"));
    EXPECT_EQ(m_messages.shown()[0].text, QStringLiteral("Um eine Task zu planen müssen die Einstellungen zuvor "
                                                         "als Sicherungsprofil gespeichert werden."));
    EXPECT_EQ(m_messages.shown()[0].kind, app::MessageKind::Error);
    EXPECT_EQ(m_asked, 0);
    EXPECT_TRUE(m_started.empty());
}

TEST_F(PlanScheduledRunTest, CancellingTheDialogStartsNothing)
{
    // nullopt from ask means the dialog was cancelled. Nothing starts, and no message follows.
    m_answer = std::nullopt;
    EXPECT_FALSE(app::PlanScheduledRun(QStringLiteral("/home/anna/a.kst"), m_messages, m_handOff));
    EXPECT_EQ(m_asked, 1);
    EXPECT_TRUE(m_started.empty());
    EXPECT_TRUE(m_messages.shown().empty());
}

TEST_F(PlanScheduledRunTest, OkStartsTheSchedulerWithTheRunsArguments)
{
    // With the third value true, the program path, "/P:" plus the profile, and the switches for
    // the set boxes follow the dialog's own arguments. Each is a separate argument, so the blank
    // in "Eigene Dateien" needs no quotes.
    m_answer = app::PlannedRun{{true, false, true, false}, {QStringLiteral("--planen"), QStringLiteral("--")}, true};
    EXPECT_TRUE(app::PlanScheduledRun(QStringLiteral("/home/anna/Eigene Dateien/a.kst"), m_messages, m_handOff));
    ASSERT_EQ(m_started.size(), 1u);
    EXPECT_EQ(m_started[0].first, m_handOff.schedulerPath);
    EXPECT_EQ(m_started[0].second, (QStringList{QStringLiteral("--planen"), QStringLiteral("--"), kProgram,
                                                QStringLiteral("/P:/home/anna/Eigene Dateien/a.kst"),
                                                QStringLiteral("/S"), QStringLiteral("/F")}));
    EXPECT_TRUE(m_messages.shown().empty());

    // Switches without a command (removing the profile's tasks).
    m_answer = app::PlannedRun{{}, {QStringLiteral("--entfernen"), QStringLiteral("/a.kst")}, false};
    EXPECT_TRUE(app::PlanScheduledRun(QStringLiteral("/a.kst"), m_messages, m_handOff));
    ASSERT_EQ(m_started.size(), 2u);
    EXPECT_EQ(m_started[1].second, (QStringList{QStringLiteral("--entfernen"), QStringLiteral("/a.kst")}));
}

// Each failure has its own caption. A start that does not work gives "nicht gestartet". An error
// text from the scheduler is shown as the message text. A scheduler file that is missing is
// noticed before anything starts, and its path is named in the message.
TEST_F(PlanScheduledRunTest, MissingOrFailingSchedulerIsReported)
{
    m_startWorks = false;
    EXPECT_FALSE(app::PlanScheduledRun(QStringLiteral("/a.kst"), m_messages, m_handOff));
    EXPECT_EQ(m_messages.captions(), QStringList{QStringLiteral("Planungsprogramm nicht gestartet")});

    m_messages.clear();
    m_startWorks = true;
    m_schedulerError = QStringLiteral("Bitte mindestens einen Wochentag wählen.");
    EXPECT_FALSE(app::PlanScheduledRun(QStringLiteral("/a.kst"), m_messages, m_handOff));
    EXPECT_EQ(m_messages.captions(), QStringList{QStringLiteral("Aufgabe nicht geändert")});
    EXPECT_EQ(m_messages.shown()[0].text, m_schedulerError);

    m_messages.clear();
    m_started.clear();
    QFile::remove(m_handOff.schedulerPath);
    EXPECT_FALSE(app::PlanScheduledRun(QStringLiteral("/a.kst"), m_messages, m_handOff));
    EXPECT_EQ(m_messages.captions(), QStringList{QStringLiteral("Planungsprogramm nicht gefunden")});
    EXPECT_TRUE(m_messages.shown()[0].text.contains(m_handOff.schedulerPath));
    EXPECT_TRUE(m_started.empty());
}

} // namespace
