// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/writer/file_gatherer.h"

#include "tests/archive/writer/walk_helpers.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace archive;
using archive::writer::GatherEvents;
using archive::writer::GatherSettings;
using archive::writer::TFileGatherer;
using testing_support::TempDir;
using writer_testing::relativeTo;
using writer_testing::sorted;

// Records every event as "kind:path" with paths relative to the temp folder.
struct Recorder {
    // Paths are logged relative to this root, so expectations can use short names.
    explicit Recorder(const TempDir& dir) : m_root(dir.path()) {}

    GatherEvents events()
    {
        GatherEvents e;
        // Skip events carry their reason number, for example "skip4", so tests can tell the
        // reasons apart.
        e.OnSkippingFile = [this](TSkipReason r, const std::string& p) { add("skip" + std::to_string(r), p); };
        e.OnNoSuchFile = [this](const std::string& p) { add("nosuch", p); };
        e.OnRecursingFile = [this](const std::string& p) { add("recurse", p); };
        e.ReserveFirstPart = [this](const std::string& p) { add("reserve", p); };
        return e;
    }

    // The kinds of events each path received, in order.
    std::map<std::string, std::vector<std::string>> byPath() const
    {
        std::map<std::string, std::vector<std::string>> out;
        // Log order is preserved within each path, so the sequence of events per file can be
        // compared.
        for (const auto& [kind, path] : log) {
            out[path].push_back(kind);
        }
        return out;
    }

    std::vector<std::pair<std::string, std::string>> log;

private:
    void add(const std::string& kind, const std::string& path)
    {
        log.emplace_back(kind, relativeTo(m_root, {path}).front());
    }
    std::string m_root;
};

using Log = std::vector<std::pair<std::string, std::string>>;

std::int64_t gather(std::vector<std::string>& list, const GatherSettings& settings, const GatherEvents& events,
                    OperationFlags* flags = nullptr)
{
    // A fresh gatherer is made for each call. ExpandFilesList rewrites list in place. In the tests
    // below, its result equals the summed sizes of the files it keeps.
    return TFileGatherer(settings, events, flags).ExpandFilesList(list);
}

TEST(Gathering, ExplicitLines)
{
    TempDir dir;
    dir.write("a.txt", "aaa");
    dir.write("sub/b.txt", "bbbb");
    dir.write("sub/skip.tmp", "t");
    dir.write(".hidden", "h");
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0644), 0);
    GatherSettings settings;
    settings.RootDir = dir.path();
    settings.ExcludeList = {"*.tmp"};
    Recorder rec(dir);
    std::vector<std::string> list = {
        dir.file("docs/"),        "a.txt",         dir.file("sub/b.txt"), dir.file("missing"), dir.file(".hidden"),
        dir.file("sub/skip.tmp"), dir.file("pipe")};

    // The 7 is 3 bytes for a.txt plus 4 for sub/b.txt. The pipe and the folder line add nothing.
    EXPECT_EQ(gather(list, settings, rec.events()), 7);
    EXPECT_EQ(relativeTo(dir.path(), list), (std::vector<std::string>{"docs/", "a.txt", "sub/b.txt", "pipe"}));
    // Lines are handled in list order. The missing folder line "docs/" is still reserved, and the
    // relative "a.txt" is found in RootDir. ".hidden" exists but is reported as no such file under
    // the default attributes. The excluded ".tmp" file gets a skip. The pipe, named explicitly, is
    // kept even though walks leave pipes out.
    EXPECT_EQ(rec.log, (Log{{"reserve", "docs/"},
                            {"reserve", "a.txt"},
                            {"reserve", "sub/b.txt"},
                            {"nosuch", "missing"},
                            {"nosuch", ".hidden"},
                            {"skip4", "sub/skip.tmp"},
                            {"reserve", "pipe"}}));
}

