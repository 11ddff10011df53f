// SPDX-License-Identifier: GPL-3.0-or-later
// The program without a display: console messages with default answers,
// usage, exit codes, and the real executable started without a display.
#include "app/console/console_program.h"
#include "app/message_service.h"
#include "tests/app/app_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using namespace app;
using namespace app_testing;

// Everything written to a temporary stream.
class CapturedStream {
public:
    // Like Captured in the console backup tests, except that text() decodes the bytes as UTF-8,
    // which keeps umlauts in messages intact.
    CapturedStream() : m_file(std::tmpfile()) {}
    ~CapturedStream() { std::fclose(m_file); }
    CapturedStream(const CapturedStream&) = delete;
    CapturedStream& operator=(const CapturedStream&) = delete;

    [[nodiscard]] std::FILE* stream() const { return m_file; }
    [[nodiscard]] QString text() const
    {
        std::fflush(m_file);
        std::rewind(m_file);
        QByteArray bytes;
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0;) {
            bytes.append(buffer, static_cast<qsizetype>(n));
        }
        return QString::fromUtf8(bytes);
    }

private:
    std::FILE* m_file;
};

TEST(ConsoleMessages, OneLineAndTheAnswerThatKeepsThingsAsTheyAre)
{
    struct Case {
        MessageButtons buttons;
        MessageResult expected;
    };
    // Each button set is paired with the answer the console gives without asking: Ok for Ok alone,
    // No for Yes/No, Cancel when Cancel is offered, and None when there are no buttons.
    const Case cases[] = {
        {MessageButton::Ok, MessageResult::Ok},
        {MessageButton::Yes | MessageButton::No, MessageResult::No},
        {MessageButton::Yes | MessageButton::No | MessageButton::Cancel, MessageResult::Cancel},
        {MessageButtons(), MessageResult::None},
    };
    CapturedStream err;
    ConsoleMessageService console(err.stream());
    for (const Case& c : cases) {
        // Every call writes one line, "title: text", with the text's line break turned into a
        // space. The four calls therefore give four identical lines.
        EXPECT_EQ(console.TaskMessageDlg(QStringLiteral("Frage"), QStringLiteral("Zeile 1\nZeile 2"),
                                         MessageKind::Confirmation, 0, c.buttons),
                  c.expected);
    }
    EXPECT_EQ(err.text(), QStringLiteral("Frage: Zeile 1 Zeile 2\n").repeated(4));
    // With empty text, the line is the title alone, without a colon.
    EXPECT_EQ(consoleMessageLine(QStringLiteral("Nur Titel"), QString()), QStringLiteral("Nur Titel"));
    ConsoleFileDialogs dialogs;
    // Without a display, both file dialogs return no value, at least for these empty arguments.
    EXPECT_FALSE(dialogs.getOpenFileName({}).has_value());
    EXPECT_FALSE(dialogs.getSaveFileName({}).has_value());

    const char* titles[] = {"Warnung", "Fehler", "Informationen", "Bestätigen"};
    // The casts depend on the MessageKind values 0 to 3 being, in order, warning, error,
    // information and confirmation.
    for (int kind = 0; kind < 4; ++kind) {
        EXPECT_EQ(messageKindTitle(static_cast<MessageKind>(kind)), QString::fromUtf8(titles[kind]));
    }
}

class ConsoleProgramTest : public AppFixture {
protected:
    // Each call builds a new ConsoleMessageService on the same m_err, and the streams are never
    // reset between calls, so output from earlier calls stays in them.
    int run(const QStringList& arguments, const MainController::BackupRunner& runner = {})
    {
        ConsoleMessageService console(m_err.stream());
        return RunWithoutDisplay(arguments, console, m_dialogs, m_secrets, m_environment, runner, m_out.stream());
    }

    // Initialised from AppFixture, so prog/ and cfg/ lie inside the temporary folder and the clock
    // is fixed.
    StartupEnvironment m_environment = testEnvironment();
    CapturedStream m_out;
    CapturedStream m_err;
};

