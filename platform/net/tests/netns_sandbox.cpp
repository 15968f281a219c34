/*
 * Prepares a network namespace for tests by running the system's ip program as a child process.
 * Enter must succeed first; the later commands then act on the namespace and not on the host's
 * interfaces.
 */
#include "platform/net/tests/netns_sandbox.h"

#include <sched.h>
#include <unistd.h>

#include "platform/proc/process.h"
#include "tools/testsupport/namespaces.h"

namespace nettest {
namespace {

std::string IpProgram() {
    for (const char* p : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
        if (access(p, X_OK) == 0) return p;
    }
    return "";
}

}  // namespace

bool NetnsSandbox::Enter(std::string* why) {
    if (IpProgram().empty()) {
        *why = "the ip program (iproute2) is not installed";
        return false;
    }
    if (!testsupport::EnterNamespaces(CLONE_NEWNET, why)) return false;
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
