#pragma once
#include <string>
#include <sys/types.h>
#include <vector>

namespace plat::proc {

// A program this process started. Programs are always started by absolute
// path with an argument vector, never through a shell.
class ChildProcess {
public:
    ChildProcess() = default;
    // Reaps the child when it has ended; a running child is left running.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // arguments are argv[1..]; argv[0] is the program path. False when the
    // path is not absolute, a child is already running, or the start fails
    // (a missing program included). The child starts with no blocked signals,
    // the usual signals at their defaults, and only descriptors 0-2.
    bool Start(const std::string& absolutePath, const std::vector<std::string>& arguments);
    // The same, with the child's standard output going into a pipe that
    // TakeOutput reads, for a child that answers its caller there. The pipe
    // never holds the child: what does not fit in it is lost, not waited for.
    bool StartCapturingOutput(const std::string& absolutePath, const std::vector<std::string>& arguments);
    // What the child wrote on its standard output since the last call (at
    // most the pipe's capacity), read without waiting; "" when the output is
    // not captured.
    std::string TakeOutput();
    // True when the child ended within timeoutMs (kInfinite or any negative
    // value: no limit); it is then reaped. False when no child was started.
    bool Wait(int timeoutMs);
    bool IsRunning();
    // The exit code once ended: 255 reads as -1 (a program that exits with -1
    // is seen with 255); a child ended by a signal gives 128 + the signal.
    int ExitCode() const { return exitCode_; }
    // Asks the child to end (SIGTERM), kills it after graceMs, and reaps it.
    // True once the child has ended; false when no child was started.
    bool Terminate(int graceMs = 1000);
    pid_t Pid() const { return pid_; }
    // A descriptor that becomes readable (poll, an event loop's notifier)
    // once the child has ended, so that an owner can wait without a thread
    // or a blocking call; then IsRunning() reaps it. Owned by this object
    // (closed on destruction and on the next Start). -1 when no child was
    // started or the system offers no such descriptor.
    int ExitDescriptor() const { return exitFd_; }

private:
    bool StartWith(const std::string& absolutePath, const std::vector<std::string>& arguments, bool captureOutput);
    bool Reap(bool block);
    void CloseExitDescriptor();
    void CloseOutput();
    pid_t pid_ = -1;
    int exitFd_ = -1;
    int outputFd_ = -1;
    bool ended_ = false;
    int exitCode_ = 0;
};

struct ProcessInfo {
    pid_t pid = 0;
    std::string name;  // the program's file name
    std::string user;  // owner's account name ("" when unknown)
    bool uidKnown = false;
    uid_t uid = 0;  // the real user id, when uidKnown
};

// Running processes read from /proc; processes that cannot be read are skipped.
// The name is the file name of the running program (the kernel's short name
// when that cannot be read); the user is the owner of the real user id.
std::vector<ProcessInfo> ListProcesses();
// How many running processes have exactly this program name.
int CountProcessesNamed(const std::string& name);
std::string HostName();

}  // namespace plat::proc
