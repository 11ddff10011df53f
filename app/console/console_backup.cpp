// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/console/console_backup.h"

#include "app/run/ftp_upload_step.h"
#include "app/run/remote_upload_step.h"
#include "app/run/split_parts.h"
#include "platform/cancel_signal.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

namespace app {

// Console message lines; the progress line is removed first so that a
// message never runs into it.
class ConsoleBackup::Messages final : public MessageService {
public:
    Messages(std::FILE* stream, TerminalProgress* terminal) : m_console(stream), m_terminal(terminal) {}

    MessageResult TaskMessageDlg(const QString& caption, const QString& text, MessageKind kind, int helpContext,
                                 MessageButtons buttons) override
    {
        if (m_quiet && kind == MessageKind::Information) {
            return defaultAnswer(buttons); // /Q: notes are not printed
        }
        if (m_terminal != nullptr) {
            m_terminal->clearLine();
        }
        return m_console.TaskMessageDlg(caption, text, kind, helpContext, buttons);
    }

    void setQuiet(bool quiet) { m_quiet = quiet; }

private:
    ConsoleMessageService m_console;
    TerminalProgress* m_terminal;
    bool m_quiet = false;
};

// No window: a notification's action opens the profile in a new window of
// the program, where the page "Protokoll" lists the run in its history.
class ConsoleBackup::View final : public RunView {
public:
    void openReport(const QString& /*historyFile*/) override
    {
        QStringList arguments;
        if (!profile.isEmpty()) {
            arguments.append(QStringLiteral("/P:") + profile);
        }
        QProcess::startDetached(QCoreApplication::applicationFilePath(), arguments);
    }

    QString profile; // the profile of the run
};

// The upload of ftp_upload_step.h with its console progress; SIGINT and
// SIGTERM cancel the transfer.
class ConsoleBackup::Upload final : public FtpUploadStep {
public:
    Upload(MessageService& messages, std::FILE* stream, bool isTerminal, TerminalProgress* terminal)
        : m_messages(messages), m_stream(stream), m_isTerminal(isTerminal), m_terminal(terminal)
    {
    }

    QString UploadToFtp(const QString& archivePath, const QString& reportPath, const ProfileFields& fields,
                        ProgressTracker& progress) override
    {
        return transfer(progress, [&](ConsoleFtpProgress& view) {
            return app::UploadToFtp(fields, archivePath, reportPath, m_messages, &view).error;
        });
    }

    QString UploadToRemote(const QStringList& localFiles, const RotationSet& set, const ProfileFields& fields,
                           ProgressTracker& progress) override
    {
        return transfer(progress, [&](ConsoleFtpProgress& view) {
            return app::UploadToRemote(fields, localFiles, set, m_messages, &view).error;
        });
    }

private:
    // One transfer with the terminal's transfer line: the progress line
    // gives way, SIGINT, SIGTERM and the dialog's cancel stop it. Returns
    // the transfer's error text ("" when it went through).
    template <typename Send> QString transfer(ProgressTracker& progress, Send send)
    {
        if (m_terminal != nullptr) {
            m_terminal->clearLine();
        }
        ConsoleFtpProgress view(m_stream, m_isTerminal, [&progress] {
            return platform::CancelSignal::pending() || progress.ftpCancelRequested();
        });
        progress.setFTP(true);
        const QString error = send(view);
        progress.setFTP(false);
        return error;
    }