TEST(Gathering, WildcardLinesFollowExplicitOnesWithEventsInOrder)
{
    TempDir dir;
    dir.write("a.txt", "aaa");
    dir.write("b.tmp", "bb");
    dir.write("sub/c.txt", "c");
    dir.write("sub/d.tmp", "dd");
    dir.write("only-tmp/e.tmp", "e");
    GatherSettings settings;
    settings.ExcludeList = {"*.tmp", "*/only-tmp/"}; // folders are never excluded
    settings.AddDirEntriesOnRecurse = true;
    Recorder rec(dir);
    std::vector<std::string> list = {">" + dir.file("*.*"), dir.file("a.txt")};

    // 3 + 3 + 1 is a.txt counted twice, once explicit and once walked, plus sub/c.txt. Folders add
    // nothing.
    EXPECT_EQ(gather(list, settings, rec.events()), 3 + 3 + 1);
    const auto rel = relativeTo(dir.path(), list);
    ASSERT_EQ(rel.size(), 5U);
    EXPECT_EQ(rel[0], "a.txt"); // the explicit line keeps its place; the walk adds a.txt again
    EXPECT_EQ(sorted({rel.begin() + 1, rel.end()}),
              (std::vector<std::string>{"a.txt", "only-tmp/", "sub/", "sub/c.txt"}));

    const auto events = rec.byPath();
    using Kinds = std::vector<std::string>;
    // Every walked path gets its recurse event before its reserve or skip. a.txt first receives
    // the reserve event from its explicit line.
    EXPECT_EQ(events.at("a.txt"), (Kinds{"reserve", "recurse", "reserve"}));
    EXPECT_EQ(events.at("b.tmp"), (Kinds{"recurse", "skip4"}));
    EXPECT_EQ(events.at("sub/"), (Kinds{"recurse", "reserve"}));
    EXPECT_EQ(events.at("only-tmp/"), (Kinds{"recurse", "reserve"}));
    EXPECT_EQ(events.at("sub/d.tmp"), (Kinds{"recurse", "skip4"}));
    EXPECT_EQ(events.at("sub/c.txt"), (Kinds{"recurse", "reserve"}));
}

TEST(Gathering, RecursionMarkersOverrideRecurse)
{
    TempDir dir;
    dir.write("top.txt", "");
    dir.write("sub/inner.txt", "");
    struct Case {
        bool recurse;
        std::string marker;
        std::vector<std::string> expected;
    };
    const std::vector<std::string> flat = {"top.txt"};
    const std::vector<std::string> deep = {"sub/inner.txt", "top.txt"};
    // With no marker, Recurse decides. ">" forces recursion when Recurse is off, and "|" prevents
    // it when Recurse is on.
    const Case cases[] = {{false, "", flat}, {true, "", deep}, {false, ">", deep}, {true, "|", flat}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.marker + (c.recurse ? " recurse" : " flat"));
        GatherSettings settings;
        settings.Recurse = c.recurse;
        Recorder rec(dir);
        std::vector<std::string> list = {c.marker + dir.file("*.txt")};
        gather(list, settings, rec.events());
        EXPECT_EQ(sorted(relativeTo(dir.path(), list)), c.expected);
    }
}

TEST(Gathering, MissingFolderAndRelativeWildcardLines)
{
    TempDir dir;
    dir.write("a.txt", "12");
    GatherSettings settings;
    settings.RootDir = dir.path();
    Recorder rec(dir);
    std::vector<std::string> list = {"|" + dir.file("nope/*.txt"), "*.txt", "|" + dir.file("n*/x/*.txt")};
    // 2 is the size of a.txt, the only file kept.
    EXPECT_EQ(gather(list, settings, rec.events()), 2);
    EXPECT_EQ(relativeTo(dir.path(), list), std::vector<std::string>{"a.txt"});
    // The missing folder is reported once with the whole line. The line whose folder pattern "n*"
    // matches nothing produces no event at all.
    EXPECT_EQ(rec.log, (Log{{"nosuch", "nope/*.txt"}, {"recurse", "a.txt"}, {"reserve", "a.txt"}}));
}

std::time_t localTime(int year, int month, int day, int hour, int minute, int second)
{
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    // tm_isdst = -1 lets mktime decide daylight saving, so each value is the stated local
    // wall-clock time. Month and year are shifted to the tm conventions.
    parts.tm_isdst = -1;
    return std::mktime(&parts);
}

