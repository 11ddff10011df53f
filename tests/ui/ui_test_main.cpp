// SPDX-License-Identifier: GPL-3.0-or-later
// The widget tests run inside the program's application class (with its
// application-wide error handler) on Qt's offscreen platform unless another
// platform is named, with Qt's German texts as the program has them.
#include "app/user_locale.h"
#include "ui/application.h"

#include <gtest/gtest.h>

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    ui::Application application(argc, argv);
    app::InstallGermanQtTexts(application);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
