// SPDX-License-Identifier: GPL-3.0-or-later
// Shared set-up of the application tests: a temporary folder, a key file in
// it, scripted messages and dialogs, a German locale and a fixed clock.
#pragma once

#include "app/profile/profile_editor.h"
#include "app/profile/secrets.h"
#include "app/run/main_controller.h"
#include "tests/app/scripted_services.h"
#include "tests/support/temp_dir.h"

#include <QDateTime>
#include <QLocale>

#include <gtest/gtest.h>

#include <string>

namespace app_testing {

inline QLocale germanLocale()
{
    return QLocale(QLocale::German, QLocale::Germany);
}

inline QDateTime fixedNow()
{
    return QDateTime(QDate(2024, 5, 17), QTime(13, 45, 10));
}

inline QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

// Reads a whole file as text.
inline std::string fileText(const QString& path)
{
    return testing_support::readFileText(path.toStdString());
}

class AppFixture : public ::testing::Test {
protected:
    // Path of a file in the temporary folder.
    [[nodiscard]] QString path(const std::string& name) const { return qs(m_dir.file(name)); }
    // Writes a file into the temporary folder and returns its path.
    QString write(const std::string& name, const std::string& content) const { return qs(m_dir.write(name, content)); }

    // Start-up surroundings inside the temporary folder: program folder
    // "prog/", application-data folder "cfg/", German locale, fixed clock.
    [[nodiscard]] app::StartupEnvironment testEnvironment() const
    {
        app::StartupEnvironment environment;
        environment.programFolder = path("prog") + QLatin1Char('/');
        environment.appDataFolder = path("cfg") + QLatin1Char('/');
        environment.locale = germanLocale();
        environment.clock = &fixedNow;
        return environment;
    }

    void TearDown() override
    {
        EXPECT_TRUE(m_messages.allAnswersUsed()) << "scripted answers left over";
        EXPECT_TRUE(m_dialogs.allAnswersUsed()) << "scripted dialog results left over";
    }

    testing_support::TempDir m_dir;
    ScriptedMessages m_messages;
    ScriptedDialogs m_dialogs;
    app::SecretStore m_secrets{qs(m_dir.file("config/Kastello/secret.key"))};
    app::ProfileEditor m_editor{m_messages, m_dialogs, m_secrets, germanLocale(), &fixedNow};
};

} // namespace app_testing
