// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/restore_page.h"

#include "app/engine_messages.h"
#include "app/engine_strings.h"
#include "app/message_service.h"
#include "app/restore/archive_tree_model.h"
#include "app/text_helpers.h"
#include "app/user_locale.h"
#include "transfer/errors.h"
#include "ui/control_factory.h"
#include "ui/restore_dialogs.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace ui {

namespace {

QPushButton* namedButton(const char* name, const QString& caption, const QString& hint)
{
    // The object name is taken as Latin-1, and setHint attaches the hover text.
    auto* button = new QPushButton(caption);
    button->setObjectName(QString::fromLatin1(name));
    setHint(button, hint);
    return button;
}

// A transfer's progress in the progress dialog: the status line as the
// current step, the bytes of all files of the transfer together, the
// window's events processed (at most every 50 ms) so "Abbrechen" is heard.
class DialogTransferObserver final : public transfer::UploadObserver {
public:
    DialogTransferObserver(RestoreProgressDialog& dialog, int files, qint64 totalBytes) : m_dialog(dialog)
    {
        // The totals are fixed at construction; bytesDone and filesDone start at zero and are
        // built up from the callbacks below.
        m_progress.filesTotal = files;
        m_progress.bytesTotal = totalBytes;
    }

    void onStatus(const std::string& line) override
    {
        // The transfer's status line takes the place of the current file in the dialog.
        m_progress.currentFile = QString::fromStdString(line);
        pump();
    }
    void onWorkBegin(std::uint64_t totalBytes) override
    {
        // The first onWorkBegin only records the size. Each later one first adds the previous
        // file's size to m_base and counts that file as done. For parts of 100 and 50 bytes:
        // begin(100), work(60) shows 60; begin(50) moves the base to 100 with one file done;
        // work(20) shows 120.
        if (m_begun++ > 0) {
            m_base += m_current;
            ++m_progress.filesDone;
        }
        m_current = static_cast<qint64>(totalBytes);
        pump();
    }
    void onWork(std::uint64_t bytesDone) override
    {
        // bytesDone from the transfer counts within the current file, so the finished files' bytes
        // are added to get a figure for the whole transfer.
        m_progress.bytesDone = m_base + static_cast<qint64>(bytesDone);
        pump();
    }
    bool cancelRequested() override
    {
        // Runs pending events first, so a click on "Abbrechen" since the last pump is seen in this
        // answer.
        pump();
        return m_dialog.cancelRequested();
    }

private:
    // Every callback goes through this; showBetweenBlocks holds back repaints and event processing
    // to one every 50 ms.
    void pump() { m_dialog.showBetweenBlocks(m_progress); }

    RestoreProgressDialog& m_dialog;
    app::RestoreProgress m_progress;
    qint64 m_base = 0;    // bytes of the files done
    qint64 m_current = 0; // size of the file in transfer
    int m_begun = 0;
};

// What the remote catalog depends on: the target name and the targets'
// settings.
QString remoteKey(const QString& N, const app::ProfileFields& f)
{
    // The fields are joined with a NUL character so that neighbouring values cannot run together
    // ("ab"+"c" and "a"+"bc" give different keys). Flags appear as their numbers.
    // showProfileBackups rebuilds the catalog only when this key changes.
    return QStringList{N,
                       QString::number(f.ChkAddName),
                       QString::number(f.ChkRemote),
                       f.EdtRemoteURL,
                       f.EdtRemoteUser,
                       f.EdtRemotePsw,
                       f.EdtRemoteKeyFile,
                       f.EdtRemoteAccessKey,
                       f.EdtRemoteEndpoint,
                       f.EdtRemoteRegion,
                       f.EdtRemoteCAFile,
                       QString::number(f.ChkFTP),
                       f.EdtFTPHost,
                       f.EdtFTPPort,
                       f.EdtFTPUser,
                       f.EdtFTPPsw,
                       f.EdtFTPPath,
                       QString::number(f.ChkFTPTLS)}
        .join(QChar(0));
}

// The parts of the split set that path (any of its parts) belongs to, or an
// empty list when path is not a part.
QStringList splitSetOf(const QString& path)
{
    // Matches a name ending in a dot and at least three digits; "/b/Sich.zip.002" captures
    // "/b/Sich.zip" as the base.
    static const QRegularExpression partName(QStringLiteral("^(.*)\\.(\\d{3,})$"));
    const QRegularExpressionMatch m = partName.match(path);
    if (!m.hasMatch()) {
        return {};
    }
    QStringList parts;
    // Counts from .001 upward and stops at the first number with no file. The set therefore always
    // starts at .001, whichever part was given. For parts .001 to .003 it returns three paths; a
    // missing .001 gives an empty list, and the caller then treats the path as a single archive.
    for (int n = 1;; ++n) {
        // rightJustified pads to three digits without cutting longer numbers: 7 gives "007", 1000
        // gives "1000".
        const QString part = m.captured(1) + QLatin1Char('.') + QString::number(n).rightJustified(3, QLatin1Char('0'));
        if (!QFileInfo::exists(part)) {
            break;
        }
        parts << part;
    }
    return parts;
}

} // namespace

