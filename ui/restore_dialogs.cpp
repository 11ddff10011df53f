// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/restore_dialogs.h"

#include "app/engine_messages.h"
#include "app/message_service.h"
#include "app/run/backup_report.h"
#include "app/text_helpers.h"
#include "app/user_locale.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace ui {

namespace {

// Formats a byte count for the progress labels in the user's locale with one decimal, using
// 1024-based units with the traditional unit names; 1536 bytes becomes one and a half kilobytes,
// written with the locale's decimal sign.
QString sizeText(qint64 bytes)
{
    return app::UserLocale().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

} // namespace

// ------------------------------------------------------------ RestoreDialog

RestoreDialog::RestoreDialog(bool originalPlaceKnown, bool hasSelection, app::FileDialogService& dialogs,
                             QWidget* parent, bool offerOwners)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmRestore"));
    setWindowTitle(QStringLiteral("Wiederherstellen"));
    auto* layout = new QVBoxLayout(this);
    // The caption only tells the user what will be restored. The dialog's results do not depend on
    // hasSelection.
    layout->addWidget(new QLabel(hasSelection ? QStringLiteral("Die ausgewählten Dateien und Ordner wiederherstellen.")
                                              : QStringLiteral("Die ganze Sicherung wiederherstellen.")));

    auto* where = new QGroupBox(QStringLiteral("Wiederherstellen nach"));
    auto* whereLayout = new QVBoxLayout(where);
    m_original = new QRadioButton(QStringLiteral("Ursprünglicher Ort (dort, wo die Dateien gesichert wurden)"));
    m_original->setObjectName(QStringLiteral("RadOriginal"));
    // Without stored full paths there is no original place to go back to, so this option cannot be
    // chosen. The initial check further down then falls to the folder option.
    m_original->setEnabled(originalPlaceKnown);
    m_folder = new QRadioButton(QStringLiteral("Anderer Ordner:"));
    m_folder->setObjectName(QStringLiteral("RadFolder"));
    m_folderEdit = new QLineEdit;
    m_folderEdit->setObjectName(QStringLiteral("EdtFolder"));
    m_folderEdit->setMinimumWidth(320);
    auto* browse = new QPushButton(QStringLiteral("Durchsuchen…"));
    browse->setObjectName(QStringLiteral("BtnFolder"));
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(m_folder);
    folderRow->addWidget(m_folderEdit, 1);
    folderRow->addWidget(browse);
    whereLayout->addWidget(m_original);
    whereLayout->addLayout(folderRow);
    if (!originalPlaceKnown) {
        whereLayout->addWidget(
            new QLabel(QStringLiteral("Die Sicherung enthält keine vollständigen Pfade; der ursprüngliche Ort ist "
                                      "nicht bekannt.")));
    }
    layout->addWidget(where);

    auto* paths = new QGroupBox(QStringLiteral("Pfade im Zielordner"));
    auto* pathsLayout = new QVBoxLayout(paths);
    m_below = new QRadioButton(QStringLiteral("Ab der Auswahl (Dokumente/brief.odt)"));
    m_below->setObjectName(QStringLiteral("RadBelowSelection"));
    m_full = new QRadioButton(QStringLiteral("Vollständige gespeicherte Pfade (home/anna/Dokumente/brief.odt)"));
    m_full->setObjectName(QStringLiteral("RadFullPaths"));
    // Only matters when a folder is the destination; updateEnabled greys both path options out for
    // the original place but keeps their checked state.
    m_below->setChecked(true);
    pathsLayout->addWidget(m_below);
    pathsLayout->addWidget(m_full);
    layout->addWidget(paths);

