// SPDX-License-Identifier: GPL-3.0-or-later
// Set-up for whole backup runs: a MainController and a BackupRunner inside a
// temporary folder, a clock the test sets, recording doubles of the session,
// the sound, the upload and the window, and helpers to build source trees
// and to look into archives.
#pragma once

#include "app/run/backup_run.h"
#include "tests/app/app_fixture.h"

#include "archive/reader/zip_reader.h"
#include "platform/file_system.h"

#include <QDateTime>
#include <QDir>

#include <functional>
#include <vector>

namespace app_testing {

// Whether a file (or folder) exists at path.
inline bool exists(const QString& path)
{
    return platform::fileExists(path.toStdString());
}

class RecordingSession final : public app::SystemSession {
public:
    void blockShutdown(const QString& reason) override
    {
        blocked = true;
        reasons.append(reason);
    }
    void unblockShutdown() override { blocked = false; }
    void requestShutdown() override { ++shutdownRequests; }

    bool blocked = false;
    QStringList reasons;
    int shutdownRequests = 0;
};

class RecordingSound final : public app::SoundPlayer {
public:
    void playAsync(const QString& soundFile) override { played.append(soundFile); }
    QStringList played;
};

class RecordingUpload final : public app::FtpUploadStep {
public:
    QString UploadToFtp(const QString& archivePath, const QString& reportPath, const app::ProfileFields&,
                        app::ProgressTracker&) override
    {
        calls.push_back({archivePath, reportPath});
        return failure;
    }
    QString UploadToRemote(const QStringList& localFiles, const app::RotationSet&, const app::ProfileFields&,
                           app::ProgressTracker&) override
    {
        remoteCalls.push_back(localFiles);
        return failure;
    }
    std::vector<std::pair<QString, QString>> calls;
    std::vector<QStringList> remoteCalls;
    QString failure; // what the upload returns: "" for success
};

class RecordingView final : public app::RunView {
public:
    void showPage(app::MainPage page) override { pages.push_back(page); }
    void focusControl(const QString& control) override { focused.append(control); }
    void setMainWindowEnabled(bool isEnabled) override { enabled.push_back(isEnabled); }
    void reportChanged() override { ++reports; }
    bool confirmUnencryptedArchive() override
    {
        ++unencryptedQuestions;
        return goOnUnencrypted;
    }
    bool confirmShutdown() override
    {
        ++shutdownQuestions;
        return shutDown;
    }

    std::vector<app::MainPage> pages;
    QStringList focused;
    std::vector<bool> enabled;
    int reports = 0;
    int unencryptedQuestions = 0;
    bool goOnUnencrypted = true;
    int shutdownQuestions = 0;
    bool shutDown = true; // the answer to confirmShutdown
};

class RunFixture : public AppFixture {
protected:
    RunFixture();

    [[nodiscard]] app::ProfileFields& fields() { return m_controller.editor().fields(); }
    // A file below "src/" with its content; returns its full path.
    QString source(const std::string& name, const std::string& content) { return write("src/" + name, content); }
    // A selection row for a folder below the temporary folder ("src/").
    void select(const std::string& folder, const std::optional<QString>& auswahl = std::nullopt);
    // Sets the target (below the temporary folder) and a profile file so
    // that statistics can be written.
    void target(const std::string& archive);
    // A small source tree, selected as a whole, and an existing target folder.
    void standardProfile(const std::string& archive = "ziel/sicherung.zip")
    {
        source("a.txt", "Inhalt A");
        source("unter/b.txt", std::string(5000, 'b'));
        select("src");
        QDir().mkpath(path("ziel"));
        target(archive);
    }
    // Runs the backup.
    app::RunOutcome run() { return m_runner.BtnBackupClick(m_controller); }

    // Stored names of an archive's entries, in directory order.
    [[nodiscard]] static std::vector<std::string> entryNames(const QString& archive);
    // Whether an entry of the archive is encrypted.
    [[nodiscard]] static bool anyEncrypted(const QString& archive);
    // Names in a folder (sorted), "" entries skipped.
    [[nodiscard]] QStringList filesIn(const std::string& folder) const;

    QDateTime m_now = QDateTime(QDate(2010, 3, 15), QTime(10, 20, 30));
    RecordingSession m_session;
    RecordingSound m_sound;
    RecordingUpload m_upload;
    RecordingView m_view;
    std::function<void()> m_processEvents;
    std::function<bool()> m_cancelRequested;
    app::MainController m_controller;
    app::BackupRunner m_runner;
};

} // namespace app_testing
