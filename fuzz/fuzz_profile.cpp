// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of the profile reader. The input is a profile file: it is
// written to a file in a private temporary folder and loaded as the editor
// loads a profile (every key, the selection rows, the ignore lines, the
// protected passwords against a key made here); the INI layout is also parsed,
// changed and written back in memory. Whatever the file holds, loading must
// give fields or a message, never a crash.
#include "app/message_service.h"
#include "app/profile/ini_document.h"
#include "app/profile/ini_file.h"
#include "app/profile/profile_fields.h"
#include "app/profile/profile_io.h"
#include "app/profile/secrets.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

class SilentMessages final : public app::MessageService {
public:
    app::MessageResult TaskMessageDlg(const QString&, const QString&, app::MessageKind, int,
                                      app::MessageButtons buttons) override
    {
        return app::defaultAnswer(buttons);
    }
};

struct Workspace {
    QTemporaryDir folder;
    QString profile;
    std::unique_ptr<app::SecretStore> secrets;

    Workspace()
    {
        if (!folder.isValid()) {
            std::abort();
        }
        profile = folder.filePath(QStringLiteral("fuzz.kst"));
        secrets = std::make_unique<app::SecretStore>(folder.filePath(QStringLiteral("secret.key")));
        // A key exists, so protected values of the seeds are decrypted.
        static_cast<void>(secrets->protect(QStringLiteral("geheim")));
    }
};

Workspace& workspace()
{
    static Workspace* const space = new Workspace; // lives to the end of the process
    return *space;
}

void exerciseLayout(const QByteArray& bytes)
{
    app::IniDocument document = app::IniDocument::parse(bytes);
    static_cast<void>(document.numberedValues(QByteArrayLiteral("Backup")));
    for (const QByteArray& key : document.keys(QByteArrayLiteral("Options"))) {
        static_cast<void>(document.value(QByteArrayLiteral("Options"), key));
    }
    document.setValue(QByteArrayLiteral("Options"), QByteArrayLiteral("BackupDir"),
                      app::IniDocument::encodeValue(bytes.left(64)));
    document.replaceNumberedSection(QByteArrayLiteral("Ignore"), {QByteArrayLiteral("*.tmp")});
    static_cast<void>(document.eraseSection(QByteArrayLiteral("FTP")));
    static_cast<void>(app::IniDocument::parse(document.serialize()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Workspace& space = workspace();
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    {
        QFile file(space.profile);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
            std::abort();
        }
    }
    const app::TvelIniFile ini(space.profile, QLocale(QLocale::German, QLocale::Germany));
    app::ProfileFields fields;
    SilentMessages messages;
    app::ReadProfileFile(ini, fields, *space.secrets, messages);
    app::ShowSecretKeyNotice(*space.secrets, messages);
    exerciseLayout(bytes);
    return 0;
}
