#pragma once
#include <string>
#include <string_view>
#include <vector>

// The mounted file systems the session browser offers as roots, read from
// the text of /proc/self/mounts. Plain text in, plain records out, so the
// rules are tested without mounting anything.
enum class MountKind {
    Disk,       // a local disk or partition
    Removable,  // a local file system mounted under /media or /run/media
    Optical,    // iso9660 or udf
    Network,    // cifs, smb3, nfs, nfs4, fuse.sshfs
};

struct MountedFileSystem {
    std::string source;      // the device or remote name, unescaped
    std::string mountPoint;  // unescaped ("\040" is a blank)
    std::string type;
    MountKind kind = MountKind::Disk;
};

// One record per browsable mount, in table order. Pseudo file systems
// (proc, sysfs, tmpfs, overlay, cgroup ...) are left out: a local file system
// counts only when a block device backs it (its source is under /dev/) or it
// is fuseblk. The root "/" is left out, since it is a root of its own, and
// squashfs images (snaps, live media) too. A mount point listed twice keeps
// its last line, as the kernel shows the latest mount on top. Malformed lines
// are skipped.
std::vector<MountedFileSystem> ReadMountTable(std::string_view text);

// A field of the mount table with the kernel's octal escapes ("\040" blank,
// "\011" tab, "\012" newline, "\134" backslash) turned back into bytes.
std::string UnescapeMountField(std::string_view field);

// The name a network mount is shown under: the share of "//server/share",
// the last folder of "server:/export/path", else the mount point's name.
std::string NetworkShareName(const MountedFileSystem& mount);
