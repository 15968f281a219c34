#pragma once
#include <string>
#include <vector>

namespace nettest {

// Moves the calling thread (and every thread and program it starts later)
// into a network namespace of its own, where only loopback exists at first,
// so a test can make interfaces and send broadcasts that never reach a real
// network. Without the privilege to make one, Enter is false and why says so
// (the test skips).
class NetnsSandbox {
public:
    bool Enter(std::string* why);
    // Runs the system's "ip" with these arguments inside the namespace.
    bool Ip(const std::vector<std::string>& arguments);
    // A veth pair "<name>a"/"<name>b", both up; addressA ("10.9.0.1/24") on
    // the first with its broadcast address, the second unnumbered.
    bool AddVeth(const std::string& name, const std::string& addressA);
};

}  // namespace nettest
