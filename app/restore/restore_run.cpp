// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/restore/restore_run.h"

#include "app/engine_strings.h"
#include "app/text_helpers.h"
#include "app/user_locale.h"

#include "archive/reader/fault_texts.h"
#include "platform/codepage.h"
#include "platform/file_system.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QStorageInfo>

namespace app {

namespace {

using archive::reader::TZEZIrUzo;

// The reader's view indices of each stored name (a name may occur twice).
QHash<QString, QList<int>> indicesByName(const TZEZIrUzo& reader)
{
    // Built once per call; every index of a repeated name is kept, so all its copies are selected
    // and counted.
    QHash<QString, QList<int>> indices;
    for (int i = 0; i < reader.Count(); ++i) {
        indices[fromBytes(reader.FullName(i))] << i;
    }
    return indices;
}

archive::reader::TUZOverwriteMode engineMode(OverwritePolicy policy)
{
    switch (policy) {
    case OverwritePolicy::Never:
        return archive::reader::Never;
    case OverwritePolicy::Always:
        return archive::reader::Always;
    case OverwritePolicy::IfNewer:
        return archive::reader::ifNewer;
    case OverwritePolicy::Ask:
        break;
    }
    // Ask, and any value outside the cases, gives Prompt, which calls OnPromptForOverwrite.
    return archive::reader::Prompt;
}

// Binds the reader's events to the result and the view for one restore, and
// unbinds them afterwards.
class RestoreSession {
public:
    // Sets the reader's options and installs handlers that capture this. The session must live
    // through the whole extraction, and its destructor clears every handler, so the reader keeps
    // no pointer to a destroyed session.
    RestoreSession(TZEZIrUzo& reader, OverwritePolicy policy, RestoreView& view, RestoreResult& result)
        : m_reader(reader), m_view(view), m_result(result)
    {
        reader.OverwriteMode = engineMode(policy);
        reader.RecreateDirs = true;
        reader.RetainAttributes = true;
        reader.DoProcessMessages = true;
        // Polled while the reader works. The callers catch archive::EUserCanceled and report the
        // run as cancelled.
        reader.OnProcessMessages = [this] {
            if (m_view.cancelRequested()) {
                m_reader.CancelTheOperation();
            }
        };
        reader.OnStartUnZip = [this](TZEZIrUzo& r, int index, std::string& name, bool&) {
            m_progress.currentFile = fromBytes(name);
            // The size is kept for the percent events of this file.
            m_currentSize = static_cast<qint64>(r.UncompressedSize(index));
            m_view.showProgress(m_progress);
        };
        reader.OnFilePercentDone = [this](TZEZIrUzo&, int percent) {
            RestoreProgress now = m_progress;
            // Works on a copy, so a partial share is never added up. With 1000 bytes done and a
            // 400-byte file at 50 %, the view shows 1200.
            now.bytesDone += m_currentSize * percent / 100;
            m_view.showProgress(now);
        };
        reader.OnEndUnZip = [this](TZEZIrUzo& r, int index, const std::string& name) {
            m_result.restored << fromBytes(name);
            ++m_progress.filesDone;
            // The finished file adds its whole size to the running total.
            m_progress.bytesDone += static_cast<qint64>(r.UncompressedSize(index));
            m_view.showProgress(m_progress);
        };
        reader.OnPromptForOverwrite = [this](TZEZIrUzo&, bool& overwrite, int, std::string& name) {
            overwrite = askOverwrite(fromBytes(name));
        };
        reader.OnSkippingFile = [this](TZEZIrUzo& r, archive::TSkipReason reason, const std::string& name, int, bool&) {
            const RestoreLine line{fromBytes(name), fromBytes(archive::reader::skipReasonText(r, reason))};
            // Only a refused overwrite counts as skipped. Every other reason counts as failed.
            if (reason == archive::srNoOverwrite) {
                m_result.skipped << line;
            } else {
                m_result.failed << line;
            }
        };
        reader.OnEntryFailed = [this](TZEZIrUzo& r, int index, archive::reader::TEntryFault fault,
                                      const std::string& detail) {
            m_result.failed << RestoreLine{fromBytes(r.FullName(index)),
                                           fromBytes(archive::reader::entryFaultText(fault, detail))};
        };
        reader.OnBadCRC = [this](TZEZIrUzo& r, std::uint32_t calculated, std::uint32_t stored, int index) {
            m_result.failed << RestoreLine{fromBytes(r.FullName(index)),
                                           fromBytes(archive::reader::badCrcText(calculated, stored))};
        };
        reader.OnBadPassword = [this](TZEZIrUzo& r, int, std::string& password) { askPassword(r, password); };
        reader.OnLinkKeptAsFile = [this](TZEZIrUzo& r, int index, const std::string&, const std::string& target) {
            m_result.notes << RestoreLine{fromBytes(r.FullName(index)),
                                          fromBytes(archive::reader::linkKeptAsFileText(target))};
        };
    }

