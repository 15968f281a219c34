#include "platform/net/tests/netns_sandbox.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include "platform/proc/process.h"

namespace nettest {
namespace {

std::string IpProgram() {
    for (const char* p : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
        if (access(p, X_OK) == 0) return p;
    }
    return "";
}

bool WriteText(const char* path, const std::string& text) {
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

}  // namespace

bool NetnsSandbox::Enter(std::string* why) {
    if (IpProgram().empty()) {
        *why = "the ip program (iproute2) is not installed";
        return false;
    }
    if (unshare(CLONE_NEWNET) != 0) {
        // Without root, a user namespace of our own grants the right; that
        // needs a process with one thread.
        const uid_t uid = getuid();
        const gid_t gid = getgid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
            *why = std::string("cannot make a network namespace: ") + std::strerror(errno);
            return false;
        }
        WriteText("/proc/self/setgroups", "deny");
        WriteText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
        WriteText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    }
    if (!Ip({"link", "set", "lo", "up"})) {
        *why = "cannot bring loopback up in the new namespace";
        return false;
    }
    return true;
}

bool NetnsSandbox::Ip(const std::vector<std::string>& arguments) {
    plat::proc::ChildProcess ip;
    if (!ip.Start(IpProgram(), arguments)) return false;
    return ip.Wait(30000) && ip.ExitCode() == 0;
}

bool NetnsSandbox::AddVeth(const std::string& name, const std::string& addressA) {
    const std::string a = name + "a";
    const std::string b = name + "b";
    return Ip({"link", "add", a, "type", "veth", "peer", "name", b}) &&
           Ip({"addr", "add", addressA, "brd", "+", "dev", a}) && Ip({"link", "set", a, "up"}) &&
           Ip({"link", "set", b, "up"});
}

}  // namespace nettest