    auto* overwriteRow = new QFormLayout;
    m_overwrite = new QComboBox;
    m_overwrite->setObjectName(QStringLiteral("CbxOverwrite"));
    // The order of these items is the contract with policy(): index 0 to 3 map to Ask, Never,
    // Always and IfNewer. Reordering or inserting items here needs the same change there.
    m_overwrite->addItems({QStringLiteral("Jedes Mal fragen"), QStringLiteral("Nie ersetzen"),
                           QStringLiteral("Immer ersetzen"),
                           QStringLiteral("Nur ersetzen, wenn die Datei der Sicherung neuer ist")});
    overwriteRow->addRow(QStringLiteral("Vorhandene Dateien:"), m_overwrite);
    layout->addLayout(overwriteRow);
    // m_owners is created only when owners are offered. Otherwise it stays nullptr, and
    // restoreOwners() checks for that before reading it.
    if (offerOwners) {
        m_owners = new QCheckBox(QStringLiteral("Besitzer und Gruppe wiederherstellen"));
        m_owners->setObjectName(QStringLiteral("ChkRestoreOwners"));
        m_owners->setToolTip(QStringLiteral("Dateien und Ordner erhalten den Besitzer und die Gruppe, die die "
                                            "Sicherung festhält"));
        layout->addWidget(m_owners);
    }

    auto* buttons = new QDialogButtonBox;
    buttons->addButton(QStringLiteral("Wiederherstellen"), QDialogButtonBox::AcceptRole)
        ->setObjectName(QStringLiteral("BtnRestore"));
    buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
    // accepted goes through the virtual accept(), so the folder check in the override runs before
    // the dialog can close with Accepted.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // The two radios form one exclusive group, so switching between them toggles both. Either
    // signal is enough to bring the folder controls' enabled state up to date.
    connect(m_original, &QRadioButton::toggled, this, &RestoreDialog::updateEnabled);
    connect(m_folder, &QRadioButton::toggled, this, &RestoreDialog::updateEnabled);
    // The folder dialog opens at whatever the edit currently holds. Cancelling it returns no value
    // and leaves the dialog unchanged. A chosen folder goes through setFolder, which also switches
    // to the folder option.
    connect(browse, &QPushButton::clicked, this, [this, &dialogs] {
        const std::optional<QString> folder = dialogs.getExistingDirectory(
            app::FolderDialogOptions(QStringLiteral("Zielordner wählen"), m_folderEdit->text()));
        if (folder) {
            setFolder(*folder);
        }
    });
    (originalPlaceKnown ? m_original : m_folder)->setChecked(true);
    updateEnabled();
}

void RestoreDialog::setFolder(const QString& folder)
{
    // Checking the folder radio after filling the edit enables the edit and the path options
    // through the toggled connection, so a folder set from outside is also the chosen destination.
    m_folderEdit->setText(folder);
    m_folder->setChecked(true);
}

void RestoreDialog::updateEnabled()
{
    // The edit and the two path-layout options only matter for a chosen folder; for the original
    // place the stored paths decide where files go.
    const bool toFolder = m_folder->isChecked();
    m_folderEdit->setEnabled(toFolder);
    m_below->setEnabled(toFolder);
    m_full->setEnabled(toFolder);
}

app::RestoreChoice RestoreDialog::choice() const
{
    app::RestoreChoice c;
    // The folder text is returned trimmed even when the original place is chosen. The paths mode
    // is read from m_full even while the option is disabled, so callers look at destination first.
    c.destination =
        m_original->isChecked() ? app::RestoreDestination::OriginalPlace : app::RestoreDestination::ChosenFolder;
    c.folder = m_folderEdit->text().trimmed();
    c.paths = m_full->isChecked() ? app::RestorePaths::FullStored : app::RestorePaths::BelowSelection;
    return c;
}

app::OverwritePolicy RestoreDialog::policy() const
{
    // Any index other than 1 to 3, including -1 for an empty combo box, yields Ask.
    switch (m_overwrite->currentIndex()) {
    case 1:
        return app::OverwritePolicy::Never;
    case 2:
        return app::OverwritePolicy::Always;
    case 3:
        return app::OverwritePolicy::IfNewer;
    default:
        return app::OverwritePolicy::Ask;
    }
}

bool RestoreDialog::restoreOwners() const
{
    // Returns false whenever the checkbox was never created, that is when offerOwners was false.
    return m_owners != nullptr && m_owners->isChecked();
}

void RestoreDialog::accept()
{
    const QString folder = m_folderEdit->text().trimmed();
    // A folder destination needs a non-empty absolute path: "/srv/restore" passes, while "restore"
    // or "  " (trimmed to empty) keep the dialog open. The original place skips this check.
    if (m_folder->isChecked() && (folder.isEmpty() || !folder.startsWith(QLatin1Char('/')))) {
        m_folderEdit->setFocus();
        // Returning without calling the base accept() keeps the dialog open with focus on the
        // edit. The placeholder explains the rule whenever the field is empty.
        m_folderEdit->setPlaceholderText(QStringLiteral("Bitte einen Ordner mit vollständigem Pfad angeben"));
        return;
    }
    QDialog::accept();
}

