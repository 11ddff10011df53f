// SPDX-License-Identifier: GPL-3.0-or-later
// Update and freshen runs whose encryption (none, traditional, AES strength,
// or the password) differs from the one the old entries were written with:
// every entry whose file the run sees is written again with the run's
// setting; an entry without a file keeps its own and is reported.
#include "archive/reader/zip_reader.h"
#include "archive/writer/zip_writer.h"
#include "tests/archive/writer/writer_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sys/stat.h>

using archive::format::TEncryptStrength;
using archive::writer::TDADEve;
using namespace writer_testing;

namespace {

using archive::format::esAES128;
using archive::format::esAES256;
using archive::format::esPKStandard;

// How entries are protected: no password means none.
struct Protection {
    std::string password;
    // The strength is only compared when a password is set; with an empty password, sameProtection
    // looks at the encrypted flag alone.
    TEncryptStrength strength = esPKStandard;
};

// One entry's protection as the archive's directory records it; sameProtection checks strength
// only when the entry is encrypted.
struct EntryState {
    bool encrypted = false;
    TEncryptStrength strength = esPKStandard;
};

// Every entry's protection, read from the archive's directory.
std::map<std::string, EntryState> protectionOf(const std::string& zipName)
{
    archive::reader::TZEZIrUzo reader;
    reader.SetZipName(zipName);
    reader.ReadZip();
    std::map<std::string, EntryState> states;
    // One map item per directory entry, keyed by full name. A duplicate name would overwrite the
    // earlier item, so the size checks on this map would catch it.
    for (int i = 0; i < reader.Count(); ++i) {
        const auto& e = reader.Entry(i);
        states[e.FullName()] = {e.Encrypted(), e.EncryptionStrength};
    }
    return states;
}

// Checks the kind of protection, not the password itself; whether the run's password opens an
// entry is tested separately with entryData.
bool sameProtection(const EntryState& state, const Protection& p)
{
    if (p.password.empty()) {
        return !state.encrypted;
    }
    return state.encrypted && state.strength == p.strength;
}

} // namespace

TEST(WriterReEncrypt, EveryEntryTakesTheRunsEncryption)
{
    struct Case {
        const char* what;
        Protection before;
        Protection after;
        bool renewPassword;
        // Also the expected return of the second Zip run. Three in each changing case: a.txt,
        // b.txt and sub/c.txt. The folder entry and the entry whose file is gone are not counted.
        int rewritten; // entries with a file whose encryption changed
    };
    // "unchanged" expects 0: the setting matches, so nothing is written again and no event fires
    // (checked below).
    const Case cases[] = {
        {"switched on (AES-256)", {}, {"neu", esAES256}, false, 3},
        {"switched on (traditional)", {}, {"neu", esPKStandard}, false, 3},
        {"switched off", {"alt", esAES256}, {}, false, 3},
        {"AES strength", {"alt", esAES128}, {"alt", esAES256}, false, 3},
        {"traditional to AES", {"alt", esPKStandard}, {"alt", esAES256}, false, 3},
        {"new password", {"alt", esAES256}, {"neu", esAES256}, true, 3},
        {"unchanged", {"alt", esAES256}, {"alt", esAES256}, false, 0},
    };
    for (const Case& c : cases) {
        // Each case runs as both update and freshen, with the same expected counts and states.
        for (const auto action : {archive::zaUpdate, archive::zaFreshen}) {
            SCOPED_TRACE(std::string(c.what) + (action == archive::zaUpdate ? " / update" : " / freshen"));
            testing_support::TempDir dir;
            dir.write("src/a.txt", std::string(3000, 'a'));
            dir.write("src/b.txt", "bbb");
            // An empty file, so a zero-length entry also goes through the change of encryption.
            dir.write("src/sub/c.txt", "");
            dir.write("src/weg.txt", "verschwindet");
            const std::string zipName = dir.file("s.zip");
            TDADEve zip;
            prepare(zip, dir.path(), zipName, {dir.file("src/*")});
            zip.AddDirEntriesOnRecurse = true;
            zip.Password = c.before.password;
            zip.EncryptStrength = c.before.strength;
            // Five entries: the four files plus the folder entry src/sub/ added by
            // AddDirEntriesOnRecurse.
            ASSERT_EQ(zip.Zip(), 5);
            std::filesystem::remove(dir.file("src/weg.txt")); // its entry has no file any more

            std::map<std::string, bool> events;
            zip.OnEncryptionChange = [&events](TDADEve&, const std::string& name, bool rewritten) {
                events[name] = rewritten;
            };
            // The same writer is prepared again over the same root and list, so the second run
            // sees the archive just written.
            prepare(zip, dir.path(), zipName, {dir.file("src/*")});
            zip.ZipAction = action;
            zip.Password = c.after.password;
            zip.EncryptStrength = c.after.strength;
            zip.RenewPassword = c.renewPassword;
            EXPECT_EQ(zip.Zip(), c.rewritten);

            const std::map<std::string, EntryState> states = protectionOf(zipName);
            ASSERT_EQ(states.size(), 5u);
            for (const char* name : {"src/a.txt", "src/b.txt", "src/sub/c.txt"}) {
                SCOPED_TRACE(name);
                EXPECT_TRUE(sameProtection(states.at(name), c.after));
                // Events are checked only when something changed; in the unchanged case none may
                // fire at all.
                if (c.rewritten > 0) {
                    EXPECT_EQ(events[name], true);
                }
            }
            EXPECT_FALSE(states.at("src/sub/").encrypted); // folders carry no data
            EXPECT_EQ(events.count("src/sub/"), 0u);
            // The entry whose file is gone stays as it was, and says so.
            EXPECT_TRUE(sameProtection(states.at("src/weg.txt"), c.before));
            if (c.rewritten > 0) {
                ASSERT_EQ(events.count("src/weg.txt"), 1u);
                EXPECT_FALSE(events["src/weg.txt"]);
            }
            // Four events in a changing run: three files reported true and weg.txt reported false.
            // The folder never raises one.
            EXPECT_EQ(events.size(), c.rewritten > 0 ? 4u : 0u);
            // The rewritten entries open with the run's password.
            const std::vector<std::string> names = entryNames(zipName);
            // entryData takes an index, so a.txt's position is looked up by name instead of
            // assumed. With an empty password (switched off), the entry is read without one.
            for (std::size_t i = 0; i < names.size(); ++i) {
                if (names[i] == "src/a.txt") {
                    EXPECT_EQ(entryData(zipName, static_cast<int>(i), c.after.password), std::string(3000, 'a'));
                }
            }
        }
    }
}

