// SPDX-License-Identifier: GPL-3.0-or-later
// The dialog "Auf neue Version überprüfen": compares the running program's
// version with the version the maker publishes in a PAD file on the web.
//
// "Version prüfen" loads the PAD file asynchronously, so the dialog keeps
// answering while it waits; a busy indicator runs meanwhile. The request ends
// after a time-out (15 s) or when the answer grows beyond a size no PAD file
// reaches. HTTPS addresses are checked against the system's certificates;
// certificate errors end the request like any other failure. Every failure
// (no connection, an HTTP error, a time-out, a document that is not
// well-formed, no version element, a version that cannot be compared) ends in
// one error message that names the reason, and the dialog stays open. A newer published
// version is shown in bold with a red note and enables "Updaten", which
// closes the dialog with Accepted; the caller then opens the home page.
// Nothing is downloaded besides the PAD file, and nothing is installed.
#pragma once

#include "app/update_check.h"

#include <QDialog>
#include <QUrl>

#include <chrono>
#include <functional>

class QLabel;
class QNetworkAccessManager;
class QNetworkReply;
class QProgressBar;
class QPushButton;
class QTimer;

namespace ui {

class UpdateDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds DefaultTimeout{15000};
    // Answers longer than this are not PAD files; the request ends there.
    static constexpr qint64 MaxPadFileBytes = 1024 * 1024;

    // Shows the error message of a failed check (a modal box by default).
    using ErrorReporter = std::function<void(QWidget* parent, const QString& text)>;

    explicit UpdateDialog(const QUrl& padFileUrl, QWidget* parent = nullptr);
    ~UpdateDialog() override;

    // Shows the dialog modally for padFileUrl; true when the user chose
    // "Updaten", false for "Abbrechen" or the close box.
    static bool execute(const QUrl& padFileUrl, QWidget* parent = nullptr);

    // The running program's version label ("Diese Version:"). Set at
    // creation from the program's version.
    void setLocalVersion(const QString& label);
    void setTimeout(std::chrono::milliseconds timeout);
    void setErrorReporter(ErrorReporter reporter);

    // A request is under way.
    [[nodiscard]] bool isChecking() const { return m_reply != nullptr; }

    // "Version prüfen": starts a check (does nothing while one is running).
    void BtnCheckClick();

    void done(int result) override;

Q_SIGNALS:
    // A check ended, with a result or with the error message.
    void checkFinished();

private:
    void loadFinished();
    void showResult(const QByteArray& document);
    void errorPath(app::UpdateFailure reason, int httpStatus = 0);
    void stopAnimation();
    void abortRequest();

    QUrl m_padFileUrl;
    std::chrono::milliseconds m_timeout = DefaultTimeout;
    ErrorReporter m_reportError;
    bool m_timedOut = false; // the time-out ended the request

    QNetworkAccessManager* m_network = nullptr;
    QNetworkReply* m_reply = nullptr;
    QTimer* m_timer = nullptr;

    QLabel* m_lblVer = nullptr;
    QLabel* m_lblVerServer = nullptr;
    QLabel* m_lblInfo = nullptr;
    QProgressBar* m_animation = nullptr;
    QPushButton* m_btnCheck = nullptr;
    QPushButton* m_btnUpdate = nullptr;
};

} // namespace ui
