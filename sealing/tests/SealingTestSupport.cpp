/*
 * Runs child programs with their input and output on pipes, makes repeatable test bytes, and keeps
 * a recordings lock in a forked process. Both run functions share one helper that forks, feeds the
 * input from a thread, drains the output and then waits for the child. The lock holder's child
 * reports on one pipe whether it got the lock, and stays until the destructor closes the other.
 */
#include "sealing/tests/SealingTestSupport.h"

#include "CommonLibrary/RecordingsLock.h"
#include "platform/fs/file_lock.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <thread>

namespace sealingtest {

namespace {

int Run(const std::vector<std::string>& argv, const std::string& input, std::string* output, bool mergeErrors) {
    int in[2], out[2];
    if (pipe(in) != 0) return -1;
    if (pipe(out) != 0) {
        close(in[0]);
        close(in[1]);
        return -1;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        if (mergeErrors) dup2(out[1], 2);
        close(in[0]);
        close(in[1]);
        close(out[0]);
        close(out[1]);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    // The input is fed from a thread, so a program that writes before it has
    // read all of it does not stall on a full pipe.
    std::thread feeder([fd = in[1], &input] {
        // Ignoring SIGPIPE, which holds for the whole process, makes write fail when the program
        // exits without reading its input; the loop then ends instead of the test process.
        signal(SIGPIPE, SIG_IGN);
        size_t done = 0;
        while (done < input.size()) {
            const ssize_t n = write(fd, input.data() + done, input.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        close(fd);
    });
    output->clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        output->append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);
    feeder.join();
    int status = 0;
    // A failed fork gets here too: with the far pipe ends closed, the read and the feeder end at
    // once, and both descriptors are closed before -1 is returned.
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int RunProgram(const std::vector<std::string>& argv, const std::string& input, std::string* output) {
    return Run(argv, input, output, false);
}

int RunProgramMerged(const std::vector<std::string>& argv, const std::string& input, std::string* output) {
    return Run(argv, input, output, true);
}

std::string ToLowerHex(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const char c : bytes) {
        // As a signed char 0xF0 is -16, and -16 >> 4 would index the digits at -1.
        const auto b = static_cast<uint8_t>(c);
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

std::string PatternBytes(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    // The + 1 lets seed 0 start from 1; a state of 0 would stay 0 through every shift.
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = static_cast<char>(x);
    }
    return bytes;
}

std::vector<uint8_t> CountingKey(size_t size) {
    std::vector<uint8_t> key(size);
    for (size_t i = 0; i < size; ++i) key[i] = static_cast<uint8_t>(i);
    return key;
}

LockHolder::LockHolder(const std::string& recordings) {
    int ready[2], release[2];
    if (pipe(ready) != 0) return;
    if (pipe(release) != 0) {
        close(ready[0]);
        close(ready[1]);
        return;
    }
    pid_ = fork();
    if (pid_ == 0) {
        close(ready[0]);
        close(release[1]);  // so that the parent's close ends the read below
        RecordingsLock lock;
        std::string error;
        const char held = lock.AcquireExclusive(recordings, 5000, &error) ? 'y' : 'n';
        (void)!write(ready[1], &held, 1);
        char c;
        (void)!read(release[0], &c, 1);
        _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    release_ = release[1];
    char held = 0;
    // Waits for the child's answer, so held() is settled once the constructor returns. A failed
    // fork, or a child that ends without answering, leaves it false.
    held_ = pid_ > 0 && read(ready[0], &held, 1) == 1 && held == 'y';
    close(ready[0]);
}

LockHolder::~LockHolder() {
    // This must precede the wait: the child's read ends when this writing end closes, so waiting
    // first would hang.
    if (release_ >= 0) close(release_);
    int status = 0;
    if (pid_ > 0) waitpid(pid_, &status, 0);
}

}  // namespace sealingtest
