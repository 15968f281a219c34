/*
 * Gives a test a tmpfs of chosen size that it can fill up and empty again. Mount enters a mount
 * namespace, makes the mounts private, mounts the tmpfs and only then stores the paths the other
 * methods use, so it must succeed before Fill, Free or FreeBytes is called. Fill and Free share
 * one filler file, and the destructor unmounts.
 */
#include "tools/testsupport/small_disk.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "tools/testsupport/namespaces.h"

namespace testsupport {

SmallDisk::~SmallDisk() {
    if (!folder_.empty()) umount2(folder_.c_str(), MNT_DETACH);
}

bool SmallDisk::Mount(const std::string& folder, uint64_t sizeBytes, std::string* why) {
    if (!EnterNamespaces(CLONE_NEWNS, why)) return false;
    // Mounts made here must not reach the namespace we came from.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        *why = std::string("cannot make the mounts private: ") + std::strerror(errno);
        return false;
    }
    // The result can be ignored: an existing folder will do, and if there is none the mount below
    // fails and reports it.
    mkdir(folder.c_str(), 0755);
    const std::string options = "size=" + std::to_string(sizeBytes) + ",mode=0755";
    if (mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        *why = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
        return false;
    }
    folder_ = folder;
    filler_ = folder + "/.filler";
    return true;
}

uint64_t SmallDisk::FreeBytes() const {
    struct statvfs st {};
    if (statvfs(folder_.c_str(), &st) != 0) return 0;
    // f_bavail counts units of f_frsize: 16 free blocks of 4096 bytes give 65536.
    return static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
}

bool SmallDisk::Fill() {
    // O_APPEND lets a repeated Fill go on at the filler's end and take space that has come free
    // since.
    const int fd = open(filler_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const std::vector<char> chunk(4096, '\0');
    for (;;) {
        const ssize_t n = write(fd, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
    }
    // A page may still have been half free: fill it byte by byte.
    for (;;) {
        const ssize_t n = write(fd, chunk.data(), 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
    }
    close(fd);
    return FreeBytes() == 0;
}

// The space returns at once because Fill closed its descriptor; an unlinked file still open would
// keep its pages.
bool SmallDisk::Free() { return unlink(filler_.c_str()) == 0; }

}  // namespace testsupport