RestorePage::RestorePage(app::MessageService& messages, app::FileDialogService& dialogs, QWidget* parent)
    : QWidget(parent), m_messages(messages), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("TabRestore"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);

    // The profile's backups.
    auto* top = new QWidget;
    auto* topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    auto* listColumn = new QVBoxLayout;
    listColumn->addWidget(new QLabel(QStringLiteral("Sicherungen dieses Profils:")));
    m_backups = new QTreeWidget;
    m_backups->setObjectName(QStringLiteral("LvwBackups"));
    m_backups->setRootIsDecorated(false);
    m_backups->setHeaderLabels({QStringLiteral("Datum"), QStringLiteral("Sicherung"), QStringLiteral("Größe"),
                                QStringLiteral("Einträge"), QStringLiteral("Prüfung")});
    // All columns fit their contents, and only the "Sicherung" column takes up the extra width.
    m_backups->header()->setStretchLastSection(false);
    m_backups->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_backups->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_backups->setMinimumHeight(90);
    listColumn->addWidget(m_backups);
    topLayout->addLayout(listColumn, 1);
    auto* topButtons = new QVBoxLayout;
    auto* openOther = namedButton("BtnOpenOther", QStringLiteral("Andere Sicherung öffnen…"),
                                  QStringLiteral("Ein beliebiges ZIP-Archiv, eine geteilte oder selbstentpackende "
                                                 "Sicherung öffnen"));
    auto* refresh = namedButton("BtnRefreshBackups", QStringLiteral("Aktualisieren"),
                                QStringLiteral("Die Sicherungen im Zielordner neu einlesen"));
    // Starts disabled; showProfileBackups enables it once a catalog with targets exists.
    m_queryTargets = namedButton("BtnQueryTargets", QStringLiteral("Ziel abfragen"),
                                 QStringLiteral("Die Sicherungen dieses Profils auf dem Übertragungsziel und dem "
                                                "FTP-Server auflisten"));
    m_targetsLine = new QLabel;
    m_targetsLine->setObjectName(QStringLiteral("LblTargets"));
    m_targetsLine->setTextFormat(Qt::PlainText);
    m_targetsLine->setWordWrap(true);
    // Shown only after a query, with its result or the problems it met; dropRemoteCatalog hides it
    // again.
    m_targetsLine->hide();
    listColumn->addWidget(m_targetsLine);
    topButtons->addSpacing(18);
    topButtons->addWidget(openOther);
    topButtons->addWidget(refresh);
    topButtons->addWidget(m_queryTargets);
    topButtons->addStretch(1);
    topLayout->addLayout(topButtons);

    // The chosen archive's contents.
    auto* contents = new QWidget;
    auto* contentsLayout = new QVBoxLayout(contents);
    contentsLayout->setContentsMargins(0, 0, 0, 0);
    m_archiveLabel = new QLabel(QStringLiteral("Keine Sicherung geöffnet."));
    m_archiveLabel->setObjectName(QStringLiteral("LblArchive"));
    m_archiveLabel->setTextFormat(Qt::PlainText);
    contentsLayout->addWidget(m_archiveLabel);
    auto* filterRow = new QHBoxLayout;
    filterRow->addWidget(new QLabel(QStringLiteral("Filter:")));
    m_filter = new QLineEdit;
    m_filter->setObjectName(QStringLiteral("EdtFilter"));
    m_filter->setPlaceholderText(QStringLiteral("Teil eines Namens oder Muster wie *.odt"));
    m_filter->setClearButtonEnabled(true);
    filterRow->addWidget(m_filter, 1);
    contentsLayout->addLayout(filterRow);
    // The model belongs to the page and gets its reader in open(). Sorting by name starts
    // ascending.
    m_model = new app::ArchiveTreeModel(this);
    m_tree = new QTreeView;
    m_tree->setObjectName(QStringLiteral("TvwContents"));
    m_tree->setModel(m_model);
    m_tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_tree->setUniformRowHeights(true);
    m_tree->setSortingEnabled(true);
    m_tree->sortByColumn(app::ArchiveTreeModel::NameColumn, Qt::AscendingOrder);
    m_tree->header()->setSectionResizeMode(app::ArchiveTreeModel::NameColumn, QHeaderView::Stretch);
    m_tree->header()->setStretchLastSection(false);
    m_tree->setColumnWidth(app::ArchiveTreeModel::SizeColumn, 110);
    m_tree->setColumnWidth(app::ArchiveTreeModel::ModifiedColumn, 150);
    contentsLayout->addWidget(m_tree, 1);

    auto* commands = new QHBoxLayout;
    m_restore =
        namedButton("BtnRestore", QStringLiteral("Wiederherstellen…"),
                    QStringLiteral("Die ausgewählten Dateien und Ordner (ohne Auswahl: alles) wiederherstellen"));
    m_compare = namedButton("BtnCompare", QStringLiteral("Mit Original vergleichen"),
                            QStringLiteral("Die gesicherten Dateien mit den Dateien auf dem Datenträger vergleichen"));
    m_checkContent = namedCheckBox("ChkCompareContent", QStringLiteral("Inhalt prüfen"));
    setHint(m_checkContent, QStringLiteral("Beim Vergleich auch den Inhalt jeder Datei prüfen (CRC-32)"));
    m_test = namedButton("BtnTestArchive", QStringLiteral("Sicherung prüfen"),
                         QStringLiteral("Alle Einträge der Sicherung lesen und prüfen"));
    commands->addWidget(m_restore);
    commands->addWidget(m_compare);
    commands->addWidget(m_checkContent);
    commands->addStretch(1);
    commands->addWidget(m_test);
    contentsLayout->addLayout(commands);

    auto* splitter = new QSplitter(Qt::Vertical);
    splitter->setObjectName(QStringLiteral("SplRestore"));
    splitter->addWidget(top);
    splitter->addWidget(contents);
    // Extra height goes to the archive contents, not to the backup list.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({140, 400});
    layout->addWidget(splitter);

    // Questions of the reader (the next medium of a spanned backup, a
    // damaged archive) go through the message service, in German.
    m_reader.OnHandleMessage = [this](archive::reader::TZEZIrUzo&, int, const std::string& text, const std::string&,
                                      unsigned flags, int& result) {
        // The low four bits of flags pick the set of buttons. Yes/no and OK/cancel questions
        // become confirmation dialogs whose answer is mapped back to the reader's result codes.
        // Any other set is shown as a warning and answered with IDOK.
        const unsigned buttons = flags & 0x0F;
        if (buttons == archive::reader::MB_YESNO) {
            result =
                m_messages.TaskMessageDlg(app::EngineMessageText(text), {}, app::MessageKind::Confirmation, 0,
                                          app::MessageButton::Yes | app::MessageButton::No) == app::MessageResult::Yes
                    ? archive::reader::IDYES
                    : archive::reader::IDNO;
        } else if (buttons == archive::reader::MB_OKCANCEL) {
            result =
                m_messages.TaskMessageDlg(app::EngineMessageText(text), {}, app::MessageKind::Confirmation, 0,
                                          app::MessageButton::Ok | app::MessageButton::Cancel) == app::MessageResult::Ok
                    ? archive::reader::IDOK
                    : archive::reader::IDCANCEL;
        } else {
            m_messages.TaskMessageDlg(app::EngineMessageText(text), {}, app::MessageKind::Warning, 0,
                                      app::MessageButton::Ok);
            result = archive::reader::IDOK;
        }
    };
    // A cancelled dialog gives no value. Otherwise the destination, paths, overwrite policy and
    // owner flag come back together. Owners are offered only when app::CanRestoreOwners() allows
    // it.
    chooseRestore = [this](bool originalPlaceKnown, bool hasSelection) -> std::optional<RestoreDialogChoice> {
        RestoreDialog dialog(originalPlaceKnown, hasSelection, m_dialogs, this, app::CanRestoreOwners());
        if (dialog.exec() != QDialog::Accepted) {
            return std::nullopt;
        }
        return RestoreDialogChoice{dialog.choice(), dialog.policy(), dialog.restoreOwners()};
    };
    askPassword = [this](const QString& archive, int attempt) -> std::optional<QString> {
        // The first attempt asks plainly. Later ones say the password was wrong and show the
        // attempt against app::MaxPasswordAttempts, for example "Versuch 2 von 3".
        const QString question = attempt == 1
                                     ? QStringLiteral("Passwort für %1:").arg(QFileInfo(archive).fileName())
                                     : QStringLiteral("Das Passwort war falsch. Passwort für %1 (Versuch %2 von %3):")
                                           .arg(QFileInfo(archive).fileName())
                                           .arg(attempt)
                                           .arg(app::MaxPasswordAttempts);
        bool ok = false;
        const QString answer =
            QInputDialog::getText(this, QStringLiteral("Passwort"), question, QLineEdit::Password, QString(), &ok);
        // Cancelling gives no value. An empty password confirmed with OK is still returned as an
        // empty string.
        return ok ? std::optional<QString>(answer) : std::nullopt;
    };
    showComparison = [this](const app::CompareResult& result) {
        // CompareDialog keeps a reference to result; exec() blocks until the dialog closes, so
        // result lives for the whole dialog.
        CompareDialog dialog(result, m_messages, m_dialogs, this);
        dialog.exec();
    };
    // Hands the file to the desktop's default application and returns whether that could be
    // started.
    openFile = [](const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };

    auto* filterDelay = new QTimer(this);
    filterDelay->setSingleShot(true);
    filterDelay->setInterval(250);
    // Each keystroke restarts the 250 ms timer, so the model filters only once typing pauses and
    // not on every character.
    connect(m_filter, &QLineEdit::textChanged, filterDelay, qOverload<>(&QTimer::start));
    connect(filterDelay, &QTimer::timeout, this, [this] {
        m_model->setFilter(m_filter->text());
        // A non-empty filter expands the whole tree so that matches deep in folders are visible.
        // Clearing the filter leaves the tree as it is.
        if (!m_filter->text().isEmpty()) {
            m_tree->expandAll();
        }
    });
    // Both activating and clicking a row open it; backupChosen does nothing when that archive is
    // already shown.
    connect(m_backups, &QTreeWidget::itemActivated, this, [this] { backupChosen(); });
    connect(m_backups, &QTreeWidget::itemClicked, this, [this] { backupChosen(); });
    connect(openOther, &QPushButton::clicked, this, &RestorePage::openOtherArchive);
    // Re-reads with the target, fields and folders stored by the last showProfileBackups call.
    connect(refresh, &QPushButton::clicked, this,
            [this] { showProfileBackups(m_target, m_fields, m_backedUpFolders); });
    connect(m_tree, &QTreeView::doubleClicked, this, &RestorePage::openEntry);
    connect(m_restore, &QPushButton::clicked, this, &RestorePage::restoreSelection);
    connect(m_compare, &QPushButton::clicked, this, &RestorePage::compareWithSource);
    connect(m_test, &QPushButton::clicked, this, &RestorePage::testArchive);
    connect(m_queryTargets, &QPushButton::clicked, this, &RestorePage::queryTargets);
    // The catalog is built through this function so it is only created where showProfileBackups
    // needs a new one.
    makeRemoteCatalog = [](const QString& N, const app::ProfileFields& fields) {
        return std::make_unique<app::RemoteBackupCatalog>(N, fields);
    };
    m_queryTargets->setEnabled(false);
    // With no archive shown this disables restore, compare and test, while the lists stay usable.
    setBusy(false);
}

