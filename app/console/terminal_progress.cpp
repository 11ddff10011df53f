// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/console/terminal_progress.h"

#include <QByteArray>

#include <cstdlib>

namespace app {

namespace {

// Redraws of the same action are held back until this much time has passed since the last one,
// which gives at most ten redraws a second; a new action is drawn at once.
constexpr auto RedrawInterval = std::chrono::milliseconds(100);

} // namespace

QString ProgressLine(const ProgressFigures& figures, int width)
{
    QStringList parts;
    // The action comes first, followed by its number text when there is one, such as "Archivieren"
    // + " " + "12 von 345 (3%)".
    parts.append(figures.LblNr.isEmpty() ? figures.LblAktion : figures.LblAktion + QLatin1Char(' ') + figures.LblNr);
    if (!figures.LblSize.isEmpty()) {
        // "KB" goes in front of a parenthesis in the size text: "1.234 von 5.678 (21%)" becomes
        // "1.234 von 5.678 KB (21%)". Without a parenthesis, " KB" is appended at the end.
        const qsizetype open = figures.LblSize.indexOf(QLatin1Char('('));
        parts.append(open < 0 ? figures.LblSize + QStringLiteral(" KB")
                              : figures.LblSize.left(open) + QStringLiteral("KB ") + figures.LblSize.mid(open));
    }
    if (!figures.LblTime.isEmpty()) {
        parts.append(figures.LblTimeToGo.isEmpty()
                         ? figures.LblTime
                         : figures.LblTime + QStringLiteral(", Restzeit ") + figures.LblTimeToGo);
    }
    if (!figures.LblFile.isEmpty()) {
        parts.append(figures.LblFile);
    }
    // The cut keeps at least one character, even when a zero or negative width is passed.
    return parts.join(QStringLiteral(" | ")).left(std::max(width, 1));
}

TerminalProgress::TerminalProgress(std::FILE* stream, int width) : m_stream(stream), m_width(width) {}

TerminalProgress::~TerminalProgress()
{
    clearLine();
}

int TerminalProgress::terminalWidth()
{
    const char* columns = std::getenv("COLUMNS");
    // std::atoi returns 0 for text that is not a number, so a missing, invalid or tiny value (10
    // or less) falls back to 80 columns.
    const int value = columns != nullptr ? std::atoi(columns) : 0;
    return value > 10 ? value : 80;
}

void TerminalProgress::progressChanged(const ProgressFigures& figures)
{
    if (!figures.exists) {
        clearLine();
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    // The action is compared first, so that a change of action is drawn at once even inside the
    // interval.
    if (figures.LblAktion == m_lastAction && now - m_lastDraw < RedrawInterval) {
        return;
    }
    m_lastAction = figures.LblAktion;
    m_lastDraw = now;
    // The line is one column narrower than the terminal, so it never fills the last column.
    const QByteArray line = ProgressLine(figures, m_width - 1).toUtf8();
    // The carriage return goes back to the start of the line, the new text overwrites the old one,
    // and "\033[K" erases whatever a longer previous line left to the right.
    std::fputs("\r", m_stream);
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), m_stream);
    std::fputs("\033[K", m_stream);
    std::fflush(m_stream);
    m_lineShown = true;
}

void TerminalProgress::clearLine()
{
    if (m_lineShown) {
        std::fputs("\r\033[K", m_stream);
        std::fflush(m_stream);
        m_lineShown = false;
        // Clearing the last action makes the next figures draw at once, even within the redraw
        // interval.
        m_lastAction.clear();
    }
}

} // namespace app
