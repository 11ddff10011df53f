// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/run/backup_report.h"

#include "app/app_error.h"
#include "app/clipboard_service.h"
#include "app/engine_messages.h"
#include "app/engine_strings.h"
#include "app/message_service.h"
#include "app/profile/profile_fields.h"
#include "app/text_helpers.h"

#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>

namespace app {

namespace {

const QString CrLf = QStringLiteral("\r\n");

// " KB" after the kilobytes of a byte count.
QString kilobytes(qint64 bytes)
{
    // Integer division truncates: 1536 bytes give "1 KB" and anything below 1024 gives "0 KB".
    return FormatThousands(bytes / 1024) + QStringLiteral(" KB");
}

// The short date format with a four-digit year ("dd.MM.yy" -> "dd.MM.yyyy").
QString fourDigitYear(QString format)
{
    if (!format.contains(QStringLiteral("yyyy"))) {
        // A format that already has "yyyy" is left alone, because replacing "yy" there would give
        // eight y's.
        format.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
    }
    return format;
}

// The long time format without its time-zone name ("HH:mm:ss t").
QString timeWithoutZone(QString format)
{
    // Every 't' is removed and the space left before it is trimmed: "HH:mm:ss t" becomes
    // "HH:mm:ss".
    format.remove(QLatin1Char('t'));
    return format.trimmed();
}

// The lines of the entries: an entry holding line breaks gives several.
QStringList memoLines(const QStringList& entries)
{
    QStringList lines;
    for (const QString& entry : entries) {
        QString text = entry;
        // CR LF is replaced first, so "a\r\nb\rc" gives "a", "b", "c"; replacing lone CR first
        // would leave an empty line between "a" and "b". An empty entry still gives one empty
        // line.
        text.replace(CrLf, QStringLiteral("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        lines.append(text.split(QLatin1Char('\n')));
    }
    return lines;
}

void appendLines(QString& text, const QStringList& lines)
{
    if (lines.isEmpty()) {
        // An empty section reads "Keine" instead of being left blank.
        text += QStringLiteral("Keine") + CrLf;
        return;
    }
    for (const QString& line : lines) {
        text += line + CrLf;
    }
}

} // namespace

QString FormatDuration(qint64 spanMs)
{
    // Negative spans count as zero. Example: 3725000 ms are 3725 s, giving "1:02:05"; under an
    // hour no hour part appears, so 65000 ms give "01:05".
    const qint64 seconds = std::max<qint64>(spanMs, 0) / 1000;
    const qint64 hours = (seconds / 3600) % 24;
    const QString minutesSeconds = QStringLiteral("%1:%2")
                                       .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
                                       .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return hours != 0 ? QString::number(hours) + QLatin1Char(':') + minutesSeconds : minutesSeconds;
}

QString UserDateTimeText(const QDateTime& value, const QLocale& locale)
{
    if (!value.isValid()) {
        return QString();
    }
    const QString date = locale.toString(value.date(), fourDigitYear(locale.dateFormat(QLocale::ShortFormat)));
    // A time of exactly midnight is shown as the date alone.
    if (value.time() == QTime(0, 0)) {
        return date;
    }
    return date + QLatin1Char(' ') +
           locale.toString(value.time(), timeWithoutZone(locale.timeFormat(QLocale::LongFormat)));
}

QString CopiedFilesOffNotice()
{
    return QStringLiteral("Die Einstellung \"Auch Dateien ohne Fehler protokollieren\" ist abgeschaltet.");
}

ReportPage FillReportPage(const RunFigures& figures, const QLocale& locale)
{
    ReportPage page;
    page.start = UserDateTimeText(figures.BackupStartTime, locale);
    page.end = UserDateTimeText(figures.BackupEndTime, locale);
    page.EdtFilesOK =
        figures.ChkProtForCopiedFiles ? memoLines(figures.FFileListOK) : QStringList{CopiedFilesOffNotice()};
    page.EdtFilesError = memoLines(figures.FFileListFail);

    page.LblFileNew = FormatThousands(figures.FFileCountNew);
    page.LblFileUpdated = FormatThousands(figures.FFileCountUpdated);
    // The sum is computed in 64 bits before formatting.
    page.LblFileAll = FormatThousands(qint64{figures.FFileCountNew} + figures.FFileCountUpdated);
    page.LblFileFail = FormatThousands(figures.FFileListFail.size());
    // Left empty when zero so that BuildReport omits the line; the stub size below works the same
    // way.
    page.LblReEncrypted = figures.reEncrypted > 0 ? FormatThousands(figures.reEncrypted) : QString();

    page.LblSizeNew = kilobytes(figures.FFileSizeNew);
    page.LblSizeUpdated = kilobytes(figures.FFileSizeUpdated);
    page.LblSizeAll = kilobytes(figures.FFileSizeNew + figures.FFileSizeUpdated);
    page.LblZipSize = kilobytes(figures.archiveSize);
    page.LblStubSize = figures.stubSize > 0 ? kilobytes(figures.stubSize) : QString();

    // The self-extractor is a program, not compressed data: the ratio is
    // that of the archive behind it.
    const qint64 ownSize = std::max<qint64>(figures.archiveSize - figures.stubSize, 0);
    // Example: archive 300 bytes with a 100-byte stub and 1000 bytes of files gives ownSize 200
    // and 100 - 20 = "80%". The division truncates.
    page.LblKompFaktor = figures.FFileSizeAll > 0
                             ? QString::number(100 - ownSize * 100 / figures.FFileSizeAll) + QLatin1Char('%')
                             : QStringLiteral("0%");
    page.LblDauer = FormatDuration(figures.durationMs);
    // Whole seconds truncated: 1999 ms count as 1 s, and 10240 KB over 4 s give "2560 KB/s".
    const qint64 seconds = figures.durationMs / 1000;
    // Below one second no rate can be measured.
    page.LblSpeed = seconds > 0
                        ? FormatThousands(((figures.FFileSizeNew + figures.FFileSizeUpdated) / 1024) / seconds) +
                              QStringLiteral(" KB/s")
                        : QStringLiteral("–");
    return page;
}

namespace {

// The page of a run that ended before its figures: start, end, duration.
ReportPage endedEarlyPage(const QDateTime& start, const QDateTime& end, const QLocale& locale)
{
    ReportPage page;
    page.start = UserDateTimeText(start, locale);
    page.end = UserDateTimeText(end, locale);
    // With either time invalid the duration shows as "00:00".
    page.LblDauer = FormatDuration(start.isValid() && end.isValid() ? start.msecsTo(end) : 0);
    return page;
}

} // namespace

ReportPage CancelledReportPage(const QDateTime& start, const QDateTime& end, const QLocale& locale)
{
    ReportPage page = endedEarlyPage(start, end, locale);
    page.LblStatus = BackupCancelledText();
    // The error list is not empty, so a report saved only on errors (CbxSaveProt 2) is saved for a
    // cancelled run too.
    page.EdtFilesError = QStringList{BackupCancelledText()};
    return page;
}

QString FailedRunStatus(const QString& reason)
{
    // One paragraph: the report's lines end in CR LF only.
    return QStringLiteral("Die Sicherung ist fehlgeschlagen: ") + reason.simplified();
}

ReportPage FailedReportPage(const QDateTime& start, const QDateTime& end, const QString& reason, const QLocale& locale)
{
    ReportPage page = endedEarlyPage(start, end, locale);
    page.LblStatus = FailedRunStatus(reason);
    // The status gets the reason flattened to one line, while the error list keeps its line breaks
    // as separate lines.
    page.EdtFilesError = memoLines({reason});
    return page;
}

ReportPage SkippedReportPage(const QDateTime& start, const QDateTime& end, const QString& reason, const QLocale& locale)
{
    ReportPage page = endedEarlyPage(start, end, locale);
    // No error line is set, so the save-on-errors setting does not save a skipped run's report.
    page.LblStatus = QStringLiteral("Sicherung übersprungen: ") + reason;
    return page;
}

QString NoBackupYetStatus()
{
    return QStringLiteral("Für dieses Profil wurde noch keine Sicherung durchgeführt.");
}

ReportPage NoReportPage(const QString& LblCount, const QString& LblLastDate)
{
    ReportPage page;
    // Without an earlier backup the status says so; otherwise it gives the last date, since this
    // session holds no page for it.
    page.LblStatus = BackupCountOf(LblCount) == 0
                         ? NoBackupYetStatus()
                         : QStringLiteral("Die letzte Sicherung dieses Profils war am %1. Ihr Protokoll stammt "
                                          "aus einer früheren Sitzung des Programms und liegt hier nicht vor.")
                               .arg(LblLastDate);
    return page;
}

QString BuildReport(const ReportPage& page)
{
    const auto line = [](const QString& caption, const QString& value) {
        return caption + QLatin1Char(' ') + value + CrLf;
    };
    const auto files = [&line](const QString& caption, const QString& count, const QString& size) {
        return line(caption, count + QStringLiteral(" Datei(en), ") + size);
    };
    QString text;
    // A status, when present, leads the text and is followed by one blank line.
    if (!page.LblStatus.isEmpty()) {
        text += page.LblStatus + CrLf + CrLf;
    }
    text += QStringLiteral("Zusammenfassung:") + CrLf;
    text += line(QStringLiteral("Start:"), page.start);
    text += line(QStringLiteral("Ende:"), page.end);
    text += line(QStringLiteral("Dauer:"), page.LblDauer);
    text += line(QStringLiteral("Geschwindigkeit:"), page.LblSpeed);
    text += line(QStringLiteral("Archivgröße:"), page.LblZipSize);
    if (!page.LblStubSize.isEmpty()) {
        text += line(QStringLiteral("Davon Selbstentpacker:"), page.LblStubSize);
    }
    text += line(QStringLiteral("Komprimierung:"), page.LblKompFaktor);
    text += files(QStringLiteral("Hinzugefügt:"), page.LblFileNew, page.LblSizeNew);
    text += files(QStringLiteral("Aktualisiert:"), page.LblFileUpdated, page.LblSizeUpdated);
    text += files(QStringLiteral("Summe:"), page.LblFileAll, page.LblSizeAll);
    if (!page.LblReEncrypted.isEmpty()) {
        text += line(QStringLiteral("Neu verschlüsselt:"),
                     page.LblReEncrypted +
                         QStringLiteral(" Einträge (mit der geänderten Verschlüsselung neu geschrieben)"));
    }
    // The count is that of FFileListFail's entries, while the section below lists the split lines,
    // which may be more.
    text += line(QStringLiteral("Fehler:"), page.LblFileFail + QStringLiteral(" Datei(en)"));
    text += CrLf + QStringLiteral("Fehler:") + CrLf;
    appendLines(text, page.EdtFilesError);
    text += CrLf + QStringLiteral("Gesichert:") + CrLf;
    appendLines(text, page.EdtFilesOK);
    return text;
}

void SaveReport(const QString& path, const QString& text)
{
    // UTF-16 little-endian with its byte-order mark: each code unit is written low byte first.
    QByteArray bytes("\xFF\xFE", 2);
    for (const QChar unit : text) {
        const char16_t u = unit.unicode();
        bytes.append(static_cast<char>(u & 0xFF));
        bytes.append(static_cast<char>(u >> 8));
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // save leaves an existing report as it was.
    QSaveFile file(path);
    // Cleared first so that a failure that sets no errno passes 0 instead of a stale code.
    errno = 0;
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        // Qt's text is English and names the temporary file: the reason by errno.
        const int failure = errno;
        throw AppError(QStringLiteral("Das Protokoll \"%1\" kann nicht gespeichert werden: %2")
                           .arg(path, ErrnoReasonText(failure)));
    }
}

QString ReportPath(const QString& archivePath, bool RadProtDstPath, const QString& CbxProtPath)
{
    const QFileInfo archive(archivePath);
    const QString fileName = archive.completeBaseName() + QStringLiteral(".TXT");
    // Example: "/b/x.zip" gives "x.TXT" beside the archive; with the option off and folder "/logs"
    // it becomes "/logs/x.TXT". completeBaseName keeps inner dots, so "a.b.zip" gives "a.b.TXT".
    if (RadProtDstPath || CbxProtPath.isEmpty()) {
        return folderOf(archivePath) + fileName;
    }
    const QString folder = CbxProtPath.endsWith(QLatin1Char('/')) ? CbxProtPath : CbxProtPath + QLatin1Char('/');
    return folder + fileName;
}

bool ReportIsSaved(int CbxSaveProt, const ReportPage& page)
{
    // 1 saves always, 2 only when the error list has lines; any other value never saves.
    return CbxSaveProt == 1 || (CbxSaveProt == 2 && !page.EdtFilesError.isEmpty());
}

bool ActSaveBericht(const ReportPage& page, const QString& archivePath, FileDialogService& dialogs)
{
    FileDialogOptions options;
    options.title = QStringLiteral("Protokoll speichern");
    options.filter = QStringLiteral("Textdateien (*.txt)|*.txt|Alle Dateien (*.*)|*.*");
    options.defaultSuffix = QStringLiteral("txt");
    options.confirmOverwrite = true;
    const QFileInfo archive(archivePath);
    options.folder = archivePath.isEmpty() ? QString() : archive.path();
    options.fileName =
        archivePath.isEmpty() ? QString() : folderOf(archivePath) + archive.completeBaseName() + QStringLiteral(".txt");
    const std::optional<QString> chosen = dialogs.getSaveFileName(options);
    // A cancelled dialog or an empty name returns false; an AppError from SaveReport is not caught
    // here and reaches the caller.
    if (!chosen || chosen->isEmpty()) {
        return false;
    }
    SaveReport(*chosen, BuildReport(page));
    return true;
}

void ActCopyBericht(const ReportPage& page, ClipboardService& clipboard, MessageService& messages)
{
    // The clipboard gets the same CR LF text that SaveReport writes, before the confirmation is
    // shown.
    clipboard.setText(BuildReport(page));
    messages.TaskMessageDlg(QStringLiteral("Protokoll kopiert"),
                            QStringLiteral("Das Sicherungsprotokoll wurde in die Zwischenablage kopiert und kann "
                                           "nun zum Ausdruck oder zur Weiterverarbeitung in eine andere Anwendung "
                                           "eingefügt werden."),
                            MessageKind::Information, 0, MessageButton::Ok);
}

} // namespace app