RestorePage::~RestorePage()
{
    // The model lets go of the reader before the reader's archive is cleared.
    m_model->setArchive(nullptr, false);
    m_reader.ClearZip();
}

void RestorePage::showProfileBackups(const QString& N, const app::ProfileFields& fields,
                                     const QStringList& backedUpFolders)
{
    m_target = N;
    m_fields = fields;
    m_backedUpFolders = backedUpFolders;
    // An empty target name gives an empty local list instead of searching.
    m_profileBackups = N.isEmpty() ? QList<app::BackupArchive>() : app::FindProfileBackups(N, fields);
    // The catalog and any query result survive a refresh as long as the target and its settings
    // give the same key. A changed key drops the old catalog, including a copy shown from it.
    if (const QString key = remoteKey(N, fields); !m_remote || key != m_remoteKey) {
        dropRemoteCatalog();
        m_remote = makeRemoteCatalog(N, fields);
        m_remoteKey = key;
    }
    // Enabled only when a catalog exists and it has at least one target to ask.
    m_queryTargets->setEnabled(m_remote && m_remote->hasTargets());
    showBackups();
    // The entry counts need each directory: read after the list is shown.
    QTimer::singleShot(0, this, [this, generation = ++m_listGeneration] { countEntries(generation, 0); });
}

