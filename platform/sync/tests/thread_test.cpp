/*
 * Checks thread naming, joining and restarting, and then priorities as both the returned level and
 * the kernel's nice value. The priority tests record the starting level on the test's thread and
 * change priority only on short-lived threads, so a lowered priority or a dropped capability ends
 * with them. What they expect depends on the rights of the user running the suite, which the
 * helpers find out, and two of them skip where there is no lower level to go to.
 */
#include "platform/sync/thread.h"

#include "platform/sync/event.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>

namespace {

using plat::Thread;
using plat::ThreadPriority;

// Reads the name the kernel holds for a thread of this process. The thread must still be alive;
// otherwise the file cannot be opened and the result is empty.
std::string ThreadComm(uint32_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// Starts a thread running body, waits for it and returns whether it started.
bool RunOnThread(const std::string& name, std::function<void()> body) {
    Thread t;
    if (!t.Start(name, std::move(body)))
        return false;
    t.Join();
    return true;
}

TEST(Thread, IsNamedOnceItsIdIsKnown) {
    struct Case {
        std::string requested, expected;
    };
    // Linux keeps 15 bytes of a thread name. "VirtualRecorder" is exactly 15, and 13 letters plus
    // the two bytes of "é" also just fit.
    const Case cases[] = {
        {"Logging", "Logging"},
        {"VirtualRecorderEncoderQueue", "VirtualRecorder"},
        {"VR_JpegVideoCaptureQueue", "VR_JpegVideoCap"},
        // "é" takes bytes 15 and 16: cut before it rather than through it.
        {"abcdefghijklmn\xC3\xA9xyz", "abcdefghijklmn"},
        {"abcdefghijklm\xC3\xA9xyz", "abcdefghijklm\xC3\xA9"},
    };
    for (const Case& c : cases) {
        Thread t;
        plat::Event release(plat::EventReset::Manual);
        std::atomic<uint32_t> idInside{0};
        ASSERT_TRUE(t.Start(c.requested, [&] {
            idInside = plat::CurrentThreadId();
            // Holds the thread alive while its name is read from outside.
            release.Wait(10000);
        }));
        ASSERT_NE(t.Id(), 0u);
        EXPECT_NE(t.Id(), plat::CurrentThreadId());
        EXPECT_EQ(ThreadComm(t.Id()), c.expected) << c.requested;
        release.Set();
        t.Join();
        // Compared after the join, when the body has certainly stored its id.
        EXPECT_EQ(idInside.load(), t.Id());
        EXPECT_FALSE(t.Joinable());
    }
}

TEST(Thread, JoinWaitsForTheBodyAndTheThreadCanBeStartedAgain) {
    Thread t;
    std::atomic<int> runs{0};
    auto body = [&] {
        plat::SleepMs(30);
        ++runs;
    };
    ASSERT_TRUE(t.Start("worker", body));
    EXPECT_FALSE(t.Start("worker", body)) << "a joinable thread must not be replaced";
    t.Join();
    EXPECT_EQ(runs.load(), 1);
    ASSERT_TRUE(t.Start("worker", body));
    t.Join();
    EXPECT_EQ(runs.load(), 2);
    // The thread is no longer joinable here, so it is the null body that gets refused.
    EXPECT_FALSE(t.Start("worker", nullptr));
}

TEST(Thread, DestructorJoins) {
    std::atomic<bool> finished{false};
    {
        Thread t;
        ASSERT_TRUE(t.Start("short", [&] {
            plat::SleepMs(50);
            finished = true;
        }));
    }
    // The body sleeps before it sets the flag, so a destructor that did not wait would most likely
    // leave it false.
    EXPECT_TRUE(finished.load());
}

int NiceOfCurrentThread() {
    // Linux keeps a nice value per thread, and getpriority accepts a thread id here, so this reads
    // the calling thread's own value.
    return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
}

bool CallingThreadHasCapability(int capability) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    // Version 3 spreads the capabilities over two 32-bit words: CAP_SYS_NICE, number 23, is bit 23
    // of word 0.
    return (data[capability / 32].effective >> (capability % 32)) & 1u;
}

// Removes a capability from the calling thread only (capabilities are kept
// per thread), so a test can meet the refusal an ordinary user meets.
bool DropCapabilityOnCallingThread(int capability) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    // Only the effective bit is cleared, since that is the set the kernel checks. The other sets
    // go back as capget read them, so the remaining capabilities are kept.
    data[capability / 32].effective &= ~(1u << (capability % 32));
    return syscall(SYS_capset, &header, data) == 0;
}

// Whether the calling thread may lower its nice value to nice.
bool MayLowerNiceTo(int nice) {
    if (CallingThreadHasCapability(CAP_SYS_NICE))
        return true;
    rlimit limit{};
    getrlimit(RLIMIT_NICE, &limit);
    // RLIMIT_NICE sets the lowest nice value allowed as 20 minus the limit: a limit of 30 allows
    // -10, while 0 gives 20 and allows no raise at all.
    return limit.rlim_cur != RLIM_INFINITY ? 20 - static_cast<int>(limit.rlim_cur) <= nice : true;
}

