// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/run/plug_watch.h"

#include "app/app_error.h"
#include "app/engine_strings.h"
#include "app/profile/ini_file.h"
#include "app/run/backup_target.h"
#include "app/run/scheduled_run.h"
#include "platform/drives.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSaveFile>

namespace app {

namespace {

// The section and keys where profileSaved writes the volume and volumeMounted reads it back; both
// sides must use the same names.
const QString PlugSection = QStringLiteral("Plug");
const QString UuidKey = QStringLiteral("VolumeUUID");
const QString LabelKey = QStringLiteral("VolumeLabel");

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile replaces the target only on commit, so a reader never sees half a file; any
    // failing step throws with the native path.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        throw AppError(QStringLiteral("Die Datei \"%1\" kann nicht geschrieben werden: %2")
                           .arg(QDir::toNativeSeparators(path), file.errorString()));
    }
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A missing or unreadable file reads as empty, which profiles() turns into an empty list and
    // fromJson into an empty object.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A program path as one argument of a desktop entry's Exec key: quoted
// when it holds anything but plain path characters, with '"', '`', '$' and
// '\' escaped inside the quotes, and every '\' doubled once more for the
// entry's string value.
QString execArgument(const QString& program)
{
    bool plain = !program.isEmpty();
    for (const QChar c : program) {
        if (!(c.isLetterOrNumber() || QStringLiteral("/._+-").contains(c))) {
            plain = false;
        }
    }
    if (plain) {
        return program;
    }
    QString quoted;
    for (const QChar c : program) {
        // Example: a$b becomes a, two backslashes, $, b inside quotes; reading the entry's string
        // value leaves one backslash, which escapes $ inside the Exec quotes.
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$')) {
            quoted += QStringLiteral("\\\\");
        } else if (c == QLatin1Char('\\')) {
            // A backslash gets three more, four in all, which the two levels of unescaping reduce
            // to one literal backslash.
            quoted += QStringLiteral("\\\\\\");
        }
        quoted += c;
    }
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

QStringList PlugIntervalCaptions()
{
    // The list index equals the stored PlugInterval value, so the order must match the enum.
    return {QStringLiteral("bei jedem Einstecken"), QStringLiteral("höchstens einmal stündlich"),
            QStringLiteral("höchstens einmal täglich")};
}

bool IsProfileVolume(const VolumeId& stored, const VolumeId& mounted)
{
    // A stored UUID alone decides, compared case-insensitively; without one the label must be
    // non-empty and equal exactly, case included.
    if (!stored.uuid.isEmpty()) {
        return stored.uuid.compare(mounted.uuid, Qt::CaseInsensitive) == 0;
    }
    return !stored.label.isEmpty() && stored.label == mounted.label;
}

VolumeId VolumeOfPath(const QString& path)
{
    const std::string bytes = toBytes(path);
    // A folder on a medium that is not plugged in would be found on the
    // root file system, which is no medium to watch.
    const bool onMedium = platform::isRemovableDrive(bytes) ||
                          (platform::mountPointOf(bytes) != "/" && !platform::unmountedMediumOf(bytes).has_value());
    if (!onMedium) {
        return {};
    }
    return VolumeId{fromBytes(platform::volumeUuid(bytes)), fromBytes(platform::volumeLabel(bytes))};
}

bool PlugStartDue(PlugInterval interval, const QDateTime& last, const QDateTime& now)
{
    if (!last.isValid()) {
        return true;
    }
    switch (interval) {
    case PlugInterval::EveryTime:
        return true;
    case PlugInterval::Hourly:
        // Example: last 10:00:00, now 10:59:59 gives 3599 seconds, not due; at 11:00:00 it is due.
        return last.secsTo(now) >= 3600;
    case PlugInterval::Daily:
        // Calendar days, not 24 hours: last start at 23:59, now 00:01 the next day is due.
        return last.date() != now.date();
    }
    return true;
}

PlugWatchFiles::PlugWatchFiles(QString dataFolder, QString configFolder)
    : m_dataFolder(std::move(dataFolder)), m_configFolder(std::move(configFolder))
{
}

QString PlugWatchFiles::listFile() const
{
    return m_dataFolder + QStringLiteral("Kastello/Waechter/Profile.txt");
}

QString PlugWatchFiles::startsFile() const
{
    return m_dataFolder + QStringLiteral("Kastello/Waechter/Starts.json");
}

QString PlugWatchFiles::autostartFile() const
{
    return m_configFolder + QStringLiteral("autostart/kastello-waechter.desktop");
}

