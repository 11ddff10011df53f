// SPDX-License-Identifier: GPL-3.0-or-later
// Stored passwords: protected on write, older forms read, foreign values
// reported and kept.
#include "app/app_error.h"
#include "app/profile/profile_io.h"
#include "app/profile/secrets.h"
#include "app/text_helpers.h"
#include "tests/app/app_fixture.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace app;
using namespace app_testing;

using SecretsTest = AppFixture;

TEST_F(SecretsTest, ProtectAndRevealWithAPrivateKeyFile)
{
    const QString password = QStringLiteral("Pässwort mit Leerzeichen ");
    // A protected value is tagged "enc1:" and must not contain any readable part of the password.
    const QString stored = m_secrets.protect(password);
    EXPECT_TRUE(stored.startsWith(QStringLiteral("enc1:")));
    EXPECT_FALSE(stored.contains(QStringLiteral("Pässwort")));
    // A fresh nonce for each call means the same password never gives the same stored text twice.
    EXPECT_NE(m_secrets.protect(password), stored) << "a fresh nonce for every value";
    EXPECT_EQ(m_secrets.reveal(stored), password);
    EXPECT_EQ(m_secrets.protect(QString()), QString()) << "an empty password stays empty";

    // The first protect creates the key file. It must be readable by the owner only and hold
    // exactly 32 bytes.
    struct stat info {};
    ASSERT_EQ(stat(m_secrets.keyFile().toLocal8Bit().constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600U);
    EXPECT_EQ(info.st_size, 32);

    // A second store on the same path reveals the value, so the key comes from the file and not
    // from state held by the first store.
    SecretStore sameUser(m_secrets.keyFile());
    EXPECT_EQ(sameUser.reveal(stored), password);
}

TEST_F(SecretsTest, KeyFileOpenToOthersIsMadePrivateWithAWarning)
{
    const QString stored = m_secrets.protect(QStringLiteral("geheim"));
    const std::string keyFile = m_secrets.keyFile().toStdString();
    const struct {
        mode_t mode;
        bool warned;
    } cases[] = {
        {0600, false}, {0400, false}, {0644, true}, {0640, true}, {0604, true}, {0620, true}, {0666, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(::chmod(keyFile.c_str(), c.mode), 0);
        // The messages are cleared on each round so the count below reflects only this case.
        m_messages.clear();
        SecretStore store(m_secrets.keyFile());
        write("p.kst", "[Options]\nEncrypt=1\nPsw=" + stored.toStdString() + "\n");
        ProfileFields fields;
        // The warning is shown while the profile is read, through the message sink passed in here.
        ReadProfileFile(TvelIniFile(path("p.kst"), germanLocale()), fields, store, m_messages);

        EXPECT_EQ(fields.EdtPsw, QStringLiteral("geheim")) << "a repaired key is used";
        struct stat info {};
        ASSERT_EQ(::stat(keyFile.c_str(), &info), 0);
        // Whatever the starting mode, no group or other bit remains after the read.
        EXPECT_EQ(info.st_mode & 0077, 0U);
        ASSERT_EQ(m_messages.shown().size(), c.warned ? 1U : 0U);
        if (c.warned) {
            EXPECT_EQ(m_messages.shown()[0].caption, QStringLiteral("Schlüsseldatei"));
            EXPECT_EQ(m_messages.shown()[0].kind, MessageKind::Warning);
            EXPECT_TRUE(m_messages.shown()[0].text.contains(m_secrets.keyFile()));
            EXPECT_TRUE(m_messages.shown()[0].text.contains(QStringLiteral("0600")));
        }
        // Reading has already consumed the notice, so a second take returns nothing.
        EXPECT_FALSE(store.takeNotice()) << "told once";
    }

    // Saving with a key made private on the way also tells the user.
    ASSERT_EQ(::chmod(keyFile.c_str(), 0644), 0);
    m_messages.clear();
    SecretStore store(m_secrets.keyFile());
    ProfileEditor editor(m_messages, m_dialogs, store, germanLocale(), &fixedNow);
    editor.setFProfName(path("neu.kst"));
    editor.fields().EdtPsw = QStringLiteral("neu");
    ASSERT_TRUE(editor.BtnSaveProfClick(false));
    // The warning is the only message of the save, shown exactly once.
    EXPECT_EQ(m_messages.captions(), QStringList{QStringLiteral("Schlüsseldatei")});
}

TEST_F(SecretsTest, KeyFileThatCannotBeMadePrivateIsRefused)
{
    // Root may change any file's mode, so the refusal below could not happen.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "running as root: every file's mode can be changed";
    }
    // A file of another user that everyone may read.
    SecretStore foreign(QStringLiteral("/etc/passwd"));
    // Reveal refuses quietly with an empty result and leaves a notice to be taken. Protect refuses
    // by throwing ESecretKeyError, whose text names the command the user can run.
    EXPECT_FALSE(foreign.reveal(m_secrets.protect(QStringLiteral("x"))));
    const std::optional<QString> notice = foreign.takeNotice();
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->contains(QStringLiteral("wird nicht verwendet")));
    try {
        (void)foreign.protect(QStringLiteral("x"));
        ADD_FAILURE() << "no ESecretKeyError";
    } catch (const ESecretKeyError& error) {
        EXPECT_TRUE(error.text().contains(QStringLiteral("chmod 600")));
    }
}

