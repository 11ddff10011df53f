// SPDX-License-Identifier: GPL-3.0-or-later
// Passwords of profiles in a real GNOME keyring: the test starts its own
// D-Bus session (dbus-daemon with a configuration in a temporary folder) and
// gnome-keyring-daemon on it, unlocked with a test password, before the
// process first talks to a session bus. Storing and reading, the sealed copy
// as the fallback, and a profile moving between keyring and sealed form.
#include "app/profile/ini_file.h"
#include "app/profile/keyring.h"
#include "app/profile/profile_fields.h"
#include "app/profile/profile_io.h"
#include "app/profile/secrets.h"
#include "tests/app/scripted_services.h"
#include "tests/support/temp_dir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

// The private session: bus and keyring, stopped at the end of the suite.
class PrivateSession {
public:
    // Empty when it is running, else why not.
    QString start()
    {
        const QString dbus = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        const QString keyring = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
        if (dbus.isEmpty() || keyring.isEmpty()) {
            return QStringLiteral("dbus-daemon or gnome-keyring-daemon is not installed (Debian: dbus-daemon, "
                                  "gnome-keyring)");
        }
        const QString root = QString::fromStdString(m_dir.path());
        for (const char* folder : {"home", "data", "run"}) {
            QDir().mkpath(root + u'/' + QLatin1String(folder));
        }
        QFile(root + QStringLiteral("/run")).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile config(root + QStringLiteral("/bus.conf"));
        if (!config.open(QIODevice::WriteOnly)) {
            return QStringLiteral("cannot write the bus configuration");
        }
        config.write(
            QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>session</type><listen>unix:path=%1/bus</listen>"
                           "<auth>EXTERNAL</auth><policy context=\"default\">"
                           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                           "<allow own=\"*\"/></policy></busconfig>\n")
                .arg(root)
                .toUtf8());
        config.close();

        m_bus.start(dbus, {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                           QStringLiteral("--print-address")});
        if (!m_bus.waitForStarted() || !m_bus.waitForReadyRead(10000)) {
            return QStringLiteral("dbus-daemon did not start");
        }
        const QByteArray address = m_bus.readLine().trimmed();
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.constData(), 1);
        ::setenv("HOME", qPrintable(root + QStringLiteral("/home")), 1);
        ::setenv("XDG_DATA_HOME", qPrintable(root + QStringLiteral("/data")), 1);
        ::setenv("XDG_RUNTIME_DIR", qPrintable(root + QStringLiteral("/run")), 1);

        // The test password on standard input, as "--unlock" reads it.
        QFile password(root + QStringLiteral("/password"));
        if (!password.open(QIODevice::WriteOnly) || password.write("Testpasswort") < 0) {
            return QStringLiteral("cannot write the test password");
        }
        password.close();
        m_keyring.setStandardInputFile(password.fileName());
        m_keyring.start(keyring, {QStringLiteral("--unlock"), QStringLiteral("--components=secrets"),
                                  QStringLiteral("--foreground")});
        if (!m_keyring.waitForStarted()) {
            return QStringLiteral("gnome-keyring-daemon did not start");
        }
        // The keyring announces itself on the bus once it has unlocked.
        QString lastAnswer;
        for (int attempt = 0; attempt < 100; ++attempt) {
            QProcess ask;
            ask.start(QStringLiteral("dbus-send"),
                      {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                       QStringLiteral("--dest=org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                       QStringLiteral("org.freedesktop.Secret.Service.ReadAlias"), QStringLiteral("string:default")});
            if (ask.waitForFinished() && ask.exitCode() == 0 && ask.readAllStandardOutput().contains("login")) {
                return {};
            }
            lastAnswer = QString::fromLocal8Bit(ask.readAllStandardError());
            QThread::msleep(100);
        }
        return QStringLiteral("gnome-keyring-daemon did not answer on the private bus: ") +
               QString::fromLocal8Bit(m_keyring.readAllStandardError()) + u' ' + lastAnswer;
    }

    ~PrivateSession()
    {
        for (QProcess* process : {&m_keyring, &m_bus}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                process->waitForFinished(5000);
            }
        }
    }

private:
    testing_support::TempDir m_dir;
    QProcess m_bus;
    QProcess m_keyring;
};