    ~RestoreSession()
    {
        m_reader.OnProcessMessages = nullptr;
        m_reader.OnStartUnZip = nullptr;
        m_reader.OnFilePercentDone = nullptr;
        m_reader.OnEndUnZip = nullptr;
        m_reader.OnPromptForOverwrite = nullptr;
        m_reader.OnSkippingFile = nullptr;
        m_reader.OnEntryFailed = nullptr;
        m_reader.OnBadCRC = nullptr;
        m_reader.OnBadPassword = nullptr;
        m_reader.OnLinkKeptAsFile = nullptr;
    }

    RestoreSession(const RestoreSession&) = delete;
    RestoreSession& operator=(const RestoreSession&) = delete;

    void setTotals(int files, qint64 bytes)
    {
        m_progress.filesTotal = files;
        m_progress.bytesTotal = bytes;
    }

private:
    bool askOverwrite(const QString& path)
    {
        // An "All" or "None" answer decides every later question of this session without asking
        // the view.
        if (m_allAnswer) {
            return *m_allAnswer;
        }
        switch (m_view.askOverwrite(path)) {
        case OverwriteAnswer::Yes:
            return true;
        case OverwriteAnswer::No:
            return false;
        case OverwriteAnswer::All:
            m_allAnswer = true;
            return true;
        case OverwriteAnswer::None:
            m_allAnswer = false;
            return false;
        }
        return false;
    }

    // Asks until a password is accepted, at most MaxPasswordAttempts times
    // in all; giving up leaves the password as it is, so the entry is
    // skipped, and no later entry asks again.
    void askPassword(const TZEZIrUzo& reader, std::string& password)
    {
        // Attempts are counted across all entries. Once the limit is reached, or the user gave up,
        // the password stays as the reader had it.
        if (m_gaveUp || m_attempts >= MaxPasswordAttempts) {
            return;
        }
        ++m_attempts;
        const std::optional<QString> answer = m_view.askPassword(fromBytes(reader.ZipName()), m_attempts);
        if (!answer) {
            m_gaveUp = true;
            return;
        }
        // A password that cannot be converted leaves the old one, and the attempt still counts.
        if (const auto ansi = platform::passwordToAnsi(toBytes(*answer))) {
            password = *ansi;
        }
    }