TEST_F(SecretsTest, ValuesThatCannotBeRevealed)
{
    const QString stored = m_secrets.protect(QStringLiteral("geheim"));
    SecretStore otherUser(path("other/secret.key"));
    (void)otherUser.protect(QStringLiteral("x")); // another key
    SecretStore noKey(path("none/secret.key"));
    // mid(5) removes the five characters of "enc1:" before the base64 is decoded.
    QByteArray raw = QByteArray::fromBase64(stored.mid(5).toLatin1());
    // Flipping one bit must make reveal fail rather than return a wrong password.
    raw[13] = static_cast<char>(raw[13] ^ 0x01); // one bit of the ciphertext
    const QString tampered = QStringLiteral("enc1:") + QString::fromLatin1(raw.toBase64());

    struct Case {
        const char* name;
        SecretStore* store;
        QString value;
    };
    // Each case must give an empty optional: a key that does not match, no key at all, damaged
    // bytes, bad base64, too few bytes, and a value without the tag.
    const Case cases[] = {
        {"another key", &otherUser, stored},
        {"no key file", &noKey, stored},
        {"changed ciphertext", &m_secrets, tampered},
        {"not base64", &m_secrets, QStringLiteral("enc1:***")},
        {"too short", &m_secrets, QStringLiteral("enc1:AAAA")},
        {"not protected", &m_secrets, QStringLiteral("geheim")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.store->reveal(c.value).has_value());
    }
    // Reveal must not create a key as a side effect.
    EXPECT_FALSE(QFile::exists(path("none/secret.key"))) << "reading never creates a key";
}

TEST_F(SecretsTest, NoPasswordInTheClearInTheProfile)
{
    ProfileFields fields;
    fields.ChkEncrypt = true;
    fields.EdtPsw = QStringLiteral("ArchivGeheimnis");
    fields.EdtFTPPsw = QStringLiteral("FtpGeheimnis");
    TvelIniFile ini(path("p.kst"), germanLocale());
    WriteProfileFile(ini, fields, m_secrets);

    const std::string text = fileText(path("p.kst"));
    EXPECT_EQ(text.find("Geheimnis"), std::string::npos) << text;
    // The older scrambled form of the FTP password must not appear either.
    EXPECT_EQ(text.find(ScrambleText(fields.EdtFTPPsw).toStdString()), std::string::npos);
    EXPECT_NE(text.find("\nPsw=enc1:"), std::string::npos);
    EXPECT_NE(text.find("\nEdtFTPPsw=enc1:"), std::string::npos);

    ProfileFields loaded;
    ReadProfileFile(ini, loaded, m_secrets, m_messages);
    EXPECT_EQ(loaded.EdtPsw, fields.EdtPsw);
    // Reading fills the confirmation field EdtPsw2 with the same password as EdtPsw.
    EXPECT_EQ(loaded.EdtPsw2, fields.EdtPsw);
    EXPECT_EQ(loaded.EdtFTPPsw, fields.EdtFTPPsw);
    // A clean round trip shows no message.
    EXPECT_TRUE(m_messages.shown().empty());
}

TEST_F(SecretsTest, OlderPlainProfileIsRewrittenProtected)
{
    const std::string scrambled = ScrambleText(QStringLiteral("ftp-alt")).toStdString();
    // The older forms are the archive password in plain text and the FTP password in scrambled
    // form; both must be read as they are.
    write("alt.kst", "[Options]\nEncrypt=1\nPsw=AltesGeheimnis\n[FTP]\nEdtFTPPsw=" + scrambled + "\n");
    TvelIniFile ini(path("alt.kst"), germanLocale());
    ProfileFields fields;
    ReadProfileFile(ini, fields, m_secrets, m_messages);
    EXPECT_EQ(fields.EdtPsw, QStringLiteral("AltesGeheimnis"));
    EXPECT_EQ(fields.EdtFTPPsw, QStringLiteral("ftp-alt"));

    // Writing again replaces both with protected values, so neither old form is left in the file.
    WriteProfileFile(ini, fields, m_secrets);
    const std::string text = fileText(path("alt.kst"));
    EXPECT_EQ(text.find("AltesGeheimnis"), std::string::npos);
    EXPECT_EQ(text.find(scrambled), std::string::npos);
    ProfileFields reloaded;
    ReadProfileFile(ini, reloaded, m_secrets, m_messages);
    EXPECT_EQ(reloaded.EdtPsw, QStringLiteral("AltesGeheimnis"));
    EXPECT_EQ(reloaded.EdtFTPPsw, QStringLiteral("ftp-alt"));
    EXPECT_TRUE(m_messages.shown().empty());
}

