// SPDX-License-Identifier: GPL-3.0-or-later
// Pages 1 and 2: every control shows the loaded profile, every change in a
// control reaches the profile and marks it modified, and the control states
// follow the availability rules at once.
#include "tests/app/availability_cases.h"
#include "tests/ui/window_fixture.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

#include <gtest/gtest.h>

namespace {

using namespace app_testing;
using namespace ui_testing;

// A profile in which no option blocks another: every control can be
// changed without the rules taking the change back.
app::ProfileFields loadedFields()
{
    app::ProfileFields f;
    f.EdtZiel = QStringLiteral("/srv/sicherung/Daten.zip");
    f.ChkDate = true;
    f.ChkAddName = true;
    f.ChkSfx = true;
    f.ChkRecurseDirs = true;
    f.ChkDirNames = false;
    f.ChkIncludeSysFiles = false;
    f.ChkIncludeHiddenFiles = true;
    f.ChkAddDirEntriesOnRecurse = true;
    f.ChkEncrypt = true;
    f.EdtPsw = QStringLiteral("geheim");
    f.EdtPsw2 = f.EdtPsw;
    f.CbxEncryptStrength = 2;
    f.CbxShowProt = 1;
    f.CbxSaveProt = 1;
    f.RadProtDstPath = false;
    f.RadProtUserPath = true;
    f.CbxProtPath = QStringLiteral("/srv/protokolle");
    f.ChkProtForCopiedFiles = false;
    f.ChkArchiveOnly = true;
    f.ChkResetArchive = true;
    f.EdtDeleteOldArchives = 7;
    f.ChkDiskSpanErase = true;
    f.EdtSplitSize = QStringLiteral("1440");
    f.ChkFromDate = true;
    f.EdtLastXDays = QStringLiteral("12");
    f.EdtFromDate = QDate(2023, 1, 2);
    f.EdtToDate = QDate(2023, 12, 30);
    f.ChkShutdown = true;
    f.ChkCheckArchive = true;
    f.EdtCompression = 5;
    f.ChkFTP = true;
    f.EdtFTPHost = QStringLiteral("ftp.example.org");
    f.EdtFTPPort = QStringLiteral("2121");
    f.EdtFTPUser = QStringLiteral("anna");
    f.EdtFTPPsw = QStringLiteral("ftp-geheim");
    f.EdtFTPPath = QStringLiteral("/sicherung");
    f.ChkFTPNoAccess = true;
    f.ChkFTPDeleteLocal = true;
    f.LblLastDate = QStringLiteral("17.05.2024 13:45:10");
    f.LblCount = QStringLiteral("12");
    f.EdtIgnore = {QStringLiteral("*.bak"), QStringLiteral("*.tmp")};
    return f;
}

// Another value for a control: the other state, the next item or number,
// a longer text, the next day, one more line.
QVariant changedValue(const QWidget& control, const QVariant& current)
{
    if (qobject_cast<const QAbstractButton*>(&control) != nullptr) {
        return !current.toBool();
    }
    if (const auto* spin = qobject_cast<const QSpinBox*>(&control)) {
        return current.toInt() < spin->maximum() ? current.toInt() + 1 : current.toInt() - 1;
    }
    if (const auto* list = qobject_cast<const QComboBox*>(&control)) {
        return (current.toInt() + 1) % list->count();
    }
    if (current.typeId() == QMetaType::QDate) {
        return current.toDate().addDays(1);
    }
    if (current.typeId() == QMetaType::QStringList) {
        return current.toStringList() << QStringLiteral("*.log");
    }
    return current.toString() + QStringLiteral("7");
}

class ProfilePagesTest : public WindowFixture {};

TEST_F(ProfilePagesTest, ScheduleLineShowsThePlannedRunsOfTheOpenProfile)
{
    const QString planned = writeProfile("geplant.kst", app::ProfileFields{});
    const QString other = writeProfile("anderes.kst", app::ProfileFields{});
    createWindow({QStringLiteral("/P:") + planned});

    // velScheduler's listing: one systemd timer of the planned profile, no crontab.
    planWeekdays(planned);

    auto* line = control<QLabel>(QStringLiteral("LblZeitplan"));
    ASSERT_NE(line, nullptr);
    // The fixed clock says Friday, 17 May 2024, 13:45.
    EXPECT_EQ(line->text(), QStringLiteral("Geplant: Mo–Fr 02:30, nächster Lauf Mo 20.05.2024 02:30"));
    auto* plan = control<QAbstractButton>(QStringLiteral("BtnPlanen"));
    ASSERT_NE(plan, nullptr);
    EXPECT_EQ(plan->text(), QStringLiteral("Planen…"));

    openProfile(other);
    EXPECT_EQ(line->text(), QStringLiteral("Nicht geplant"));
}

TEST_F(ProfilePagesTest, EveryControlRoundTripsAndMarksTheProfileModified)
{
    const app::ProfileFields loaded = loadedFields();
    const QString profile = writeProfile("profil.kst", loaded);
    createWindow();

    // Every profile control of both pages is bound.
    QStringList controls;
    for (const app::ProfileFieldInfo& info : app::profileFieldTable()) {
        if (info.role != app::FieldRole::Statistics && QLatin1String(info.control) != QLatin1String("ShellList")) {
            controls.append(QString::fromLatin1(info.control));
        }
    }
    controls << QStringLiteral("EdtPsw2") << QStringLiteral("EdtIgnore");
    for (const QString& name : controls) {
        QWidget* widget = control(name);
        ASSERT_NE(widget, nullptr);
        const QWidget* page = widget;
        while (page != nullptr && page->objectName() != QStringLiteral("TabOptions") &&
               page->objectName() != QStringLiteral("cxTabSheet2")) {
            page = page->parentWidget();
        }
        EXPECT_NE(page, nullptr) << name.toStdString() << " is on page 1 or 2";
    }

    for (const QString& name : controls) {
        SCOPED_TRACE(name.toStdString());
        openProfile(profile);
        ASSERT_FALSE(editor().FModified());
        QWidget& widget = *control(name);
        const QVariant shown = controlValue(widget);
        EXPECT_EQ(shown, fieldValue(loaded, name)) << "shows the loaded value";

        const QVariant changed = changedValue(widget, shown);
        setControlValue(widget, changed);
        EXPECT_EQ(fieldValue(editor().fields(), name), changed) << "the change reaches the profile";
        EXPECT_EQ(controlValue(widget), changed);
        EXPECT_TRUE(editor().FModified());
        EXPECT_TRUE(action("ActFileSave")->isEnabled());
        EXPECT_TRUE(window().findChild<QAction*>(QStringLiteral("MnuFileSave"))->isEnabled());
        editor().SetModified(false); // the next Open asks nothing
    }

    // The statistics are shown, not edited.
    openProfile(profile);
    EXPECT_EQ(control<QLabel>(QStringLiteral("LblLastDate"))->text(), loaded.LblLastDate);
    EXPECT_EQ(control<QLabel>(QStringLiteral("LblCount"))->text(), loaded.LblCount);
}

TEST_F(ProfilePagesTest, ControlStatesFollowTheRulesAtOnce)
{
    const QString profile = writeProfile("basis.kst", availabilityBaseline());
    createWindow();
    const std::vector<std::pair<QString, bool>> names = app::controlStateList(app::ControlStates{});

    for (const AvailabilityCase& c : availabilityCases()) {
        SCOPED_TRACE(c.name);
        editor().SetModified(false);
        openProfile(profile);
        app::ProfileFields target = availabilityBaseline();
        c.set(target);
        // The case's changes made in the controls, in key-table order.
        for (const app::ProfileFieldInfo& info : app::profileFieldTable()) {
            const QString name = QString::fromLatin1(info.control);
            const QVariant wanted = fieldValue(target, name);
            if (info.role == app::FieldRole::Statistics || name == QStringLiteral("ShellList") ||
                wanted == fieldValue(availabilityBaseline(), name)) {
                continue;
            }
            setControlValue(*control(name), wanted);
        }
        std::string disabled;
        for (const auto& [name, unused] : names) {
            if (!control(name)->isEnabled()) {
                disabled += (disabled.empty() ? "" : " ") + name.toStdString();
            }
        }
        EXPECT_EQ(disabled, c.disabled);
        // The companion labels follow their fields.
        EXPECT_EQ(control(QStringLiteral("LblSplitSizeKB"))->isEnabled(),
                  control(QStringLiteral("EdtSplitSize"))->isEnabled());
        EXPECT_EQ(control(QStringLiteral("LblDeleteOldArchives"))->isEnabled(),
                  control(QStringLiteral("EdtDeleteOldArchives"))->isEnabled());
    }
}

TEST_F(ProfilePagesTest, RulesUncheckAndCaptionsPreview)
{
    createWindow();
    auto* checkArchive = control<QAbstractButton>(QStringLiteral("ChkCheckArchive"));
    checkArchive->setChecked(true);
    control<QAbstractButton>(QStringLiteral("ChkSplit"))->setChecked(true);
    EXPECT_FALSE(checkArchive->isChecked()) << "a disabled test option is unchecked in the control";
    EXPECT_FALSE(editor().fields().ChkCheckArchive);

    EXPECT_EQ(control<QAbstractButton>(QStringLiteral("ChkDate"))->text(),
              QStringLiteral("Datum als Dateiname (2024-05-17.ZIP)"));
    EXPECT_EQ(control<QAbstractButton>(QStringLiteral("ChkDateTime"))->text(),
              QStringLiteral("Datum && Uhrzeit als Dateiname (2024-05-17_13-45.ZIP)"));
    control<QLineEdit>(QStringLiteral("EdtZiel"))->setText(QStringLiteral("/srv/Woche.zip"));
    control<QAbstractButton>(QStringLiteral("ChkDateTime"))->setChecked(true);
    EXPECT_EQ(control<QAbstractButton>(QStringLiteral("ChkAddName"))->text(),
              QStringLiteral("Archivname voranstellen (Woche_2024-05-17_13-45.ZIP)"));
}

TEST_F(ProfilePagesTest, EncryptionListsAes256FirstAndANewPasswordShowsItsStrength)
{
    app::ProfileFields old = loadedFields();
    old.CbxEncryptStrength = 0;
    old.EdtPsw.clear();
    old.EdtPsw2.clear();
    const QString profile = writeProfile("alt.kst", old);
    createWindow();
    auto* methods = control<QComboBox>(QStringLiteral("CbxEncryptStrength"));
    QStringList captions;
    for (int i = 0; i < methods->count(); ++i) {
        captions.append(methods->itemText(i));
    }
    EXPECT_EQ(captions, (QStringList{QStringLiteral("AES 256"), QStringLiteral("AES 192"), QStringLiteral("AES 128"),
                                     QStringLiteral("Standard-PKZip (schwach, für ältere Programme)")}));
    EXPECT_EQ(methods->currentText(), QStringLiteral("AES 256")) << "the choice of a new profile";

    openProfile(profile);
    EXPECT_EQ(methods->currentText(), QStringLiteral("Standard-PKZip (schwach, für ältere Programme)"))
        << "an older profile keeps its method";
    methods->setCurrentIndex(1);
    EXPECT_EQ(editor().fields().CbxEncryptStrength, 2) << "AES 192 is stored as before";

    auto* hint = control<QLabel>(QStringLiteral("LblPswHint"));
    EXPECT_TRUE(hint->isHidden()) << "no password, no hint";
    control<QLineEdit>(QStringLiteral("EdtPsw"))->setText(QStringLiteral("kurz"));
    EXPECT_FALSE(hint->isHidden());
    EXPECT_TRUE(hint->text().startsWith(QStringLiteral("Passwortstärke: schwach."))) << hint->text().toStdString();
    EXPECT_TRUE(hint->text().contains(QStringLiteral("nicht wiederhergestellt")));
    control<QLineEdit>(QStringLiteral("EdtPsw"))->setText(QStringLiteral("Lange-Sommerferien-2024"));
    EXPECT_TRUE(hint->text().startsWith(QStringLiteral("Passwortstärke: stark."))) << hint->text().toStdString();
    control<QAbstractButton>(QStringLiteral("ChkEncrypt"))->setChecked(false);
    EXPECT_TRUE(hint->isHidden()) << "without password protection no hint";
}

TEST_F(ProfilePagesTest, TheTargetSaysWhereARelativePathLeads)
{
    createWindow();
    const QString hint = control<QLineEdit>(QStringLiteral("EdtZiel"))->toolTip();
    EXPECT_TRUE(hint.contains(QStringLiteral("Ein relativer Pfad gilt vom Ordner der Profildatei aus")))
        << hint.toStdString();
    EXPECT_TRUE(hint.contains(QStringLiteral("Programmordner"))) << hint.toStdString();
}

TEST_F(ProfilePagesTest, ConnectionTestButtonTestsTheShownTarget)
{
    createWindow();
    control<QAbstractButton>(QStringLiteral("ChkRemote"))->setChecked(true);
    const struct {
        const char* url;
        const char* boxHas;
    } cases[] = {
        {"", "keine Zieladresse"},
        {"gopher://nas/", "wird nicht unterstützt"},
        {"sftp://anna:geheim@nas/", "enthält ein Passwort"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        m_messages.clear();
        auto* url = control<QLineEdit>(QStringLiteral("EdtRemoteURL"));
        url->setText(QString::fromUtf8(c.url));
        control<QAbstractButton>(QStringLiteral("BtnRemoteTest"))->click();
        ASSERT_EQ(m_messages.shown().size(), 1u);
        EXPECT_EQ(m_messages.shown()[0].caption, QStringLiteral("Verbindung testen"));
        EXPECT_TRUE(m_messages.shown()[0].text.contains(QString::fromUtf8(c.boxHas)))
            << m_messages.shown()[0].text.toStdString();
        EXPECT_FALSE(m_messages.shown()[0].text.contains(QStringLiteral("geheim")));
    }
}

TEST_F(ProfilePagesTest, TheTargetGroupEnablesTheFieldsOfTheAddresssKind)
{
    createWindow();
    const auto enabled = [this](const char* name) { return control<QWidget>(QString::fromLatin1(name))->isEnabled(); };
    auto* warning = control<QLabel>(QStringLiteral("LblRemoteUnencrypted"));
    auto* url = control<QLineEdit>(QStringLiteral("EdtRemoteURL"));
    url->setText(QStringLiteral("sftp://nas/sicherung/"));
    EXPECT_FALSE(enabled("EdtRemoteURL")) << "all off while the copy is off";
    EXPECT_FALSE(enabled("BtnRemoteTest"));
    EXPECT_FALSE(enabled("LblRemoteKeyFile"));

    control<QAbstractButton>(QStringLiteral("ChkRemote"))->setChecked(true);
    EXPECT_TRUE(enabled("EdtRemoteKeyFile"));
    EXPECT_TRUE(enabled("LblRemoteKeyFile")) << "the label follows its field";
    EXPECT_FALSE(enabled("EdtRemoteAccessKey"));
    EXPECT_FALSE(enabled("EdtRemoteCAFile"));
    EXPECT_TRUE(warning->isHidden());

    url->setText(QStringLiteral("s3://sicherungen/"));
    EXPECT_FALSE(enabled("EdtRemoteKeyFile"));
    EXPECT_TRUE(enabled("EdtRemoteAccessKey"));
    EXPECT_TRUE(enabled("EdtRemoteEndpoint"));
    EXPECT_TRUE(enabled("EdtRemoteCAFile"));

    url->setText(QStringLiteral("dav://nas/webdav/"));
    EXPECT_FALSE(enabled("EdtRemoteCAFile"));
    EXPECT_FALSE(warning->isHidden());
    EXPECT_TRUE(warning->text().contains(QStringLiteral("unverschlüsselt")));
    url->setText(QStringLiteral("davs://nas/webdav/"));
    EXPECT_TRUE(enabled("EdtRemoteCAFile"));
    EXPECT_TRUE(warning->isHidden());
}

} // namespace