    MessageService& m_messages;
    std::FILE* m_stream;
    bool m_isTerminal;
    TerminalProgress* m_terminal;
};

namespace {

void write(std::FILE* stream, const QByteArray& bytes)
{
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

QStringList ReportErrorLines(const ReportPage& page)
{
    QStringList lines;
    for (const QString& entry : page.EdtFilesError) {
        for (const QString& line : entry.split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts)) {
            lines.append(QStringLiteral("Fehler: ") + line);
        }
    }
    return lines;
}

QString ResultLine(RunOutcome outcome, const BackupRunner& runner)
{
    if (runner.lastRun() && runner.lastRun()->end == RunEnd::Skipped) {
        return OutcomeText(*runner.lastRun());
    }
    if (outcome == RunOutcome::Failed) {
        return runner.wasCancelled() ? QStringLiteral("Sicherung abgebrochen.")
                                     : QStringLiteral("Sicherung fehlgeschlagen.");
    }
    const ReportPage& page = runner.reportPage();
    QString line = QStringLiteral("Sicherung abgeschlossen: %1 Datei(en) hinzugefügt, %2 aktualisiert, %3 Fehler.")
                       .arg(page.LblFileNew, page.LblFileUpdated, page.LblFileFail);
    const QString archive = runner.archivePath();
    if (QFileInfo::exists(archive)) {
        line += QStringLiteral(" Archiv: ") + archive + QLatin1Char('.');
    } else if (QFileInfo::exists(PartName(archive, 1))) {
        line += QStringLiteral(" Archiv in Teilen: ") + PartName(archive, 1) + QStringLiteral(" usw.");
    } else {
        line += QStringLiteral(" Kein Archiv geschrieben.");
    }
    if (!runner.reportPath().isEmpty()) {
        line += QStringLiteral(" Protokoll: ") + runner.reportPath();
    }
    return line;
}

ConsoleBackup::ConsoleBackup(FileDialogService& dialogs, std::FILE* out, std::FILE* err, bool errIsTerminal,
                             const QString& terminalPath)
    : m_out(out), m_err(err), m_errIsTerminal(errIsTerminal)
{
    if (errIsTerminal) {
        m_terminal = std::make_unique<TerminalProgress>(err, TerminalProgress::terminalWidth());
    }
    m_messages = std::make_unique<Messages>(err, m_terminal.get());
    // A missing system bus matters to someone watching; cron is not told.
    m_session = std::make_unique<LogindSession>(*m_messages, [this](const QString& notice) {
        if (m_errIsTerminal) {
            m_messages->TaskMessageDlg(QStringLiteral("Hinweis"), notice, MessageKind::Information, 0,
                                       MessageButton::Ok);
        }
    });
    m_upload = std::make_unique<Upload>(*m_messages, err, errIsTerminal, m_terminal.get());
    m_mediumPrompt = std::make_unique<TerminalMediumPrompt>(terminalPath, [this] {
        if (m_terminal) {
            m_terminal->clearLine();
        }
    });
    m_view = std::make_unique<View>();
    m_notifications = std::make_unique<FreedesktopNotifications>();
    BackupRunServices services{*m_session,
                               m_sound,
                               *m_upload,
                               *m_view,
                               {},
                               &platform::CancelSignal::pending,
                               m_mediumPrompt.get(),
                               m_notifications.get(),
                               &m_power};
    m_runner = std::make_unique<BackupRunner>(*m_messages, dialogs, &QDateTime::currentDateTime, services);
    m_runner->progress().setObserver(m_terminal.get());
}

ConsoleBackup::~ConsoleBackup() = default;

MessageService& ConsoleBackup::messages()
{
    return *m_messages;
}

MainController::BackupRunner ConsoleBackup::runner()
{
    return [this](MainController& controller) { return run(controller); };
}

RunOutcome ConsoleBackup::run(MainController& controller)
{
    // /Q: no notes, no progress line and no result line on success; errors
    // and warnings are printed as ever.
    const bool quiet = controller.FQuiet;
    m_messages->setQuiet(quiet);
    m_runner->progress().setObserver(quiet ? nullptr : m_terminal.get());
    RunOutcome outcome = RunOutcome::Failed;
    m_view->profile = controller.editor().FProfName();
    {
        const platform::CancelSignal cancelSignal;
        outcome = m_runner->BtnBackupClick(controller);
    }
    if (m_terminal) {
        m_terminal->clearLine();
    }
    // The success line goes to standard output; what went wrong goes to
    // standard error, which a cron line that discards the output still mails.
    const QByteArray line = ResultLine(outcome, *m_runner).toUtf8() + '\n';
    if (outcome == RunOutcome::Failed) {
        write(m_err, line);
    } else if (!quiet) {
        write(m_out, line);
    }
    if (outcome == RunOutcome::CompletedWithErrors) {
        for (const QString& error : ReportErrorLines(m_runner->reportPage())) {
            write(m_err, error.toUtf8() + '\n');
        }
    }
    m_notifications->waitForAnswers(NoticeAnswerLimit);
    return outcome;
}

} // namespace app
