#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace plat::proc {
class ChildProcess;
}

namespace testsupport {

// A process namespace of a test's own, with a /proc of its own, for the
// programs the test starts: they see (and count) only each other, not the
// programs of the same name that other tests or the user run on the machine
// (the recorder's instance limit counts this user's recorders).
//
// A small init holds the namespace while the object lives and reaps every
// process orphaned inside, so a program that a started program leaves
// running keeps running (and an ended one leaves no zombie behind) until
// the object ends; then the kernel ends every process inside.
//
// The programs are started as children of this process: the ChildProcess
// holds the program's own pid as seen here, signals sent to that pid reach
// the program, and its exit code is the program's.
//
// Without root, a user namespace (mapping this user to itself) grants the
// right; only a process with one thread may enter one, so make the first
// object before the test starts threads. Ok() is false, with why, where no
// namespace can be made (the test skips).
class ProcessNamespace {
public:
    ProcessNamespace();
    ~ProcessNamespace();
    ProcessNamespace(const ProcessNamespace&) = delete;
    ProcessNamespace& operator=(const ProcessNamespace&) = delete;

    bool Ok() const { return init_ > 0; }
    const std::string& Why() const { return why_; }

    // Starts the program inside, as ChildProcess::Start does (same
    // arguments, same result); it starts in the calling thread's working
    // folder.
    bool Start(plat::proc::ChildProcess& child, const std::string& absolutePath,
               const std::vector<std::string>& arguments);

    // The pid, as this process sees it, of the process the namespace knows
    // as inside (what a program there wrote as its own); -1 when there is
    // none.
    pid_t PidHere(pid_t inside) const;

private:
    pid_t init_ = -1;
    int pidNamespace_ = -1;
    int mountNamespace_ = -1;
    std::string why_;
};

}  // namespace testsupport