TEST(Gathering, DateWindowInWholeDays)
{
    TempDir dir;
    const std::map<std::string, std::time_t> files = {
        {"feb28-235959", localTime(2021, 2, 28, 23, 59, 59)}, {"mar01-000000", localTime(2021, 3, 1, 0, 0, 0)},
        {"mar01-235958", localTime(2021, 3, 1, 23, 59, 58)},  {"mar01-235959", localTime(2021, 3, 1, 23, 59, 59)},
        {"mar02-000000", localTime(2021, 3, 2, 0, 0, 0)},
    };
    for (const auto& [name, time] : files) {
        // write returns the path of the file it made, which is passed straight to setFileTime.
        ASSERT_TRUE(platform::setFileTime(dir.write(name, "x"), time));
    }
    struct Case {
        bool from;
        bool to;
        std::vector<std::string> expected;
    };
    // The window bounds fall at 15:30 and 08:00 on March 1, yet 00:00:00 and 23:59:59 of that day
    // are both admitted. The bounds therefore compare whole days, inclusive at both ends.
    const Case cases[] = {
        {true, true, {"mar01-000000", "mar01-235958", "mar01-235959"}},
        {true, false, {"mar01-000000", "mar01-235958", "mar01-235959", "mar02-000000"}},
        {false, true, {"feb28-235959", "mar01-000000", "mar01-235958", "mar01-235959"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from ? "from " : "") + (c.to ? "to" : ""));
        GatherSettings settings;
        settings.FilterByDateFrom = c.from;
        settings.FilterByDateTo = c.to;
        settings.FilterDateFrom = localTime(2021, 3, 1, 15, 30, 0); // the time of day does not count
        settings.FilterDateTo = localTime(2021, 3, 1, 8, 0, 0);
        Recorder rec(dir);
        std::vector<std::string> list = {dir.file("*"), dir.file("feb28-235959")};
        gather(list, settings, rec.events());
        const auto rel = relativeTo(dir.path(), list);
        EXPECT_EQ(rel.front(), "feb28-235959"); // explicit lines are not date-filtered
        EXPECT_EQ(sorted({rel.begin() + 1, rel.end()}), c.expected);
        // Files outside the date window are dropped without any skip event.
        for (const auto& [kind, path] : rec.log) {
            EXPECT_EQ(kind.rfind("skip", 0), std::string::npos) << path;
        }
    }
}

