// SPDX-License-Identifier: GPL-3.0-or-later
// The unattended run's console: the progress line on a terminal, the result
// line, and the session without a system bus.
#include "app/console/console_backup.h"
#include "app/console/terminal_progress.h"
#include "app/run/logind_session.h"
#include "app/run/split_parts.h"
#include "tests/app/run_fixture.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

using namespace app;
using namespace app_testing;

// What was written to a temporary stream.
class Captured {
public:
    // std::tmpfile opens an anonymous file for update that the C library removes once it is closed
    // in the destructor.
    Captured() : m_file(std::tmpfile()) {}
    ~Captured() { std::fclose(m_file); }
    // Copying is deleted so that two objects can never close the same FILE*.
    Captured(const Captured&) = delete;
    Captured& operator=(const Captured&) = delete;

    [[nodiscard]] std::FILE* stream() const { return m_file; }
    [[nodiscard]] std::string text() const
    {
        // Buffered writes are flushed and the position is moved back to the start, so the read
        // sees every byte written so far. Afterwards the position is at the end, so later writes
        // are appended.
        std::fflush(m_file);
        std::rewind(m_file);
        std::string all;
        char buffer[1024];
        // Reads in 1024-byte blocks until fread returns 0, which happens at end of file.
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0;) {
            all.append(buffer, n);
        }
        return all;
    }

private:
    std::FILE* m_file;
};

// A mid-run state with every label filled in. exists is set so the terminal draws it; the clearing
// test later turns it off.
ProgressFigures writingFigures()
{
    ProgressFigures f;
    f.exists = true;
    f.LblAktion = QStringLiteral("Archivieren");
    f.LblNr = QStringLiteral("12 von 345 (3%)");
    f.LblSize = QStringLiteral("1.234 von 5.678 (21%)");
    f.LblTime = QStringLiteral("00:12");
    f.LblTimeToGo = QStringLiteral("00:40");
    f.LblFile = QStringLiteral("/home/anna/brief.txt");
    return f;
}

TEST(TerminalProgressLine, FiguresInOneLine)
{
    const ProgressFigures f = writingFigures();
    // With room for 200 characters the parts are joined with " | ", and " KB" is placed between
    // the size counts and their percentage. A width of 11 keeps exactly the 11 characters of
    // "Archivieren".
    EXPECT_EQ(ProgressLine(f, 200), QStringLiteral("Archivieren 12 von 345 (3%) | 1.234 von 5.678 KB (21%) | 00:12, "
                                                   "Restzeit 00:40 | /home/anna/brief.txt"));
    EXPECT_EQ(ProgressLine(f, 11), QStringLiteral("Archivieren"));
    // Figures that were never set show the initial action text instead of an empty line.
    EXPECT_EQ(ProgressLine(ProgressFigures{}, 80), ProgressFigures::InitialAction());
}

TEST(TerminalProgressLine, RedrawnInPlaceAndCleared)
{
    Captured err;
    {
        // At a width of 40, each drawn line holds 39 characters. Each draw starts with "\r" and
        // ends with ESC[K, which erases the rest of the old line.
        TerminalProgress terminal(err.stream(), 40);
        ProgressFigures f = writingFigures();
        terminal.progressChanged(f);
        terminal.progressChanged(f); // at once again: not redrawn
        f.LblAktion = QStringLiteral("Archiv speichern");
        terminal.progressChanged(f); // a new action: redrawn at once
        f.exists = false;
        // With exists false, the line is cleared and nothing is written after "\r\033[K".
        terminal.progressChanged(f);
    }
    EXPECT_EQ(err.text(), "\rArchivieren 12 von 345 (3%) | 1.234 von\033[K"
                          "\rArchiv speichern 12 von 345 (3%) | 1.23\033[K"
                          "\r\033[K");
}

class ResultLineTest : public RunFixture {};

TEST_F(ResultLineTest, NamesArchiveAndReport)
{
    source("a.txt", "a");
    select("src");
    QDir().mkpath(path("ziel"));
    target("ziel/s.zip");
    fields().CbxSaveProt = 1;
    // Before any run, a failure gives the fixed line with no archive or report named.
    EXPECT_EQ(ResultLine(RunOutcome::Failed, m_runner), QStringLiteral("Sicherung fehlgeschlagen."));
    ASSERT_EQ(run(), RunOutcome::Completed);
    // The report is written next to the archive under the same base name with the extension .TXT.
    EXPECT_EQ(ResultLine(RunOutcome::Completed, m_runner),
              QStringLiteral("Sicherung abgeschlossen: 1 Datei(en) hinzugefügt, 0 aktualisiert, 0 Fehler. Archiv: "
                             "%1. Protokoll: %2")
                  .arg(path("ziel/s.zip"), path("ziel/s.TXT")));

    // The result line is worked out from what is on disk when it is called. Renaming the archive
    // to .001 makes it name the first part followed by " usw.", and once that file is removed it
    // says that no archive was written.
    QFile::rename(path("ziel/s.zip"), path("ziel/s.001"));
    EXPECT_TRUE(ResultLine(RunOutcome::Completed, m_runner)
                    .contains(QStringLiteral(" Archiv in Teilen: ") + path("ziel/s.001") + QStringLiteral(" usw.")));
    QFile::remove(path("ziel/s.001"));
    EXPECT_TRUE(ResultLine(RunOutcome::Completed, m_runner).contains(QStringLiteral(" Kein Archiv geschrieben.")));
}

TEST(LogindSessionWithoutBus, DoesNothingAndSaysSoOnce)
{
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/kastello-test-bus", 1);
    ScriptedMessages messages;
    QStringList notices;
    // The second argument collects notices, so the test can count how often the missing bus is
    // reported.
    LogindSession session(messages, [&notices](const QString& notice) { notices.append(notice); });
    session.blockShutdown(QStringLiteral("Es wird eine Sicherung durchgeführt."));
    session.unblockShutdown();
    session.blockShutdown(QStringLiteral("Es wird eine Sicherung durchgeführt."));
    EXPECT_FALSE(session.shutdownBlocked());
    session.unblockShutdown();
    // The notice is given only once, even though blocking was tried twice, and no message box is
    // used for it.
    EXPECT_EQ(notices, QStringList{NoSystemBusNotice()});
    EXPECT_TRUE(messages.shown().empty());
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

} // namespace
