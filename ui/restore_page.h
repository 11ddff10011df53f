// SPDX-License-Identifier: GPL-3.0-or-later
// The page "Wiederherstellen" (TabRestore): the backups of the open profile
// (LvwBackups, newest first) with "Andere Sicherung öffnen…", below them on
// request ("Ziel abfragen") the profile's backups on its remote and FTP
// targets, which are downloaded into a private folder when chosen; the chosen
// archive's contents as a tree (TvwContents) with a filter (EdtFilter), and
// the commands "Wiederherstellen…", "Mit Original vergleichen" and
// "Sicherung prüfen". A double click on a file opens a copy of it with the
// desktop's program. The work is done by app/ (the backup catalog, the tree
// model, the restore plan and run, the comparison); the page asks the
// questions and shows progress and outcomes.
#pragma once

#include "app/profile/profile_fields.h"
#include "app/restore/backup_catalog.h"
#include "app/restore/remote_backups.h"
#include "app/restore/restore_run.h"
#include "app/restore/source_compare.h"
#include "app/run/run_history.h"

#include "archive/reader/zip_reader.h"

#include <QHash>
#include <QTemporaryDir>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;
class QTreeWidget;

namespace app {
class ArchiveTreeModel;
class FileDialogService;
class MessageService;
} // namespace app

namespace ui {

// What the restore dialog asks.
struct RestoreDialogChoice {
    app::RestoreChoice choice;
    app::OverwritePolicy policy = app::OverwritePolicy::Ask;
    bool restoreOwners = false;
};

class RestorePage final : public QWidget {
    Q_OBJECT

public:
    RestorePage(app::MessageService& messages, app::FileDialogService& dialogs, QWidget* parent = nullptr);
    ~RestorePage() override;

    // Lists the backups of a profile: N is its expanded target name,
    // backedUpFolders its selection's folders (for the comparison).
    void showProfileBackups(const QString& N, const app::ProfileFields& fields, const QStringList& backedUpFolders);
    // The tested state of archives as the runs that wrote them found it
    // (from the profile's history); a test on this page since wins.
    void setTestedArchives(const QHash<QString, app::ArchiveTest>& tested);
    // Opens an archive (a whole one, the first or last part of a split set, a
    // self-extracting one) and shows its contents. False, after a message,
    // when it cannot be read.
    bool openArchive(const QString& path);
    // "Andere Sicherung öffnen…"
    void openOtherArchive();
    // The archive shown ("" when none).
    [[nodiscard]] QString archivePath() const;

    // The commands; each works on the selected entries (none: everything).
    void restoreSelection();
    void compareWithSource();
    void testArchive();
    // "Ziel abfragen": lists the profile's backups on its targets below the
    // local ones; a target that cannot be asked is named with the reason in
    // the line below the list.
    void queryTargets();

    [[nodiscard]] QTreeView* contents() const { return m_tree; }
    [[nodiscard]] app::ArchiveTreeModel& model() const { return *m_model; }
    [[nodiscard]] QLineEdit* filterEdit() const { return m_filter; }
    [[nodiscard]] QTreeWidget* backups() const { return m_backups; }
    [[nodiscard]] const app::CompareResult& lastComparison() const { return m_lastComparison; }
    [[nodiscard]] QPushButton* queryTargetsButton() const { return m_queryTargets; }
    [[nodiscard]] QLabel* targetsLine() const { return m_targetsLine; }

    // Questions the page asks besides message boxes; tests replace them.
    std::function<std::optional<RestoreDialogChoice>(bool originalPlaceKnown, bool hasSelection)> chooseRestore;
    std::function<std::optional<QString>(const QString& archive, int attempt)> askPassword;
    std::function<void(const app::CompareResult& result)> showComparison;
    // Opens a file with the desktop's program; false when none could.
    std::function<bool(const QString& path)> openFile;
    // The catalog of a profile's backups on its targets.
    std::function<std::unique_ptr<app::RemoteBackupCatalog>(const QString& N, const app::ProfileFields& fields)>
        makeRemoteCatalog;
    // The copy that the last double click opened.
    [[nodiscard]] const QString& lastOpenedCopy() const { return m_lastOpened; }

Q_SIGNALS:
    // The archive shown changed (the window's caption names it).
    void archiveChanged(const QString& path);
    // A restore or a test ended: its page "Protokoll".
    void reportReady(const app::ReportPage& page);

private:
    // Where a row of the list of backups finds its backup: the index in
    // m_profileBackups (-1 for a backup on a target), and the index in the
    // remote catalog's backups.
    static constexpr int BackupIndexRole = Qt::UserRole + 1;
    static constexpr int RemoteIndexRole = Qt::UserRole + 2;

    bool open(const app::BackupArchive& backup);
    void countEntries(int generation, int index);
    void backupChosen();
    void remoteBackupChosen(int index);
    // The profile's targets changed: the old listing and its copies go (and
    // an archive shown from them is closed).
    void dropRemoteCatalog();
    void showRemoteBackups();
    void openEntry(const QModelIndex& index);
    [[nodiscard]] QStringList selectedNames() const;
    [[nodiscard]] QStringList storedNames() const;
    [[nodiscard]] bool originalPlaceKnown() const;
    void showBackups();
    void setBusy(bool busy);
    // A password for the archive before reading an encrypted entry (the
    // last one given is kept for the archive).
    [[nodiscard]] std::optional<QString> passwordFor(int attempt);

    app::MessageService& m_messages;
    app::FileDialogService& m_dialogs;
    QTreeWidget* m_backups = nullptr;
    QLabel* m_archiveLabel = nullptr;
    QLineEdit* m_filter = nullptr;
    QTreeView* m_tree = nullptr;
    QCheckBox* m_checkContent = nullptr;
    QPushButton* m_restore = nullptr;
    QPushButton* m_compare = nullptr;
    QPushButton* m_test = nullptr;
    QPushButton* m_queryTargets = nullptr;
    QLabel* m_targetsLine = nullptr;
    app::ArchiveTreeModel* m_model = nullptr;

    QString m_target;
    app::ProfileFields m_fields;
    QStringList m_backedUpFolders;
    QList<app::BackupArchive> m_profileBackups;
    std::unique_ptr<app::RemoteBackupCatalog> m_remote;
    QString m_remoteKey; // the target and target settings m_remote was made for
    bool m_remoteQueried = false;
    // The state shown in the column "Prüfung" for an archive.
    [[nodiscard]] QString testText(const QString& path) const;
    QHash<QString, QString> m_testOutcome;       // archive path -> "fehlerfrei" / "fehlerhaft"
    QHash<QString, app::ArchiveTest> m_runTests; // archive path -> the writing run's test
    std::optional<app::BackupArchive> m_shown;
    bool m_shownIsProfiles = false;
    archive::reader::TZEZIrUzo m_reader;
    std::unique_ptr<platform::Stream> m_stream;
    std::unique_ptr<QTemporaryDir> m_openedCopies;
    app::CompareResult m_lastComparison;
    int m_listGeneration = 0; // a new list stops the counting of the old one
    int m_openedCount = 0;
    QString m_lastOpened;
};

} // namespace ui