TEST(Gathering, TheArchiveIsNotAddedToItselfWhenWalked)
{
    TempDir dir;
    dir.write("backup.zip", "PK");
    dir.write("a.txt", "a");
    dir.link("alias.zip", "backup.zip");
    struct Case {
        std::string zipName;
        std::vector<std::string> walked;
    };
    // A path spelled with "//./" still names the archive. A link to the archive is left out as
    // well, so the check compares the file itself, not the spelling. With an empty or a different
    // ZipName, both names are walked.
    const Case cases[] = {
        {dir.file("backup.zip"), {"a.txt"}},
        {dir.path() + "//./backup.zip", {"a.txt"}},
        {"", {"a.txt", "alias.zip", "backup.zip"}},
        {dir.file("other.zip"), {"a.txt", "alias.zip", "backup.zip"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zipName);
        GatherSettings settings;
        settings.ZipName = c.zipName;
        Recorder rec(dir);
        std::vector<std::string> list = {dir.file("*"), dir.file("backup.zip")};
        gather(list, settings, rec.events());
        const auto rel = relativeTo(dir.path(), list);
        EXPECT_EQ(rel.front(), "backup.zip"); // listed explicitly it is kept
        EXPECT_EQ(sorted({rel.begin() + 1, rel.end()}), c.walked);
    }
}

TEST(Gathering, FreshenKeepsOnlyFilesWithAnEntry)
{
    TempDir dir;
    dir.write("a.txt", "a");
    dir.write("b.txt", "b");
    dir.write("sub/c.txt", "c");
    // Drops the leading '/' from the absolute temp path. Case 3 expects exactly this form as the
    // stored name when StorePaths is on.
    const std::string rootStored = dir.path().substr(1); // stored form of the temp folder
    struct Case {
        bool storePaths;
        std::set<std::string> entries;
        bool lookup;
        std::vector<std::string> kept;
    };
    // Without StorePaths the lookup uses the bare name, so "c.txt" admits sub/c.txt. The lookup is
    // case-sensitive ("A.TXT" keeps nothing). With StorePaths, only the full stored path matches.
    // Without a HasEntry hook, nothing is kept.
    const Case cases[] = {
        {false, {"a.txt", "c.txt"}, true, {"a.txt", "sub/c.txt"}},
        {false, {"A.TXT"}, true, {}},
        {true, {rootStored + "/sub/c.txt", "c.txt"}, true, {"sub/c.txt"}},
        {false, {}, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entries.size());
        GatherSettings settings;
        settings.ZipAction = zaFreshen;
        settings.Recurse = true;
        settings.NameOptions.StorePaths = c.storePaths;
        Recorder rec(dir);
        GatherEvents events = rec.events();
        if (c.lookup) {
            events.HasEntry = [&](const std::string& stored) { return c.entries.count(stored) > 0; };
        }
        std::vector<std::string> list = {dir.file("*.txt"), dir.file("b.txt")};
        gather(list, settings, events);
        EXPECT_EQ(sorted(relativeTo(dir.path(), list)), c.kept);
        const auto byPath = rec.byPath();
        // b.txt has no entry in any case. Its explicit line and its walked copy are both skipped,
        // so the skip event comes first and last.
        EXPECT_EQ(byPath.at("b.txt").front(), "skip6");
        EXPECT_EQ(byPath.at("b.txt").back(), "skip6");
    }
}

TEST(Gathering, ArchiveBitFilter)
{
    TempDir dir;
    dir.write("saved.txt", "s");
    dir.write("changed.txt", "c");
    // Marks saved.txt as already archived. Where the file system has no user extended attributes
    // this fails and the test is skipped.
    if (!platform::clearArchiveAttribute(dir.file("saved.txt"))) {
        GTEST_SKIP() << "no user extended attributes here";
    }
    for (const bool skipSaved : {false, true}) {
        SCOPED_TRACE(skipSaved);
        GatherSettings settings;
        settings.SkipIfArchiveBitNotSet = skipSaved;
        Recorder rec(dir);
        std::vector<std::string> list = {dir.file("*"), dir.file("saved.txt")};
        gather(list, settings, rec.events());
        const auto expected = skipSaved ? std::vector<std::string>{"changed.txt"}
                                        : std::vector<std::string>{"changed.txt", "saved.txt", "saved.txt"};
        EXPECT_EQ(sorted(relativeTo(dir.path(), list)), expected);
        if (skipSaved) {
            // The explicit line is skipped first. The walk then reports the file and skips it
            // again.
            EXPECT_EQ(rec.byPath().at("saved.txt"), (std::vector<std::string>{"skip5", "recurse", "skip5"}));
        }
    }
}

TEST(Gathering, CancelRaisesAndClearsTheFlag)
{
    TempDir dir;
    dir.write("a.txt", "a");
    dir.write("b.txt", "b");
    OperationFlags flags;
    int calls = 0;
    Recorder rec(dir);
    GatherEvents events = rec.events();
    // The hook requests cancellation on its first call. The expected single call shows that the
    // gatherer checks the flag right after it.
    events.ProcessMessages = [&] {
        ++calls;
        flags.cancel = true;
    };
    GatherSettings settings;
    std::vector<std::string> list = {dir.file("*")};
    try {
        gather(list, settings, events, &flags);
        FAIL() << "no exception";
    } catch (const EUserCanceled& e) {
        EXPECT_STREQ(e.what(), "User Aborted Operation");
    }
    // The exception must come with the flag reset to false, so a later run does not stop at once.
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(flags.cancel);

    settings.DoProcessMessages = false;
    list = {dir.file("*")};
    // With DoProcessMessages off, the hook is never called, so no cancel is set and the walk
    // finishes with both files.
    EXPECT_NO_THROW(gather(list, settings, events, &flags));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(list.size(), 2U);
}

TEST(Gathering, PauseWaitsForTheHookToLiftIt)
{
    TempDir dir;
    dir.write("a.txt", "a");
    OperationFlags flags;
    int calls = 0;
    GatherEvents events;
    events.ProcessMessages = [&] {
        ++calls;
        // Calls 1 and 2 keep the pause on and call 3 lifts it. The gatherer keeps calling the hook
        // while paused, hence exactly three calls. It then finishes with a.txt, whose size is 1.
        flags.pause = calls < 3;
    };
    std::vector<std::string> list = {dir.file("*")};
    EXPECT_EQ(gather(list, GatherSettings{}, events, &flags), 1);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(list.size(), 1U);
}

} // namespace

namespace {

// The skip events of a gathering, as "reason:path" (paths relative to dir).
std::set<std::string> skipsOf(const Recorder& rec)
{
    // A set drops duplicates and order, so tests compare only which skips happened.
    std::set<std::string> skips;
    for (const auto& [kind, path] : rec.log) {
        if (kind.rfind("skip", 0) == 0) {
            skips.insert(kind + ":" + path);
        }
    }
    return skips;
}

} // namespace