std::unique_ptr<PrivateSession> g_session;
QString g_skipReason;

// A keyring that cannot be reached (a run without a session).
class UnreachableKeyring final : public app::Keyring {
public:
    std::optional<QString> read(const QString&) override { return std::nullopt; }
    bool write(const QString&, const QString&) override { return false; }
    bool remove(const QString&) override { return false; }
    bool available() override { return false; }
};

class KeyringTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        g_session = std::make_unique<PrivateSession>();
        g_skipReason = g_session->start();
    }
    static void TearDownTestSuite() { g_session.reset(); }

    void SetUp() override
    {
        if (!g_skipReason.isEmpty()) {
            GTEST_SKIP() << g_skipReason.toStdString();
        }
        ASSERT_TRUE(m_keyring.available());
    }

    QString path(const std::string& name) const { return QString::fromStdString(m_dir.file(name)); }

    void save(const QString& file, const app::ProfileFields& fields, app::SecretStore& secrets)
    {
        app::TvelIniFile ini(file);
        app::WriteProfileFile(ini, fields, secrets);
    }
    app::ProfileFields load(const QString& file, app::SecretStore& secrets)
    {
        app::TvelIniFile ini(file);
        app::ProfileFields fields;
        app::ReadProfileFile(ini, fields, secrets, m_messages);
        return fields;
    }
    // A value of the file; "-" when the key is missing.
    QString stored(const QString& file, const char* key, const char* section = "Options")
    {
        return app::TvelIniFile(file).readString(QLatin1String(section), QLatin1String(key), QStringLiteral("-"));
    }

    testing_support::TempDir m_dir;
    app::SessionKeyring m_keyring;
    UnreachableKeyring m_unreachable;
    app_testing::ScriptedMessages m_messages;
};

TEST_F(KeyringTest, StoresReadsAndRemovesAnEntry)
{
    const QString reference = app::NewKeyringReference();
    EXPECT_TRUE(reference.startsWith(QStringLiteral("Kastello/")));
    EXPECT_EQ(m_keyring.read(reference), std::nullopt);
    EXPECT_TRUE(m_keyring.write(reference, QStringLiteral("Geheim äöü €")));
    EXPECT_EQ(m_keyring.read(reference), QStringLiteral("Geheim äöü €"));
    EXPECT_TRUE(m_keyring.remove(reference));
    EXPECT_EQ(m_keyring.read(reference), std::nullopt);
    EXPECT_EQ(app::PasswordPlaceText(true).left(48),
              QStringLiteral("Passwörter werden im Schlüsselbund der Sitzung g"));
}

TEST_F(KeyringTest, ProfilePasswordsLiveInTheKeyringWithASealedCopy)
{
    app::SecretStore secrets(path("cfg/secret.key"));
    secrets.setKeyring(&m_keyring);
    app::ProfileFields fields;
    fields.ChkEncrypt = true;
    fields.EdtPsw = fields.EdtPsw2 = QStringLiteral("Archiv-Passwort");
    fields.EdtFTPPsw = QStringLiteral("FTP-Passwort");
    const QString file = path("profil.kst");
    save(file, fields, secrets);

    const QString reference = stored(file, "PswRef");
    ASSERT_TRUE(reference.startsWith(QStringLiteral("Kastello/")));
    EXPECT_TRUE(stored(file, "FTPPswRef", "FTP").startsWith(QStringLiteral("Kastello/")));
    EXPECT_TRUE(stored(file, "Psw").startsWith(app::ProtectedPrefix)) << "the sealed copy stays";
    EXPECT_EQ(m_keyring.read(reference), QStringLiteral("Archiv-Passwort"));

    // Read back through the keyring even where the key file is another one.
    app::SecretStore elsewhere(path("anderer/secret.key"));
    elsewhere.setKeyring(&m_keyring);
    const app::ProfileFields loaded = load(file, elsewhere);
    EXPECT_EQ(loaded.EdtPsw, QStringLiteral("Archiv-Passwort"));
    EXPECT_EQ(loaded.EdtFTPPsw, QStringLiteral("FTP-Passwort"));
    EXPECT_EQ(loaded.EdtPswRef, reference);
    EXPECT_TRUE(m_messages.shown().empty());

    // Saved again: the same entry, no new one.
    save(file, loaded, elsewhere);
    EXPECT_EQ(stored(file, "PswRef"), reference);
}