    TZEZIrUzo& m_reader;
    RestoreView& m_view;
    RestoreResult& m_result;
    RestoreProgress m_progress;
    qint64 m_currentSize = 0;
    std::optional<bool> m_allAnswer; // "Alle" or "Keine" given
    int m_attempts = 0;
    bool m_gaveUp = false;
};

} // namespace

bool CanRestoreOwners()
{
    return platform::runningAsRoot();
}

// Refused names are reported first as failed. The byte total counts every archive index of each
// planned name, and the file total counts planned targets.
RestoreResult RunRestore(TZEZIrUzo& reader, const RestorePlan& plan, OverwritePolicy policy, RestoreView& view,
                         bool restoreOwners)
{
    RestoreResult result;
    for (const QString& name : plan.refused) {
        result.failed << RestoreLine{name, QStringLiteral("der Pfad führt aus dem Zielordner hinaus")};
    }
    const QHash<QString, QList<int>> indices = indicesByName(reader);
    qint64 bytes = 0;
    for (const RestoreTarget& target : plan.targets) {
        for (int index : indices.value(target.storedName)) {
            bytes += static_cast<qint64>(reader.UncompressedSize(index));
        }
    }
    RestoreSession session(reader, policy, view, result);
    session.setTotals(static_cast<int>(plan.targets.size()), bytes);
    reader.RestoreOwners = restoreOwners;
    try {
        for (const RestoreGroup& group : plan.groups) {
            // A folder that cannot be made fails each of the group's entries and skips to the next
            // group.
            if (!QDir().mkpath(group.destFolder)) {
                for (const QString& name : group.entries) {
                    result.failed << RestoreLine{
                        name, QStringLiteral("der Zielordner %1 kann nicht angelegt werden").arg(group.destFolder)};
                }
                continue;
            }
            // Each group starts from an empty selection, so entries of earlier groups are not
            // extracted again.
            reader.ClearSelected();
            for (const QString& name : group.entries) {
                for (int index : indices.value(name)) {
                    reader.SetSelectedEntry(index, true);
                }
            }
            reader.SetDestDir(toBytes(group.destFolder));
            // The engine strips rootPrefix from each selected stored name below the destination.
            reader.SetRootDir(toBytes(group.rootPrefix));
            (void)reader.UnZipSelected();
        }
    } catch (const archive::EUserCanceled&) {
        result.cancelled = true;
    }
    // Selection, root folder and owner restoring are reset before the session's destructor clears
    // the handlers.
    reader.ClearSelected();
    reader.SetRootDir({});
    reader.RestoreOwners = false;
    return result;
}

RestoreResult RunTest(TZEZIrUzo& reader, RestoreView& view)
{
    RestoreResult result;
    // Testing extracts nothing, so the Never policy is never asked. The totals cover the whole
    // archive.
    RestoreSession session(reader, OverwritePolicy::Never, view, result);
    qint64 bytes = 0;
    for (int i = 0; i < reader.Count(); ++i) {
        bytes += static_cast<qint64>(reader.UncompressedSize(i));
    }
    session.setTotals(reader.Count(), bytes);
    try {
        (void)reader.CheckArchive();
    } catch (const archive::EUserCanceled&) {
        result.cancelled = true;
    }
    if (reader.ImproperZip()) {
        // A directory that needed recovery is put first among the failures.
        result.failed.prepend(
            RestoreLine{fromBytes(reader.ZipName()), fromBytes(archive::reader::recoveredDirectoryText())});
    }
    return result;
}

QStringList ExistingTargets(const RestorePlan& plan)
{
    QStringList existing;
    for (const RestoreTarget& target : plan.targets) {
        // Folder entries, which end in "/", are skipped. Only existing files are listed.
        if (!target.path.endsWith(QLatin1Char('/')) && QFileInfo::exists(target.path)) {
            existing << target.path;
        }
    }
    return existing;
}

std::optional<QString> FreeSpaceProblem(const TZEZIrUzo& reader, const RestorePlan& plan)
{
    const QHash<QString, QList<int>> indices = indicesByName(reader);
    QHash<QString, qint64> needed; // file system root -> bytes
    QHash<QString, QString> folderOf;
    for (const RestoreGroup& group : plan.groups) {
        // The folder may not exist yet: its nearest existing parent tells the file system.
        QString folder = group.destFolder;
        // Walks up to the nearest existing folder: for "/mnt/usb/neu/a", where only "/mnt/usb"
        // exists, the volume of "/mnt/usb" is asked.
        while (!QFileInfo::exists(folder) && folder.size() > 1) {
            folder = QFileInfo(folder).path();
        }
        const QString root = QStorageInfo(folder).rootPath();
        // Per volume, the message names the last group folder seen on it.
        folderOf.insert(root, group.destFolder);
        for (const QString& name : group.entries) {
            for (int index : indices.value(name)) {
                needed[root] += static_cast<qint64>(reader.UncompressedSize(index));
            }
        }
    }
    const QLocale locale = UserLocale();
    for (auto it = needed.cbegin(); it != needed.cend(); ++it) {
        const qint64 available = QStorageInfo(it.key()).bytesAvailable();
        // An unknown free size (negative) is not a problem. The first short volume met is
        // reported, in the hash's order.
        if (available >= 0 && available < it.value()) {
            return QStringLiteral("Auf dem Datenträger von %1 sind nur %2 frei; die Wiederherstellung braucht %3.")
                .arg(folderOf.value(it.key()), locale.formattedDataSize(available),
                     locale.formattedDataSize(it.value()));
        }
    }
    return std::nullopt;
}

ReportPage RestoreReportPage(const RestoreResult& result, const QDateTime& start, const QDateTime& end,
                             const QLocale& locale)
{
    ReportPage page;
    page.start = UserDateTimeText(start, locale);
    page.end = UserDateTimeText(end, locale);
    page.LblDauer = FormatDuration(start.msecsTo(end));
    page.LblFileAll = FormatThousands(result.restored.size());
    // The failure count includes refused names. The cancel line is listed but not counted.
    page.LblFileFail = FormatThousands(result.failed.size());
    if (result.cancelled) {
        page.EdtFilesError << QStringLiteral("Die Wiederherstellung wurde abgebrochen.");
    }
    // The error list holds, in order, the cancel line, failures, skipped entries and notes.
    for (const RestoreLine& line : result.failed) {
        page.EdtFilesError << line.path + QStringLiteral(": ") + line.reason;
    }
    for (const RestoreLine& line : result.skipped) {
        page.EdtFilesError << line.path + QStringLiteral(": übersprungen, ") + line.reason;
    }
    for (const RestoreLine& line : result.notes) {
        page.EdtFilesError << line.path + QStringLiteral(": ") + line.reason;
    }
    page.EdtFilesOK = result.restored;
    return page;
}

} // namespace app