QStringList PlugWatchFiles::profiles() const
{
    // SkipEmptyParts drops the empty piece after the final newline that writeList adds.
    return QString::fromUtf8(readFile(listFile())).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void PlugWatchFiles::writeList(const QStringList& profiles) const
{
    if (profiles.isEmpty()) {
        // An empty list removes the file instead of leaving an empty one.
        QFile::remove(listFile());
        return;
    }
    writeFile(listFile(), (profiles.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
}

QString WatcherAutostartEntry(const QString& program)
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Kastello-Wächter\n"
                          "Comment=Startet Sicherungen, wenn ihr Zieldatenträger eingesteckt wird\n"
                          "Exec=%1 --waechter\n"
                          "Icon=kastello\n"
                          "Terminal=false\n"
                          "NoDisplay=true\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(execArgument(program));
}

QString PlugWatchFiles::profileSaved(const QString& profilePath, const ProfileFields& fields,
                                     const QString& programFolder, const QString& program) const
{
    // With no data folder or an unsaved profile nothing is recorded and no file is touched.
    if (m_dataFolder.isEmpty() || profilePath.isEmpty()) {
        return QString();
    }
    const QString profile = QFileInfo(profilePath).absoluteFilePath();
    QStringList listed = profiles();
    QString warning;
    if (fields.ChkPlugStart) {
        TvelIniFile ini(profile);
        const QString target = TargetOfProfile(fields.EdtZiel, profile, programFolder);
        // The volume is that of the target's parent folder; an empty target yields no volume.
        const VolumeId volume = target.isEmpty() ? VolumeId{} : VolumeOfPath(QFileInfo(target).absolutePath());
        // A found volume overwrites both keys; otherwise what an earlier save stored stays, and
        // the warning is given only when neither key holds anything.
        if (!volume.uuid.isEmpty() || !volume.label.isEmpty()) {
            ini.writeString(PlugSection, UuidKey, volume.uuid);
            ini.writeString(PlugSection, LabelKey, volume.label);
        } else if (ini.readString(PlugSection, UuidKey, QString()).isEmpty() &&
                   ini.readString(PlugSection, LabelKey, QString()).isEmpty()) {
            warning = QStringLiteral("Der Datenträger des Sicherungsziels ist nicht erkannt: Das Ziel liegt nicht auf "
                                     "einem eingesteckten Wechseldatenträger. Stecken Sie den Datenträger ein und "
                                     "speichern Sie das Profil erneut, damit die Sicherung beim Einstecken startet.");
        }
        // The list is rewritten only when the profile is new to it, so repeated saves create no
        // duplicates.
        if (!listed.contains(profile)) {
            listed.append(profile);
            writeList(listed);
        }
        // The autostart entry is rewritten on each save with the option, so its Exec line follows
        // the current program path.
        writeFile(autostartFile(), WatcherAutostartEntry(program).toUtf8());
        return warning;
    }
    // removeAll counts every copy; zero means the profile was not listed, and the list and
    // autostart entry are left alone.
    if (listed.removeAll(profile) == 0) {
        return QString(); // never watched: nothing to undo
    }
    writeList(listed);
    if (listed.isEmpty()) {
        QFile::remove(autostartFile());
    }
    return QString();
}

PlugStarter::PlugStarter(PlugWatchFiles files, Clock clock, Starter starter)
    : m_files(std::move(files)), m_clock(std::move(clock)), m_starter(std::move(starter))
{
}

QStringList PlugStarter::volumeMounted(const VolumeId& mounted)
{
    // The start times are read once per mount; a missing or unparsable file gives an empty object,
    // so every profile counts as never started.
    QJsonObject starts = QJsonDocument::fromJson(readFile(m_files.startsFile())).object();
    const QDateTime now = m_clock();
    QStringList started;
    for (const QString& profile : m_files.profiles()) {
        if (!QFileInfo(profile).isFile()) {
            continue;
        }
        const TvelIniFile ini(profile);
        // The option is read from the profile itself, so a profile saved without it since the list
        // was written is not started.
        if (!ini.readBool(PlugSection, QStringLiteral("ChkPlugStart"), false)) {
            continue;
        }
        const VolumeId stored{ini.readString(PlugSection, UuidKey, QString()),
                              ini.readString(PlugSection, LabelKey, QString())};
        if (!IsProfileVolume(stored, mounted)) {
            continue;
        }
        const int value = ini.readInteger(PlugSection, QStringLiteral("CbxPlugInterval"), 2);
        // A missing key gives 2, Daily; a stored value outside 0 to 2 also falls back to Daily.
        const PlugInterval interval = value >= 0 && value <= 2 ? static_cast<PlugInterval>(value) : PlugInterval::Daily;
        // A profile without a recorded start gives an empty string and so an invalid time, which
        // PlugStartDue treats as due.
        const QDateTime last = QDateTime::fromString(starts.value(profile).toString(), Qt::ISODateWithMs);
        // The starter runs only for due profiles; if it fails, no start time is recorded, so the
        // next mount tries again.
        if (!PlugStartDue(interval, last, now) || !m_starter(profile)) {
            continue;
        }
        started.append(profile);
        starts.insert(profile, now.toString(Qt::ISODateWithMs));
    }
    if (!started.isEmpty()) {
        // The file is rewritten only when something started; entries of other profiles are kept
        // from what was read.
        writeFile(m_files.startsFile(), QJsonDocument(starts).toJson());
    }
    return started;
}

PlugStarter::Starter DetachedRunStarter(const QString& program)
{
    return [program](const QString& profilePath) {
        return QProcess::startDetached(program, ScheduledRunArguments(profilePath, ScheduledRunOptions{}));
    };
}

} // namespace app