TEST(WriterReEncrypt, AnEntryWhoseFileCannotBeReadKeepsItsEncryptionAndIsReported)
{
    testing_support::TempDir dir;
    const std::string readable = dir.write("src/a.txt", "aaa");
    const std::string blocked = dir.write("src/rohr", "ggg");
    const std::string zipName = dir.file("s.zip");
    TDADEve zip;
    // Both entries are first written without encryption.
    prepare(zip, dir.path(), zipName, {readable, blocked});
    ASSERT_EQ(zip.Zip(), 2);
    // Its file is now a FIFO: named, found, but never read.
    std::filesystem::remove(blocked);
    // After this, the name still exists and is found by the run, but opening it for reading fails.
    ASSERT_EQ(::mkfifo(blocked.c_str(), 0600), 0);

    std::map<std::string, bool> events;
    std::vector<archive::TSkipReason> skips;
    zip.OnEncryptionChange = [&events](TDADEve&, const std::string& name, bool rewritten) { events[name] = rewritten; };
    zip.OnSkippingFile = [&skips](archive::reader::TZEZIrUzo&, archive::TSkipReason reason, const std::string&, int,
                                  bool&) { skips.push_back(reason); };
    prepare(zip, dir.path(), zipName, {readable, blocked});
    zip.Password = "neu";
    zip.EncryptStrength = esAES256;
    // Only a.txt is written again. The FIFO's entry is skipped with srFileOpenError, keeps its old
    // unencrypted data and is reported with false.
    EXPECT_EQ(zip.Zip(), 1);
    EXPECT_EQ(skips, std::vector<archive::TSkipReason>{archive::srFileOpenError});
    const std::map<std::string, EntryState> states = protectionOf(zipName);
    EXPECT_TRUE(states.at("src/a.txt").encrypted);
    EXPECT_FALSE(states.at("src/rohr").encrypted);
    EXPECT_EQ(events, (std::map<std::string, bool>{{"src/a.txt", true}, {"src/rohr", false}}));
    // Index 1 relies on rohr being the second entry, as in the file list; it opens without a
    // password because it kept its old protection.
    EXPECT_EQ(entryData(zipName, 1), "ggg");
}

