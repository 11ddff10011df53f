// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/app/run_fixture.h"
#include "tests/support/archive_reading.h"

#include <QDir>

namespace app_testing {

namespace {

// All folders lie below root and end with a slash, so callers can append names directly. The clock
// lambda dereferences now on every call, so a test that changes m_now later moves the clock. The
// pointer must outlive the environment; here it is a member of the fixture.
app::StartupEnvironment runEnvironment(const QString& root, const QDateTime* now)
{
    app::StartupEnvironment environment;
    environment.programFolder = root + QStringLiteral("/prog/");
    environment.appDataFolder = root + QStringLiteral("/cfg/");
    environment.dataFolder = root + QStringLiteral("/data/");
    environment.locale = germanLocale();
    environment.clock = [now] { return *now; };
    return environment;
}

} // namespace

// The lambdas capture this and read m_now, m_processEvents and m_cancelRequested only when called,
// so tests may set these hooks after construction.
RunFixture::RunFixture()
    : m_controller(m_messages, m_dialogs, m_secrets, runEnvironment(qs(m_dir.path()), &m_now)),
      m_runner(
          m_messages, m_dialogs, [this] { return m_now; },
          app::BackupRunServices{m_session, m_sound, m_upload, m_view,
                                 [this] {
                                     // An unset hook is skipped, so tests that never pump events
                                     // need not set one.
                                     if (m_processEvents) {
                                         m_processEvents();
                                     }
                                 },
                                 [this] { return m_cancelRequested && m_cancelRequested(); }})
{
    QDir().mkpath(path("prog"));
    // The temporary archive goes to a folder of the test, so leftovers show.
    m_controller.settings().RadTempWinTemp = false;
    m_controller.settings().RadTempUser = true;
    m_controller.settings().EdtTempPath = path("tmp");
    // The folder must exist before a run writes its temporary archive there.
    QDir().mkpath(path("tmp"));
}

void RunFixture::select(const std::string& folder, const std::optional<QString>& auswahl)
{
    app::SelectionEntry row;
    // Pfad carries a trailing slash, the form selection rows use for folders.
    row.Pfad = path(folder) + QLatin1Char('/');
    row.Auswahl = auswahl;
    fields().ListView.append(row);
}

void RunFixture::target(const std::string& archive)
{
    fields().EdtZiel = path(archive);
    // The profile file does not have to exist; only its name is set.
    m_controller.editor().setFProfName(path("profil.kst"));
}

std::vector<std::string> RunFixture::entryNames(const QString& archive)
{
    return testing_support::entryNames(archive.toStdString());
}

bool RunFixture::anyEncrypted(const QString& archive)
{
    // Reads the archive's directory and stops at the first encrypted entry; an archive with no
    // entries gives false.
    archive::reader::TZEZIrUzo reader;
    reader.SetZipName(archive.toStdString());
    reader.ReadZip();
    for (int i = 0; i < reader.Count(); ++i) {
        if (reader.EncryptedEntry(i)) {
            return true;
        }
    }
    return false;
}

QStringList RunFixture::filesIn(const std::string& folder) const
{
    // Hidden and system files are listed too, so leftovers such as dot files show; folders are not
    // listed.
    return QDir(path(folder)).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

} // namespace app_testing
