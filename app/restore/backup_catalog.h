// SPDX-License-Identifier: GPL-3.0-or-later
// The backups that belong to a profile, as they lie in its target folder: the
// archive of the target name, its date-stamped variants, split sets (shown
// once, with their parts) and the self-extracting variant. Names are taken
// literally: wildcard characters in the target name match only themselves,
// and look-alike files (other date forms, other base names, other
// extensions) are not backups of the profile.
#pragma once

#include "app/profile/profile_fields.h"

#include "archive/reader/zip_reader.h"
#include "platform/stream.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace app {

struct BackupArchive {
    QString path;         // the archive; for a split set the name it had before it was split
    QStringList parts;    // a split set's parts in order (empty for a whole archive)
    bool complete = true; // false: a split set with a missing part
    bool selfExtracting = false;
    QDateTime modified; // the newest modification time of its files
    qint64 size = 0;    // bytes, all parts together

    [[nodiscard]] bool isSplit() const { return !parts.isEmpty(); }
};

// The backups for the target N (the expanded target name with its
// extension, as the run uses it) and the profile's naming options
// (ChkAddName), newest first.
[[nodiscard]] QList<BackupArchive> FindProfileBackups(const QString& N, const ProfileFields& fields);

// A file of a folder that may be one of a profile's backups.
struct CatalogFile {
    QString name; // without folder
    qint64 size = 0;
    QDateTime modified; // invalid when not known
};

// FindProfileBackups over the plain files of a folder given as a list (a
// local folder, or a folder on a server): the paths and parts of the
// backups are folder + name. Without modification times the backups are
// ordered by name, the newest stamp first.
[[nodiscard]] QList<BackupArchive> GroupProfileBackups(const QString& N, const ProfileFields& fields,
                                                       const QList<CatalogFile>& files, const QString& folder);

// Opens a backup in reader: a whole archive by its name, a split set through
// a stream over its parts, which stream keeps (it must live as long as the
// reader reads). Reads the directory. Throws the engine's errors, or AppError
// for an incomplete split set.
void OpenBackup(archive::reader::TZEZIrUzo& reader, const BackupArchive& backup,
                std::unique_ptr<platform::Stream>& stream);

} // namespace app