// ---------------------------------------------------- RestoreProgressDialog

RestoreProgressDialog::RestoreProgressDialog(const QString& action, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmRestoreProgress"));
    setWindowTitle(action);
    // Removing the close button leaves "Abbrechen" and Escape as the ways to cancel. Both end in
    // reject(), which only sets a flag here and does not close the dialog.
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    auto* layout = new QVBoxLayout(this);
    auto* actionLabel = new QLabel(action);
    actionLabel->setObjectName(QStringLiteral("LblAktion"));
    QFont bold = actionLabel->font();
    bold.setBold(true);
    actionLabel->setFont(bold);
    layout->addWidget(actionLabel);
    m_file = new QLabel;
    m_file->setObjectName(QStringLiteral("LblFile"));
    m_file->setMinimumWidth(420);
    // Plain text, so a file name containing markup characters is shown literally and not as rich
    // text.
    m_file->setTextFormat(Qt::PlainText);
    layout->addWidget(m_file);
    m_bar = new QProgressBar;
    m_bar->setObjectName(QStringLiteral("Progress"));
    // A range of 0 to 1000 gives steps of a tenth of a percent. showProgress scales the byte
    // counts into it.
    m_bar->setRange(0, 1000);
    m_bar->setValue(0);
    layout->addWidget(m_bar);
    auto* grid = new QFormLayout;
    m_files = new QLabel;
    m_bytes = new QLabel;
    m_time = new QLabel;
    // The dash stays until showProgress has a rate to estimate from.
    m_timeLeft = new QLabel(QStringLiteral("–"));
    m_files->setObjectName(QStringLiteral("LblNr"));
    m_bytes->setObjectName(QStringLiteral("LblSize"));
    m_time->setObjectName(QStringLiteral("LblTime"));
    m_timeLeft->setObjectName(QStringLiteral("LblTimeToGo"));
    grid->addRow(QStringLiteral("Dateien:"), m_files);
    grid->addRow(QStringLiteral("Daten:"), m_bytes);
    grid->addRow(QStringLiteral("Zeit:"), m_time);
    grid->addRow(QStringLiteral("Restzeit:"), m_timeLeft);
    layout->addLayout(grid);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("BtnCancel"));
    // Connected to the override, so the button only requests cancellation; the caller keeps the
    // dialog open until the work stops.
    connect(buttons, &QDialogButtonBox::rejected, this, &RestoreProgressDialog::reject);
    layout->addWidget(buttons);
    // Started at construction, so "Zeit" and the rate estimate count from the moment the dialog
    // was built, not from the first progress call.
    m_clock.start();
}

void RestoreProgressDialog::showBetweenBlocks(const app::RestoreProgress& progress)
{
    // The first call always passes, because the timer is not yet valid. After that, calls within
    // 50 ms of the last event pass return at once, which keeps painting and event handling out of
    // tight loops.
    if (m_sinceEvents.isValid() && m_sinceEvents.elapsed() < 50) {
        return;
    }
    showProgress(progress);
    // Lets pending paint events and the click on "Abbrechen" run; that click reaches reject() and
    // sets m_cancelled, which the running job reads between blocks.
    QCoreApplication::processEvents();
    // Restarted after the events have run, so the 50 ms gap counts from the end of event
    // processing.
    m_sinceEvents.start();
}

