// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop's keyring (a Secret Service such as GNOME Keyring or KWallet)
// as a store for the passwords of profiles.
//
// A profile whose password lives in the keyring keeps a reference to the
// entry ("PswRef" / "FTPPswRef": "Kastello/" and a random identifier) and,
// as before, the sealed copy under the key file (SecretStore), so that an
// older version of the program and a run that cannot reach the keyring (a
// scheduled run without a session, a server) still find the password.
#pragma once

#include <QString>

#include <optional>

namespace app {

class Keyring {
public:
    virtual ~Keyring() = default;
    // The text of an entry; nullopt when the keyring cannot be reached or
    // has no such entry.
    [[nodiscard]] virtual std::optional<QString> read(const QString& reference) = 0;
    // Stores text under reference; false when the keyring cannot be reached.
    virtual bool write(const QString& reference, const QString& text) = 0;
    // Removes an entry; false when it cannot be reached.
    virtual bool remove(const QString& reference) = 0;
    // True when the session has a keyring that answers.
    [[nodiscard]] virtual bool available() = 0;
};

// A new reference: "Kastello/" + a random identifier.
[[nodiscard]] QString NewKeyringReference();

// The keyring of the session through QtKeychain (service "Kastello"). Each
// call waits for the keyring's answer. Without a session bus or a Secret
// Service every call fails, and nothing is stored in any other place.
class SessionKeyring final : public Keyring {
public:
    [[nodiscard]] std::optional<QString> read(const QString& reference) override;
    bool write(const QString& reference, const QString& text) override;
    bool remove(const QString& reference) override;
    [[nodiscard]] bool available() override;

private:
    std::optional<bool> m_available;
};

// The line of the settings dialog: where passwords of profiles are kept.
[[nodiscard]] QString PasswordPlaceText(bool keyringAvailable);

} // namespace app
