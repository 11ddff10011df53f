// SPDX-License-Identifier: GPL-3.0-or-later
// Program entry of kastello. Until the windows exist the program always runs
// as it does without a display.
#include "app/console_program.h"

#include <QCoreApplication>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Kastello"));
    return app::RunWithoutDisplay(QCoreApplication::arguments().mid(1));
}
