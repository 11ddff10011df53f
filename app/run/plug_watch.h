// SPDX-License-Identifier: GPL-3.0-or-later
// "Sicherung starten, wenn der Zieldatenträger eingesteckt wird": the
// profiles that the watcher (kastello --waechter, plug_watcher.h) starts
// when the medium of their target is mounted.
//
// When such a profile is saved, the file system that holds its target is
// identified by its UUID and label (the same values UDisks2 reports as
// IdUUID and IdLabel; the mount path changes from one plug-in to the next,
// these do not) and written to the profile's section "Plug" (VolumeUUID,
// VolumeLabel). A medium that is not mounted while the profile is saved keeps
// what an earlier save found. The profile's path goes into the watcher's list
// (<data folder>/Kastello/Waechter/Profile.txt, one path a line), and the
// XDG autostart entry <config folder>/autostart/kastello-waechter.desktop
// starts the watcher with each session. A profile saved without the option
// leaves the list; when the list is empty the autostart entry is removed.
//
// A mounted file system starts each listed profile that still has the
// option and whose volume it is (the UUID decides when the profile knows
// one, else the label), unattended as a scheduled run starts it
// ("kastello" "/P:<profile>" /S /X /F /L, a separate process), at most once
// per the profile's interval (CbxPlugInterval): every time, at most once an
// hour (60 minutes since the last start), at most once a day (not on the
// calendar day of the last start). The last start of each profile is kept in
// <data folder>/Kastello/Waechter/Starts.json.
#pragma once

#include "app/profile/profile_fields.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

namespace app {

// The choices of CbxPlugInterval, by their stored value.
enum class PlugInterval {
    EveryTime = 0,
    Hourly = 1,
    Daily = 2,
};

// The captions of the list, in the order of the stored values.
[[nodiscard]] QStringList PlugIntervalCaptions();

// A file system as the watcher knows it.
struct VolumeId {
    QString uuid;  // IdUUID
    QString label; // IdLabel

    friend bool operator==(const VolumeId&, const VolumeId&) = default;
};

// Whether a mounted file system is the stored volume of a profile: the
// UUID decides when one is stored, else the label; nothing stored matches
// nothing.
[[nodiscard]] bool IsProfileVolume(const VolumeId& stored, const VolumeId& mounted);

// The file system that holds path (it need not exist; its nearest existing
// parent decides), when it lies on a mounted medium other than the root file
// system; both empty otherwise.
[[nodiscard]] VolumeId VolumeOfPath(const QString& path);

// Whether the interval allows a start at now after the last start at last
// (invalid: never started).
[[nodiscard]] bool PlugStartDue(PlugInterval interval, const QDateTime& last, const QDateTime& now);

// The watcher's files in the user's folders; both folders end in "/".
class PlugWatchFiles {
public:
    PlugWatchFiles(QString dataFolder, QString configFolder);

    [[nodiscard]] QString listFile() const;      // the profiles to watch
    [[nodiscard]] QString startsFile() const;    // the last start of each
    [[nodiscard]] QString autostartFile() const; // the XDG autostart entry

    // The listed profiles (absolute paths).
    [[nodiscard]] QStringList profiles() const;

    // After the profile at profilePath was saved with fields: records the
    // target's volume in the profile (when the option is set), updates the
    // list and installs or removes the autostart entry, whose Exec line
    // starts program with --waechter. Returns a warning for the user ("" when
    // all is well): with the option set but no volume known for the target.
    // Throws AppError when a file cannot be written.
    QString profileSaved(const QString& profilePath, const ProfileFields& fields, const QString& programFolder,
                         const QString& program) const;

private:
    void writeList(const QStringList& profiles) const;

    QString m_dataFolder;
    QString m_configFolder;
};

// The text of the autostart entry that starts program as the watcher.
[[nodiscard]] QString WatcherAutostartEntry(const QString& program);

// Maps a mounted file system to the profiles to start, with their intervals.
class PlugStarter {
public:
    // Starts the profile at a path unattended; false when it could not be
    // started.
    using Starter = std::function<bool(const QString& profilePath)>;
    using Clock = std::function<QDateTime()>;

    PlugStarter(PlugWatchFiles files, Clock clock, Starter starter);

    // A file system was mounted: starts every profile of it that is due
    // (see the file comment) and returns their paths. The list and each
    // profile are read anew, so a profile saved meanwhile counts.
    QStringList volumeMounted(const VolumeId& mounted);

private:
    PlugWatchFiles m_files;
    Clock m_clock;
    Starter m_starter;
};

// Starts "program" "/P:<profile>" /S /X /F /L as a process of its own that
// outlives the watcher.
[[nodiscard]] PlugStarter::Starter DetachedRunStarter(const QString& program);

} // namespace app
