// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/profile/keyring.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QEventLoop>
#include <QUuid>

#include <qt6keychain/keychain.h>

namespace app {

namespace {

// Service name of every QtKeychain job below; the references from NewKeyringReference are the keys
// inside it.
const QString kService = QStringLiteral("Kastello");

// Runs a job of QtKeychain to its end; true when it succeeded.
bool finish(QKeychain::Job& job)
{
    // The job is a local object of the caller, so QtKeychain's automatic deletion after finished
    // would delete an object the caller still owns; it stays off.
    job.setAutoDelete(false);
    job.setInsecureFallback(false); // never a plain file instead of the keyring
    // A local event loop blocks until finished fires, which makes each keyring call synchronous;
    // the connection is made before start() so the end of the job reaches the loop.
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
    return job.error() == QKeychain::NoError;
}

bool sessionHasSecretService()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface() == nullptr) {
        return false;
    }
    // Asking may start the service through D-Bus activation.
    const QDBusReply<bool> registered = bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"));
    if (registered.isValid() && registered.value()) {
        return true;
    }
    // Not registered yet: the service still counts when the bus can start it on demand.
    const QDBusReply<QStringList> activatable = bus.interface()->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(QStringLiteral("org.freedesktop.secrets"));
}

} // namespace

QString NewKeyringReference()
{
    // The random UUID is taken without braces, so the reference is "Kastello/" followed by the
    // 36-character UUID form.
    return QStringLiteral("Kastello/") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

std::optional<QString> SessionKeyring::read(const QString& reference)
{
    if (!available()) {
        return std::nullopt;
    }
    QKeychain::ReadPasswordJob job(kService);
    job.setKey(reference);
    if (!finish(job)) {
        return std::nullopt;
    }
    return job.textData();
}

bool SessionKeyring::write(const QString& reference, const QString& text)
{
    if (!available()) {
        return false;
    }
    QKeychain::WritePasswordJob job(kService);
    job.setKey(reference);
    job.setTextData(text);
    return finish(job);
}

bool SessionKeyring::remove(const QString& reference)
{
    if (!available()) {
        return false;
    }
    QKeychain::DeletePasswordJob job(kService);
    job.setKey(reference);
    return finish(job);
}

// The D-Bus probe runs on the first call only; its answer, true or false, is kept for the life of
// this object, so a keyring that appears later is not seen.
bool SessionKeyring::available()
{
    if (!m_available) {
        m_available = sessionHasSecretService();
    }
    return *m_available;
}

QString PasswordPlaceText(bool keyringAvailable)
{
    return keyringAvailable
               ? QStringLiteral("Passwörter werden im Schlüsselbund der Sitzung gespeichert (mit einer versiegelten "
                                "Kopie für Läufe ohne Sitzung).")
               : QStringLiteral("Kein Schlüsselbund erreichbar: Passwörter werden versiegelt im Profil gespeichert "
                                "(Schlüsseldatei secret.key).");
}

} // namespace app