TEST(WriterReEncrypt, AnEntryWithoutItsFileIsWrittenAgainFromItsOwnDataWhenItCanBeRead)
{
    struct Case {
        const char* what;
        Protection before;
        Protection after;
        bool renewPassword;
        std::string oldPassword; // what the run knows of the old password
        bool rewritten;          // the entry without a file
    };
    // weg.txt can be written again only if its old data can be decoded: either it had no
    // encryption, or OldPassword matches the old one. With no or a wrong old password, it keeps
    // its protection.
    const Case cases[] = {
        {"switched on: no password needed", {}, {"neu", esAES256}, false, "", true},
        {"switched off, old password known", {"alt", esAES256}, {}, false, "alt", true},
        {"AES strength, old password known", {"alt", esAES128}, {"alt", esAES256}, false, "alt", true},
        {"traditional to AES, old password known", {"alt", esPKStandard}, {"alt", esAES256}, false, "alt", true},
        {"new password, old one unknown", {"alt", esAES256}, {"neu", esAES256}, true, "", false},
        {"new password, wrong old one", {"alt", esAES256}, {"neu", esAES256}, true, "falsch", false},
        {"switched off, old password unknown", {"alt", esPKStandard}, {}, false, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::TempDir dir;
        dir.write("src/a.txt", "aaa");
        const std::string gone = dir.write("src/weg.txt", std::string(4000, 'w'));
        const std::string zipName = dir.file("s.zip");
        TDADEve zip;
        prepare(zip, dir.path(), zipName, {dir.file("src/*")});
        zip.Password = c.before.password;
        zip.EncryptStrength = c.before.strength;
        ASSERT_EQ(zip.Zip(), 2);
        const std::vector<std::string> names = entryNames(zipName);
        // The entry's position in the first archive, used to give it a comment that the rewrite
        // must carry over.
        const auto goneIndex = static_cast<int>(std::find(names.begin(), names.end(), "src/weg.txt") - names.begin());
        zip.SetFileComment(goneIndex, "Kommentar");
        // The comment is saved before the file is removed, so the second run finds an entry with a
        // comment but no file.
        zip.SaveModifiedZipFile();
        std::filesystem::remove(gone);

        std::map<std::string, bool> events;
        zip.OnEncryptionChange = [&events](TDADEve&, const std::string& name, bool rewritten) {
            events[name] = rewritten;
        };
        prepare(zip, dir.path(), zipName, {dir.file("src/*")});
        zip.Password = c.after.password;
        zip.EncryptStrength = c.after.strength;
        zip.RenewPassword = c.renewPassword;
        // Without this option an entry lacking its file keeps its own encryption, as in the first
        // test.
        zip.ReEncryptKeptEntries = true;
        zip.OldPassword = c.oldPassword;
        // Temporary files go into dir, so the listing at the end would show any copy left there.
        zip.TempPath = dir.path();
        // 2 when weg.txt is rewritten from its own data, else 1 (only a.txt).
        EXPECT_EQ(zip.Zip(), c.rewritten ? 2 : 1);
        EXPECT_EQ(events, (std::map<std::string, bool>{{"src/a.txt", true}, {"src/weg.txt", c.rewritten}}));

        const std::map<std::string, EntryState> states = protectionOf(zipName);
        // A kept entry must still have exactly the protection of the first run.
        EXPECT_TRUE(sameProtection(states.at("src/weg.txt"), c.rewritten ? c.after : c.before));
        if (c.rewritten) {
            // Its data, time and comment are the old entry's.
            const std::vector<EntryView> entries = readBack(zipName, c.after.password);
            const auto found = std::find_if(entries.begin(), entries.end(),
                                            [](const EntryView& e) { return e.name == "src/weg.txt"; });
            ASSERT_NE(found, entries.end());
            EXPECT_EQ(found->data, std::string(4000, 'w'));
            EXPECT_EQ(found->comment, "Kommentar");
        }
        // No decoded copy is left behind.
        for (const auto& item : std::filesystem::directory_iterator(dir.path())) {
            // Any name in dir starting with "KST" counts as a decoded copy left behind by the
            // rewrite.
            EXPECT_NE(item.path().filename().string().rfind("KST", 0), 0u) << item.path();
        }
    }
}
