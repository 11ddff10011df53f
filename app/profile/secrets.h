// SPDX-License-Identifier: GPL-3.0-or-later
// Protection of the passwords stored in profiles.
//
// A protected value is "enc1:" + base64 of
//     nonce (12 bytes) | AES-256-GCM ciphertext of the UTF-8 text | tag (16 bytes)
// under a per-user key of 32 random bytes kept in the key file
// (<application-data folder>/Kastello/secret.key, created with mode 0600 in a
// folder of mode 0700 on first use). The tag authenticates the value, so a
// value protected under another user's or machine's key is recognised as
// undecryptable instead of giving garbage.
//
// An empty text stays empty: an empty password is stored as an empty value.
//
// A key file that others may read or write is never used as it is: its mode
// is set to 0600 and the user is told (the key may have been read, so the
// passwords should be changed); when the mode cannot be changed the key is
// refused, as if it were missing, with a message saying why.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace app {

class Keyring;

inline constexpr QLatin1StringView ProtectedPrefix{"enc1:"};

class SecretStore {
public:
    // keyFile: path of the key file; created on the first protect().
    explicit SecretStore(QString keyFile);
    ~SecretStore();
    SecretStore(const SecretStore&) = delete;
    SecretStore& operator=(const SecretStore&) = delete;

    // <appDataFolder>/Kastello/secret.key
    [[nodiscard]] static QString defaultKeyFile();

    [[nodiscard]] const QString& keyFile() const { return m_keyFile; }

    // True for a value in the protected form.
    [[nodiscard]] static bool isProtected(const QString& stored);

    // The protected form of text ("" for ""). Creates the key file when it is
    // missing; throws ESecretKeyError when the key can be neither read nor
    // created.
    [[nodiscard]] QString protect(const QString& text);

    // The text of a protected value; nullopt when it cannot be decrypted here
    // (no key, another key, damaged value). Never throws.
    [[nodiscard]] std::optional<QString> reveal(const QString& stored);

    // What the user must be told about the key file (its mode was repaired,
    // or the key was refused), once; nullopt when there is nothing to tell.
    [[nodiscard]] std::optional<QString> takeNotice();

    // The desktop's keyring that profiles keep their passwords in besides
    // the sealed copy (not owned; nullptr: none, only the sealed form).
    void setKeyring(Keyring* keyring) { m_keyring = keyring; }
    [[nodiscard]] Keyring* keyring() const { return m_keyring; }

private:
    // True when the open key file may be used: private already, or made so.
    [[nodiscard]] bool keyFileIsPrivate();

    // Loads the key; with create, makes a new one when the file is missing.
    [[nodiscard]] bool loadKey(bool create);

    QString m_keyFile;
    QByteArray m_key; // 32 bytes once loaded; wiped on destruction
    std::optional<QString> m_notice;
    Keyring* m_keyring = nullptr;
};

// Caption of the message about the key file: "Schlüsseldatei"
[[nodiscard]] QString SecretKeyNoticeCaption();

} // namespace app
