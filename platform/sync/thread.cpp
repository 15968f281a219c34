#include "platform/sync/thread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <system_error>

namespace plat {
namespace {

// The system keeps 15 bytes of a thread name plus the terminator.
constexpr size_t kThreadNameBytes = 15;

struct PriorityNice {
    ThreadPriority level;
    int nice;
};

// Levels as nice values of the normal time-sharing policy. Real-time policies
// are not used: a busy real-time thread can starve the whole machine. Listed
// from Normal outwards so that a nice value halfway between two levels is read
// as the one nearer to Normal.
constexpr PriorityNice kLevels[] = {
    {ThreadPriority::Normal, 0},       {ThreadPriority::BelowNormal, 5},
    {ThreadPriority::AboveNormal, -5}, {ThreadPriority::Lowest, 10},
    {ThreadPriority::Highest, -10},    {ThreadPriority::Idle, 19},
    {ThreadPriority::TimeCritical, -20},
};

int NiceOf(ThreadPriority level) {
    for (const auto& l : kLevels) {
        if (l.level == level)
            return l.nice;
    }
    return 0;
}

}  // namespace

Thread::~Thread() {
    if (!thread_.joinable())
        return;
    // A thread that destroys its own object cannot join itself.
    if (thread_.get_id() == std::this_thread::get_id())
        thread_.detach();
    else
        thread_.join();
}

bool Thread::Start(const std::string& name, std::function<void()> body) {
    if (thread_.joinable() || !body)
        return false;
    id_.store(0);
    started_.store(false);
    try {
        thread_ = std::thread([this, name, body = std::move(body)]() {
            SetCurrentThreadName(name);
            id_.store(CurrentThreadId());
            id_.notify_all();
            body();
        });
    } catch (const std::system_error&) {
        return false;
    }
    // Start does not wait for the new thread to be scheduled; Id() does,
    // when asked before the thread's first step.
    started_.store(true);
    return true;
}

uint32_t Thread::Id() const {
    if (started_.load())
        id_.wait(0);
    return id_.load();
}

void Thread::Join() {
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

uint32_t CurrentThreadId() {
    return static_cast<uint32_t>(gettid());
}

void SetCurrentThreadName(const std::string& name) {
    size_t cut = std::min(name.size(), kThreadNameBytes);
    // Never cut a UTF-8 character in two.
    while (cut > 0 && cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        --cut;
    pthread_setname_np(pthread_self(), name.substr(0, cut).c_str());
}

int SetCurrentThreadPriority(ThreadPriority level) {
    // Raising the priority needs a privilege the process may not have; then the
    // thread keeps its level and the caller reads which level is in effect.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), NiceOf(level));
    return GetCurrentThreadPriority();
}

int GetCurrentThreadPriority() {
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    if (nice == -1 && errno != 0)
        return static_cast<int>(ThreadPriority::Normal);
    const PriorityNice* best = &kLevels[0];
    for (const auto& l : kLevels) {
        if (std::abs(nice - l.nice) < std::abs(nice - best->nice))
            best = &l;
    }
    return static_cast<int>(best->level);
}

void SleepMs(int milliseconds) {
    if (milliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace plat