TEST_F(SecretsTest, ForeignValueIsReportedKeptAndRefusesTheRun)
{
    SecretStore otherMachine(path("other/secret.key"));
    const std::string foreign = otherMachine.protect(QStringLiteral("fremd")).toStdString();
    // Both password fields hold a value protected with a key this store does not have.
    write("p.kst", "[Options]\nEncrypt=1\nPsw=" + foreign + "\n[FTP]\nEdtFTPPsw=" + foreign + "\n");
    TvelIniFile ini(path("p.kst"), germanLocale());
    ProfileFields fields;
    // A value already in the field must be cleared when the stored password cannot be read.
    fields.EdtPsw = QStringLiteral("vorher");
    ReadProfileFile(ini, fields, m_secrets, m_messages);

    // One error is shown for each undecryptable field.
    ASSERT_EQ(m_messages.shown().size(), 2U);
    EXPECT_EQ(m_messages.shown()[0].text, UndecryptablePasswordText());
    EXPECT_EQ(m_messages.shown()[0].text,
              QStringLiteral("Das gespeicherte Passwort kann auf diesem Rechner nicht entschlüsselt werden."));
    EXPECT_EQ(m_messages.shown()[0].kind, MessageKind::Error);
    EXPECT_TRUE(fields.EdtPsw.isEmpty());
    EXPECT_TRUE(fields.ChkEncrypt) << "never silently turns into no encryption";
    // The empty password with encryption still on must stop a run rather than archive without a
    // password.
    EXPECT_TRUE(PasswordUnavailable(fields));

    // Saving while the field is still empty writes back the foreign text unchanged, so the
    // password is not lost on the machine that can read it.
    WriteProfileFile(ini, fields, m_secrets);
    EXPECT_EQ(ini.readString(QStringLiteral("Options"), QStringLiteral("Psw"), QString()).toStdString(), foreign)
        << "the undecryptable value is kept";
    EXPECT_EQ(ini.readString(QStringLiteral("FTP"), QStringLiteral("EdtFTPPsw"), QString()).toStdString(), foreign);

    // Once the user types a new password, it is available again and replaces the foreign value
    // when saved.
    fields.EdtPsw = QStringLiteral("neu");
    EXPECT_FALSE(PasswordUnavailable(fields));
    WriteProfileFile(ini, fields, m_secrets);
    EXPECT_EQ(m_secrets.reveal(ini.readString(QStringLiteral("Options"), QStringLiteral("Psw"), QString())),
              QStringLiteral("neu"));
}

TEST_F(SecretsTest, DamagedScrambledFtpPasswordLoadsEmptyWithAMessage)
{
    // "e2zz" cannot be unscrambled; the entries after it must still be read.
    write("p.kst", "[FTP]\nEdtFTPPsw=e2zz\nEdtFTPPath=/weiter\n[Info]\nLblCount=3\n");
    ProfileFields fields;
    ReadProfileFile(TvelIniFile(path("p.kst"), germanLocale()), fields, m_secrets, m_messages);
    EXPECT_TRUE(fields.EdtFTPPsw.isEmpty());
    EXPECT_EQ(fields.EdtFTPPath, QStringLiteral("/weiter")) << "the load goes on";
    EXPECT_EQ(fields.LblCount, QStringLiteral("3"));
    ASSERT_EQ(m_messages.shown().size(), 1U);
    EXPECT_EQ(m_messages.shown()[0].text, DamagedFtpPasswordText());
}

TEST_F(SecretsTest, EmptyPasswordsStayEmptyWithoutAKey)
{
    ProfileFields fields;
    TvelIniFile ini(path("p.kst"), germanLocale());
    WriteProfileFile(ini, fields, m_secrets);
    // An empty password is written as an empty entry, not as a protected empty string.
    EXPECT_NE(fileText(path("p.kst")).find("\nPsw=\n"), std::string::npos);
    EXPECT_NE(fileText(path("p.kst")).find("\nEdtFTPPsw=\n"), std::string::npos);
    EXPECT_FALSE(QFile::exists(m_secrets.keyFile())) << "no key is needed for empty passwords";
}

TEST_F(SecretsTest, MissingKeyFolderLeavesTheProfileUntouched)
{
    write("blocker", "a file where the key folder should be");
    // A plain file sits where a folder of the key path should be, so the key file can never be
    // created.
    SecretStore blocked(path("blocker/Kastello/secret.key"));
    write("p.kst", "[Options]\nDate=1\n");
    ProfileFields fields;
    fields.EdtPsw = QStringLiteral("x");
    TvelIniFile ini(path("p.kst"), germanLocale());
    // The key is needed before anything is written, so the failure leaves the profile byte for
    // byte as it was.
    EXPECT_THROW(WriteProfileFile(ini, fields, blocked), ESecretKeyError);
    EXPECT_EQ(fileText(path("p.kst")), "[Options]\nDate=1\n");
}

} // namespace