void RestorePage::countEntries(int generation, int index)
{
    // Stops when a newer list has replaced this one or when the rows run out.
    if (generation != m_listGeneration || index >= m_backups->topLevelItemCount()) {
        return;
    }
    QTreeWidgetItem* item = m_backups->topLevelItem(index);
    const int local = item->data(0, BackupIndexRole).toInt();
    // Rows with a negative local index come from a target. Since showBackups puts all local rows
    // first, the first such row ends the chain.
    if (local < 0) {
        return; // the backups on a target follow the local ones
    }
    const app::BackupArchive& backup = m_profileBackups[local];
    // Each archive is opened with its own reader and stream, leaving m_reader and the shown
    // archive untouched. Any failure to open marks the row as unreadable.
    try {
        archive::reader::TZEZIrUzo reader;
        std::unique_ptr<platform::Stream> stream;
        app::OpenBackup(reader, backup, stream);
        item->setText(3, app::FormatThousands(reader.Count()));
    } catch (const std::exception&) {
        item->setText(3, QStringLiteral("nicht lesbar"));
    }
    // Reading one archive per event-loop turn keeps the page responsive while a long list is
    // counted.
    QTimer::singleShot(0, this, [this, generation, index] { countEntries(generation, index + 1); });
}

void RestorePage::setTestedArchives(const QHash<QString, app::ArchiveTest>& tested)
{
    // Stores the run's results and rewrites only the test column of local rows; rows from a target
    // have no test text.
    m_runTests = tested;
    for (int i = 0; i < m_backups->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_backups->topLevelItem(i);
        if (const int local = item->data(0, BackupIndexRole).toInt(); local >= 0) {
            item->setText(4, testText(m_profileBackups[local].path));
        }
    }
}