TEST_F(KeyringTest, WithoutTheKeyringTheSealedCopyIsUsedAndNeitherIsReported)
{
    app::SecretStore secrets(path("cfg/secret.key"));
    secrets.setKeyring(&m_keyring);
    app::ProfileFields fields;
    fields.ChkEncrypt = true;
    fields.EdtPsw = fields.EdtPsw2 = QStringLiteral("Archiv-Passwort");
    const QString file = path("profil.kst");
    save(file, fields, secrets);

    // A run without a session: the same key file, no keyring.
    app::SecretStore noSession(path("cfg/secret.key"));
    noSession.setKeyring(&m_unreachable);
    EXPECT_EQ(load(file, noSession).EdtPsw, QStringLiteral("Archiv-Passwort"));
    EXPECT_TRUE(m_messages.shown().empty());

    // Neither the keyring nor the key file: the password is unavailable, and said so.
    app::SecretStore nothing(path("fremd/secret.key"));
    nothing.setKeyring(&m_unreachable);
    const app::ProfileFields lost = load(file, nothing);
    EXPECT_TRUE(lost.EdtPsw.isEmpty());
    EXPECT_TRUE(app::PasswordUnavailable(lost));
    ASSERT_EQ(m_messages.shown().size(), 1u);
    EXPECT_EQ(m_messages.shown()[0].text, app::UnreachablePasswordText());
}

TEST_F(KeyringTest, ProfilesMoveBetweenSealedFormAndKeyring)
{
    // Written where no keyring answers: only the sealed form, no reference.
    app::SecretStore sealedOnly(path("cfg/secret.key"));
    sealedOnly.setKeyring(&m_unreachable);
    app::ProfileFields fields;
    fields.ChkEncrypt = true;
    fields.EdtPsw = fields.EdtPsw2 = QStringLiteral("alt");
    const QString file = path("profil.kst");
    save(file, fields, sealedOnly);
    EXPECT_EQ(stored(file, "PswRef"), QStringLiteral("-")) << "an old profile stays as it was";

    // Opened and saved where the keyring answers: the password moves in.
    app::SecretStore withKeyring(path("cfg/secret.key"));
    withKeyring.setKeyring(&m_keyring);
    app::ProfileFields loaded = load(file, withKeyring);
    ASSERT_EQ(loaded.EdtPsw, QStringLiteral("alt"));
    save(file, loaded, withKeyring);
    const QString reference = stored(file, "PswRef");
    ASSERT_FALSE(reference == QStringLiteral("-") || reference.isEmpty());
    EXPECT_EQ(m_keyring.read(reference), QStringLiteral("alt"));

    // Changed where the keyring cannot be reached: the reference is cleared,
    // so the keyring's older entry never wins over the new sealed copy.
    loaded = load(file, sealedOnly);
    loaded.EdtPsw = loaded.EdtPsw2 = QStringLiteral("neu");
    save(file, loaded, sealedOnly);
    EXPECT_EQ(stored(file, "PswRef"), QString());
    EXPECT_EQ(load(file, withKeyring).EdtPsw, QStringLiteral("neu"));
}

} // namespace

int main(int argc, char* argv[])
{
    // Qt's and the keyring library's D-Bus connections are made on first
    // use, after the suite has set up the private session.
    const QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
