/*
 * Turns the text of the mount table into records of the mounts a user can browse. Each line is cut
 * into fields, unescaped, filtered by type and source, given a kind and added to the list.
 * NetworkShareName derives a display name from one such record. The functions work only on what
 * they are passed and share no state.
 */
#include "player/MountTable.h"

#include <algorithm>
#include <array>

#include "platform/fs/path.h"

namespace {

constexpr std::array<std::string_view, 5> kNetworkTypes = {"cifs", "smb3", "nfs", "nfs4", "fuse.sshfs"};

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

bool StartsWith(std::string_view text, std::string_view prefix) {
    // substr stops at the end of the text, so a text shorter than the prefix simply compares
    // unequal.
    return text.substr(0, prefix.size()) == prefix;
}

// The views point into the caller's text and are valid only while it lives. A run of blanks
// separates once and gives no empty field.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

MountKind LocalKind(const MountedFileSystem& mount) {
    // The type is tested before the path, so a udf disc under /media/ is Optical, not Removable.
    if (mount.type == "iso9660" || mount.type == "udf") return MountKind::Optical;
    if (StartsWith(mount.mountPoint, "/media/") || StartsWith(mount.mountPoint, "/run/media/")) {
        return MountKind::Removable;
    }
    return MountKind::Disk;
}

}  // namespace

std::string UnescapeMountField(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        // An escape needs three octal digits after the backslash; anything else is copied as it
        // stands. "\040" gives 0, 4 << 3 and 0, which is 32, a blank. Decoded bytes are not
        // scanned again, so "\134040" becomes the four characters "\040".
        if (field[i] == '\\' && i + 3 < field.size() && IsOctal(field[i + 1]) && IsOctal(field[i + 2]) &&
            IsOctal(field[i + 3])) {
            out.push_back(static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) |
                                            (field[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

std::vector<MountedFileSystem> ReadMountTable(std::string_view text) {
    std::vector<MountedFileSystem> mounts;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        // Cutting comes before unescaping, or a blank inside a folder name would split the field.
        const std::vector<std::string_view> fields = Fields(text.substr(start, end - start));
        start = end + 1;
        if (fields.size() < 3) continue;
        MountedFileSystem mount;
        mount.source = UnescapeMountField(fields[0]);
        mount.mountPoint = UnescapeMountField(fields[1]);
        mount.type = std::string(fields[2]);
        if (mount.mountPoint.empty() || mount.mountPoint[0] != '/' || mount.mountPoint == "/") continue;
        const bool network =
            std::find(kNetworkTypes.begin(), kNetworkTypes.end(), mount.type) != kNetworkTypes.end();
        if (network) {
            mount.kind = MountKind::Network;
        } else if ((StartsWith(mount.source, "/dev/") && mount.type != "squashfs") || mount.type == "fuseblk") {
            mount.kind = LocalKind(mount);
        } else {
            continue;
        }
        // The earlier record is erased rather than overwritten, so a repeated mount point takes
        // the position of its later line.
        std::erase_if(mounts, [&](const MountedFileSystem& m) { return m.mountPoint == mount.mountPoint; });
        mounts.push_back(std::move(mount));
    }
    return mounts;
}

std::string NetworkShareName(const MountedFileSystem& mount) {
    std::string name;
    if (StartsWith(mount.source, "//")) {
        // The search starts after the two leading slashes: in "//server/share" it finds index 8,
        // and the name is taken from "share".
        const size_t slash = mount.source.find('/', 2);
        if (slash != std::string::npos) name = plat::path::FileName(mount.source.substr(slash + 1));
    } else if (const size_t colon = mount.source.find(':'); colon != std::string::npos) {
        name = plat::path::FileName(mount.source.substr(colon + 1));
    }
    return name.empty() ? plat::path::FileName(mount.mountPoint) : name;
}