TEST_F(ConsoleProgramTest, ExitCodes)
{
    // A readable profile with one selection line, so the cases for a missing profile differ from
    // the rest only in their path.
    const QString profile = write("p.kst", "[Backup]\n0=/home/*.*|\n");
    // Builds a runner that does no backup and just returns the given outcome, so exit codes can be
    // checked without touching any files.
    const auto outcome = [](RunOutcome result) { return [result](MainController&) { return result; }; };
    struct Case {
        const char* name;
        QStringList arguments;
        MainController::BackupRunner runner;
        int exitCode;
        bool usage;
        const char* errorLine;
    };
    // Exit code 0 means usage or a clean run, 1 means a run completed with errors, and 2 means a
    // refusal or failure. Unknown switches are refused even when a runner is supplied, and the
    // restore page is refused because there is no display.
    const Case cases[] = {
        {"no switch: usage", {}, {}, 0, true, ""},
        {"profile without /S: usage", {QStringLiteral("/P:") + profile}, {}, 0, true, ""},
        {"missing profile",
         {QStringLiteral("/P:beispiel.kst")},
         {},
         2,
         false,
         "Fehler: Die Profildatei beispiel.kst wurde nicht gefunden.\n"},
        {"missing profile before /S",
         {QStringLiteral("/P:beispiel.kst"), QStringLiteral("/S")},
         {},
         2,
         false,
         "Fehler: Die Profildatei beispiel.kst wurde nicht gefunden.\n"},
        {"run not available yet",
         {QStringLiteral("/P:") + profile, QStringLiteral("/S")},
         {},
         2,
         false,
         "Sicherung nicht verfügbar: Die Sicherung ist in dieser Programmversion noch nicht verfügbar.\n"},
        {"dash-style switch",
         {QStringLiteral("-S")},
         outcome(RunOutcome::Completed),
         2,
         false,
         "Fehler: Unbekannter Schalter \"-S\". Erlaubt sind /P:Datei, /S, /X, /F, /L, /Q und /R:Archiv (auch mit "
         "\"\\\" "
         "statt "
         "\"/\").\n"},
        {"unknown switch beside /S",
         {QStringLiteral("/S"), QStringLiteral("/Z")},
         outcome(RunOutcome::Completed),
         2,
         false,
         "Fehler: Unbekannter Schalter \"/Z\". Erlaubt sind /P:Datei, /S, /X, /F, /L, /Q und /R:Archiv (auch mit "
         "\"\\\" "
         "statt "
         "\"/\").\n"},
        {"restore page without a display",
         {QStringLiteral("/R:sicherung.zip")},
         {},
         2,
         false,
         "Fehler: /R: braucht eine grafische Sitzung; ohne Bildschirm kann die Seite \"Wiederherstellen\" nicht "
         "geöffnet werden. Entpacken Sie mit kastello-zip x.\n"},
        {"run without errors", {QStringLiteral("/S")}, outcome(RunOutcome::Completed), 0, false, ""},
        {"run with errors", {QStringLiteral("/S")}, outcome(RunOutcome::CompletedWithErrors), 1, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The streams accumulate across cases, so their sizes are noted first and only the new
        // text is compared.
        const qint64 outBefore = m_out.text().size();
        const qint64 errBefore = m_err.text().size();
        EXPECT_EQ(run(c.arguments, c.runner), c.exitCode);
        // When usage is expected, it must be the entire new standard output.
        EXPECT_EQ(m_out.text().mid(outBefore) == UsageText(), c.usage);
        EXPECT_EQ(m_err.text().mid(errBefore), QString::fromUtf8(c.errorLine));
    }
    EXPECT_TRUE(
        UsageText().contains(QStringLiteral("Aufruf: kastello [/P:Profil] [/S] [/X] [/F] [/L] [/Q] [/R:Archiv]")));
}

TEST_F(ConsoleProgramTest, UnattendedRunSavesTheSettings)
{
    const QString profile = write("p.kst", "[Options]\nDate=1\n");
    EXPECT_EQ(run({QStringLiteral("/P:") + profile, QStringLiteral("/S"), QStringLiteral("/X")},
                  [](MainController&) { return RunOutcome::Completed; }),
              0);
    // An unattended run with /X saves the profile path under Options/Profil in
    // cfg/Kastello/Kastello.ini below the application-data folder.
    const TvelIniFile settings(path("cfg/Kastello/Kastello.ini"));
    EXPECT_EQ(settings.readString(QStringLiteral("Options"), QStringLiteral("Profil"), QString()), profile);
}

// Starts the real executable through the shell. Display variables are removed, XDG_CONFIG_HOME
// points into the temporary folder, and standard input is /dev/null, so nothing can be answered.
// If the program waits, timeout ends it after 60 seconds and the exit status no longer matches.
TEST(KastelloProgram, RunsWithoutADisplayAndNeverWaits)
{
    testing_support::TempDir dir;
    struct Case {
        const char* arguments;
        int exitCode;
        const char* expectedOutput;
    };
    const Case cases[] = {
        {"/P:beispiel.kst", 2, "Fehler: Die Profildatei beispiel.kst wurde nicht gefunden."},
        {"", 0, "Aufruf: kastello"},
        {"/S /X", 2, "Sicherung fehlgeschlagen."}, // no profile: an empty selection list
        {"-S", 2, "Fehler: Unbekannter Schalter \"-S\"."},
        {"/S /Z", 2, "Fehler: Unbekannter Schalter \"/Z\"."},
        {"/S /X /Q", 2, "Sicherung fehlgeschlagen."}, // errors are printed with /Q too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const std::string command = "cd '" + dir.path() + "' && env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME='" +
                                    dir.path() + "/cfg' timeout 60 '" KASTELLO_BINARY "' " + c.arguments +
                                    " </dev/null";
        std::string output;
        const int status = testing_support::runCommand(command, &output);
        EXPECT_EQ(status, c.exitCode) << output;
        // Only a part of the combined output is required, which leaves the rest of the message
        // free to change.
        EXPECT_NE(output.find(c.expectedOutput), std::string::npos) << output;
    }
}

} // namespace
