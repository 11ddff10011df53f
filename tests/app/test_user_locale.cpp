// SPDX-License-Identifier: GPL-3.0-or-later
// The user's locale: the system's, German where the system has none (C,
// POSIX), and what that makes of a date-time text in the report.
#include "app/run/backup_report.h"
#include "app/user_locale.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace {

TEST(UserLocale, TheSystemsLocaleOrGermanForCAndPosix)
{
    struct Case {
        const char* system;
        const char* chosen;
        const char* dateTime; // 13 December 2026, 14:05:09
    };
    const Case cases[] = {
        {"C", "de_DE", "13.12.2026 14:05:09"},       {"POSIX", "de_DE", "13.12.2026 14:05:09"},
        {"de_DE", "de_DE", "13.12.2026 14:05:09"},   {"de_AT", "de_AT", "13.12.2026 14:05:09"},
        {"en_US", "en_US", "12/13/2026 2:05:09 PM"}, {"fr_FR", "fr_FR", "13/12/2026 14:05:09"},
    };
    const QDateTime when(QDate(2026, 12, 13), QTime(14, 5, 9));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.system);
        const QLocale chosen = app::UserLocaleFor(QLocale(QString::fromLatin1(c.system)));
        EXPECT_EQ(chosen.name().toStdString(), c.chosen);
        EXPECT_EQ(app::UserDateTimeText(when, chosen).toStdString(), c.dateTime);
    }
}

TEST(UserLocale, FollowsTheSystem)
{
    EXPECT_EQ(app::UserLocale(), app::UserLocaleFor(QLocale::system()));
    EXPECT_NE(app::UserLocale().language(), QLocale::C);
}

} // namespace
