// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/run/run_outcome.h"

#include "app/run/backup_report.h"
#include "app/text_helpers.h"

#include <algorithm>

namespace app {

QString ReadableSize(qint64 bytes)
{
    if (bytes < 1024) {
        // Negative counts are shown as "0 Bytes"; below 1024 the exact count is shown with
        // thousands separators.
        return FormatThousands(std::max<qint64>(bytes, 0)) + QStringLiteral(" Bytes");
    }
    const char* const units[] = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1024.0;
    int unit = 0;
    // A value that rounds to 1024 goes to the next unit ("1,0 MB", not "1024,0 KB").
    while (value >= 1023.95 && unit < 3) {
        value /= 1024.0;
        ++unit;
    }
    // QString::number always writes '.', which is replaced by the German comma.
    return QString::number(value, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(',')) + QLatin1Char(' ') +
           QString::fromLatin1(units[unit]);
}

QString OutcomeText(const RunResult& result)
{
    switch (result.end) {
    case RunEnd::Completed:
        return QStringLiteral("Sicherung erfolgreich: %1 %2, %3, %4")
            .arg(FormatThousands(result.files), result.files == 1 ? QStringLiteral("Datei") : QStringLiteral("Dateien"),
                 ReadableSize(result.bytes), FormatDuration(result.durationMs));
    case RunEnd::CompletedWithErrors:
        return QStringLiteral("Sicherung mit %1 %2")
            .arg(FormatThousands(result.errors),
                 result.errors == 1 ? QStringLiteral("Fehler") : QStringLiteral("Fehlern"));
    case RunEnd::Cancelled:
        return QStringLiteral("Sicherung abgebrochen");
    case RunEnd::Failed:
        return QStringLiteral("Sicherung fehlgeschlagen: ") + result.reason;
    case RunEnd::Skipped:
        return QStringLiteral("Sicherung übersprungen: ") + result.reason;
    }
    return QString();
}

bool OutcomeLinksReport(const RunResult& result)
{
    return result.end == RunEnd::CompletedWithErrors;
}

QString ShowReportText()
{
    return QStringLiteral("Protokoll anzeigen");
}

ReportBook::ReportBook() : m_page(NoReportPage(QString(), QString())) {}

bool ReportBook::follow(int number, const QString& path, const QString& LblCount, const QString& LblLastDate)
{
    // Same number means the same profile; only its path can change, as when it is saved under a
    // new name. The run is then stored under the new path too, and the page stays as it is.
    if (number == m_number) {
        if (path != m_path && !path.isEmpty() && m_hasRun) {
            m_byPath.insert(path, m_run); // saved under a new name
        }
        m_path = path;
        return false;
    }
    m_number = number;
    m_path = path;
    // An unsaved profile ("") never finds an earlier run, so it starts with NoReportPage.
    const auto known = path.isEmpty() ? m_byPath.constEnd() : m_byPath.constFind(path);
    m_hasRun = known != m_byPath.constEnd();
    m_run = m_hasRun ? *known : ReportPage();
    m_page = m_hasRun ? m_run : NoReportPage(LblCount, LblLastDate);
    return true;
}

void ReportBook::runReported(const ReportPage& page)
{
    m_hasRun = true;
    m_run = page;
    m_page = page;
    // An unsaved profile's run lives only in m_run and is lost once follow moves to another
    // number.
    if (!m_path.isEmpty()) {
        m_byPath.insert(m_path, page);
    }
}

void ReportBook::showOther(const ReportPage& page)
{
    // m_run and m_hasRun stay as they are, so the next runReported, or follow with a new number,
    // replaces this page.
    m_page = page;
}

} // namespace app