QString RestorePage::testText(const QString& path) const
{
    const auto tested = m_testOutcome.constFind(path);
    // A result from a test done on this page takes precedence over the run's result. A path with
    // neither is passed as a default-constructed ArchiveTest.
    return tested != m_testOutcome.constEnd() ? *tested : app::ArchiveTestText(m_runTests.value(path));
}

void RestorePage::showBackups()
{
    // Rebuilds the whole list. The entries column starts as a dash until countEntries fills it in.
    m_backups->clear();
    const QLocale locale = app::UserLocale();
    for (qsizetype i = 0; i < m_profileBackups.size(); ++i) {
        const app::BackupArchive& b = m_profileBackups[i];
        QString name = QFileInfo(b.path).fileName();
        // A split set shows its part count when complete, otherwise it is marked incomplete. Its
        // tooltip lists every part, one per line.
        if (b.isSplit()) {
            name += b.complete ? QStringLiteral(" (geteilt, %1 Teile)").arg(b.parts.size())
                               : QStringLiteral(" (geteilt, unvollständig)");
        }
        auto* item =
            new QTreeWidgetItem(QStringList{app::UserDateTimeText(b.modified, locale), name,
                                            locale.formattedDataSize(b.size, 1, QLocale::DataSizeTraditionalFormat),
                                            QStringLiteral("–"), testText(b.path)});
        // The row keeps its index into m_profileBackups; countEntries, setTestedArchives and
        // backupChosen read it back.
        item->setData(0, BackupIndexRole, static_cast<int>(i));
        item->setToolTip(1, b.isSplit() ? b.parts.join(QLatin1Char('\n')) : b.path);
        item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        item->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
        m_backups->addTopLevelItem(item);
    }
    // Rows from a target are always appended after all local ones, which countEntries relies on.
    showRemoteBackups();
}