// The level and nice value the suite started at: a test run under `nice`
// starts below Normal, and every expectation is measured from there.
struct StartLevel {
    // Both values describe the thread that constructs the object, so it has to be created outside
    // the thread whose priority is changed.
    int level = plat::GetCurrentThreadPriority();
    int nice = NiceOfCurrentThread();
};

// The first of these levels below the start (a greater nice value), if any.
bool LevelBelow(int startNice, std::initializer_list<std::pair<ThreadPriority, int>> levels,
                ThreadPriority* out) {
    // Callers list the levels by rising nice value, so the first match is the nearest one below.
    // From nice 7, the list 5, 10, 19 gives the level paired with 10; from 19 nothing matches and
    // the test is skipped.
    for (const auto& [level, nice] : levels)
        if (nice > startNice) {
            *out = level;
            return true;
        }
    return false;
}

TEST(ThreadPriority, LoweringAlwaysTakesEffect) {
    const StartLevel start;
    ThreadPriority lower{};
    if (!LevelBelow(start.nice, {{ThreadPriority::Lowest, 10}, {ThreadPriority::Idle, 19}}, &lower))
        GTEST_SKIP() << "the suite runs at nice " << start.nice << "; there is no lower level to go to";
    ASSERT_TRUE(RunOnThread("lower", [&] {
        // A new thread inherits the nice value of the thread that started it, so it begins at the
        // recorded level.
        EXPECT_EQ(plat::GetCurrentThreadPriority(), start.level);
        EXPECT_EQ(plat::SetCurrentThreadPriority(lower), static_cast<int>(lower));
        EXPECT_EQ(plat::GetCurrentThreadPriority(), static_cast<int>(lower));
        EXPECT_GT(NiceOfCurrentThread(), start.nice);
    }));
    // The level belongs to that thread only.
    EXPECT_EQ(plat::GetCurrentThreadPriority(), start.level);
    EXPECT_EQ(NiceOfCurrentThread(), start.nice);
}

TEST(ThreadPriority, HighestIsGrantedOrRefusedWithoutErrorAndReportsTheLevelInEffect) {
    const StartLevel start;
    ASSERT_TRUE(RunOnThread("highest", [&] {
        // Asked on the thread that makes the change, because capabilities are kept per thread, and
        // before the change is tried.
        const bool allowed = MayLowerNiceTo(-10);
        const int level = plat::SetCurrentThreadPriority(ThreadPriority::Highest);
        EXPECT_EQ(level, plat::GetCurrentThreadPriority());
        if (allowed) {
            EXPECT_EQ(level, static_cast<int>(ThreadPriority::Highest));
            EXPECT_LT(NiceOfCurrentThread(), 0);
        } else {
            // A refusal shows only in the returned level, which is then the one the thread started
            // with.
            EXPECT_EQ(level, start.level);
            EXPECT_EQ(NiceOfCurrentThread(), start.nice);
        }
    }));
}

TEST(ThreadPriority, RefusedRaiseKeepsTheCurrentLevel) {
    const StartLevel start;
    ThreadPriority lower{};
    if (!LevelBelow(start.nice,
                    {{ThreadPriority::BelowNormal, 5}, {ThreadPriority::Lowest, 10}, {ThreadPriority::Idle, 19}},
                    &lower))
        GTEST_SKIP() << "the suite runs at nice " << start.nice << "; there is no lower level to go to";
    ASSERT_TRUE(RunOnThread("refused", [&] {
        // Must come before the question below, which would otherwise say yes on the capability
        // alone and never look at the limit.
        ASSERT_TRUE(DropCapabilityOnCallingThread(CAP_SYS_NICE));
        // Asks about the starting value because the last step tries to return to it. From nice 0,
        // a limit of 20 or more would permit that, and no refusal would occur.
        if (MayLowerNiceTo(start.nice))
            GTEST_SKIP() << "RLIMIT_NICE lets this user raise priority; no refusal to meet";
        EXPECT_EQ(plat::SetCurrentThreadPriority(ThreadPriority::Highest), start.level);
        EXPECT_EQ(plat::SetCurrentThreadPriority(ThreadPriority::TimeCritical), start.level);
        EXPECT_EQ(NiceOfCurrentThread(), start.nice);
        // Lowering is never refused; going back up from there is.
        EXPECT_EQ(plat::SetCurrentThreadPriority(lower), static_cast<int>(lower));
        // Even the level the thread began with now counts as a raise, so the call must report the
        // lower level still in effect.
        EXPECT_EQ(plat::SetCurrentThreadPriority(static_cast<ThreadPriority>(start.level)),
                  static_cast<int>(lower));
    }));
}

}  // namespace
