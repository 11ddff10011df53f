// SPDX-License-Identifier: GPL-3.0-or-later
// The upload step of a backup run: the profile's FTP fields turned into a
// transfer, its progress shown in the progress dialog, its failure shown in
// the "FTP-Fehler" box, and the local files deleted after a successful
// upload when the profile asks for it.
//
// The run calls UploadToFtp only when ChkFTP is enabled and checked and the
// archive file exists or a report was saved.
#pragma once

#include "app/profile/profile_fields.h"
#include "transfer/ftp_upload.h"

#include <QString>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace app {

class MessageService;

// The FTP side of the progress dialog as the upload writes it; in an
// unattended run the implementation may draw a progress line on the terminal
// instead. All calls come from inside UploadToFtp.
class FtpProgressView {
public:
    virtual ~FtpProgressView() = default;

    // The dialog exists and is visible.
    [[nodiscard]] virtual bool isShown() const = 0;
    // Appends a line to LbxFTPStatus.
    virtual void addFtpStatus(const QString& line) = 0;
    // Start of a file's transfer (only called while isShown()): hide PnlCopy,
    // show PnlFTP, LblAktion = action, maximum of Progress = totalBytes.
    virtual void beginFtpTransfer(const QString& action, qint64 totalBytes) = 0;
    // Position of Progress = bytesDone; LblProgressFTP = text.
    virtual void showFtpProgress(qint64 bytesDone, const QString& text) = 0;
    // Processes pending window messages so the cancel button can be pressed.
    virtual void processEvents() = 0;
    // The dialog's cancel was confirmed (or, unattended, SIGINT/SIGTERM came).
    [[nodiscard]] virtual bool cancelRequested() const = 0;
};

// The upload's progress in a run without a display. On a terminal each
// status line is written as a line and the byte progress as one line
// "Upload auf FTP-Server: 2 von 4 (50%)" redrawn in place; on anything else
// nothing is written (the error still reaches standard error through the
// message service). cancelFlag is the run's flag set by SIGINT/SIGTERM.
class ConsoleFtpProgress final : public FtpProgressView {
public:
    ConsoleFtpProgress(std::FILE* stream, bool isTerminal, std::function<bool()> cancelFlag);
    ~ConsoleFtpProgress() override;
    ConsoleFtpProgress(const ConsoleFtpProgress&) = delete;
    ConsoleFtpProgress& operator=(const ConsoleFtpProgress&) = delete;

    [[nodiscard]] bool isShown() const override { return false; }
    void addFtpStatus(const QString& line) override;
    void beginFtpTransfer(const QString& action, qint64 totalBytes) override;
    void showFtpProgress(qint64 bytesDone, const QString& text) override;
    void processEvents() override {}
    [[nodiscard]] bool cancelRequested() const override;

private:
    void endProgressLine();

    std::FILE* m_stream;
    bool m_isTerminal;
    std::function<bool()> m_cancelFlag;
    bool m_progressLineOpen = false;
};

// Forwards a transfer's progress to the dialog's transfer panel (or the
// terminal): status lines, the start and bytes of each file under action,
// and the cancel request. view may be null: nothing is shown, nothing
// cancels.
class TransferProgressForwarder final : public transfer::UploadObserver {
public:
    TransferProgressForwarder(FtpProgressView* view, QString action);
    void onStatus(const std::string& line) override;
    void onWorkBegin(std::uint64_t totalBytes) override;
    void onWork(std::uint64_t bytesDone) override;
    bool cancelRequested() override;

private:
    FtpProgressView* m_view;
    QString m_action;
    // The announced size of the current file; kept here because a hidden
    // dialog never gets its maximum.
    qint64 m_totalBytes = 0;
};

// "Upload auf FTP-Server"
[[nodiscard]] QString FtpUploadAction();
// Caption of the error box: "FTP-Fehler"
[[nodiscard]] QString FtpErrorCaption();
// Text of the error box when the stored FTP password cannot be decrypted on
// this machine (the upload is then not tried).
[[nodiscard]] QString FtpPasswordUnavailableText();

// The text of LblProgressFTP: kilobytes done (bytesDone div 1024) " von "
// kilobytes announced (totalBytes / 1024 rounded to the nearest whole
// number) " (" percent "%)", both numbers grouped with "."; the percent is
// 100 * bytesDone div totalBytes, and 0 when totalBytes is 0.
// FtpProgressText(3 * 1024 * 1024, 12 * 1024 * 1024) == "3.072 von 12.288 (25%)"
[[nodiscard]] QString FtpProgressText(qint64 bytesDone, qint64 totalBytes);

// The transfer's settings from the profile (host, port text, user, password,
// remote folder, SITE CHMOD option) and the two local files: the archive
// when the file exists, the report when its path is not empty. Texts go out
// as UTF-8, local paths in the file system's encoding. Default time-outs.
[[nodiscard]] transfer::FtpUploadSettings FtpSettingsFromProfile(const ProfileFields& profile,
                                                                 const QString& archivePath, const QString& reportPath);

using FtpTransfer = std::function<void(const transfer::FtpUploadSettings&, transfer::UploadObserver&)>;

// The FTP transfer of a run: the archive and the report (those of the
// settings that are set) through the FTP target of remote_target.h.
void UploadThroughFtpTarget(const transfer::FtpUploadSettings& settings, transfer::UploadObserver& observer);

// The outcome of UploadToFtp: uploaded, or why not.
struct FtpUploadResult {
    QString error; // "" when uploaded; else the text the "FTP-Fehler" box showed
    [[nodiscard]] bool uploaded() const { return error.isEmpty(); }
    explicit operator bool() const { return uploaded(); }
};

// The line of the report's error list for a failed upload:
// "Der Upload auf den FTP-Server ist fehlgeschlagen: " + the error's text.
[[nodiscard]] QString FtpFailedReportLine(const QString& error);

// UploadToFtp(archive path, report path) of the main window. Runs the
// transfer (runTransfer; tests pass their own) with progress going to
// progress (may be null: no dialog). On success deletes, when
// ChkFTPDeleteLocal is checked, the archive (if it exists) and the report (if
// its path is not empty), ignoring failed deletions. On a transfer error
// (refused login, time-out, stall, refused STOR, cancel...) or a stored
// password that cannot be decrypted here, shows the box "FTP-Fehler" (kind
// error, OK) with the error's text, keeps the local files and returns that
// text; the run goes on and lists it. Exceptions other than the transfer's
// pass through.
FtpUploadResult UploadToFtp(const ProfileFields& profile, const QString& archivePath, const QString& reportPath,
                            MessageService& messages, FtpProgressView* progress,
                            const FtpTransfer& runTransfer = &UploadThroughFtpTarget);

} // namespace app
