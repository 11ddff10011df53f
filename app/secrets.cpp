// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/secrets.h"

#include "app/app_error.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <utility>

namespace app {

namespace {

// 32 key bytes give AES-256, the cipher used by protect and reveal, and loadKey accepts a key file
// only when it holds exactly this many bytes.
constexpr int KeyBytes = 32;
// The nonce length is set explicitly as the GCM IV length, and each protected value stores a fresh
// random nonce in front of its ciphertext.
constexpr int NonceBytes = 12;
// The GCM tag is stored after the ciphertext, so a protected value decodes to at least NonceBytes
// + TagBytes = 28 bytes.
constexpr int TagBytes = 16;
// Binds every value to this format.
constexpr unsigned char AssociatedData[] = {'k', 'a', 's', 't', 'e', 'l', 'l', 'o', '-', 'e', 'n', 'c', '1'};

// Deleter that lets unique_ptr free the OpenSSL cipher context on every exit path, including the
// early ends of the && chains in protect and reveal.
struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// Views a byte array's buffer as unsigned bytes for the OpenSSL calls; calling data() on a
// non-const QByteArray gives a buffer not shared with other copies.
auto bytes(QByteArray& data)
{
    return reinterpret_cast<unsigned char*>(data.data());
}

auto bytes(const QByteArray& data)
{
    return reinterpret_cast<const unsigned char*>(data.constData());
}

// Wipes a byte array's content before it is released.
struct Wiped {
    QByteArray data;
    // OPENSSL_cleanse overwrites the bytes in a way the compiler does not drop as a dead store, so
    // key or plaintext bytes do not linger in released memory.
    ~Wiped()
    {
        if (!data.isEmpty()) {
            OPENSSL_cleanse(data.data(), static_cast<std::size_t>(data.size()));
        }
    }
};

} // namespace

// Only the path is kept; the key is read or created lazily by loadKey on the first protect or
// reveal.
SecretStore::SecretStore(QString keyFile) : m_keyFile(std::move(keyFile)) {}

SecretStore::~SecretStore()
{
    // m_key is filled only by loadKey, always with KeyBytes bytes, and is wiped when the store
    // ends.
    if (!m_key.isEmpty()) {
        OPENSSL_cleanse(m_key.data(), static_cast<std::size_t>(m_key.size()));
    }
}

QString SecretStore::defaultKeyFile()
{
    return QString::fromStdString(platform::appDataFolder()) + QStringLiteral("Kastello/secret.key");
}

bool SecretStore::isProtected(const QString& stored)
{
    // A value counts as protected by its prefix alone; reveal still rejects it if the rest fails
    // to decode or authenticate.
    return stored.startsWith(ProtectedPrefix);
}

bool SecretStore::loadKey(bool create)
{
    // A key already loaded is reused, so the file is read at most once per store.
    if (m_key.size() == KeyBytes) {
        return true;
    }
    QFile file(m_keyFile);
    if (file.open(QIODevice::ReadOnly)) {
        // A file whose permissions are too open and cannot be narrowed is refused, and its content
        // is never read.
        if (!keyFileIsPrivate()) {
            return false;
        }
        // Reading one byte more than a key detects a longer file: a read of 33 bytes, like any
        // short one, means the file is not a key of this format.
        Wiped content{file.read(KeyBytes + 1)};
        if (content.data.size() != KeyBytes) {
            return false; // not a key of ours; never overwrite it
        }
        m_key = content.data;
        // detach gives m_key a buffer of its own, so the Wiped destructor at the end of the block
        // clears the buffer read from the file while m_key keeps the key.
        m_key.detach();
        return true;
    }
    // A file that exists but cannot be opened is never replaced, and with create false, as reveal
    // calls it, no key is made.
    if (!create || file.exists()) {
        return false;
    }
    const QString folder = QFileInfo(m_keyFile).absolutePath();
    if (!QDir().mkpath(folder)) {
        return false;
    }
    // The folder is limited to its owner (0700); the result is not checked, while the key file
    // itself is opened with owner-only rights below.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QByteArray key(KeyBytes, '\0');
    if (RAND_bytes(bytes(key), KeyBytes) != 1) {
        return false;
    }
    QFile created(m_keyFile);
    // NewOnly: of two programs starting at once only one creates the key.
    if (!created.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        OPENSSL_cleanse(key.data(), static_cast<std::size_t>(key.size()));
        // Another process created the file first: its key is read instead, with create false so
        // this branch cannot repeat.
        return loadKey(false);
    }
    const bool written = created.write(key) == KeyBytes && created.flush();
    created.close();
    if (!written) {
        // A partly written key file is removed so that a later call can create a new one instead
        // of refusing a file of the wrong size.
        created.remove();
        OPENSSL_cleanse(key.data(), static_cast<std::size_t>(key.size()));
        return false;
    }
    m_key = key;
    OPENSSL_cleanse(key.data(), static_cast<std::size_t>(key.size()));
    return true;
}

bool SecretStore::keyFileIsPrivate()
{
    constexpr QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                QFileDevice::WriteOther | QFileDevice::ExeOther;
    // Any group or other permission bit counts as too open; a file with 0600 or 0400 passes
    // unchanged.
    if (!(QFile::permissions(m_keyFile) & others)) {
        return true;
    }
    const QString file = QDir::toNativeSeparators(m_keyFile);
    // After narrowing to 0600 the key is still used, but m_notice asks the user to change the
    // stored passwords; takeNotice hands this text to the caller.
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
    return false;
}

std::optional<QString> SecretStore::takeNotice()
{
    // Returns the pending notice and clears it, so each notice reaches a caller once.
    return std::exchange(m_notice, std::nullopt);
}

QString SecretKeyNoticeCaption()
{
    return QStringLiteral("Schlüsseldatei");
}

QString SecretStore::protect(const QString& text)
{
    // An empty password stays empty and needs no key, so no key file is created for it.
    if (text.isEmpty()) {
        return QString();
    }
    if (!loadKey(true)) {
        // A notice from keyFileIsPrivate explains a refused key file more precisely than the
        // generic text.
        if (std::optional<QString> refused = takeNotice()) {
            throw ESecretKeyError(*refused);
        }
        throw ESecretKeyError(
            QStringLiteral("Der Schlüssel für gespeicherte Passwörter (%1) kann nicht gelesen oder angelegt werden.")
                .arg(QDir::toNativeSeparators(m_keyFile)));
    }
    Wiped plain{text.toUtf8()};
    // Layout nonce | ciphertext | tag; GCM ciphertext has the plaintext's length, so a 5-byte
    // UTF-8 password gives 12 + 5 + 16 = 33 bytes, which become 44 Base64 characters.
    QByteArray out(NonceBytes + plain.data.size() + TagBytes, '\0');
    unsigned char* nonce = bytes(out);
    unsigned char* cipher = nonce + NonceBytes;
    unsigned char* tag = cipher + plain.data.size();

    CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
    // The IV length is set before key and nonce are passed; the associated data goes in with a
    // null output buffer; Final writes no bytes in GCM but must run before the tag can be read.
    // Any failing step leaves ok false.
    const bool ok = context && RAND_bytes(nonce, NonceBytes) == 1 &&
                    EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                    EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, NonceBytes, nullptr) == 1 &&
                    EVP_EncryptInit_ex(context.get(), nullptr, nullptr, bytes(m_key), nonce) == 1 &&
                    EVP_EncryptUpdate(context.get(), nullptr, &length, AssociatedData, sizeof AssociatedData) == 1 &&
                    EVP_EncryptUpdate(context.get(), cipher, &length, bytes(plain.data),
                                      static_cast<int>(plain.data.size())) == 1 &&
                    EVP_EncryptFinal_ex(context.get(), cipher + length, &length) == 1 &&
                    EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, TagBytes, tag) == 1;
    if (!ok) {
        throw ESecretKeyError(QStringLiteral("Das Passwort kann nicht verschlüsselt werden."));
    }
    return QString(ProtectedPrefix) + QString::fromLatin1(out.toBase64());
}

