// SPDX-License-Identifier: GPL-3.0-or-later
// The run's upload step: settings from the profile, progress to the dialog,
// the "FTP-Fehler" box, deleting the local files only after success. The
// transfer itself is replaced by a scripted one (its own tests use a real
// server).
#include "app/run/ftp_upload_step.h"
#include "tests/app/scripted_services.h"
#include "tests/support/temp_dir.h"
#include "transfer/errors.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <optional>

namespace {

using app::FtpProgressText;
using app_testing::ScriptedMessages;
using testing_support::TempDir;

// Converts to QString through fromStdString, which reads the bytes as UTF-8.
QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

// Records every call the upload step makes on the dialog. A maximum or position of -1 means the
// matching call never came. isShown and cancelRequested return whatever the test sets.
struct RecordingView final : app::FtpProgressView {
    bool isShown() const override { return shown; }
    void addFtpStatus(const QString& line) override { statuses << line; }
    void beginFtpTransfer(const QString& action, qint64 totalBytes) override
    {
        lblAktion = action;
        maximum = totalBytes;
    }
    void showFtpProgress(qint64 bytesDone, const QString& text) override
    {
        position = bytesDone;
        lblProgressFTP = text;
    }
    void processEvents() override { ++eventRounds; }
    bool cancelRequested() const override { return cancel; }

    bool shown = true;
    bool cancel = false;
    QStringList statuses;
    QString lblAktion;
    qint64 maximum = -1;
    qint64 position = -1;
    QString lblProgressFTP;
    int eventRounds = 0;
};

// A transfer that records its settings and either succeeds or throws.
struct ScriptedTransfer {
    std::optional<transfer::FtpUploadSettings> settings;
    std::optional<transfer::EFtpError> failure;

    // The returned transfer captures this object, so the object must outlive it. The settings are
    // stored before any throw, which lets a test tell whether the transfer was called at all.
    app::FtpTransfer function()
    {
        return [this](const transfer::FtpUploadSettings& s, transfer::UploadObserver&) {
            settings = s;
            if (failure)
                throw *failure;
        };
    }
};

// SetUp enables FTP in the profile and writes a small archive and report into the temp folder. The
// password contains an umlaut so the UTF-8 conversion is checked.
class FtpUploadStepTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_profile.ChkFTP = true;
        m_profile.EdtFTPHost = QStringLiteral("ftp.example.org");
        m_profile.EdtFTPUser = QStringLiteral("sicherung");
        m_profile.EdtFTPPsw = QStringLiteral("Geheim-Pässwort");
        m_archive = qs(m_dir.write("Sicherung.zip", "archive"));
        m_report = qs(m_dir.write("Sicherung.TXT", "report"));
    }

    TempDir m_dir;
    app::ProfileFields m_profile;
    QString m_archive;
    QString m_report;
    ScriptedMessages m_messages;
};