void RestoreProgressDialog::showProgress(const app::RestoreProgress& progress)
{
    // The current file is shortened in the middle to fit the label's current width, keeping the
    // start and the file name visible. The full path stays in the tooltip.
    m_file->setText(fontMetrics().elidedText(progress.currentFile, Qt::ElideMiddle, m_file->width()));
    m_file->setToolTip(progress.currentFile);
    // The multiplication happens in 64 bits before the cast. For example, 250,000,000 of
    // 1,000,000,000 bytes gives 250, a quarter of the bar. A zero total shows an empty bar and
    // avoids dividing by zero.
    m_bar->setValue(progress.bytesTotal > 0 ? static_cast<int>(progress.bytesDone * 1000 / progress.bytesTotal) : 0);
    m_files->setText(QStringLiteral("%1 von %2")
                         .arg(app::FormatThousands(progress.filesDone), app::FormatThousands(progress.filesTotal)));
    m_bytes->setText(QStringLiteral("%1 von %2").arg(sizeText(progress.bytesDone), sizeText(progress.bytesTotal)));
    const qint64 elapsed = m_clock.elapsed();
    m_time->setText(app::FormatDuration(elapsed));
    // The time left from the mean rate so far, once there is something to go on.
    if (progress.bytesDone > 0 && elapsed >= 1000) {
        // The rate is in bytes per millisecond. For example, 40,000,000 bytes after 8,000 ms is
        // 5,000 bytes/ms, and 60,000,000 bytes still to go give 12,000 ms left. If the condition
        // fails, the label keeps its previous text.
        const double rate = static_cast<double>(progress.bytesDone) / static_cast<double>(elapsed);
        m_timeLeft->setText(app::FormatDuration(
            static_cast<qint64>(static_cast<double>(progress.bytesTotal - progress.bytesDone) / rate)));
    }
}

// Deliberately does not call QDialog::reject(), so the window stays up while the work reaches its
// next check of cancelRequested().
void RestoreProgressDialog::reject()
{
    m_cancelled = true; // the run notices it between blocks and ends
}

// ------------------------------------------------------------ CompareDialog

