// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/run_outcome_line.h"

#include "ui/url_label.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QStatusBar>
#include <QVBoxLayout>

#include <algorithm>

namespace ui {

namespace {

// A status bar text that fits its room: elided at the end, the whole text as
// tooltip.
class ElidedLabel final : public QLabel {
public:
    // The floor of 40 pixels matches the lower bound in sizeHint, so a narrow status bar can never
    // squeeze the outcome to nothing.
    ElidedLabel() { setMinimumWidth(40); }

    void setFullText(const QString& text)
    {
        m_full = text;
        // The tooltip always carries the unelided text, so whatever the ellipsis cuts off can
        // still be read by hovering.
        setToolTip(text);
        // sizeHint depends on m_full, so the status bar has to ask again for the size before the
        // new text is elided to the width it then gets.
        updateGeometry();
        elide();
    }
    [[nodiscard]] const QString& fullText() const { return m_full; }

    [[nodiscard]] QSize sizeHint() const override
    {
        // Asks for the whole text, but at most half the status bar.
        const int wanted = fontMetrics().horizontalAdvance(m_full) + 8;
        // Without a parent the room equals the wanted width, so the hint is simply the whole text.
        const int room = parentWidget() != nullptr ? parentWidget()->width() / 2 : wanted;
        // Example: a text 500 pixels wide asks for 508; in a status bar 600 pixels wide the room
        // is 300, so the hint is 300; in one 60 pixels wide the room of 30 is raised to 40.
        return {std::min(wanted, std::max(room, 40)), QLabel::sizeHint().height()};
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        // The available width has just changed, so the shown text is elided again from m_full and
        // never from the previously shortened text.
        elide();
    }

private:
    // Four pixels are kept free for the label's margins; the clamp keeps the width at 0 for a
    // label narrower than that.
    void elide() { setText(fontMetrics().elidedText(m_full, Qt::ElideRight, std::max(width() - 4, 0))); }

    QString m_full;
};

} // namespace

// The row holds the text at index 0 (stretch 1), the link at index 1 and a trailing stretch at
// index 2; showResult switches stretch between the text and that trailing item.
RunOutcomeLine::RunOutcomeLine(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("RunOutcome"));
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(6);
    m_text = new QLabel;
    m_text->setObjectName(QStringLiteral("LblRunOutcome"));
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_text, 1);
    m_link = new UrlLabel(app::ShowReportText());
    m_link->setObjectName(QStringLiteral("LblRunOutcomeLink"));
    m_link->hide();
    layout->addWidget(m_link, 0, Qt::AlignTop);
    layout->addStretch(0);
    connect(m_link, &UrlLabel::clicked, this, &RunOutcomeLine::reportRequested);
    // The frame stays hidden until showResult reports a finished run.
    hide();
}

// Adding this frame to the new column's layout reparents it; the caller must place the returned
// column, since nothing else owns it.
QWidget* RunOutcomeLine::above(QWidget* pages)
{
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("PagesColumn"));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(this);
    layout->addWidget(pages, 1);
    return column;
}

// Until this runs m_status is null, and both showResult and clear then leave the status bar alone.
void RunOutcomeLine::addStatusTo(QStatusBar& bar)
{
    auto* status = new ElidedLabel;
    status->setObjectName(QStringLiteral("StatusOutcome"));
    status->hide();
    m_status = status;
    bar.addPermanentWidget(status);
}

void RunOutcomeLine::showResult(const app::RunResult& result)
{
    const QString text = app::OutcomeText(result);
    const bool link = app::OutcomeLinksReport(result);
    m_text->setText(link ? text + QStringLiteral(" –") : text);
    m_link->setVisible(link);
    // The link follows the text; a text alone takes the line (and wraps).
    auto* row = static_cast<QHBoxLayout*>(layout());
    m_text->setWordWrap(!link); // the short text before the link stays on one line
    row->setStretchFactor(m_text, link ? 0 : 1);
    // Index 2 is the stretch added in the constructor: with a link it takes the free room, so the
    // text and the link stay together at the left.
    row->setStretch(2, link ? 1 : 0);
    m_link->setToolTip(link ? QStringLiteral("Zeigt die Seite \"Protokoll\"") : QString());
    // Green is the default for every end other than the three checked below; errors and
    // cancellation turn amber, and failure turns red.
    const char* colors = "#e8f5e9; border: 1px solid #81c784";
    if (result.end == app::RunEnd::CompletedWithErrors || result.end == app::RunEnd::Cancelled) {
        colors = "#fff8e1; border: 1px solid #ffb74d";
    } else if (result.end == app::RunEnd::Failed) {
        colors = "#ffebee; border: 1px solid #e57373";
    }
    setStyleSheet(QStringLiteral("QFrame#RunOutcome { background: %1; }").arg(QString::fromLatin1(colors)));
    show();
    // m_status only ever holds the ElidedLabel created in addStatusTo, or null when that was never
    // called.
    if (auto* status = static_cast<ElidedLabel*>(m_status)) {
        status->setFullText(text);
        status->show();
    }
}

void RunOutcomeLine::clear()
{
    hide();
    m_text->clear();
    m_link->hide();
    if (auto* status = static_cast<ElidedLabel*>(m_status)) {
        // Emptying the full text also empties the tooltip and the elided text, and the status bar
        // shrinks back to the label's minimum.
        status->setFullText(QString());
        status->hide();
    }
}

} // namespace ui
