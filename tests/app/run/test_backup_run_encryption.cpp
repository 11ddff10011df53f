// SPDX-License-Identifier: GPL-3.0-or-later
// Update runs of a profile whose encryption changed since its last run:
// switched on, a new password, switched off. Every entry whose file the run
// reads takes the run's encryption, the report counts them, and the profile
// keeps a hash of the password the run used (never the password itself).
#include "app/profile/ini_file.h"
#include "app/run/run_password.h"
#include "tests/app/run_fixture.h"

#include "archive/crypto/password_hash.h"

#include <QFile>

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace app;
using namespace app_testing;

using archive::format::TEncryptStrength;

struct EntryState {
    bool encrypted = false;
    TEncryptStrength strength = archive::format::esPKStandard;
};

// Protection of every entry with data, read from the archive's directory.
std::map<std::string, EntryState> protectionOf(const QString& archive)
{
    archive::reader::TZEZIrUzo reader;
    reader.SetZipName(archive.toStdString());
    reader.ReadZip();
    std::map<std::string, EntryState> states;
    for (int i = 0; i < reader.Count(); ++i) {
        const auto& e = reader.Entry(i);
        if (!e.FullName().empty() && e.FullName().back() != '/') {
            states[e.filename()] = {e.Encrypted(), e.EncryptionStrength};
        }
    }
    return states;
}

bool opensWith(const QString& archive, const std::string& password)
{
    archive::reader::TZEZIrUzo reader;
    reader.SetZipName(archive.toStdString());
    reader.Password = password;
    reader.DoProcessMessages = false;
    return reader.CheckArchive();
}

class EncryptionRunTest : public RunFixture {
protected:
    void SetUp() override
    {
        source("a.txt", std::string(2000, 'a'));
        source("b.txt", "bbb");
        source("c.txt", "");
        select("src");
        target("sicherung.zip");
    }
    void encryption(const QString& password, int strength)
    {
        fields().ChkEncrypt = !password.isEmpty();
        fields().EdtPsw = fields().EdtPsw2 = password;
        fields().CbxEncryptStrength = strength;
    }
    [[nodiscard]] QString archive() const { return path("sicherung.zip"); }
    [[nodiscard]] QString storedHash() const
    {
        return TvelIniFile(path("profil.kst"), germanLocale())
            .readString(QStringLiteral("Info"), QStringLiteral("PswHash"), QString());
    }
};

TEST_F(EncryptionRunTest, EveryEntryFollowsTheProfilesEncryption)
{
    encryption(QString(), 0);
    ASSERT_EQ(run(), RunOutcome::Completed);
    EXPECT_EQ(fields().PswHash, QString());

    struct Step {
        const char* what;
        QString password;
        int strength; // CbxEncryptStrength: 0 traditional, 1..3 AES 128/192/256
        QString reEncrypted;
    };
    const Step steps[] = {
        {"switched on (AES-256)", QStringLiteral("geheim"), 3, QStringLiteral("3")},
        {"unchanged", QStringLiteral("geheim"), 3, QString()},
        {"AES-128", QStringLiteral("geheim"), 1, QStringLiteral("3")},
        {"new password", QStringLiteral("anders"), 1, QStringLiteral("3")},
        {"traditional", QStringLiteral("anders"), 0, QStringLiteral("3")},
        {"switched off", QString(), 0, QStringLiteral("3")},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        encryption(step.password, step.strength);
        EXPECT_EQ(run(), RunOutcome::Completed);
        const ReportPage& page = m_runner.reportPage();
        EXPECT_EQ(page.LblReEncrypted, step.reEncrypted);
        EXPECT_EQ(page.LblFileNew, QStringLiteral("0"));
        const QString report = BuildReport(page);
        EXPECT_EQ(report.contains(QStringLiteral("Neu verschlüsselt: 3 Einträge")), !step.reEncrypted.isEmpty())
            << report.toStdString();

        const std::map<std::string, EntryState> states = protectionOf(archive());
        ASSERT_EQ(states.size(), 3u);
        for (const auto& [name, state] : states) {
            SCOPED_TRACE(name);
            EXPECT_EQ(state.encrypted, !step.password.isEmpty());
            if (state.encrypted) {
                EXPECT_EQ(static_cast<int>(state.strength), step.strength);
            }
        }
        EXPECT_TRUE(opensWith(archive(), step.password.toStdString()));

        // The profile keeps a hash of the run's password, never the password.
        EXPECT_EQ(storedHash(), fields().PswHash);
        if (step.password.isEmpty()) {
            EXPECT_TRUE(fields().PswHash.isEmpty());
        } else {
            EXPECT_TRUE(
                archive::crypto::passwordMatchesHash(step.password.toStdString(), fields().PswHash.toStdString()));
            EXPECT_FALSE(fields().PswHash.contains(step.password));
        }
    }
}

