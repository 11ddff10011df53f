// SPDX-License-Identifier: GPL-3.0-or-later
// The group "Ziel" enables only the fields of the address's kind.
#include "app/profile/remote_fields.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The enabled controls, space-separated, in the order of the list; "!" at
// the end when the dav:// warning shows.
std::string enabledControls(const app::RemoteFieldStates& states)
{
    // Each enabled name is joined with a single blank, and no blank comes before the first, so the
    // result can be compared directly with the expected strings in the cases below.
    std::string names;
    for (const auto& [name, enabled] : app::remoteFieldStateList(states)) {
        if (enabled)
            names += (names.empty() ? "" : " ") + name.toStdString();
    }
    return names + (states.unencryptedWarning ? " !" : "");
}

} // namespace

TEST(RemoteFields, OnlyTheFieldsOfTheAddresssKind)
{
    // Every recognised kind except s3 enables these three controls; s3 keeps the address and
    // password but drops the user.
    const std::string shared = "EdtRemoteURL EdtRemoteUser EdtRemotePsw";
    const std::string rest = "ChkRemoteDeleteLocal EdtRemoteKeep BtnRemoteTest";
    // When the group is off, nothing is enabled whatever the address. Leading blanks and an
    // upper-case scheme still count as sftp. An empty address, an unknown scheme ("ftp") and a
    // scheme with one slash ("sftp:/") all enable the shared and remaining controls but no
    // kind-specific field.
    const struct {
        bool on;
        const char* url;
        std::string enabled;
    } cases[] = {
        {false, "sftp://nas/sicherung/", ""},
        {false, "dav://nas/", ""},
        {true, "sftp://anna@nas:2222/srv/", shared + " EdtRemoteKeyFile " + rest},
        {true, "  SFTP://nas/", shared + " EdtRemoteKeyFile " + rest},
        {true, "davs://cloud.example.org/remote.php/dav/", shared + " EdtRemoteCAFile " + rest},
        {true, "dav://nas/webdav/", shared + " " + rest + " !"},
        {true, "s3://sicherungen/kastello/",
         "EdtRemoteURL EdtRemotePsw EdtRemoteAccessKey EdtRemoteEndpoint EdtRemoteRegion EdtRemoteCAFile " + rest},
        {true, "", shared + " " + rest},
        {true, "ftp://nas/", shared + " " + rest},
        {true, "sftp:/nas/", shared + " " + rest},
    };
    for (const auto& c : cases) {
        // Streaming the switch and the address names the failing case in the test output.
        EXPECT_EQ(enabledControls(app::RemoteFieldStatesFor(c.on, QString::fromUtf8(c.url))), c.enabled)
            << c.on << " " << c.url;
    }
}

TEST(RemoteFields, KindsByScheme)
{
    EXPECT_EQ(app::RemoteKindOf(QStringLiteral("davs://h/")), app::RemoteKind::Davs);
    // The scheme is compared without regard to case, so "Dav" counts as dav.
    EXPECT_EQ(app::RemoteKindOf(QStringLiteral("Dav://h/")), app::RemoteKind::Dav);
    EXPECT_EQ(app::RemoteKindOf(QStringLiteral("s3://bucket/")), app::RemoteKind::S3);
    // Only the listed schemes have a kind; https falls to Unknown.
    EXPECT_EQ(app::RemoteKindOf(QStringLiteral("https://h/")), app::RemoteKind::Unknown);
}