void RestorePage::showRemoteBackups()
{
    // Nothing is listed from a target until a query has run for the current catalog.
    if (!m_remote || !m_remoteQueried) {
        return;
    }
    const QLocale locale = app::UserLocale();
    const QList<app::RemoteBackup>& remote = m_remote->backups();
    for (qsizetype i = 0; i < remote.size(); ++i) {
        const app::RemoteBackup& b = remote[i];
        QString name = b.archive.path;
        if (b.archive.isSplit()) {
            name += b.archive.complete ? QStringLiteral(" (geteilt, %1 Teile)").arg(b.archive.parts.size())
                                       : QStringLiteral(" (geteilt, unvollständig)");
        }
        name += QStringLiteral(" auf ") + b.where;
        auto* item = new QTreeWidgetItem(QStringList{
            QStringLiteral("–"), name, locale.formattedDataSize(b.archive.size, 1, QLocale::DataSizeTraditionalFormat),
            QStringLiteral("–"), QString()});
        // -1 marks a row from a target, and RemoteIndexRole holds its index in the catalog's
        // backup list for remoteBackupChosen.
        item->setData(0, BackupIndexRole, -1);
        item->setData(0, RemoteIndexRole, static_cast<int>(i));
        item->setToolTip(
            1, QStringLiteral("Liegt auf %1; wird beim Öffnen in einen temporären Ordner geladen.").arg(b.where));
        item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        m_backups->addTopLevelItem(item);
    }
}

void RestorePage::dropRemoteCatalog()
{
    if (!m_remote) {
        return;
    }
    const QString copies = m_remote->copiesFolder();
    // The slash in the prefix test matters: with copies in "/tmp/c", "/tmp/c/a.zip" matches while
    // "/tmp/c2/a.zip" does not. Only an archive shown from the copies folder is closed.
    if (m_shown && !copies.isEmpty() && m_shown->path.startsWith(copies + QLatin1Char('/'))) {
        // The archive shown is one of the copies that go now.
        m_model->setArchive(nullptr, false);
        m_shown.reset();
        m_reader.ClearZip();
        m_reader.SetArchiveStream(nullptr);
        m_stream.reset();
        m_archiveLabel->setText(QStringLiteral("Keine Sicherung geöffnet."));
        emit archiveChanged(QString());
        setBusy(false);
    }
    m_remote.reset();
    // A new catalog starts unqueried, so no rows from a target are shown until the user asks
    // again.
    m_remoteQueried = false;
    m_targetsLine->hide();
}

void RestorePage::queryTargets()
{
    if (!m_remote || !m_remote->hasTargets()) {
        return;
    }
    // Shown without exec(); the query runs on this thread, and the observer keeps the dialog
    // painted and its cancel button heard.
    RestoreProgressDialog dialog(QStringLiteral("Ziel abfragen"), window());
    dialog.show();
    setBusy(true);
    m_queryTargets->setEnabled(false);
    // Zero totals keep the bar at 0, since showProgress only divides when the byte total is
    // positive; the status lines still show progress.
    DialogTransferObserver observer(dialog, 0, 0);
    const QStringList problems = m_remote->query(observer);
    dialog.hide();
    m_queryTargets->setEnabled(true);
    setBusy(false);
    // Set even when there were problems, so whatever the catalog holds is listed.
    m_remoteQueried = true;
    // Without problems the line gives the number of backups found, or says there are none.
    // Otherwise it lists the problems, one per line.
    if (problems.isEmpty()) {
        m_targetsLine->setText(m_remote->backups().isEmpty()
                                   ? QStringLiteral("Auf dem Ziel liegt keine Sicherung dieses Profils.")
                                   : QStringLiteral("Sicherungen auf dem Ziel: %1").arg(m_remote->backups().size()));
    } else {
        m_targetsLine->setText(problems.join(QLatin1Char('\n')));
    }
    m_targetsLine->show();
    showBackups();
    // The rebuilt list needs a new counting chain, so the generation advances here just as in
    // showProfileBackups.
    QTimer::singleShot(0, this, [this, generation = ++m_listGeneration] { countEntries(generation, 0); });
}

