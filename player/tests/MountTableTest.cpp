// The roots the session browser offers, read from mount table text.
#include "player/MountTable.h"

#include <gtest/gtest.h>

namespace {

TEST(MountTableTest, KeepsDisksRemovableOpticalAndNetworkMountsAndLeavesPseudoFileSystemsOut) {
    // The root disk on / is ext4 like /home, yet it is expected to be left out, as are the line
    // with too few fields and the blank one. Both fuse.sshfs and fuse.gvfsd-fuse are here because
    // only the first is to be kept, so the fuse prefix alone cannot decide.
    const std::string table =
        "/dev/sda2 / ext4 rw,relatime 0 0\n"
        "proc /proc proc rw,nosuid,nodev,noexec,relatime 0 0\n"
        "sysfs /sys sysfs rw 0 0\n"
        "tmpfs /run tmpfs rw,nosuid,nodev,size=1617116k,mode=755 0 0\n"
        "overlay /var/lib/docker/overlay2/x/merged overlay rw,lowerdir=a 0 0\n"
        "/dev/sda3 /home ext4 rw,relatime 0 0\n"
        "/dev/sdb1 /media/clerk/USB\\040STICK vfat rw,nosuid,nodev 0 0\n"
        "/dev/sr0 /media/clerk/DISC\\040ONE iso9660 ro,nosuid 0 0\n"
        "//fileserver/court\\040records /mnt/court cifs rw,vers=3.0 0 0\n"
        "nas:/export/hearings /mnt/hearings nfs4 rw,vers=4.2 0 0\n"
        "clerk@host:/srv/audio /home/clerk/remote fuse.sshfs rw,nosuid 0 0\n"
        "/dev/loop3 /snap/core/1 squashfs ro 0 0\n"
        "gvfsd-fuse /run/user/1000/gvfs fuse.gvfsd-fuse rw,nosuid 0 0\n"
        "garbage-line\n"
        "\n"
        "/dev/sdc1 /mnt/data ntfs3 rw 0 0\n"
        "/dev/sdd1 /mnt/data xfs rw 0 0\n";
    const std::vector<MountedFileSystem> mounts = ReadMountTable(table);

    struct Expected {
        const char* source;
        const char* mountPoint;
        const char* type;
        MountKind kind;
        const char* shareName;
    };
    // Rows stand in the order of the table text, since the loop pairs them with the result by
    // index. Sources and mount points are written unescaped, so \040 in the table is a space here.
    const Expected expected[] = {
        {"/dev/sda3", "/home", "ext4", MountKind::Disk, ""},
        {"/dev/sdb1", "/media/clerk/USB STICK", "vfat", MountKind::Removable, ""},
        {"/dev/sr0", "/media/clerk/DISC ONE", "iso9660", MountKind::Optical, ""},
        {"//fileserver/court records", "/mnt/court", "cifs", MountKind::Network, "court records"},
        {"nas:/export/hearings", "/mnt/hearings", "nfs4", MountKind::Network, "hearings"},
        {"clerk@host:/srv/audio", "/home/clerk/remote", "fuse.sshfs", MountKind::Network, "audio"},
        // A mount point mounted over keeps the latest mount.
        {"/dev/sdd1", "/mnt/data", "xfs", MountKind::Disk, ""},
    };
    // Must stop the test on a mismatch: the loop runs to mounts.size() and would read past the end
    // of expected if more mounts came back.
    ASSERT_EQ(mounts.size(), std::size(expected));
    for (size_t i = 0; i < mounts.size(); ++i) {
        SCOPED_TRACE(expected[i].mountPoint);
        EXPECT_EQ(mounts[i].source, expected[i].source);
        EXPECT_EQ(mounts[i].mountPoint, expected[i].mountPoint);
        EXPECT_EQ(mounts[i].type, expected[i].type);
        EXPECT_EQ(mounts[i].kind, expected[i].kind);
        // The empty shareName of the other kinds is a filler and is never compared.
        if (mounts[i].kind == MountKind::Network) {
            EXPECT_EQ(NetworkShareName(mounts[i]), expected[i].shareName);
        }
    }
}

TEST(MountTableTest, UnescapesOctalEscapesOnlyWhereThreeOctalDigitsFollow) {
    // The value is octal: \040 is 4 * 8 = 32, a space, and \134 is 64 + 24 + 4 = 92, a backslash.
    // Two digits, a digit 8 or a backslash at the end leave the text as it was.
    const std::pair<const char*, const char*> cases[] = {
        {"/a\\040b", "/a b"},       {"\\011tab", "\ttab"},  {"back\\134slash", "back\\slash"},
        {"nl\\012", "nl\n"},        {"short\\04", "short\\04"}, {"not\\089", "not\\089"},
        {"trailing\\", "trailing\\"}, {"", ""},
    };
    for (const auto& [field, unescaped] : cases) EXPECT_EQ(UnescapeMountField(field), unescaped) << field;
}

TEST(MountTableTest, ShareNameFallsBackToTheMountPointsName) {
    MountedFileSystem mount;
    mount.kind = MountKind::Network;
    mount.mountPoint = "/mnt/archive";
    // A server with no share, an empty share after the slash, and a source of neither form all
    // give the last part of /mnt/archive.
    for (const char* source : {"//server", "//server/", "no-colon-or-slashes"}) {
        mount.source = source;
        EXPECT_EQ(NetworkShareName(mount), "archive") << source;
    }
}

}  // namespace