TEST_F(EncryptionRunTest, AnEntryWithoutItsFileIsWrittenFromItsOwnDataOrReported)
{
    source("weg.txt", "verschwindet");
    encryption(QString(), 0);
    ASSERT_EQ(run(), RunOutcome::Completed);
    QFile::remove(path("src/weg.txt"));

    // Switched on: its data need no password, so it is encrypted too.
    encryption(QStringLiteral("geheim"), 3);
    EXPECT_EQ(run(), RunOutcome::Completed);
    EXPECT_EQ(m_runner.reportPage().LblReEncrypted, QStringLiteral("4"));
    EXPECT_TRUE(protectionOf(archive()).at("weg.txt").encrypted);
    EXPECT_TRUE(opensWith(archive(), "geheim"));

    // Another strength: the profile still holds the password its hash was made from.
    encryption(QStringLiteral("geheim"), 1);
    EXPECT_EQ(run(), RunOutcome::Completed);
    EXPECT_EQ(m_runner.reportPage().LblReEncrypted, QStringLiteral("4"));
    EXPECT_EQ(protectionOf(archive()).at("weg.txt").strength, archive::format::esAES128);

    // A new password: the old one is gone, so that entry keeps it, and the report says so.
    encryption(QStringLiteral("anders"), 1);
    EXPECT_EQ(run(), RunOutcome::CompletedWithErrors);
    const ReportPage& page = m_runner.reportPage();
    EXPECT_EQ(page.LblReEncrypted, QStringLiteral("3"));
    ASSERT_EQ(page.EdtFilesError.size(), 1);
    const QString line = KeptEncryptionReportLine(QStringLiteral("weg.txt"));
    EXPECT_TRUE(page.EdtFilesError[0].endsWith(line.mid(line.indexOf(QStringLiteral(" - ")))))
        << page.EdtFilesError[0].toStdString();
    EXPECT_TRUE(page.EdtFilesError[0].contains(QStringLiteral("weg.txt")));
    EXPECT_TRUE(protectionOf(archive()).at("weg.txt").encrypted);
    EXPECT_TRUE(protectionOf(archive()).at("a.txt").encrypted);
}

TEST_F(EncryptionRunTest, AProfileWithoutHashWritesItsEncryptedEntriesAgain)
{
    // A profile from before the hash was kept: which password its archive
    // needs is unknown, so the run makes sure it is the current one.
    encryption(QStringLiteral("geheim"), 3);
    ASSERT_EQ(run(), RunOutcome::Completed);
    EXPECT_TRUE(m_runner.reportPage().LblReEncrypted.isEmpty()) << "a new archive";
    fields().PswHash.clear();
    EXPECT_EQ(run(), RunOutcome::Completed);
    EXPECT_EQ(m_runner.reportPage().LblReEncrypted, QStringLiteral("3"));
    EXPECT_FALSE(fields().PswHash.isEmpty());
    EXPECT_EQ(run(), RunOutcome::Completed);
    EXPECT_TRUE(m_runner.reportPage().LblReEncrypted.isEmpty());
}

} // namespace