void RestorePage::remoteBackupChosen(int index)
{
    // An index outside the catalog's list, including the -1 of a row without that role, is
    // ignored.
    if (!m_remote || index < 0 || index >= m_remote->backups().size()) {
        return;
    }
    const app::RemoteBackup backup = m_remote->backups()[index];
    RestoreProgressDialog dialog(QStringLiteral("Sicherung vom Ziel laden"), window());
    dialog.show();
    setBusy(true);
    // Counts an unsplit backup as one file, so filesTotal is at least 1 and each part of a split
    // set counts as a file.
    DialogTransferObserver observer(dialog, static_cast<int>(std::max<qsizetype>(1, backup.archive.parts.size())),
                                    backup.archive.size);
    const app::RemoteFetch fetched = m_remote->download(backup, observer);
    dialog.hide();
    setBusy(false);
    if (!fetched.local) {
        // A cancelled download ends quietly; any other failure is reported with the error text.
        if (!fetched.canceled) {
            m_messages.TaskMessageDlg(QStringLiteral("Die Sicherung kann nicht vom Ziel geladen werden."),
                                      fetched.error, app::MessageKind::Error, 0, app::MessageButton::Ok);
        }
        return;
    }
    // Choosing the copy that is already shown does not reopen it, which would lose the tree's
    // state.
    if (m_shown && m_shown->path == fetched.local->path && m_shown->parts == fetched.local->parts) {
        return;
    }
    m_shownIsProfiles = true; // a backup of the profile: full paths from "/"
    // open() asks originalPlaceKnown() while it builds the tree, so the flag must be set before
    // the call and is taken back if opening fails.
    if (!open(*fetched.local)) {
        m_shownIsProfiles = false;
    }
}

void RestorePage::backupChosen()
{
    const QTreeWidgetItem* item = m_backups->currentItem();
    if (item == nullptr) {
        return;
    }
    // A negative local index marks a row from a target; those go through download first.
    if (item->data(0, BackupIndexRole).toInt() < 0) {
        remoteBackupChosen(item->data(0, RemoteIndexRole).toInt());
        return;
    }
    const app::BackupArchive& backup = m_profileBackups[item->data(0, BackupIndexRole).toInt()];
    // The same path and parts as the shown archive means it is already open, so nothing is
    // reopened.
    if (m_shown && m_shown->path == backup.path && m_shown->parts == backup.parts) {
        return;
    }
    m_shownIsProfiles = true; // before the tree is built: it shows full paths from "/"
    if (!open(backup)) {
        m_shownIsProfiles = false;
    }
}

bool RestorePage::openArchive(const QString& path)
{
    app::BackupArchive backup;
    // For example, choosing "/b/Sich.zip.003" of a three-part set opens "/b/Sich.zip.001" with all
    // three parts. A name without a numeric suffix, or one whose .001 is missing, opens on its
    // own.
    backup.path = QFileInfo(path).absoluteFilePath();
    backup.parts = splitSetOf(backup.path);
    if (!backup.parts.isEmpty()) {
        // A part of a split set: the set is read as one archive.
        backup.path = backup.parts.constFirst();
    }
    // An archive opened by hand is not treated as a profile backup, so the original place is never
    // offered for it.
    m_shownIsProfiles = false;
    return open(backup);
}

