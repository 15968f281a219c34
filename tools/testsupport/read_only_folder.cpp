/*
 * Makes a folder unwritable for a test and lifts that again on destruction. Make tries a read-only
 * bind mount in a new mount namespace, falls back to mode 0555, and then checks the result with
 * access. mounted_ records which way was taken, so the destructor knows whether to unmount or to
 * set mode 0755.
 */
#include "tools/testsupport/read_only_folder.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/testsupport/namespaces.h"

namespace testsupport {
namespace {

bool ReadOnlyMount(const std::string& folder, std::string* why) {
    if (!EnterNamespaces(CLONE_NEWNS, why)) return false;
    // Mounts made here must not reach the namespace we came from.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        *why = std::string("cannot bind the folder: ") + std::strerror(errno);
        return false;
    }
    // Linux ignores MS_RDONLY on the call that creates a bind mount, so the flag needs this
    // second, remounting call.
    if (mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        *why = std::string("cannot make the folder read-only: ") + std::strerror(errno);
        umount2(folder.c_str(), MNT_DETACH);
        return false;
    }
    return true;
}

}  // namespace

ReadOnlyFolder::~ReadOnlyFolder() {
    if (folder_.empty()) return;
    if (mounted_)
        umount2(folder_.c_str(), MNT_DETACH);
    else
        chmod(folder_.c_str(), 0755);
}

bool ReadOnlyFolder::Make(const std::string& folder, std::string* why) {
    std::string mountWhy;
    if (ReadOnlyMount(folder, &mountWhy)) {
        folder_ = folder;
        mounted_ = true;
    } else if (chmod(folder.c_str(), 0555) == 0) {
        folder_ = folder;
    } else {
        *why = mountWhy + "; cannot change the folder's mode: " + std::strerror(errno);
        return false;
    }
    // Root may write despite mode 0555, so the effect is tested, not assumed. folder_ is already
    // set here, so the destructor undoes the change even after this false.
    if (access(folder.c_str(), W_OK) == 0) {
        *why = "the folder stays writable for this user (" + mountWhy + ")";
        return false;
    }
    return true;
}

}  // namespace testsupport