CompareDialog::CompareDialog(const app::CompareResult& result, app::MessageService& messages,
                             app::FileDialogService& dialogs, QWidget* parent)
    : QDialog(parent), m_result(result)
{
    setObjectName(QStringLiteral("FrmCompare"));
    setWindowTitle(QStringLiteral("Mit Original vergleichen"));
    resize(760, 480);
    auto* layout = new QVBoxLayout(this);
    // Formats how many lines of the result have outcome o, with thousands separators, for the
    // summary label.
    const auto count = [&](app::CompareOutcome o) { return app::FormatThousands(result.count(o)); };
    auto* summary =
        new QLabel(QStringLiteral("Unverändert: %1   Geändert: %2   Auf dem Datenträger neuer: %3   Fehlt auf dem "
                                  "Datenträger: %4   Nicht in der Sicherung: %5")
                       .arg(count(app::CompareOutcome::Unchanged), count(app::CompareOutcome::Changed),
                            count(app::CompareOutcome::NewerOnDisk), count(app::CompareOutcome::MissingOnDisk),
                            count(app::CompareOutcome::NotInBackup)));
    summary->setObjectName(QStringLiteral("LblSummary"));
    summary->setWordWrap(true);
    layout->addWidget(summary);
    // A cancelled comparison still shows the lines gathered so far, with this note above them.
    if (result.cancelled) {
        layout->addWidget(new QLabel(QStringLiteral("Der Vergleich wurde abgebrochen; die Liste ist unvollständig.")));
    }

    auto* filterRow = new QHBoxLayout;
    m_outcome = new QComboBox;
    m_outcome->setObjectName(QStringLiteral("CbxOutcome"));
    // The item data -1 means every outcome except Unchanged. The other items carry the outcome's
    // integer value, which applyFilter compares against each line.
    m_outcome->addItem(QStringLiteral("Alle Abweichungen"), -1);
    for (const app::CompareOutcome o :
         {app::CompareOutcome::Changed, app::CompareOutcome::NewerOnDisk, app::CompareOutcome::MissingOnDisk,
          app::CompareOutcome::NotInBackup, app::CompareOutcome::Unchanged}) {
        m_outcome->addItem(app::CompareOutcomeText(o), static_cast<int>(o));
    }
    m_filter = new QLineEdit;
    m_filter->setObjectName(QStringLiteral("EdtFilter"));
    m_filter->setPlaceholderText(QStringLiteral("Teil des Pfades"));
    m_filter->setClearButtonEnabled(true);
    filterRow->addWidget(new QLabel(QStringLiteral("Zeigen:")));
    filterRow->addWidget(m_outcome);
    filterRow->addWidget(m_filter, 1);
    layout->addLayout(filterRow);

    m_lines = new QTreeWidget;
    m_lines->setObjectName(QStringLiteral("LvwCompare"));
    m_lines->setRootIsDecorated(false);
    m_lines->setHeaderLabels({QStringLiteral("Ergebnis"), QStringLiteral("Abweichung"), QStringLiteral("Datei")});
    m_lines->header()->setStretchLastSection(true);
    m_lines->setColumnWidth(0, 240);
    m_lines->setColumnWidth(1, 110);
    layout->addWidget(m_lines, 1);

    auto* buttons = new QDialogButtonBox;
    auto* copy = buttons->addButton(QStringLiteral("Kopieren"), QDialogButtonBox::ActionRole);
    auto* save = buttons->addButton(QStringLiteral("Ergebnis speichern…"), QDialogButtonBox::ActionRole);
    buttons->addButton(QStringLiteral("Schließen"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(copy, &QPushButton::clicked, this, [this, &messages] {
        // Copies the whole result, not just the lines the current filter shows.
        QApplication::clipboard()->setText(resultText(m_result));
        messages.TaskMessageDlg(QStringLiteral("Vergleich kopiert"), {}, app::MessageKind::Information, 0,
                                app::MessageButton::Ok);
    });
    // The filter string uses the service's "description|patterns" form. A cancelled save dialog
    // does nothing. An exception from SaveReport is reported as an error message with its engine
    // text, and the dialog stays open.
    connect(save, &QPushButton::clicked, this, [this, &messages, &dialogs] {
        app::FileDialogOptions options;
        options.title = QStringLiteral("Vergleich speichern");
        options.fileName = QStringLiteral("Vergleich.txt");
        options.filter = QStringLiteral("Textdateien (*.txt)|*.txt");
        options.defaultSuffix = QStringLiteral("txt");
        options.confirmOverwrite = true;
        const std::optional<QString> path = dialogs.getSaveFileName(options);
        if (!path) {
            return;
        }
        try {
            app::SaveReport(*path, resultText(m_result));
        } catch (const std::exception& error) {
            messages.TaskMessageDlg(QStringLiteral("Der Vergleich konnte nicht gespeichert werden."),
                                    app::EngineErrorText(error), app::MessageKind::Error, 0, app::MessageButton::Ok);
        }
    });
    layout->addWidget(buttons);

    // Both filter controls rebuild the list on every change. The call below fills it for the first
    // time with the default "Alle Abweichungen".
    connect(m_outcome, &QComboBox::currentIndexChanged, this, &CompareDialog::applyFilter);
    connect(m_filter, &QLineEdit::textChanged, this, &CompareDialog::applyFilter);
    applyFilter();
}

void CompareDialog::applyFilter()
{
    // Each call rebuilds the list from m_result: it clears the view, collects the matching items
    // and adds them in one batch.
    const int outcome = m_outcome->currentData().toInt();
    const QString text = m_filter->text();
    m_lines->clear();
    QList<QTreeWidgetItem*> items;
    for (const app::CompareLine& line : m_result.lines) {
        const bool wanted =
            outcome < 0 ? line.outcome != app::CompareOutcome::Unchanged : static_cast<int>(line.outcome) == outcome;
        // The text filter is a case-insensitive substring match on the path, so "odt" keeps
        // "a/brief.ODT". An empty filter keeps every line the outcome allows.
        if (!wanted || (!text.isEmpty() && !line.path.contains(text, Qt::CaseInsensitive))) {
            continue;
        }
        items << new QTreeWidgetItem(
            QStringList{app::CompareOutcomeText(line.outcome), app::CompareDetailText(line.detail), line.path});
    }
    m_lines->addTopLevelItems(items);
}

QString CompareDialog::resultText(const app::CompareResult& result)
{
    QString text;
    // Covers all lines whatever the filter. Each line is outcome, detail and path separated by
    // tabs, ending in CR LF.
    for (const app::CompareLine& line : result.lines) {
        text += app::CompareOutcomeText(line.outcome) + QLatin1Char('\t') + app::CompareDetailText(line.detail) +
                QLatin1Char('\t') + line.path + QStringLiteral("\r\n");
    }
    return text;
}

} // namespace ui
