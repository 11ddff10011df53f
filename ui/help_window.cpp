// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/help_window.h"

#include "app/version.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QImage>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace ui {

namespace {

// The help's pictures are screenshots as wide as the main window; a text
// browser ignores the style sheet's "max-width", so each picture is scaled
// down here to the width the text has, and the page needs no sideways
// scrolling.
class HelpBrowser final : public QTextBrowser {
public:
    QVariant loadResource(int type, const QUrl& name) override
    {
        QVariant resource = QTextBrowser::loadResource(type, name);
        if (type != QTextDocument::ImageResource || !resource.isValid()) {
            return resource;
        }
        QImage image = resource.typeId() == QMetaType::QImage ? resource.value<QImage>()
                                                              : QImage::fromData(resource.toByteArray());
        // The page's width once the vertical scroll bar is there, less the
        // indentation on both sides of the body.
        int page = viewport()->width();
        if (!verticalScrollBar()->isVisible()) {
            page -= style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
        }
        const int room = page - 2 * (static_cast<int>(document()->documentMargin()) + kIndent);
        if (image.isNull() || room <= 0 || image.width() <= room) {
            return resource;
        }
        return image.scaledToWidth(room, Qt::SmoothTransformation);
    }

private:
    static constexpr int kIndent = 45; // the body's own indentation on each side
};

} // namespace

HelpWindow::HelpWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("FrmHilfe"));
    setWindowTitle(QStringLiteral("%1 – Hilfe").arg(app::ProductName()));
    m_browser = new HelpBrowser;
    m_browser->setObjectName(QStringLiteral("HelpBrowser"));
    // Links into the web go to the desktop; the help's own pages stay here.
    m_browser->setOpenExternalLinks(true);
    auto* buttons = new QDialogButtonBox;
    QPushButton* close = buttons->addButton(QStringLiteral("Schließen"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("BtnClose"));
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_browser, 1);
    layout->addWidget(buttons);
    resize(760, 560);
}

void HelpWindow::showSection(const QString& helpFile, const QString& section)
{
    const Qt::WindowModality modality =
        QApplication::activeModalWidget() != nullptr && QApplication::activeModalWidget() != this ? Qt::ApplicationModal
                                                                                                  : Qt::NonModal;
    if (modality != windowModality()) {
        hide(); // the modality changes only while hidden
        setWindowModality(modality);
    }
    // Shown first: the pictures are fitted to the width of the laid-out page.
    show();
    raise();
    activateWindow();
    QUrl address = QUrl::fromLocalFile(helpFile);
    address.setFragment(section);
    m_browser->setSource(address);
    if (!section.isEmpty()) {
        // Scrolling needs the laid-out document of the shown window.
        m_browser->scrollToAnchor(section);
    }
}

} // namespace ui
