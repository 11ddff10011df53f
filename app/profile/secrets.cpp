// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/profile/secrets.h"

#include "app/app_error.h"
#include "archive/crypto/random_source.h"
#include "archive/crypto/sealed_box.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <span>
#include <utility>

namespace app {

namespace {

// The loaded key must be exactly this many bytes long. Holding it as an int lets it be compared
// directly with QByteArray::size().
constexpr int KeyBytes = static_cast<int>(archive::crypto::kSealKeySize);
// This is how many bytes sealing adds to the plain text. protect sizes its output as text length
// plus this, and reveal rejects decoded values shorter than it.
constexpr int SealOverhead = static_cast<int>(archive::crypto::kSealOverhead);
// Binds every value to this format.
constexpr std::uint8_t AssociatedData[] = {'k', 'a', 's', 't', 'e', 'l', 'l', 'o', '-', 'e', 'n', 'c', '1'};

std::span<std::uint8_t> bytes(QByteArray& data)
{
    return {reinterpret_cast<std::uint8_t*>(data.data()), static_cast<std::size_t>(data.size())};
}

std::span<const std::uint8_t> bytes(const QByteArray& data)
{
    return {reinterpret_cast<const std::uint8_t*>(data.constData()), static_cast<std::size_t>(data.size())};
}

// Empty arrays are skipped. Any other array is overwritten in place through wipeSecret.
void wipe(QByteArray& data)
{
    if (!data.isEmpty()) {
        archive::crypto::wipeSecret(bytes(data));
    }
}

// Wipes a byte array's content before it is released.
struct Wiped {
    // The destructor wipes the content on every way out of a scope, including early returns and
    // thrown exceptions.
    QByteArray data;
    ~Wiped() { wipe(data); }
};

} // namespace

SecretStore::SecretStore(QString keyFile) : m_keyFile(std::move(keyFile)) {}

SecretStore::~SecretStore()
{
    // Once loaded, the key stays in memory for the store's whole lifetime and is wiped only here.
    wipe(m_key);
}

QString SecretStore::defaultKeyFile()
{
    // The relative part is appended as it is, with no separator added in between.
    return QString::fromStdString(platform::appDataFolder()) + QStringLiteral("Kastello/secret.key");
}

bool SecretStore::isProtected(const QString& stored)
{
    // Only the prefix is checked here; reveal judges the rest of the value.
    return stored.startsWith(ProtectedPrefix);
}

bool SecretStore::loadKey(bool create)
{
    // A cached key answers at once, so after the first success the file is never read again by
    // this store.
    if (m_key.size() == KeyBytes) {
        return true;
    }
    QFile file(m_keyFile);
    if (file.open(QIODevice::ReadOnly)) {
        // A key file that stays open to others returns false here without falling through to
        // creation, so it is never replaced.
        if (!keyFileIsPrivate()) {
            return false;
        }
        // Reading one byte more than a key shows whether the file is longer. A 33-byte file yields
        // 33 bytes and fails the size check, while a 32-byte file yields exactly 32.
        Wiped content{file.read(KeyBytes + 1)};
        if (content.data.size() != KeyBytes) {
            return false; // not a key of ours; never overwrite it
        }
        m_key = content.data;
        // This gives m_key a buffer of its own, so the buffer filled by read() belongs to content
        // alone and is the one its destructor overwrites.
        m_key.detach();
        return true;
    }
    // A file that exists but could not be opened is never created over, and neither is anything
    // when create is false.
    if (!create || file.exists()) {
        return false;
    }
    const QString folder = QFileInfo(m_keyFile).absolutePath();
    if (!QDir().mkpath(folder)) {
        return false;
    }
    // The folder is limited to its owner, also when mkpath found it already there.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QByteArray key(KeyBytes, '\0');
    try {
        // If the system random source fails, nothing is written and the call reports failure.
        archive::crypto::osRandomSource().fill(bytes(key));
    } catch (const std::exception&) {
        return false;
    }
    QFile created(m_keyFile);
    // NewOnly: of two programs starting at once only one creates the key.
    if (!created.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        wipe(key);
        // Another process created the file in between, so its key is read instead, with creation
        // off so this retry cannot recurse again.
        return loadKey(false);
    }
    const bool written = created.write(key) == KeyBytes && created.flush();
    created.close();
    if (!written) {
        // A partly written file is removed. Otherwise every later loadKey would find a file of the
        // wrong size and refuse it.
        created.remove();
        wipe(key);
        return false;
    }
    m_key = key;
    // key and m_key share one buffer here; since data() detaches, wiping key overwrites a copy of
    // its own and m_key keeps the bytes.
    wipe(key);
    return true;
}

bool SecretStore::keyFileIsPrivate()
{
    constexpr QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                QFileDevice::WriteOther | QFileDevice::ExeOther;
    // None of the group or other bits are set, so the file is used with no notice.
    if (!(QFile::permissions(m_keyFile) & others)) {
        return true;
    }
    const QString file = QDir::toNativeSeparators(m_keyFile);
    // The key is still used after the repair, but the notice remains because others may already
    // have read it.
    if (QFile::setPermissions(m_keyFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        m_notice = QStringLiteral("Die Schlüsseldatei für gespeicherte Passwörter (%1) war auch für andere "
                                  "Benutzer zugänglich. Ihre Zugriffsrechte wurden auf den Eigentümer "
                                  "beschränkt (0600). Wer die Datei lesen konnte, kann die gespeicherten "
                                  "Passwörter entschlüsseln: Bitte ändern Sie diese Passwörter.")
                       .arg(file);
        return true;
    }
    m_notice = QStringLiteral("Die Schlüsseldatei für gespeicherte Passwörter (%1) ist auch für andere "
                              "Benutzer zugänglich, und ihre Zugriffsrechte können nicht beschränkt werden. "
                              "Der Schlüssel wird nicht verwendet. Bitte beschränken Sie die Rechte der "
                              "Datei auf den Eigentümer (chmod 600).")
                   .arg(file);
    // The refusal makes loadKey return false with this notice pending.
    return false;
}

std::optional<QString> SecretStore::takeNotice()
{
    // The notice is handed out once; a second call gives nullopt.
    return std::exchange(m_notice, std::nullopt);
}

QString SecretKeyNoticeCaption()
{
    return QStringLiteral("Schlüsseldatei");
}

QString SecretStore::protect(const QString& text)
{
    // An empty text returns before loadKey, so an empty password never creates the key file.
    if (text.isEmpty()) {
        return QString();
    }
    if (!loadKey(true)) {
        // A pending notice explains a refused key better than the generic message, and taking it
        // clears it.
        if (std::optional<QString> refused = takeNotice()) {
            throw ESecretKeyError(*refused);
        }
        throw ESecretKeyError(
            QStringLiteral("Der Schlüssel für gespeicherte Passwörter (%1) kann nicht gelesen oder angelegt werden.")
                .arg(QDir::toNativeSeparators(m_keyFile)));
    }
    Wiped plain{text.toUtf8()};
    // For example, a 5-byte UTF-8 password gets an output of 5 + SealOverhead bytes.
    QByteArray out(plain.data.size() + SealOverhead, '\0');
    try {
        archive::crypto::sealSecret(bytes(std::as_const(m_key)), AssociatedData, bytes(std::as_const(plain.data)),
                                    bytes(out));
    } catch (const std::exception&) {
        throw ESecretKeyError(QStringLiteral("Das Passwort kann nicht verschlüsselt werden."));
    }
    // Base64 output is ASCII, so the Latin-1 conversion keeps it unchanged.
    return QString(ProtectedPrefix) + QString::fromLatin1(out.toBase64());
}

std::optional<QString> SecretStore::reveal(const QString& stored)
{
    if (!isProtected(stored)) {
        return std::nullopt;
    }
    // QString::toLatin1 turns characters outside Latin-1 into '?', which the aborting base64
    // decode then rejects.
    const QByteArray encoded = stored.mid(ProtectedPrefix.size()).toLatin1();
    const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    // Malformed values fail before the key is touched. reveal loads without creating, so it never
    // makes a key file.
    if (!decoded || decoded.decoded.size() < SealOverhead || !loadKey(false)) {
        return std::nullopt;
    }
    Wiped plain{QByteArray(decoded.decoded.size() - SealOverhead, '\0')};
    // openSecret returns false for a different key or an altered value; the plain buffer is wiped
    // either way.
    if (!archive::crypto::openSecret(bytes(std::as_const(m_key)), AssociatedData, bytes(decoded.decoded),
                                     bytes(plain.data))) {
        return std::nullopt;
    }
    const QString text = QString::fromUtf8(plain.data);
    return text;
}

} // namespace app
