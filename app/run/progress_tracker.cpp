// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/run/progress_tracker.h"

#include "app/engine_strings.h"
#include "app/message_service.h"
#include "app/run/backup_report.h"
#include "app/run/run_password.h"
#include "app/text_helpers.h"
#include "platform/terminal.h"

#include <algorithm>
#include <cmath>

namespace app {

using archive::writer::TDADEve;
using archive::writer::TUpdateAction;

namespace {

// Turns the writer's and reader's events into the run's counters, its failure and success lists,
// and the dialog figures, and tells the observer after changes. bind routes each event to a
// handler. ZIPStartZipInfo starts the writing phase and the timer, and the per-entry handlers
// count new, updated, kept and skipped entries. startTestPhase and ZIPStartUnZipInfo switch to the
// integrity test, where bytes come from the total percent instead. tick and TimerTimer show
// elapsed and remaining time from a byte rate sampled at least a second apart. Cancelling stops
// the upload while one is active, and otherwise the bound writer.
constexpr qint64 TimerIntervalMs = 1000;
// Weight of the newest sample in the smoothed byte rate.
constexpr double RateWeight = 0.3;

// Truncates to whole kilobytes: 2047 bytes show as 1 KB.
QString kilobytes(qint64 bytes)
{
    return FormatThousands(bytes / 1024) + QStringLiteral(" KB");
}

// A file or entry name as the progress dialog and the report show it: its
// control characters escaped, so a name cannot break the report's lines.
QString shownName(const std::string& name)
{
    return fromBytes(platform::escapeControlChars(name));
}

} // namespace

QString ShortenPath(const QString& text, int n)
{
    if (text.size() < n) {
        return text;
    }
    // std::max keeps an n below 5 from asking for a negative count. For n 60 the result has at
    // most 3 + 3 + 55 = 61 characters.
    QString rest = text.right(std::max(n - 5, 0));
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    // A slash at position 0 already starts the rest. A slash further in drops the partial name in
    // front of it.
    if (slash > 0) {
        rest = rest.mid(slash);
    }
    return text.left(3) + QStringLiteral("...") + rest;
}

ProgressTracker::ProgressTracker(MessageService& messages, Clock clock)
    : m_messages(messages), m_clock(std::move(clock))
{
}

void ProgressTracker::bind(TDADEve& zip)
{
    // Every handler captures this, so the tracker must outlive the writer's use of them. The
    // writer is kept as m_zip for cancelNow.
    m_zip = &zip;
    zip.OnStartZipInfo = [this](TDADEve&, int numFiles, std::int64_t totalBytes, archive::format::TEndCentral&, bool&) {
        ZIPStartZipInfo(numFiles, totalBytes);
    };
    zip.OnStartZip = [this](TDADEve&, const std::string& fileName, archive::format::TZipHeaderInfo& header, bool&) {
        ZIPStartZip(shownName(fileName), static_cast<qint64>(header.uncompressed_size()));
    };
    zip.OnUpdate = [this](TDADEve& sender, TUpdateAction action, int fileIndex) {
        const archive::format::TZipHeaderInfo& entry = sender.Entry(fileIndex);
        ZIPUpdate(action, fileIndex, shownName(entry.FullName()), static_cast<qint64>(entry.uncompressed_size()));
    };
    zip.OnEndZip = [this](TDADEve&, const std::string& fileName, std::uint64_t uncompressedSize, std::uint64_t,
                          std::int64_t) { ZIPEndZip(shownName(fileName), static_cast<qint64>(uncompressedSize)); };
    zip.OnEncryptionChange = [this](TDADEve&, const std::string& entryName, bool rewritten) {
        // rewritten true means the old entry was written again in the run's encryption and is only
        // counted. False means it kept its own encryption, which goes to the failures and to the
        // dialog's error list.
        if (rewritten) {
            ++m_counters.reEncrypted;
            return;
        }
        const QString line = KeptEncryptionReportLine(shownName(entryName));
        m_listFail.append(line);
        m_figures.EdtErrors.append(line);
        showFailCount();
    };
    zip.OnFilePercentDone = [this](archive::reader::TZEZIrUzo&, int percent) { ZIPFilePercentDone(percent); };
    zip.OnSkippingFile = [this](archive::reader::TZEZIrUzo&, archive::TSkipReason reason, const std::string& fileName,
                                int, bool&) { ZIPSkippingFile(reason, shownName(fileName)); };
    zip.OnBadCRC = [this](archive::reader::TZEZIrUzo& sender, std::uint32_t, std::uint32_t, int fileIndex) {
        ZIPBadCRC(shownName(sender.Filename(fileIndex)));
    };
    // An entry whose data cannot be read fails alone during the test.
    zip.OnEntryFailed = [this](archive::reader::TZEZIrUzo& sender, int fileIndex, archive::reader::TEntryFault,
                               const std::string&) {
        // Listed as failed and counted, but not added to EdtErrors, the same as a bad CRC.
        m_listFail.append(
            QStringLiteral("%1 - %2").arg(shownName(sender.Filename(fileIndex)), QStringLiteral("Daten beschädigt")));
        showFailCount();
    };
    zip.OnStartUnzipInfo = [this](archive::reader::TZEZIrUzo&, int numFiles, std::int64_t totalBytes, bool&) {
        ZIPStartUnZipInfo(numFiles, totalBytes);
    };
    zip.OnTotalPercentDone = [this](archive::reader::TZEZIrUzo&, int percent) { ZIPTotalPercentDone(percent); };
    zip.OnEndUnZip = [this](archive::reader::TZEZIrUzo&, int fileIndex, const std::string&) { ZIPEndUnZip(fileIndex); };
}

void ProgressTracker::changed()
{
    if (m_observer != nullptr) {
        m_observer->progressChanged(m_figures);
    }
}

void ProgressTracker::resetRun(bool copiedFiles)
{
    m_copiedFiles = copiedFiles;
    m_listOK.clear();
    m_listFail.clear();
    m_counters = RunCounters{};
    // Also clears the pending and started entries, so no announcement from an earlier run can take
    // back counts in this one.
    m_pendingReplace.reset();
    m_started.reset();
}

void ProgressTracker::createDialog(const QString& profileName, bool visible)
{
    // Fresh figures for each dialog; counters and lists are left to resetRun.
    m_figures = ProgressFigures{};
    m_figures.exists = true;
    m_figures.visible = visible;
    // A profile not saved yet has no path: the dialog says so.
    const QString profile = profileName.isEmpty() ? UnsavedProfileText() : profileName;
    m_figures.LblProfil = ShortenPath(profile, 60);
    m_figures.LblProfilHint = profile;
    m_figures.LblSizeNew = kilobytes(0);
    m_figures.LblSizeUpdated = kilobytes(0);
    m_nr = m_nrMax = m_phaseBytes = m_phaseBytesMax = m_fileBytes = 0;
    m_testPhase = false;
    m_figures.PnlCopy = true;
    m_figures.PnlFTP = false;
    m_ftpActive = false;
    m_ftpCancel = false;
    changed();
}

void ProgressTracker::hideDialog()
{
    m_figures.visible = false;
    changed();
}

void ProgressTracker::releaseDialog()
{
    m_figures.Timer = false;
    m_figures.visible = false;
    m_figures.exists = false;
    m_ftpActive = false;
    changed();
}

// ------------------------------------------------------------------ handlers

void ProgressTracker::ZIPStartZipInfo(int numFiles, qint64 totalBytes)
{
    // Both start times are set here. BtnCancelClick later shifts them by the time its question was
    // open.
    BackupStartTime = PhaseStartTime = m_clock();
    startTimer();
    // AddProcessedBytes compares FFileSizeMax with FFileSizeAll to tell when the last announced
    // byte is done.
    m_counters.FFileSizeMax = totalBytes;
    m_testPhase = false;
    startPhase(totalBytes, numFiles);
    changed();
}

void ProgressTracker::ZIPStartZip(const QString& fileName, qint64 uncompressedSize)
{
    m_figures.LblAktion = QStringLiteral("Archivieren");
    // FFileCountUpdatedLast lags FFileCountUpdated only when ZIPUpdate announced a replacement
    // since the last start. Example: 3 and 3 means a new entry; 4 and 3 means this start replaces
    // one.
    const bool isNew = m_counters.FFileCountUpdatedLast == m_counters.FFileCountUpdated;
    if (isNew) {
        ++m_counters.FFileCountNew;
        m_counters.FFileSizeNew += uncompressedSize;
    }
    m_counters.FFileCountUpdatedLast = m_counters.FFileCountUpdated;
    // The replaced entry's size is kept, so a skip of this file can subtract exactly what
    // ZIPUpdate added.
    m_started = StartedEntry{fileName, uncompressedSize, isNew, m_pendingReplace ? m_pendingReplace->size : 0};
    m_fileBytes = 0;
    m_pendingReplace.reset();
    ShowFileProgress(fileName, uncompressedSize);
}

void ProgressTracker::ZIPUpdate(TUpdateAction action, int fileIndex, const QString& entryPath, qint64 entrySize)
{
    // A replacement is only counted here; its file's own start follows in ZIPStartZip.
    if (action == archive::writer::uaReplacing) {
        ++m_counters.FFileCountUpdated;
        m_counters.FFileSizeUpdated += entrySize;
        m_pendingReplace = PendingReplace{fileIndex, entrySize};
        return;
    }
    if (m_pendingReplace && m_pendingReplace->fileIndex == fileIndex) {
        // The replacement was announced but its file could not be written
        // before it started: the old entry stays.
        --m_counters.FFileCountUpdated;
        m_counters.FFileSizeUpdated -= m_pendingReplace->size;
        // Realigned so that the next ZIPStartZip reads as a new entry.
        m_counters.FFileCountUpdatedLast = m_counters.FFileCountUpdated;
        m_pendingReplace.reset();
    }
    m_figures.LblAktion = QStringLiteral("Übergehen");
    ShowFileProgress(entryPath, entrySize);
    // A kept entry counts as processed at once, so the bar moves past its bytes.
    AddProcessedBytes(entrySize);
}

void ProgressTracker::ZIPEndZip(const QString& fileName, qint64 uncompressedSize)
{
    m_started.reset();
    AddProcessedBytes(uncompressedSize);
    if (m_copiedFiles) {
        m_listOK.append(fileName);
    }
    changed();
}

void ProgressTracker::ZIPFilePercentDone(int percent)
{
    m_figures.ProgressFile = percent;
    if (!m_testPhase && m_started) {
        // The done part of the current entry, from its percent. Example: 40 % of a 10,000-byte
        // entry gives 4,000. The test phase takes its bytes from the total percent instead.
        m_fileBytes = m_started->size * std::clamp(percent, 0, 100) / 100;
        showBytes();
    }
    changed();
}

void ProgressTracker::ZIPSkippingFile(archive::TSkipReason reason, const QString& fileName)
{
    QString reasonText;
    // The last four reasons return early and leave no line in either list.
    switch (reason) {
    case archive::srBadPassword:
        reasonText = QStringLiteral("Fehlerhaftes Passwort");
        break;
    case archive::srNoOverwrite:
        reasonText = QStringLiteral("Gleichnamige Datei bereits vorhanden");
        break;
    case archive::srFileOpenError:
        reasonText = QStringLiteral("Datei offen/gesperrt");
        break;
    case archive::srCreateError:
        reasonText = QStringLiteral("Datei kann nicht erstellt werden");
        break;
    case archive::srLinkToFolder:
        reasonText = QStringLiteral("Verknüpfung auf einen Ordner, nicht gesichert");
        break;
    case archive::srDanglingLink:
        reasonText = QStringLiteral("Verknüpfung ohne Ziel, nicht gesichert");
        break;
    case archive::srExcludeList:
    case archive::srArchiveBitNotSet:
    case archive::srNoFileToFreshen:
    case archive::srSkippedInStartZip:
        return;
    }
    // A skip of the file that just started undoes its new or updated count. A skip of a file never
    // started only adds a line.
    if (m_started && m_started->fileName == fileName) {
        takeBackStartedEntry();
    }
    const QString line = QStringLiteral("%1 - %2").arg(fileName, reasonText);
    m_listFail.append(line);
    m_figures.EdtErrors.append(line);
    showFailCount();
}

void ProgressTracker::ZIPBadCRC(const QString& entryFileName)
{
    m_listFail.append(QStringLiteral("%1 - %2").arg(entryFileName, QStringLiteral("CRC-Checksummenfehler")));
    showFailCount();
}

void ProgressTracker::ZIPStartUnZipInfo(int numFiles, qint64 totalBytes)
{
    // Entries and bytes now count against the test's announcement, which replaces the writing
    // phase's totals.
    m_counters.FFileSizeMax = totalBytes;
    m_testPhase = true;
    startPhase(totalBytes, numFiles);
    changed();
}

void ProgressTracker::ZIPEndUnZip(int fileIndex)
{
    // fileIndex is zero-based, so the entry at index 4 makes the count 5.
    m_nr = fileIndex + 1;
    showNr();
    showBytes();
    changed();
}

void ProgressTracker::ZIPTotalPercentDone(int percent)
{
    // While writing, the bytes are counted per entry; the test tells only
    // its share of the whole.
    if (!m_testPhase) {
        return;
    }
    // Example: 25 % of 8,000,000 announced bytes sets 2,000,000.
    m_phaseBytes = m_phaseBytesMax * std::clamp(percent, 0, 100) / 100;
    showBytes();
    changed();
}

void ProgressTracker::startTestPhase()
{
    // Only the phase start moves; BackupStartTime keeps the writer's start.
    PhaseStartTime = m_clock();
    m_testPhase = true;
    m_figures.LblAktion = QStringLiteral("Integritätsprüfung");
    m_figures.LblFile.clear();
    m_figures.LblFileSize.clear();
    m_figures.ProgressFile = 0;
    m_figures.LblTimeToGo = ProgressFigures::Unknown();
    changed();
}

void ProgressTracker::startPhase(qint64 totalBytes, int numFiles)
{
    m_nr = 0;
    m_nrMax = numFiles;
    m_phaseBytes = 0;
    m_phaseBytesMax = totalBytes;
    m_fileBytes = 0;
    // The rate goes back to unknown in each phase, so the test's estimate does not use the writing
    // speed. Sampling restarts at the phase start.
    m_rate = -1.0;
    m_sampleTime = PhaseStartTime;
    m_sampleBytes = 0;
    m_figures.LblTime = FormatDuration(elapsedMs(PhaseStartTime));
    m_figures.LblTimeToGo = ProgressFigures::Unknown();
    showNr();
    showBytes();
}

void ProgressTracker::takeBackStartedEntry()
{
    // Precondition: m_started holds a value; its only caller checks this first.
    if (m_started->isNew) {
        --m_counters.FFileCountNew;
        m_counters.FFileSizeNew -= m_started->size;
    } else {
        --m_counters.FFileCountUpdated;
        // replacedSize, not the file's own size, is what ZIPUpdate added, so that is what comes
        // off.
        m_counters.FFileSizeUpdated -= m_started->replacedSize;
        m_counters.FFileCountUpdatedLast = m_counters.FFileCountUpdated;
    }
    m_started.reset();
    m_fileBytes = 0;
    showBytes();
    m_figures.LblFileNew = FormatThousands(m_counters.FFileCountNew);
    m_figures.LblFileUpdated = FormatThousands(m_counters.FFileCountUpdated);
    m_figures.LblSizeNew = kilobytes(m_counters.FFileSizeNew);
    m_figures.LblSizeUpdated = kilobytes(m_counters.FFileSizeUpdated);
}

// ------------------------------------------------------------------ figures

void ProgressTracker::ShowFileProgress(const QString& name, qint64 size)
{
    ProgressFigures& f = m_figures;
    // Counts each started or kept entry, so the number shows entries reached, not entries
    // finished.
    ++m_nr;
    showNr();
    showBytes();
    f.LblFile = ShortenPath(name, 60);
    f.LblFileSize = kilobytes(size);
    f.LblFileNew = FormatThousands(m_counters.FFileCountNew);
    f.LblFileUpdated = FormatThousands(m_counters.FFileCountUpdated);
    f.LblSizeNew = kilobytes(m_counters.FFileSizeNew);
    f.LblSizeUpdated = kilobytes(m_counters.FFileSizeUpdated);
    f.LblFileFail = FormatThousands(m_listFail.size());
    changed();
}

void ProgressTracker::AddProcessedBytes(qint64 size)
{
    RunCounters& c = m_counters;
    c.FFileSizeAll += size;
    m_fileBytes = 0;
    showBytes();
    // Equality means every announced byte is counted, so the dialog switches to saving the archive
    // with no current file.
    if (c.FFileSizeAll == c.FFileSizeMax) {
        m_figures.LblAktion = QStringLiteral("Archiv speichern");
        m_figures.LblFile.clear();
        m_figures.LblFileSize.clear();
        m_figures.ProgressFile = 0;
    }
    changed();
}

void ProgressTracker::showNr()
{
    // Truncated toward zero: 2 of 3 reads 66%. Zero announced entries read 0% rather than dividing
    // by zero.
    const qint64 percent =
        m_nrMax > 0 ? static_cast<qint64>(std::trunc(static_cast<double>(m_nr) * 100.0 / static_cast<double>(m_nrMax)))
                    : 0;
    m_figures.LblNr = FormatThousands(m_nr) + QStringLiteral(" von ") + FormatThousands(m_nrMax) +
                      QStringLiteral(" (") + FormatThousands(percent) + QStringLiteral("%)");
}

qint64 ProgressTracker::bytesDone() const
{
    // While writing: finished entries plus the current entry's done part. While testing: the share
    // set from the total percent.
    return m_testPhase ? m_phaseBytes : m_counters.FFileSizeAll + m_fileBytes;
}

void ProgressTracker::showBytes()
{
    ProgressFigures& f = m_figures;
    if (m_phaseBytesMax <= 0) {
        // Nothing but empty files: the bar counts entries.
        f.ProgressMax = m_nrMax;
        f.ProgressPosition = std::min(m_nr, m_nrMax);
        return;
    }
    const qint64 done = bytesDone();
    f.ProgressMax = m_phaseBytesMax;
    // Only the bar position is clamped; LblSize shows the unclamped figure. Example: 512,000 of
    // 1,024,000 bytes give 500 of 1,000 KB and 50%.
    f.ProgressPosition = std::clamp<qint64>(done, 0, m_phaseBytesMax);
    f.LblSize = FormatThousands(done / 1024) + QStringLiteral(" von ") + FormatThousands(m_phaseBytesMax / 1024) +
                QStringLiteral(" (") + QString::number(done * 100 / m_phaseBytesMax) + QStringLiteral("%)");
}

void ProgressTracker::showFailCount()
{
    m_figures.LblFileFail = FormatThousands(m_listFail.size());
    changed();
}

void ProgressTracker::LogError(const QString& error)
{
    m_figures.EdtErrors.append(error);
    changed();
}

// ------------------------------------------------------------ dialog actions

qint64 ProgressTracker::elapsedMs(const QDateTime& since) const
{
    // An unset start time counts as no time passed.
    return since.isValid() ? since.msecsTo(m_clock()) : 0;
}

void ProgressTracker::startTimer()
{
    m_figures.Timer = true;
    // m_lastTick is set here, so the first tick fires a full second after the start.
    m_lastTick = m_clock();
}

void ProgressTracker::TimerTimer()
{
    ProgressFigures& f = m_figures;
    const qint64 elapsed = elapsedMs(PhaseStartTime);
    f.LblTime = FormatDuration(elapsed);
    sampleRate();
    // bytesDone is capped at the announced total, so left is never negative. While the archive is
    // saved after the last byte, left is 0 and the dash shows.
    const qint64 left = m_phaseBytesMax - std::min(bytesDone(), m_phaseBytesMax);
    if (m_phaseBytesMax <= 0 || left <= 0 || m_rate <= 0.0) {
        f.LblTimeToGo = ProgressFigures::Unknown();
    } else {
        // Whole seconds, rounded up: work that remains never reads 00:00.
        const double seconds = std::ceil(static_cast<double>(left) / m_rate / 1000.0);
        // Example: 5,000,000 bytes left at 2,000 bytes per ms is 2.5 s, rounded up to 3 s. The max
        // with 1 keeps any remaining work at one second or more.
        f.LblTimeToGo = FormatDuration(static_cast<qint64>(std::max(seconds, 1.0)) * 1000);
    }
    changed();
}

void ProgressTracker::sampleRate()
{
    const QDateTime now = m_clock();
    const qint64 done = bytesDone();
    // A call with no valid sample time only takes a baseline.
    if (!m_sampleTime.isValid()) {
        m_sampleTime = now;
        m_sampleBytes = done;
        return;
    }
    const qint64 span = m_sampleTime.msecsTo(now);
    // Calls less than a second after the baseline are skipped and keep it, so the span grows until
    // it reaches one second.
    if (span < TimerIntervalMs) {
        return;
    }
    // A drop in bytes done, as when a started entry is taken back, counts as a rate of 0 rather
    // than a negative one.
    const double rate = static_cast<double>(std::max<qint64>(done - m_sampleBytes, 0)) / static_cast<double>(span);
    if (m_rate < 0.0) {
        // The first rate is known once bytes have moved.
        if (rate > 0.0) {
            m_rate = rate;
        }
    } else {
        // Example: an old rate of 10 and a new sample of 20 give 0.3 × 20 + 0.7 × 10 = 13 bytes
        // per ms.
        m_rate = RateWeight * rate + (1.0 - RateWeight) * m_rate;
    }
    m_sampleTime = now;
    m_sampleBytes = done;
}

void ProgressTracker::tick()
{
    // Timer is false while no dialog exists, while the cancel question is open, and after
    // cancelling.
    if (!m_figures.Timer) {
        return;
    }
    const QDateTime now = m_clock();
    if (!m_lastTick.isValid() || m_lastTick.msecsTo(now) >= TimerIntervalMs) {
        m_lastTick = now;
        TimerTimer();
    }
}

void ProgressTracker::BtnCancelClick()
{
    // The time the question stays open is measured, so it can be left out of elapsed time and the
    // rate.
    const QDateTime asked = m_clock();
    m_figures.Timer = false;
    const MessageResult answer =
        m_messages.TaskMessageDlg(QStringLiteral("Sicherung abbrechen?"),
                                  QStringLiteral("Soll der Sicherungsvorgang wirklich abgebrochen werden?"),
                                  MessageKind::Confirmation, 0, MessageButton::Yes | MessageButton::No);
    if (answer == MessageResult::Yes) {
        cancelNow();
        return;
    }
    // Shifting the sample time as well keeps the pause from lowering the next rate sample.
    const qint64 spent = asked.msecsTo(m_clock());
    if (BackupStartTime.isValid()) {
        BackupStartTime = BackupStartTime.addMSecs(spent);
    }
    if (PhaseStartTime.isValid()) {
        PhaseStartTime = PhaseStartTime.addMSecs(spent);
    }
    if (m_sampleTime.isValid()) {
        m_sampleTime = m_sampleTime.addMSecs(spent);
    }
    startTimer();
    changed();
}

void ProgressTracker::cancelNow()
{
    m_figures.Timer = false;
    // During an upload only the flag is set; the upload reads it through ftpCancelRequested.
    if (m_ftpActive) {
        m_ftpCancel = true;
    } else if (m_zip != nullptr) {
        m_zip->CancelTheOperation();
    }
    changed();
}

void ProgressTracker::setFTP(bool active)
{
    // Each change of the upload state clears an earlier cancel request.
    m_ftpActive = active;
    m_ftpCancel = false;
}

} // namespace app