std::optional<QString> SecretStore::reveal(const QString& stored)
{
    if (!isProtected(stored)) {
        return std::nullopt;
    }
    const QByteArray encoded = stored.mid(ProtectedPrefix.size()).toLatin1();
    const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    // Malformed Base64, data shorter than nonce plus tag, or no usable key all give nullopt;
    // loadKey(false) never creates a key just to read a value.
    if (!decoded || decoded.decoded.size() < NonceBytes + TagBytes || !loadKey(false)) {
        return std::nullopt;
    }
    const QByteArray& data = decoded.decoded;
    const auto cipherSize = static_cast<int>(data.size() - NonceBytes - TagBytes);
    const unsigned char* nonce = bytes(data);
    const unsigned char* cipher = nonce + NonceBytes;
    // The tag is copied because EVP_CTRL_GCM_SET_TAG takes a non-const pointer, while data is
    // const.
    QByteArray tag = data.right(TagBytes);
    Wiped plain{QByteArray(cipherSize, '\0')};

    CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
    int finalLength = 0;
    const bool ok =
        context && EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, NonceBytes, nullptr) == 1 &&
        EVP_DecryptInit_ex(context.get(), nullptr, nullptr, bytes(m_key), nonce) == 1 &&
        EVP_DecryptUpdate(context.get(), nullptr, &length, AssociatedData, sizeof AssociatedData) == 1 &&
        EVP_DecryptUpdate(context.get(), bytes(plain.data), &length, cipher, cipherSize) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, TagBytes, tag.data()) == 1 &&
        EVP_DecryptFinal_ex(context.get(), bytes(plain.data) + length, &finalLength) == 1;
    if (!ok) {
        // A failed check gives nullopt, never partly decrypted text; the Wiped buffer clears
        // whatever was decrypted.
        return std::nullopt;
    }
    const QString text = QString::fromUtf8(plain.data);
    return text;
}

} // namespace app
