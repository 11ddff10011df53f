// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/scheduler_dialog.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QVBoxLayout>

namespace ui {

namespace {

QCheckBox* addBox(QVBoxLayout* layout, const char* name, const QString& caption)
{
    auto* box = new QCheckBox(caption);
    box->setObjectName(QString::fromLatin1(name));
    box->setChecked(true);
    layout->addWidget(box);
    return box;
}

} // namespace

SchedulerDialog::SchedulerDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmCreateTask"));
    setWindowTitle(tr("Aufgabe planen"));

    auto* layout = new QVBoxLayout(this);
    m_CbxSync = addBox(layout, "CbxSync", tr("Sicherungsvorgang starten"));
    m_CbxClose = addBox(layout, "CbxClose", tr("Programm nach Sicherung beenden"));
    m_ChkHideProgressDialog = addBox(layout, "ChkHideProgressDialog", tr("Fortschrittsdialog nicht anzeigen"));
    m_ChkHideEraseConfirmation = addBox(layout, "ChkHideEraseConfirmation",
                                        tr("Sicherheitsabfrage vor dem Löschen von Wechseldatenträgern unterdrücken"));
    layout->addSpacing(8);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(tr("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("BtnOK"));
    ok->setDefault(true);
    QPushButton* cancel = buttons->addButton(tr("Abbrechen"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("BtnCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // Fixed size; a dialog without a parent is centred on the screen by Qt,
    // one with a parent over its parent.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

app::ScheduledRunOptions SchedulerDialog::options() const
{
    app::ScheduledRunOptions options;
    options.CbxSync = m_CbxSync->isChecked();
    options.CbxClose = m_CbxClose->isChecked();
    options.ChkHideProgressDialog = m_ChkHideProgressDialog->isChecked();
    options.ChkHideEraseConfirmation = m_ChkHideEraseConfirmation->isChecked();
    return options;
}

bool startDetached(const QString& program, const QStringList& arguments)
{
    return QProcess::startDetached(program, arguments);
}

bool planScheduledRun(QWidget* owner, app::MessageService& messages, const QString& FProfName,
                      const QString& programPath, const ProgramStarter& start)
{
    app::SchedulerHandOff handOff;
    handOff.programPath = programPath.isEmpty() ? QCoreApplication::applicationFilePath() : programPath;
    handOff.schedulerPath = app::SchedulerProgramPath(QCoreApplication::applicationDirPath() + u'/');
    handOff.askOptions = [owner]() -> std::optional<app::ScheduledRunOptions> {
        SchedulerDialog dialog(owner);
        if (dialog.exec() != QDialog::Accepted) {
            return std::nullopt;
        }
        return dialog.options();
    };
    handOff.start = start;
    return app::PlanScheduledRun(FProfName, messages, handOff);
}

} // namespace ui
