// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/run/ftp_upload_step.h"

#include "app/message_service.h"
#include "app/text_helpers.h"
#include "transfer/errors.h"
#include "transfer/remote_target.h"

#include <QFile>
#include <QFileInfo>

#include <utility>

namespace app {

namespace {

// QFile::encodeName gives the bytes of the path in the file system's local encoding, which the
// transfer opens as is.
std::string localPath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

} // namespace

TransferProgressForwarder::TransferProgressForwarder(FtpProgressView* view, QString action)
    : m_view(view), m_action(std::move(action))
{
}

void TransferProgressForwarder::onStatus(const std::string& line)
{
    if (m_view)
        m_view->addFtpStatus(QString::fromStdString(line));
}

void TransferProgressForwarder::onWorkBegin(std::uint64_t totalBytes)
{
    // Stored before the shown-check, so onWork can compute a percentage even when beginFtpTransfer
    // is skipped. ConsoleFtpProgress reports isShown() false and so never receives
    // beginFtpTransfer.
    m_totalBytes = static_cast<qint64>(totalBytes);
    if (m_view && m_view->isShown())
        m_view->beginFtpTransfer(m_action, m_totalBytes);
}

void TransferProgressForwarder::onWork(std::uint64_t bytesDone)
{
    if (!m_view)
        return;
    // Progress is passed on whether or not the dialog is shown. processEvents after each step
    // keeps the window responsive during a long transfer.
    const auto done = static_cast<qint64>(bytesDone);
    m_view->showFtpProgress(done, FtpProgressText(done, m_totalBytes));
    m_view->processEvents();
}

bool TransferProgressForwarder::cancelRequested()
{
    if (!m_view)
        return false;
    // Pending events are handled first, so a cancel click still waiting in the queue is seen on
    // this check.
    m_view->processEvents();
    return m_view->cancelRequested();
}

QString FtpUploadAction()
{
    return QStringLiteral("Upload auf FTP-Server");
}

QString FtpErrorCaption()
{
    return QStringLiteral("FTP-Fehler");
}

QString FtpPasswordUnavailableText()
{
    return QStringLiteral("Das gespeicherte FTP-Passwort kann auf diesem Rechner nicht entschlüsselt werden. "
                          "Bitte das Passwort im Profil neu eingeben.");
}

QString FtpProgressText(qint64 bytesDone, qint64 totalBytes)
{
    // Adding 512 before dividing rounds to the nearest kilobyte. For totalBytes 1536 and bytesDone
    // 1000 this gives 2 kB announced, 1000 / 1024 = 0 kB done and 100000 / 1536 = 65 percent, so
    // "0 von 2 (65%)".
    const qint64 totalKilobytes = (totalBytes + 512) / 1024;
    const qint64 percent = totalBytes > 0 ? bytesDone * 100 / totalBytes : 0;
    return FormatThousands(bytesDone / 1024) + QStringLiteral(" von ") + FormatThousands(totalKilobytes) +
           QStringLiteral(" (") + QString::number(percent) + QStringLiteral("%)");
}

ConsoleFtpProgress::ConsoleFtpProgress(std::FILE* stream, bool isTerminal, std::function<bool()> cancelFlag)
    : m_stream(stream), m_isTerminal(isTerminal), m_cancelFlag(std::move(cancelFlag))
{
}

ConsoleFtpProgress::~ConsoleFtpProgress()
{
    // Closes a progress line still open, so output written after the upload starts on a fresh
    // line.
    endProgressLine();
}

void ConsoleFtpProgress::addFtpStatus(const QString& line)
{
    if (!m_isTerminal)
        return;
    // Ends the progress line first; otherwise the status text would be appended to the half-drawn
    // progress line.
    endProgressLine();
    std::fprintf(m_stream, "%s\n", line.toLocal8Bit().constData());
    std::fflush(m_stream);
}

// Intentionally empty: each showFtpProgress text already carries the announced total.
void ConsoleFtpProgress::beginFtpTransfer(const QString&, qint64) {}

void ConsoleFtpProgress::showFtpProgress(qint64, const QString& text)
{
    if (!m_isTerminal)
        return;
    // "\r" and erase to the end of the line: the line is redrawn in place.
    const QString line = FtpUploadAction() + QStringLiteral(": ") + text;
    std::fprintf(m_stream, "\r%s\x1b[K", line.toLocal8Bit().constData());
    std::fflush(m_stream);
    // Records that the cursor sits at the end of an unterminated line, for endProgressLine.
    m_progressLineOpen = true;
}

bool ConsoleFtpProgress::cancelRequested() const
{
    // Without a cancel flag the upload can never be cancelled from the console.
    return m_cancelFlag && m_cancelFlag();
}

void ConsoleFtpProgress::endProgressLine()
{
    if (!m_progressLineOpen)
        return;
    std::fputc('\n', m_stream);
    std::fflush(m_stream);
    m_progressLineOpen = false;
}

transfer::FtpUploadSettings FtpSettingsFromProfile(const ProfileFields& profile, const QString& archivePath,
                                                   const QString& reportPath)
{
    transfer::FtpUploadSettings settings;
    // toStdString converts to UTF-8; the port stays text and is not checked here.
    settings.host = profile.EdtFTPHost.toStdString();
    settings.portText = profile.EdtFTPPort.toStdString();
    settings.user = profile.EdtFTPUser.toStdString();
    settings.password = profile.EdtFTPPsw.toStdString();
    settings.remoteFolder = profile.EdtFTPPath.toStdString();
    settings.restrictAccess = profile.ChkFTPNoAccess;
    settings.requireTls = profile.ChkFTPTLS;
    // A missing archive leaves archivePath empty, which UploadThroughFtpTarget reads as "no
    // archive to send".
    if (QFileInfo::exists(archivePath))
        settings.archivePath = localPath(archivePath);
    if (!reportPath.isEmpty())
        settings.reportPath = localPath(reportPath);
    return settings;
}

void UploadThroughFtpTarget(const transfer::FtpUploadSettings& settings, transfer::UploadObserver& observer)
{
    std::vector<std::string> files;
    if (!settings.archivePath.empty())
        files.push_back(settings.archivePath);
    if (!settings.reportPath.empty())
        files.push_back(settings.reportPath);
    // The files travel in the list, archive before report. The copy given to FtpTarget has both
    // paths cleared, so it carries only the connection and folder settings.
    transfer::FtpUploadSettings base = settings;
    base.archivePath.clear();
    base.reportPath.clear();
    transfer::FtpTarget(std::move(base)).uploadFiles(files, observer);
}

QString FtpFailedReportLine(const QString& error)
{
    return QStringLiteral("Der Upload auf den FTP-Server ist fehlgeschlagen: ") + error;
}

FtpUploadResult UploadToFtp(const ProfileFields& profile, const QString& archivePath, const QString& reportPath,
                            MessageService& messages, FtpProgressView* progress, const FtpTransfer& runTransfer)
{
    // Every failure goes through here, so the error box and the returned text are always the same.
    const auto failed = [&messages](const QString& text) {
        messages.TaskMessageDlg(FtpErrorCaption(), text, MessageKind::Error, 0, MessageButton::Ok);
        return FtpUploadResult{text};
    };
    // A password stored under another user's key is unknown here: logging
    // in with an empty one instead would only fail on the server.
    if (profile.EdtFTPPsw.isEmpty() && !profile.EdtFTPPswSealed.isEmpty()) {
        return failed(FtpPasswordUnavailableText());
    }
    // Read before the transfer; the deletion below uses this value and does not check the file
    // again.
    const bool archiveExists = QFileInfo::exists(archivePath);
    try {
        TransferProgressForwarder forwarder(progress, FtpUploadAction());
        runTransfer(FtpSettingsFromProfile(profile, archivePath, reportPath), forwarder);
    } catch (const transfer::EFtpError& error) {
        const QString text = QString::fromUtf8(error.what());
        // A non-empty fallback is needed: an empty error text would make the result count as
        // uploaded.
        return failed(text.isEmpty() ? QStringLiteral("EFtpError") : text);
    }
    // Only reached when runTransfer returned without a transfer error.
    if (profile.ChkFTPDeleteLocal) {
        if (archiveExists)
            QFile::remove(archivePath);
        if (!reportPath.isEmpty())
            QFile::remove(reportPath);
    }
    return {};
}

} // namespace app
