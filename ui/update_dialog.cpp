// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/update_dialog.h"

#include "app/update_check.h"
#include "app/version.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace ui {

namespace {

// The published version is elided to this width in showResult, so a long text cannot widen the
// fixed-size dialog.
constexpr int VersionLabelWidth = 240;

void showErrorBox(QWidget* parent, const QString& text)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Fehler"), text, QMessageBox::Ok, parent);
    box.exec();
}

void setBold(QLabel* label, bool bold)
{
    QFont font = label->font();
    font.setBold(bold);
    label->setFont(font);
}

} // namespace

// Error messages go to a modal box by default; the network manager and the timer are children of
// the dialog and are deleted with it.
UpdateDialog::UpdateDialog(const QUrl& padFileUrl, QWidget* parent)
    : QDialog(parent), m_padFileUrl(padFileUrl), m_reportError(&showErrorBox),
      m_network(new QNetworkAccessManager(this)), m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("FrmUpdate"));
    setWindowTitle(QStringLiteral("Auf neue Version überprüfen"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);

    m_lblVer = new QLabel;
    m_lblVer->setObjectName(QStringLiteral("LblVer"));
    // Plain text shows the version strings exactly as they are, without any rich-text
    // interpretation.
    m_lblVer->setTextFormat(Qt::PlainText);
    m_lblVerServer = new QLabel;
    m_lblVerServer->setObjectName(QStringLiteral("LblVerServer"));
    m_lblVerServer->setTextFormat(Qt::PlainText);
    m_lblVerServer->setMinimumWidth(VersionLabelWidth);
    m_lblVerServer->setMaximumWidth(VersionLabelWidth);
    m_lblInfo = new QLabel;
    m_lblInfo->setObjectName(QStringLiteral("LblInfo"));
    m_lblInfo->setAlignment(Qt::AlignCenter);
    setBold(m_lblInfo, true);

    // The busy indicator: a bar that runs without an end while a check waits.
    m_animation = new QProgressBar;
    m_animation->setObjectName(QStringLiteral("Animation"));
    m_animation->setRange(0, 0);
    m_animation->setTextVisible(false);
    QSizePolicy keepPlace = m_animation->sizePolicy();
    // The hidden bar keeps its place in the layout, so the fixed-size dialog does not change size
    // when the indicator appears or disappears.
    keepPlace.setRetainSizeWhenHidden(true);
    m_animation->setSizePolicy(keepPlace);
    m_animation->hide();

    m_btnCheck = new QPushButton(QStringLiteral("Version prüfen"));
    m_btnCheck->setObjectName(QStringLiteral("BtnCheck"));
    m_btnCheck->setDefault(true);
    m_btnUpdate = new QPushButton(QStringLiteral("Updaten"));
    m_btnUpdate->setObjectName(QStringLiteral("BtnUpdate"));
    // Stays disabled until a check finds a newer version.
    m_btnUpdate->setEnabled(false);
    auto* cancel = new QPushButton(QStringLiteral("Abbrechen"));
    cancel->setObjectName(QStringLiteral("BtnCancel"));
    connect(m_btnCheck, &QPushButton::clicked, this, &UpdateDialog::BtnCheckClick);
    connect(m_btnUpdate, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_btnCheck);
    buttons->addWidget(m_btnUpdate);
    buttons->addWidget(cancel);

    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Diese Version:")), 0, 0);
    layout->addWidget(m_lblVer, 0, 1);
    layout->addWidget(new QLabel(QStringLiteral("Aktuelle Version:")), 1, 0);
    layout->addWidget(m_lblVerServer, 1, 1);
    layout->addWidget(m_lblInfo, 2, 0, 1, 2);
    layout->addWidget(m_animation, 3, 0, 1, 2);
    layout->addLayout(buttons, 4, 0, 1, 2);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] {
        if (m_reply != nullptr) {
            // The flag is set before abort() because an aborted reply ends with
            // OperationCanceledError, which loadFinished would otherwise report as a document it
            // does not understand.
            m_timedOut = true;
            m_reply->abort(); // finishes the reply with an error
        }
    });

    setLocalVersion(app::LocalVersionLabel(app::ProductVersion()));
}

UpdateDialog::~UpdateDialog()
{
    // A pending reply is disconnected and aborted so that its signals never reach a destroyed
    // dialog.
    abortRequest();
}

bool UpdateDialog::execute(const QUrl& padFileUrl, QWidget* parent)
{
    UpdateDialog dialog(padFileUrl, parent);
    return dialog.exec() == QDialog::Accepted;
}

void UpdateDialog::setLocalVersion(const QString& label)
{
    // The shown text is also what showResult compares with the published version.
    m_lblVer->setText(label.isEmpty() ? QStringLiteral("Undefiniert") : label);
}

void UpdateDialog::setTimeout(std::chrono::milliseconds timeout)
{
    m_timeout = timeout;
}

void UpdateDialog::setErrorReporter(ErrorReporter reporter)
{
    m_reportError = std::move(reporter);
}

