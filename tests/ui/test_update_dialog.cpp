// SPDX-License-Identifier: GPL-3.0-or-later
// The update check: the version comparison part by part, reading the PAD
// file, and the dialog against a local HTTP server for every outcome and
// every reason of a failure.
#include "app/update_check.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/pad_server.h"
#include "ui/update_dialog.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

using app::UpdateVerdict;
using namespace std::chrono_literals;
using ui_testing::PadServer;

// Each case gives the local label, then the published version, then the verdict. NewVersion comes
// only when the published version is greater when compared part by part as whole numbers. For
// example, "4.10" against "4.9" compares 10 with 9 and gives NoNewVersion, although "4.10" sorts
// before "4.9" as text. A nullopt result means one of the two strings could not be read as a
// version.
TEST(VersionComparison, ComparesPartByPart)
{
    constexpr auto New = UpdateVerdict::NewVersion;
    constexpr auto NoNew = UpdateVerdict::NoNewVersion;
    struct Case {
        const char* local;
        const char* published;
        std::optional<UpdateVerdict> expected; // nullopt: cannot be compared
    };
    // The two sides are read differently. The local label is cut at its first blank, so "4.5 Beta"
    // counts as 4.5; a label that starts with a blank therefore yields nothing. The published
    // version may have blanks around it. Each side allows one to three parts. Signs, exponents,
    // empty parts, letters and numbers too large for a part all make the pair uncomparable.
    const Case cases[] = {
        {"4.5", "4.6", New},
        {"4.5", "4.5", NoNew},
        {"4.6", "4.5", NoNew},
        {"4.5 Beta", "4.5", NoNew},
        {"4.5 Beta", "4.6", New},
        {"4.10", "4.9", NoNew}, // parts are whole numbers
        {"4.9", "4.10", New},
        {"4", "4.0", NoNew},
        {"4.5", " 4.6 ", New},
        {"4.5", "4.5.1", New}, // a missing part is 0
        {"4.5.0", "4.5", NoNew},
        {"4.5.1", "4.6", New},
        {"4.5.1", "4.5.1", NoNew},
        {"4.5.2", "4.5.10", New},
        {"4.6.0", "4.5.9", NoNew},
        {"0.1.0", "0.1.1", New},
        {"4.5.1 Beta", "4.6", New},
        {"4.5", "4.5.1.2", std::nullopt}, // four parts
        {"4.5", "4,6", std::nullopt},
        {"4.5", "vier", std::nullopt},
        {"4.5", "", std::nullopt},
        {"4.5", "4.6a", std::nullopt},
        {"4.5", "4..6", std::nullopt},
        {"4.5", "4.6.", std::nullopt},
        {"4.5", "-4.6", std::nullopt},
        {"4.5", "1e400", std::nullopt},
        {"4.5", "99999999999.1", std::nullopt},
        {"Undefiniert", "4.5", std::nullopt},
        {" 4.5", "4.5", std::nullopt}, // the label ends at its first blank
    };
    for (const Case& c : cases) {
        // All cases share one EXPECT_EQ, so the trace names the failing pair in the test output.
        SCOPED_TRACE(std::string(c.local) + " / " + c.published);
        EXPECT_EQ(app::CompareVersions(QString::fromUtf8(c.local), QString::fromUtf8(c.published)), c.expected);
    }
}

// The label shown for the program version is its text unchanged, including a trailing word and the
// empty string. It is not cut down to the part used for comparison.
TEST(VersionComparison, ProgramVersionIsShownWithAllItsParts)
{
    for (const char* version : {"0.1.0", "4.12.3", "4.5", "4.5 Beta", ""}) {
        SCOPED_TRACE(version);
        EXPECT_EQ(app::LocalVersionLabel(QString::fromUtf8(version)), QString::fromUtf8(version));
    }
}