TEST(Gathering, LinksAWalkLeavesOutAreReported)
{
    TempDir dir;
    dir.write("src/a.txt", "aaa");
    dir.write("src/sub/b.txt", "b");
    dir.write("anderswo/c.txt", "c");
    dir.link("src/ordner-link", "../anderswo");
    dir.link("src/.versteckt-link", "../anderswo");
    dir.link("src/tot.txt", "gibt-es-nicht");
    dir.link("src/sub/tot2", "gibt-es-nicht");
    dir.link("src/schleife", "schleife");
    dir.link("src/datei-link.txt", "a.txt");

    // The reason numbers come from the enum names. The "src/" prefix matches how Recorder makes
    // paths relative.
    const std::string folderLink = "skip" + std::to_string(srLinkToFolder) + ":src/";
    const std::string dangling = "skip" + std::to_string(srDanglingLink) + ":src/";
    struct Case {
        const char* what;
        std::string pattern;
        bool recurse;
        bool hidden;
        std::vector<std::string> exclude;
        std::set<std::string> skips;
        std::size_t files; // files taken (the link to a file among them)
    };
    // Links to folders are reported, not followed. A dangling link and a link to itself
    // ("schleife") are both reported with the dangling reason. The file link "datei-link.txt" is
    // kept. A link to a folder is reported even when its name does not match "*.txt". Without
    // recursion, folder links are not reported at all. Links matched by the exclude list get the
    // exclude reason instead.
    const Case cases[] = {
        {"everything",
         "*",
         true,
         true,
         {},
         {folderLink + "ordner-link", folderLink + ".versteckt-link", dangling + "tot.txt", dangling + "sub/tot2",
          dangling + "schleife"},
         3},
        {"a pattern, hidden files not wanted",
         "*.txt",
         true,
         false,
         {},
         {folderLink + "ordner-link", dangling + "tot.txt"},
         3},
        {"no recursion: links to folders are not missed",
         "*",
         false,
         true,
         {},
         {dangling + "tot.txt", dangling + "schleife"},
         2},
        {"excluded links are wanted out",
         "*",
         true,
         true,
         {"*/ordner-link", "tot*"},
         {folderLink + ".versteckt-link", dangling + "schleife"},
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GatherSettings settings;
        settings.Recurse = c.recurse;
        // Only with 0x1FF is the dot-named ".versteckt-link" walked and reported.
        settings.SearchAttr = c.hidden ? 0x1FF : 505;
        settings.ExcludeList = c.exclude;
        Recorder rec(dir);
        std::vector<std::string> list = {dir.file("src/" + c.pattern)};
        gather(list, settings, rec.events());
        std::set<std::string> skips = skipsOf(rec);
        // Excluded files are reported as such; only the links matter here.
        std::erase_if(skips, [](const std::string& s) { return s.rfind("skip4:", 0) == 0; });
        EXPECT_EQ(skips, c.skips);
        // With recursion, three files are kept: a.txt, sub/b.txt and the file link. Without it,
        // two: a.txt and the file link. No folder entries are added.
        EXPECT_EQ(list.size(), c.files);
    }
}

TEST(Gathering, ALineNamingAnExistingFileIsTakenLiterally)
{
    TempDir dir;
    for (const char* name : {"f<1>.txt", "f1.txt", "a*b.txt", "axxb.txt", "[a].txt", "d*r/x.txt", "dxr/y.txt"}) {
        dir.write(name, name);
    }
    struct Case {
        std::string line;
        std::vector<std::string> expected;
    };
    // A line that names an existing file is taken as is, even with "<", "*" or brackets in the
    // name. Only when no such file exists, or a recursion marker is present, is the line read as a
    // pattern. Folder levels follow the same rule: "d*r" names the existing folder, while "d?r"
    // matches both folders.
    const Case cases[] = {
        {dir.file("f<1>.txt"), {"f<1>.txt"}},
        {"a*b.txt", {"a*b.txt"}}, // relative: in RootDir
        {dir.file("[a].txt"), {"[a].txt"}},
        {dir.file("a*.txt"), {"a*b.txt", "axxb.txt"}},        // no such file: a pattern
        {"|" + dir.file("a*b.txt"), {"a*b.txt", "axxb.txt"}}, // a recursion marker: a pattern
        {dir.file("d*r/*"), {"d*r/x.txt"}},                   // an existing folder of that name
        {dir.file("d?r/*"), {"d*r/x.txt", "dxr/y.txt"}},      // folder patterns
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        GatherSettings settings;
        settings.RootDir = dir.path();
        Recorder rec(dir);
        std::vector<std::string> list = {c.line};
        gather(list, settings, rec.events());
        EXPECT_EQ(sorted(relativeTo(dir.path(), list)), c.expected);
        // Whichever reading applies, no skip events may occur.
        EXPECT_TRUE(skipsOf(rec).empty());
    }
}