TEST(FtpProgressText, KilobytesOfKilobytesAndPercent)
{
    // Both byte counts become KB with "." as the thousands mark. The done count is truncated and
    // the total is rounded, half up. So 1023 of 1023 reads "0 von 1", while 1535 and 1536 give
    // totals of 1 and 2. The percent comes from the bytes, so that case still shows 100%. A zero
    // total gives 0% instead of a division by zero. The 5 GiB case needs 64-bit arithmetic.
    const struct {
        qint64 done;
        qint64 total;
        const char* text;
    } cases[] = {
        {0, 0, "0 von 0 (0%)"},
        {512, 0, "0 von 0 (0%)"},
        {3 * 1024 * 1024, 12 * 1024 * 1024, "3.072 von 12.288 (25%)"},
        {1023, 1023, "0 von 1 (100%)"},
        {0, 1535, "0 von 1 (0%)"},
        {1536, 1536, "1 von 2 (100%)"},
        {5LL << 30, 10LL << 30, "5.242.880 von 10.485.760 (50%)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FtpProgressText(c.done, c.total), QString::fromUtf8(c.text));
    }
}

TEST_F(FtpUploadStepTest, SettingsComeFromTheProfile)
{
    // The port stays text, leading zeros included. The three cases show that an empty report path,
    // or an archive file that does not exist, is sent as an empty path.
    m_profile.EdtFTPPort = QStringLiteral("0021");
    m_profile.EdtFTPPath = QStringLiteral("/Ablage März");
    m_profile.ChkFTPNoAccess = true;
    const struct {
        const char* name;
        QString archive;
        QString report;
        std::string archiveSent;
        std::string reportSent;
    } cases[] = {
        {"archive and report", m_archive, m_report, m_archive.toStdString(), m_report.toStdString()},
        {"no report saved", m_archive, QString(), m_archive.toStdString(), ""},
        {"archive missing", qs(m_dir.file("fehlt.zip")), m_report, "", m_report.toStdString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const transfer::FtpUploadSettings s = app::FtpSettingsFromProfile(m_profile, c.archive, c.report);
        EXPECT_EQ(s.host, "ftp.example.org");
        EXPECT_EQ(s.portText, "0021");
        EXPECT_EQ(s.user, "sicherung");
        EXPECT_EQ(s.password, "Geheim-P\xC3\xA4sswort");
        EXPECT_EQ(s.remoteFolder, "/Ablage M\xC3\xA4rz");
        EXPECT_TRUE(s.restrictAccess);
        EXPECT_EQ(s.archivePath, c.archiveSent);
        EXPECT_EQ(s.reportPath, c.reportSent);
        // The timeouts are fixed at 30 and 120 seconds whatever the profile says.
        EXPECT_EQ(s.connectTimeout, std::chrono::seconds(30));
        EXPECT_EQ(s.stallTimeout, std::chrono::seconds(120));
    }
}

TEST_F(FtpUploadStepTest, LocalFilesDeletedOnlyAfterSuccessAndWhenAsked)
{
    const struct {
        const char* name;
        bool deleteLocal;
        bool reportSaved;
        bool fails;
        bool archiveRemains;
        bool reportRemains;
    } cases[] = {
        {"kept when not asked", false, true, false, true, true},
        {"both deleted", true, true, false, false, false},
        {"report not saved: only the archive goes", true, false, false, false, true},
        {"failed upload keeps both", true, true, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes both files again, because an earlier case may have deleted them.
        m_archive = qs(m_dir.write("Sicherung.zip", "archive"));
        m_report = qs(m_dir.write("Sicherung.TXT", "report"));
        m_profile.ChkFTPDeleteLocal = c.deleteLocal;
        ScriptedTransfer scripted;
        if (c.fails)
            scripted.failure.emplace(transfer::FtpErrorKind::Connect, "Keine Verbindung.");
        const app::FtpUploadResult result = app::UploadToFtp(m_profile, m_archive, c.reportSaved ? m_report : QString(),
                                                             m_messages, nullptr, scripted.function());
        EXPECT_EQ(result.uploaded(), !c.fails);
        EXPECT_EQ(result.error, c.fails ? QStringLiteral("Keine Verbindung.") : QString());
        EXPECT_EQ(QFileInfo::exists(m_archive), c.archiveRemains);
        EXPECT_EQ(QFileInfo::exists(m_report), c.reportRemains);
    }
}

TEST_F(FtpUploadStepTest, TransferErrorShowsTheFtpErrorBox)
{
    ScriptedTransfer scripted;
    const char* text = "Der FTP-Server hat die Anmeldung als \"sicherung\" abgelehnt. Antwort des Servers: "
                       "530 Authentication failed.";
    scripted.failure.emplace(transfer::FtpErrorKind::Login, text);

    const app::FtpUploadResult result =
        app::UploadToFtp(m_profile, m_archive, m_report, m_messages, nullptr, scripted.function());
    // The result converts to false on failure, and its error is the same text the box showed.
    EXPECT_FALSE(result);
    EXPECT_EQ(result.error, QString::fromUtf8(text)) << "the run lists what the box showed";

    ASSERT_EQ(m_messages.shown().size(), 1u);
    const auto& box = m_messages.shown().front();
    EXPECT_EQ(box.caption, QStringLiteral("FTP-Fehler"));
    EXPECT_EQ(box.text, QString::fromUtf8(text));
    EXPECT_EQ(box.kind, app::MessageKind::Error);
    // Exactly one box appears, an error with only an OK button.
    EXPECT_EQ(box.buttons, app::MessageButtons(app::MessageButton::Ok));
}

TEST_F(FtpUploadStepTest, UndecryptablePasswordIsReportedWithoutTrying)
{
    m_profile.EdtFTPPsw.clear();
    // No plain password is given, only a sealed value the step cannot open. Deleting local files
    // is on, to show that this failure keeps them too.
    m_profile.EdtFTPPswSealed = QStringLiteral("enc1:AAAA");
    m_profile.ChkFTPDeleteLocal = true;
    ScriptedTransfer scripted;

    EXPECT_EQ(app::UploadToFtp(m_profile, m_archive, m_report, m_messages, nullptr, scripted.function()).error,
              app::FtpPasswordUnavailableText());

    // The transfer is never called. The step reports the fixed text in one "FTP-Fehler" box
    // instead.
    EXPECT_FALSE(scripted.settings);
    ASSERT_EQ(m_messages.shown().size(), 1u);
    EXPECT_EQ(m_messages.shown().front().caption, QStringLiteral("FTP-Fehler"));
    EXPECT_EQ(m_messages.shown().front().text, app::FtpPasswordUnavailableText());
    EXPECT_TRUE(QFileInfo::exists(m_archive));
}

TEST_F(FtpUploadStepTest, ProgressReachesTheDialog)
{
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "dialog shown" : "dialog hidden");
        RecordingView view;
        view.shown = shown;
        // The view asks to cancel, and the transfer must see that through the observer.
        view.cancel = true;
        bool cancelSeen = false;
        const app::FtpTransfer fake = [&](const transfer::FtpUploadSettings&, transfer::UploadObserver& observer) {
            observer.onStatus("Verbindung mit ftp.example.org:21 wird hergestellt ...");
            observer.onWorkBegin(4096);
            observer.onWork(2048);
            cancelSeen = observer.cancelRequested();
        };
        EXPECT_TRUE(app::UploadToFtp(m_profile, m_archive, m_report, m_messages, &view, fake));

        EXPECT_EQ(view.statuses, QStringList{QStringLiteral("Verbindung mit ftp.example.org:21 wird hergestellt ...")});
        // A hidden dialog still gets the status line, the position and the text. It does not get
        // the action label or the maximum that beginFtpTransfer would set.
        EXPECT_EQ(view.lblAktion, shown ? QStringLiteral("Upload auf FTP-Server") : QString());
        EXPECT_EQ(view.maximum, shown ? 4096 : -1);
        EXPECT_EQ(view.position, 2048);
        // 2048 of 4096 bytes gives "2 von 4 (50%)".
        EXPECT_EQ(view.lblProgressFTP, QStringLiteral("2 von 4 (50%)"));
        EXPECT_GE(view.eventRounds, 2);
        EXPECT_TRUE(cancelSeen);
    }
}

TEST(ConsoleFtpProgress, LinesOnATerminalOnly)
{
    for (const bool terminal : {true, false}) {
        SCOPED_TRACE(terminal ? "terminal" : "not a terminal");
        TempDir dir;
        const std::string file = dir.file("stderr.txt");
        // Output goes to a temp file, and the terminal flag is passed in, not detected from the
        // stream.
        std::FILE* stream = std::fopen(file.c_str(), "w");
        ASSERT_NE(stream, nullptr);
        bool interrupted = false;
        {
            // The inner block ends the console object before the stream is closed, so anything it
            // writes at its end is still in the file.
            app::ConsoleFtpProgress console(stream, terminal, [&] { return interrupted; });
            app::ProfileFields profile;
            profile.EdtFTPHost = QStringLiteral("ftp.example.org");
            ScriptedMessages messages;
            const app::FtpTransfer fake = [&](const transfer::FtpUploadSettings&, transfer::UploadObserver& observer) {
                observer.onStatus("Datei \"a.zip\" wird übertragen ...");
                observer.onWorkBegin(4096);
                observer.onWork(1024);
                observer.onWork(4096);
                EXPECT_FALSE(observer.cancelRequested());
                // Setting the flag during the transfer shows cancelRequested asks the callback
                // again each time instead of keeping the first answer.
                interrupted = true;
                EXPECT_TRUE(observer.cancelRequested());
                observer.onStatus("Verbindung getrennt.");
            };
            // The transfer is still called with empty archive and report paths.
            EXPECT_TRUE(app::UploadToFtp(profile, QString(), QString(), messages, &console, fake));
        }
        std::fclose(stream);
        // On a terminal, each progress line starts with a carriage return and ends with ESC [K, so
        // it overwrites the one before. A newline follows once the work reaches its total, which
        // lets the next status start on its own line. Without a terminal nothing is written, not
        // even the status lines.
        const std::string expected = terminal ? "Datei \"a.zip\" wird übertragen ...\n"
                                                "\rUpload auf FTP-Server: 1 von 4 (25%)\x1b[K"
                                                "\rUpload auf FTP-Server: 4 von 4 (100%)\x1b[K\n"
                                                "Verbindung getrennt.\n"
                                              : "";
        EXPECT_EQ(testing_support::readFileText(file), expected);
    }
}

} // namespace