void RestorePage::openOtherArchive()
{
    app::FileDialogOptions options;
    options.title = QStringLiteral("Sicherung öffnen");
    // The file dialog starts in the folder of the profile's target, or in the home folder when
    // there is no target.
    options.folder = m_target.isEmpty() ? QDir::homePath() : QFileInfo(m_target).absolutePath();
    options.filter = QStringLiteral("Sicherungen (*.zip *.ZIP *.run *.exe *.001)|*.zip;*.ZIP;*.run;*.exe;*.001|"
                                    "Alle Dateien (*)|*");
    options.mustExist = true;
    // The result is not needed here, because open() has already reported any failure to the user.
    if (const std::optional<QString> path = m_dialogs.getOpenFileName(options)) {
        (void)openArchive(*path);
    }
}

bool RestorePage::open(const app::BackupArchive& backup)
{
    // Everything from the previous archive is dropped first, including its password, so a failed
    // open leaves no archive shown and no stale password for the next one.
    m_model->setArchive(nullptr, false);
    m_shown.reset();
    m_reader.ClearZip();
    m_reader.Password.clear();
    m_reader.SetArchiveStream(nullptr);
    try {
        app::OpenBackup(m_reader, backup, m_stream);
    } catch (const std::exception& error) {
        // On failure the label and the archiveChanged signal with an empty path both report that
        // no archive is open.
        m_archiveLabel->setText(QStringLiteral("Keine Sicherung geöffnet."));
        emit archiveChanged(QString());
        m_messages.TaskMessageDlg(QStringLiteral("Die Sicherung %1 kann nicht gelesen werden.").arg(backup.path),
                                  app::errorText(error), app::MessageKind::Error, 0, app::MessageButton::Ok);
        return false;
    }
    m_shown = backup;
    // The model builds its tree from m_reader. Whether it shows full paths from "/" depends on
    // originalPlaceKnown(), which needs m_shown set just before.
    m_model->setArchive(&m_reader, originalPlaceKnown());
    m_tree->expandToDepth(0);
    // The entry word follows the count: "1 Eintrag", otherwise "Einträge", for example "Inhalt von
    // /b/Sich.zip: 1.234 Einträge".
    QString label = QStringLiteral("Inhalt von %1: %2 %3")
                        .arg(backup.path, app::FormatThousands(m_reader.Count()),
                             m_reader.Count() == 1 ? QStringLiteral("Eintrag") : QStringLiteral("Einträge"));
    if (m_reader.ImproperZip()) {
        label += QStringLiteral(" (aus den lokalen Kopfdaten gelesen: das zentrale Verzeichnis fehlt)");
    }
    m_archiveLabel->setText(label);
    emit archiveChanged(backup.path);
    // Now that m_shown is set, this enables restore, compare and test again.
    setBusy(false);
    return true;
}

QString RestorePage::archivePath() const
{
    return m_shown ? m_shown->path : QString();
}

bool RestorePage::originalPlaceKnown() const
{
    // Only a backup of this profile whose fields have ChkDirNames set is taken to hold full paths.
    return m_shown && m_shownIsProfiles && m_fields.ChkDirNames;
}

QStringList RestorePage::storedNames() const
{
    QStringList names;
    // Every entry's full name, from 0 to Count() - 1, converted from the archive's bytes by
    // app::fromBytes.
    names.reserve(m_reader.Count());
    for (int i = 0; i < m_reader.Count(); ++i) {
        names << app::fromBytes(m_reader.FullName(i));
    }
    return names;
}

QStringList RestorePage::selectedNames() const
{
    QStringList names;
    // Only column 0 of each selected row counts, so a row is listed once. No selection gives an
    // empty list, which callers, like the "/" node, read as the whole archive.
    for (const QModelIndex& index : m_tree->selectionModel()->selectedRows(0)) {
        const QString name = m_model->storedName(index);
        if (name.isEmpty()) {
            return {}; // the top node "/": everything
        }
        names << name;
    }
    return names;
}

void RestorePage::setBusy(bool busy)
{
    // Commands need an open archive and no job running. While busy, both lists are disabled as
    // well, so no other archive can be chosen in the middle of a job.
    const bool haveArchive = m_shown.has_value() && !busy;
    m_restore->setEnabled(haveArchive);
    m_compare->setEnabled(haveArchive);
    m_test->setEnabled(haveArchive);
    m_backups->setEnabled(!busy);
    m_tree->setEnabled(!busy);
}

} // namespace ui
