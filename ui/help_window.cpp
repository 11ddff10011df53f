// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/help_window.h"

#include "app/version.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace ui {

HelpWindow::HelpWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("FrmHilfe"));
    setWindowTitle(QStringLiteral("%1 – Hilfe").arg(app::ProductName()));
    m_browser = new QTextBrowser;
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
    QUrl address = QUrl::fromLocalFile(helpFile);
    address.setFragment(section);
    m_browser->setSource(address);
    show();
    raise();
    activateWindow();
    if (!section.isEmpty()) {
        // Scrolling needs the laid-out document of the shown window.
        m_browser->scrollToAnchor(section);
    }
}

} // namespace ui
