// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/drives.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

namespace fs = std::filesystem;

namespace {

// Makes the given folders count as removable media for the test's lifetime.
class RemovableRoots {
public:
    // The variable takes a colon-separated list of folders, as built below. The destructor unsets
    // it rather than restoring any earlier value.
    explicit RemovableRoots(const std::string& roots) { ::setenv("KASTELLO_REMOVABLE_ROOTS", roots.c_str(), 1); }
    ~RemovableRoots() { ::unsetenv("KASTELLO_REMOVABLE_ROOTS"); }
};

} // namespace

TEST(Drives, MountPointsOfFixedPaths)
{
    EXPECT_EQ(platform::mountPointOf("/"), "/");
    // /proc/self/status belongs to the separately mounted /proc, not to /.
    EXPECT_EQ(platform::mountPointOf("/proc/self/status"), "/proc");
    // A path that does not exist yet belongs to its nearest existing parent.
    EXPECT_EQ(platform::mountPointOf("/proc/no/such/thing"), "/proc");
    EXPECT_FALSE(platform::isRemovableDrive("/proc"));
}

TEST(Drives, SimulatedRemovableMediaAndLabels)
{
    testing_support::TempDir dir;
    fs::create_directories(dir.file("disk1/sub"));
    fs::create_directories(dir.file("disk2"));
    fs::create_directories(dir.file("fixed"));
    RemovableRoots roots(dir.file("disk1") + ":" + dir.file("disk2"));
    // The medium root is reported in canonical form, so the expected value is fs::canonical of the
    // folder rather than the path as given.
    EXPECT_EQ(platform::removableRootOf(dir.file("disk1/sub/x.zip")), fs::canonical(dir.file("disk1")).string());
    // Any path below a listed root counts as removable, even a file that does not exist.
    EXPECT_TRUE(platform::isRemovableDrive(dir.file("disk2/backup.zip")));
    EXPECT_FALSE(platform::isRemovableDrive(dir.file("fixed/backup.zip")));

    EXPECT_EQ(platform::volumeLabel(dir.file("disk1")), "");
    // A label set through a subfolder is stored for the whole medium, so any path on it reads the
    // label back. A folder outside the listed roots cannot take a label.
    EXPECT_TRUE(platform::setVolumeLabel(dir.file("disk1/sub"), "PKBACK# 001"));
    EXPECT_EQ(platform::volumeLabel(dir.file("disk1/a.zip")), "PKBACK# 001");
    EXPECT_FALSE(platform::setVolumeLabel(dir.file("fixed"), "X"));

    // The file system's UUID, as a watcher recognises the medium by.
    EXPECT_EQ(platform::volumeUuid(dir.file("disk2")), "");
    // The UUID is read from a file at the medium root, without its trailing newline. It belongs
    // only to the medium holding that file, so disk1 still has none.
    dir.write("disk2/.volume-uuid", "1234-ABCD\n");
    EXPECT_EQ(platform::volumeUuid(dir.file("disk2/neu/x.zip")), "1234-ABCD");
    EXPECT_EQ(platform::volumeUuid(dir.file("disk1/sub")), "");
}

TEST(Drives, ASimulatedMediumOfGivenCapacity)
{
    testing_support::TempDir dir;
    RemovableRoots roots(dir.file("stick"));
    dir.write("stick/.volume-capacity", "10000\n");
    dir.write("stick/.volume-label", "PKBACK# 001");
    dir.write("stick/a.bin", std::string(3000, 'a'));
    dir.write("stick/ordner/b.bin", std::string(1000, 'b'));
    // The capacity less the files on the medium (label and capacity aside),
    // also for a folder that does not exist yet.
    EXPECT_EQ(platform::mediumFreeSpace(dir.file("stick/neu/backup.zip")), 6000);
    dir.write("stick/c.bin", std::string(7000, 'c'));
    // 3000 + 1000 + 7000 = 11000 exceeds the capacity of 10000, and the result is 0, not negative.
    EXPECT_EQ(platform::mediumFreeSpace(dir.file("stick")), 0);
    // Without a capacity file, and outside the media: the file system's free space.
    EXPECT_GT(platform::mediumFreeSpace(dir.file("fest")), 0);
    fs::remove(dir.file("stick/.volume-capacity"));
    // Without the capacity file, the medium reports the host file system's free space, which this
    // test expects to exceed 10000 bytes.
    EXPECT_GT(platform::mediumFreeSpace(dir.file("stick")), 10000);
}

