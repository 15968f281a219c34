/*
 * Moves the caller into new Linux namespaces and, where a user namespace is involved, writes the
 * id maps that give the caller an identity inside. EnterNamespaces tries directly first and falls
 * back to a user namespace with the caller as root; EnterUserNamespaceAsItself keeps the ids. Both
 * read the ids before the unshare that makes the user namespace, because until a map exists getuid
 * and getgid report the overflow id.
 */
#include "tools/testsupport/namespaces.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include "tools/testsupport/thread_count.h"

namespace testsupport {
namespace {

bool WriteText(const char* path, const std::string& text) {
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // The kernel takes an id map in a single write, so a short write is a failure and is not
    // continued.
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

// After unshare(CLONE_NEWUSER): the ids inside that stand for the caller's
// own (the only mapping a process without root may write).
void MapOwnIds(uid_t insideUid, gid_t insideGid, uid_t uid, gid_t gid) {
    // Without privilege the kernel refuses a gid_map until setgroups is denied, so this write
    // comes first.
    WriteText("/proc/self/setgroups", "deny");
    // The fields are inside id, outside id and length: user 1000 as root inside gives "0 1000 1".
    WriteText("/proc/self/uid_map", std::to_string(insideUid) + " " + std::to_string(uid) + " 1");
    WriteText("/proc/self/gid_map", std::to_string(insideGid) + " " + std::to_string(gid) + " 1");
}

}  // namespace

bool EnterNamespaces(int cloneFlags, std::string* why) {
    if (unshare(cloneFlags) == 0) return true;
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    // Given both flags, the kernel makes the user namespace first, so the others belong to it and
    // need no privilege outside.
    if (unshare(CLONE_NEWUSER | cloneFlags) != 0) {
        *why = std::string("cannot make the namespaces: ") + std::strerror(errno);
        return false;
    }
    MapOwnIds(0, 0, uid, gid);
    return true;
}

bool EnterUserNamespaceAsItself(std::string* why) {
    const int threads = ThreadCount();
    if (threads != 1) {
        *why = "only a process with one thread may enter a user namespace; this one has " + std::to_string(threads);
        return false;
    }
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER) != 0) {
        *why = std::string("cannot make a user namespace: ") + std::strerror(errno);
        return false;
    }
    MapOwnIds(uid, gid, uid, gid);
    return true;
}

}  // namespace testsupport