void UpdateDialog::BtnCheckClick()
{
    // Starting another check while one is running is ignored.
    if (m_reply != nullptr) {
        return;
    }
    m_lblInfo->clear();
    // The default palette removes the red colour left over from an earlier check that found a
    // newer version.
    m_lblInfo->setPalette(QPalette());
    m_lblVerServer->clear();
    setBold(m_lblVerServer, false);
    setBold(m_lblVer, false);
    setCursor(Qt::BusyCursor);
    m_animation->show();
    m_btnCheck->setEnabled(false);
    m_timedOut = false;

    QNetworkRequest request(m_padFileUrl);
    // The cache is bypassed so that a version published since the last check is seen.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    m_reply = m_network->get(request);
    connect(m_reply, &QNetworkReply::finished, this, &UpdateDialog::loadFinished);
    connect(m_reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        // The check looks at the bytes received and at the announced size; when the size is
        // unknown, Qt reports -1 and only the received bytes count.
        if ((received > MaxPadFileBytes || total > MaxPadFileBytes) && m_reply != nullptr) {
            m_reply->abort();
        }
    });
    // Uses the time-out set when the check starts; calling setTimeout affects only later checks.
    m_timer->start(m_timeout);
}

void UpdateDialog::loadFinished()
{
    m_timer->stop();
    // m_reply is cleared first, so isChecking() turns false and the timer and progress handlers do
    // nothing; deleteLater keeps the reply readable until control returns to the event loop.
    QNetworkReply* reply = std::exchange(m_reply, nullptr);
    reply->deleteLater();
    m_btnCheck->setEnabled(true);

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // An invalid status, as with a reply that is not HTTP, counts as success; for example 404 is
    // reported with its number and 301 also fails, because it lies outside 200 to 299.
    const bool httpOk = !status.isValid() || (status.toInt() >= 200 && status.toInt() < 300);
    // The order matters: a time-out also ends with a cancelled reply, and an HTTP error also sets
    // error(), so these are checked before the generic cases.
    if (m_timedOut) {
        errorPath(app::UpdateFailure::TimedOut);
    } else if (!httpOk) {
        errorPath(app::UpdateFailure::HttpError, status.toInt());
    } else if (reply->error() == QNetworkReply::SslHandshakeFailedError) {
        errorPath(app::UpdateFailure::InsecureServer);
    } else if (reply->error() == QNetworkReply::OperationCanceledError || reply->bytesAvailable() > MaxPadFileBytes) {
        // Cancelled here only when the answer grew beyond any PAD file.
        errorPath(app::UpdateFailure::NotUnderstood);
    } else if (reply->error() == QNetworkReply::TimeoutError) {
        // This is the transfer time-out of Qt's network layer, separate from this dialog's own
        // timer.
        errorPath(app::UpdateFailure::TimedOut);
    } else if (reply->error() != QNetworkReply::NoError) {
        // Any other network error, such as an unknown host or a refused connection, counts as no
        // connection.
        errorPath(app::UpdateFailure::NoConnection);
    } else {
        // The body is read only when the transfer had no error and the status was acceptable.
        showResult(reply->readAll());
    }
}

void UpdateDialog::showResult(const QByteArray& document)
{
    const app::PadDocument pad = app::ReadPadDocument(document);
    if (!pad.wellFormed) {
        errorPath(app::UpdateFailure::NotUnderstood); // the document could not be loaded
        return;
    }
    // The indicator stops only after the document was well-formed; errorPath stops it on every
    // failure path.
    stopAnimation();
    m_lblInfo->setText(app::UpdateCheckFailedText()); // stays when a later step fails
    if (!pad.programVersion) {
        errorPath(app::UpdateFailure::NotUnderstood);
        return;
    }
    m_lblVerServer->setText(
        m_lblVerServer->fontMetrics().elidedText(*pad.programVersion, Qt::ElideRight, VersionLabelWidth));
    // Compares against the text shown under "Diese Version:", so a label set with setLocalVersion
    // is what gets compared.
    const std::optional<app::UpdateVerdict> verdict = app::CompareVersions(m_lblVer->text(), *pad.programVersion);
    if (!verdict) {
        errorPath(app::UpdateFailure::NotUnderstood);
        return;
    }
    // Any verdict other than NoNewVersion counts as a newer version: bold version, red note, and
    // "Updaten" enabled.
    if (*verdict == app::UpdateVerdict::NoNewVersion) {
        m_lblInfo->setText(app::NoNewVersionText());
    } else {
        setBold(m_lblVerServer, true);
        QPalette red = m_lblInfo->palette();
        red.setColor(QPalette::WindowText, Qt::red);
        m_lblInfo->setPalette(red);
        m_lblInfo->setText(app::NewVersionText());
        m_btnUpdate->setEnabled(true);
    }
    // Each check emits checkFinished exactly once, here on success or in errorPath on failure.
    Q_EMIT checkFinished();
}

void UpdateDialog::errorPath(app::UpdateFailure reason, int httpStatus)
{
    stopAnimation();
    // An empty reporter skips the message; with the default modal box, the signal comes only after
    // the user has closed it.
    if (m_reportError) {
        m_reportError(this, app::UpdateFailureText(reason, httpStatus));
    }
    Q_EMIT checkFinished();
}

void UpdateDialog::stopAnimation()
{
    unsetCursor();
    m_animation->hide();
}

void UpdateDialog::abortRequest()
{
    m_timer->stop();
    if (QNetworkReply* reply = std::exchange(m_reply, nullptr)) {
        // Disconnecting before abort() keeps loadFinished from running and reporting an error when
        // the dialog closes during a check.
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        reply->deleteLater();
    }
    m_btnCheck->setEnabled(true);
    stopAnimation();
}

void UpdateDialog::done(int result)
{
    // Accept, reject, Esc and the close box all pass through done(), so every way of closing
    // cancels a running check without an error message.
    abortRequest();
    QDialog::done(result);
}

} // namespace ui