TEST(Drives, ErasingStaysInsideTheMedium)
{
    testing_support::TempDir dir;
    fs::create_directories(dir.file("disk/tief/er"));
    dir.write("disk/a.zip", "a");
    dir.write("disk/tief/er/b.txt", "b");
    dir.write("draussen/wichtig.txt", "keep");
    dir.link("disk/link", dir.file("draussen"));
    RemovableRoots roots(dir.file("disk"));
    ASSERT_TRUE(platform::setVolumeLabel(dir.file("disk"), "PKBACK# 002"));
    dir.write("disk/.volume-uuid", "1234-ABCD\n");

    std::string error;
    // A path outside every removable root is refused with an error message, and nothing there is
    // touched.
    EXPECT_FALSE(platform::eraseRemovableMedium(dir.file("draussen"), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(fs::exists(dir.file("draussen/wichtig.txt")));

    // Erasing from a file path clears the whole medium it lies on. The root folder stays,
    // everything in it goes, and the link is removed as a link, leaving its target's contents
    // alone.
    EXPECT_TRUE(platform::eraseRemovableMedium(dir.file("disk/a.zip"), &error)) << error;
    EXPECT_TRUE(fs::exists(dir.file("disk")));
    EXPECT_FALSE(fs::exists(dir.file("disk/a.zip")));
    EXPECT_FALSE(fs::exists(dir.file("disk/tief")));
    EXPECT_FALSE(fs::is_symlink(dir.file("disk/link")));
    EXPECT_EQ(testing_support::readFileText(dir.file("draussen/wichtig.txt")), "keep");
    // The label and UUID files survive the erase.
    EXPECT_EQ(platform::volumeLabel(dir.file("disk")), "PKBACK# 002");
    EXPECT_EQ(platform::volumeUuid(dir.file("disk")), "1234-ABCD") << "erasing keeps the file system";
}

TEST(Drives, AFolderOnAMediumThatIsNotMounted)
{
    testing_support::TempDir dir;
    // Writes a table file into the temp folder and returns its path.
    const auto table = [&dir](const std::string& name, const std::string& lines) {
        std::ofstream(dir.file(name)) << lines;
        return dir.file(name);
    };
    // Lines follow the fstab and mount-table layout, where a space in a path is written as \040.
    // The swap line has no mount point.
    const std::string fstab = table("fstab", "# <file system> <mount point> <type>\n"
                                             "UUID=1 / ext4 defaults 0 1\n"
                                             "UUID=2 /srv/sicherung ext4 noauto 0 2\n"
                                             "UUID=3 /srv/mit\\040blank ext4 noauto 0 2\n"
                                             "UUID=4 none swap sw 0 0\n");
    const std::string rootOnly = table("root", "/dev/sda1 / ext4 rw 0 0\nproc /proc proc rw 0 0\n");
    const std::string withMedia = table("media", "/dev/sda1 / ext4 rw 0 0\n"
                                                 "/dev/sdb1 /media/anna/STICK vfat rw 0 0\n"
                                                 "/dev/sdc1 /mnt ext4 rw 0 0\n"
                                                 "tmpfs /run tmpfs rw 0 0\n"
                                                 "/dev/sdd1 /srv/sicherung ext4 rw 0 0\n"
                                                 "/dev/sde1 /srv/mit\\040blank ext4 rw 0 0\n");
    // mounts is a reference so the trace can tell the two tables apart by address.
    struct Case {
        const char* path;
        const std::string& mounts;
        std::optional<std::string> medium;
    };
    // Under /media/anna the answer is /media/anna itself. Under /mnt it is the folder just below,
    // /mnt/usb. For a point listed in fstab it is the point. A disk mounted at that place or at
    // /mnt itself gives none. So do a path that only shares a prefix with a listed point and the
    // media parent folder.
    const Case cases[] = {
        {"/media/anna/STICK/ziel", rootOnly, "/media/anna"},
        {"/media/anna/STICK/ziel", withMedia, std::nullopt},
        {"/media/anna/ANDERER/ziel", withMedia, "/media/anna"},
        {"/run/media/anna/STICK", withMedia, "/run/media/anna"}, // /run holds it, not a medium
        {"/mnt/usb/", rootOnly, "/mnt/usb"},
        {"/mnt//usb/x", withMedia, std::nullopt}, // a disk is mounted at /mnt itself
        {"/srv/sicherung/täglich", rootOnly, "/srv/sicherung"},
        {"/srv/sicherung", withMedia, std::nullopt},
        {"/srv/mit blank/x", rootOnly, "/srv/mit blank"},
        {"/srv/mit blank/x", withMedia, std::nullopt},
        {"/srv/sicherungen/x", rootOnly, std::nullopt}, // not below the listed point
        {"/home/anna/Sicherung", rootOnly, std::nullopt},
        {"/media", rootOnly, std::nullopt}, // the root itself is a folder of the system
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (&c.mounts == &rootOnly ? " (only /)" : " (media mounted)"));
        EXPECT_EQ(platform::unmountedMediumOf(c.path, {fstab, c.mounts}), c.medium);
    }
    // Missing tables: only the removable roots decide.
    EXPECT_EQ(platform::unmountedMediumOf("/mnt/x", {dir.file("fehlt"), dir.file("fehlt")}), "/mnt/x");
    EXPECT_EQ(platform::unmountedMediumOf("/srv/sicherung/x", {dir.file("fehlt"), dir.file("fehlt")}), std::nullopt);
}