// Every reason's text follows the same first sentence after a line break. Only HttpError puts the
// status into the text; here 404 gives "(HTTP-Status 404)". The other reasons are passed 0.
TEST(VersionComparison, AFailureNamesItsReasonUnderTheCommonSentence)
{
    using app::UpdateFailure;
    struct Case {
        UpdateFailure reason;
        int status;
        const char* why;
    };
    const Case cases[] = {
        {UpdateFailure::NoConnection, 0, "Keine Verbindung zum Server."},
        {UpdateFailure::InsecureServer, 0,
         "Keine sichere Verbindung zum Server: sein Zertifikat ist nicht vertrauenswürdig."},
        {UpdateFailure::TimedOut, 0, "Der Server hat nicht rechtzeitig geantwortet."},
        {UpdateFailure::HttpError, 404, "Der Server hat die Anfrage abgelehnt (HTTP-Status 404)."},
        {UpdateFailure::NotUnderstood, 0, "Die Antwort des Servers wurde nicht verstanden."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(app::UpdateFailureText(c.reason, c.status),
                  QStringLiteral("Die Prüfung konnte nicht durchgeführt werden!\n") + QString::fromUtf8(c.why));
    }
}

// ReadPadDocument reports two things separately: whether the whole document is well-formed, and
// the version. The version is taken only from Program_Version directly under Program_Info under an
// XML_DIZ_INFO root. A character reference is resolved and text inside a child element is joined
// in, as the expected values show. A document that breaks after a valid version element still
// yields no version.
TEST(PadDocument, FindsTheProgramVersion)
{
    struct Case {
        const char* name;
        QByteArray document;
        bool wellFormed;
        std::optional<QString> version;
    };
    const Case cases[] = {
        {"PAD file", PadServer::padFile("4.6"), true, QStringLiteral("4.6")},
        {"character reference", PadServer::padFile("&#52;.6"), true, QStringLiteral("4.6")},
        {"child element", PadServer::padFile("4.<b>6</b>"), true, QStringLiteral("4.6")},
        {"no version element",
         "<XML_DIZ_INFO><Program_Info><Program_Name>K</Program_Name></Program_Info></XML_DIZ_INFO>", true,
         std::nullopt},
        {"other root", "<PAD><Program_Info><Program_Version>4.6</Program_Version></Program_Info></PAD>", true,
         std::nullopt},
        {"not under Program_Info", "<XML_DIZ_INFO><Program_Version>4.6</Program_Version></XML_DIZ_INFO>", true,
         std::nullopt},
        {"unclosed", "<XML_DIZ_INFO><Program_Info><Program_Version>4.6</Program_Version>", false, std::nullopt},
        {"broken after the element", PadServer::padFile("4.6") + "<junk", false, std::nullopt},
        {"empty", "", false, std::nullopt},
        {"HTML page", "<html><body>Not here</p></html>", false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const app::PadDocument pad = app::ReadPadDocument(c.document);
        EXPECT_EQ(pad.wellFormed, c.wellFormed);
        EXPECT_EQ(pad.programVersion, c.version);
    }
}

// Each test owns one PadServer and collects the texts of reported errors in a list instead of
// showing message boxes. This lets tests compare the exact messages.
class UpdateDialogTest : public ::testing::Test {
protected:
    // The local version, timeout and error reporter are all set before the dialog is shown and any
    // check starts. The reporter lambda captures this, so the returned dialog must not outlive the
    // fixture. The tests keep it in a local variable for that reason.
    std::unique_ptr<ui::UpdateDialog> open(const QUrl& url, const QString& localVersion,
                                           std::chrono::milliseconds timeout = 5s)
    {
        auto dialog = std::make_unique<ui::UpdateDialog>(url);
        dialog->setLocalVersion(localVersion);
        dialog->setTimeout(timeout);
        dialog->setErrorReporter([this](QWidget*, const QString& text) { errors.append(text); });
        dialog->show();
        return dialog;
    }

    // Clicks "Version prüfen" and waits until the check has ended.
    static void check(ui::UpdateDialog& dialog)
    {
        // The spy is created before the click, so a checkFinished emitted during the click itself
        // is still counted. The ten-second wait is only an upper bound for the slowest case.
        QSignalSpy finished(&dialog, &ui::UpdateDialog::checkFinished);
        QTest::mouseClick(button(dialog, "BtnCheck"), Qt::LeftButton);
        ASSERT_TRUE(finished.wait(10000));
    }

    // The lookup is by object name; findChild returns nullptr when no child has that name and
    // type.
    static QPushButton* button(ui::UpdateDialog& dialog, const char* name)
    {
        return dialog.findChild<QPushButton*>(QLatin1String(name));
    }
    static QLabel* label(ui::UpdateDialog& dialog, const char* name)
    {
        return dialog.findChild<QLabel*>(QLatin1String(name));
    }
    static QProgressBar* animation(ui::UpdateDialog& dialog)
    {
        return dialog.findChild<QProgressBar*>(QStringLiteral("Animation"));
    }

    // The tests set the server's answer before each check, and read its request count afterwards.
    PadServer server;
    QStringList errors;
};

// All cases run in turn against the same server and fixture. Each case opens a fresh dialog with a
// 300 ms timeout, so the case that never answers ends quickly.
TEST_F(UpdateDialogTest, ShowsEveryOutcome)
{
    // Answers uses the server's reply. NothingListening swaps in a URL with no listener.
    // NeverAnswers makes the server hold the request. LocalFile writes the body to disk and checks
    // a file URL, with no HTTP involved.
    enum class Server { Answers, NothingListening, NeverAnswers, LocalFile };
    testing_support::TempDir folder;
    using app::UpdateFailure;
    // This text becomes the result line when a document was read but its version could not be
    // used.
    const QString failed = app::UpdateCheckFailedText();
    struct Case {
        const char* name;
        Server mode;
        int status;
        QByteArray body;
        const char* local;
        QString verServer;                   // shown published version
        QString info;                        // the result line
        bool newVersion;                     // bold version, red line, "Updaten" enabled
        std::optional<UpdateFailure> reason; // the error message was shown, naming this
    };
    // The failure rows show what each one leaves behind. "Four parts" still shows the published
    // version but reports NotUnderstood. "Missing node" shows the failure line with no version.
    // Malformed XML, HTTP errors and an over-long answer leave both labels empty. The over-long
    // body is MaxPadFileBytes blanks plus the PAD file, so it exceeds the limit whatever the
    // file's size.
    const Case cases[] = {
        {"newer version", Server::Answers, 200, PadServer::padFile("4.6"), "4.5", QStringLiteral("4.6"),
         app::NewVersionText(), true, std::nullopt},
        {"equal version", Server::Answers, 200, PadServer::padFile("4.5"), "4.5", QStringLiteral("4.5"),
         app::NoNewVersionText(), false, std::nullopt},
        {"local label with a word", Server::Answers, 200, PadServer::padFile("4.5"), "4.5 Beta", QStringLiteral("4.5"),
         app::NoNewVersionText(), false, std::nullopt},
        {"4.10 against 4.9", Server::Answers, 200, PadServer::padFile("4.9"), "4.10", QStringLiteral("4.9"),
         app::NoNewVersionText(), false, std::nullopt},
        {"three parts, newer", Server::Answers, 200, PadServer::padFile("0.1.1"), "0.1.0", QStringLiteral("0.1.1"),
         app::NewVersionText(), true, std::nullopt},
        {"three parts, equal", Server::Answers, 200, PadServer::padFile("0.1.0"), "0.1.0", QStringLiteral("0.1.0"),
         app::NoNewVersionText(), false, std::nullopt},
        {"four parts", Server::Answers, 200, PadServer::padFile("4.6.1.2"), "4.5", QStringLiteral("4.6.1.2"), failed,
         false, UpdateFailure::NotUnderstood},
        {"malformed XML", Server::Answers, 200, "<XML_DIZ_INFO><Program_Info>", "4.5", QString(), QString(), false,
         UpdateFailure::NotUnderstood},
        {"missing node", Server::Answers, 200, "<XML_DIZ_INFO><Program_Info/></XML_DIZ_INFO>", "4.5", QString(), failed,
         false, UpdateFailure::NotUnderstood},
        {"HTTP 404", Server::Answers, 404, PadServer::padFile("4.6"), "4.5", QString(), QString(), false,
         UpdateFailure::HttpError},
        {"answer too long for a PAD file", Server::Answers, 200,
         PadServer::padFile("4.6") + QByteArray(ui::UpdateDialog::MaxPadFileBytes, ' '), "4.5", QString(), QString(),
         false, UpdateFailure::NotUnderstood},
        {"PAD file on the local disk", Server::LocalFile, 0, PadServer::padFile("4.6"), "4.5", QStringLiteral("4.6"),
         app::NewVersionText(), true, std::nullopt},
        {"nothing listening",
         Server::NothingListening,
         0,
         {},
         "4.5",
         QString(),
         QString(),
         false,
         UpdateFailure::NoConnection},
        {"never answers", Server::NeverAnswers, 0, {}, "4.5", QString(), QString(), false, UpdateFailure::TimedOut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The list is cleared so each case is compared only with its own messages.
        errors.clear();
        // The answer is set for every case, and neverAnswer is added only for the case that needs
        // it.
        server.answer(c.status, c.body);
        if (c.mode == Server::NeverAnswers) {
            server.neverAnswer();
        }
        QUrl url = server.url();
        if (c.mode == Server::NothingListening) {
            url = ui_testing::deadUrl();
        } else if (c.mode == Server::LocalFile) {
            // The file's path comes from write; the dialog reads it from disk with no HTTP status,
            // hence status 0.
            url = QUrl::fromLocalFile(QString::fromStdString(folder.write("pad.xml", c.body.toStdString())));
        }
        const auto dialog = open(url, QString::fromUtf8(c.local), 300ms);
        check(*dialog);

        EXPECT_EQ(label(*dialog, "LblVerServer")->text(), c.verServer);
        EXPECT_EQ(label(*dialog, "LblInfo")->text(), c.info);
        EXPECT_EQ(label(*dialog, "LblVerServer")->font().bold(), c.newVersion);
        // The red result line is detected through the label palette's WindowText colour.
        EXPECT_EQ(label(*dialog, "LblInfo")->palette().color(QPalette::WindowText) == QColor(Qt::red), c.newVersion);
        EXPECT_EQ(button(*dialog, "BtnUpdate")->isEnabled(), c.newVersion);
        // The expected message is built from the case's own status, so only the 404 row carries a
        // number.
        EXPECT_EQ(errors, c.reason ? QStringList{app::UpdateFailureText(*c.reason, c.status)} : QStringList{});
        // Idle again: no indicator, normal cursor, the check can be repeated.
        EXPECT_FALSE(animation(*dialog)->isVisible());
        EXPECT_EQ(dialog->cursor().shape(), Qt::ArrowCursor);
        EXPECT_TRUE(button(*dialog, "BtnCheck")->isEnabled());
        EXPECT_FALSE(dialog->isChecking());
    }
}

// A failed second check reports its error and removes the bold from the version label. BtnUpdate
// keeps the enabled state from the earlier successful check. Two requests prove the second check
// reached the server.
TEST_F(UpdateDialogTest, UpdatenStaysEnabledWhenALaterCheckFails)
{
    server.answer(200, PadServer::padFile("4.6"));
    const auto dialog = open(server.url(), QStringLiteral("4.5"));
    check(*dialog);
    ASSERT_TRUE(button(*dialog, "BtnUpdate")->isEnabled());

    server.answer(404, {});
    check(*dialog);
    EXPECT_EQ(errors, QStringList{app::UpdateFailureText(app::UpdateFailure::HttpError, 404)});
    EXPECT_TRUE(button(*dialog, "BtnUpdate")->isEnabled());
    EXPECT_FALSE(label(*dialog, "LblVerServer")->font().bold());
    EXPECT_EQ(server.requests(), 2);
}

TEST_F(UpdateDialogTest, StaysResponsiveWhileTheServerDoesNotAnswer)
{
    // With a sixty-second timeout, the request stays pending for the whole test.
    server.neverAnswer();
    const auto dialog = open(server.url(), QStringLiteral("4.5"), 60s);
    QTest::mouseClick(button(*dialog, "BtnCheck"), Qt::LeftButton);
    // The busy state is checked only after the server has seen the request, so the check is really
    // underway.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests() == 1; }, 5000));

    EXPECT_TRUE(dialog->isChecking());
    EXPECT_TRUE(animation(*dialog)->isVisible());
    EXPECT_FALSE(button(*dialog, "BtnCheck")->isEnabled());
    // The event loop answers at once while the request waits.
    QElapsedTimer latency;
    latency.start();
    bool answered = false;
    // A zero-delay timer posted to the dialog must fire within 200 ms. This shows that the pending
    // request does not block the event loop.
    QTimer::singleShot(0, dialog.get(), [&] { answered = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 1000));
    EXPECT_LT(latency.elapsed(), 200);

    // "Abbrechen" closes the dialog and drops the request without a message.
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("BtnCancel")), Qt::LeftButton);
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(dialog->isChecking());
    // The short wait gives a late error report time to arrive. An empty list after it shows the
    // dropped request reports nothing.
    QTest::qWait(100);
    EXPECT_TRUE(errors.isEmpty());
}

// An HTTPS server with a certificate that no authority signed: the check
// must refuse it like any other failure, and succeeds only once the test
// itself trusts the certificate.
TEST_F(UpdateDialogTest, HttpsNeedsATrustedCertificate)
{
    // Without a TLS backend neither the server nor the HTTPS request can run, so the test is
    // skipped.
    if (!QSslSocket::supportsSsl()) {
        GTEST_SKIP() << "Qt has no TLS backend here";
    }
    testing_support::TempDir folder;
    const std::string key = folder.file("key.pem");
    const std::string cert = folder.file("cert.pem");
    ASSERT_EQ(testing_support::runCommand("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                                          "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
                                          key + "' -out '" + cert + "'"),
              0);
    // value(0) takes the first certificate in the file, or a null certificate if none was read.
    const QSslCertificate certificate = QSslCertificate::fromPath(QString::fromStdString(cert)).value(0);
    QFile keyFile(QString::fromStdString(key));
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));

    QSslServer tls;
    QSslConfiguration serverConfig = QSslConfiguration::defaultConfiguration();
    serverConfig.setLocalCertificate(certificate);
    serverConfig.setPrivateKey(QSslKey(&keyFile, QSsl::Rsa));
    tls.setSslConfiguration(serverConfig);
    ASSERT_TRUE(tls.listen(QHostAddress::LocalHost));
    int served = 0;
    // Each signal drains all waiting connections. Each socket answers on its own readyRead.
    QObject::connect(&tls, &QTcpServer::pendingConnectionAvailable, &tls, [&] {
        while (QTcpSocket* socket = tls.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [&, socket] {
                // Nothing is answered until a chunk contains the blank line that ends the request
                // headers.
                if (!socket->readAll().contains("\r\n\r\n")) {
                    return;
                }
                // Counting served requests shows whether a check ever got past the TLS handshake;
                // the untrusted case expects 0.
                ++served;
                const QByteArray body = PadServer::padFile("4.6");
                // Content-Length and Connection: close, followed by the disconnect, let the client
                // know where the body ends.
                socket->write("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " +
                              QByteArray::number(body.size()) + "\r\n\r\n" + body);
                socket->disconnectFromHost();
            });
        }
    });
    // The port is the one listen picked.
    const QUrl url(QStringLiteral("https://127.0.0.1:%1/pad/kastello.xml").arg(tls.serverPort()));

    const auto untrusted = open(url, QStringLiteral("4.5"));
    check(*untrusted);
    EXPECT_EQ(errors, QStringList{app::UpdateFailureText(app::UpdateFailure::InsecureServer)});
    EXPECT_EQ(served, 0);
    EXPECT_FALSE(button(*untrusted, "BtnUpdate")->isEnabled());

    errors.clear();
    // The system default is kept so it can be restored after the trusted check.
    const QSslConfiguration systemDefault = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = systemDefault;
    trusting.addCaCertificate(certificate);
    // The trusting configuration becomes the default before the second dialog is opened and
    // checked. It adds the test certificate as an authority.
    QSslConfiguration::setDefaultConfiguration(trusting);
    const auto trusted = open(url, QStringLiteral("4.5"));
    check(*trusted);
    // Restoring at once keeps the added certificate out of any later test in the process.
    QSslConfiguration::setDefaultConfiguration(systemDefault);
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(served, 1);
    EXPECT_TRUE(button(*trusted, "BtnUpdate")->isEnabled());
}

} // namespace
