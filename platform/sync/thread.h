#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace plat {

// Thread priority levels, numbered as the system the recorder was designed on
// numbers them (logs print these numbers).
enum class ThreadPriority : int {
    Idle = -15,
    Lowest = -2,
    BelowNormal = -1,
    Normal = 0,
    AboveNormal = 1,
    Highest = 2,
    TimeCritical = 15,
};

// A named thread that is always joined: the destructor joins a thread that is
// still joinable, so a thread never outlives what it uses.
class Thread {
public:
    Thread() = default;
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts body on a new thread named name (the system keeps 15 bytes of it).
    // False when a thread is still joinable, body is empty or the system
    // refuses a thread. The new thread names itself first; Start does not wait
    // for it.
    bool Start(const std::string& name, std::function<void()> body);
    void Join();
    bool Joinable() const { return thread_.joinable(); }
    // The system thread id (kept after Join), 0 before any Start. Asked
    // before the new thread's first step, it waits for it: once it returns,
    // the thread is named.
    uint32_t Id() const;

private:
    std::thread thread_;
    std::atomic<uint32_t> id_{0};
    std::atomic<bool> started_{false};
};

// The calling thread's system id (what logs print as "0x%.8x").
uint32_t CurrentThreadId();
// Names the calling thread; longer names are cut to 15 bytes.
void SetCurrentThreadName(const std::string& name);
// Best effort: asks for the level and returns the level now in effect. When the
// system refuses (no privilege), the thread keeps its level and the call still
// succeeds; the refusal is not an error.
int SetCurrentThreadPriority(ThreadPriority level);
// The level in effect on the calling thread, read from the system (a new thread
// starts at the level of the thread that created it).
int GetCurrentThreadPriority();
void SleepMs(int milliseconds);

}  // namespace plat
