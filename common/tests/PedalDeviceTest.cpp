// The foot-pedal handler over the suite's own pedal library, libOrvalle.so,
// reading a test device: a fake sysfs folder with a pedal's report
// descriptor beside a FIFO standing for its hidraw node.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "common/PedalHandler.h"
#include "platform/fs/fs.h"
#include "platform/messages/queue_target.h"
#include "tools/testsupport/build_tree.h"
#include "tools/testsupport/temp_dir.h"
#include "tools/testsupport/thread_count.h"
#include "tools/testsupport/wait_until.h"

namespace {

using Posted = std::pair<uint32_t, int>;
constexpr Posted kLeftOn{1026, 1}, kLeftOff{1026, 0}, kRightOn{1025, 1}, kRightOff{1025, 0};
constexpr Posted kReleased{1027, 0}, kMiddle{1027, 1};

// A keyboard at hidraw0 and the pedal (consumer page, usage 3, 3-byte
// reports) at hidraw1, the library pointed at them through its environment.
struct TestPedalDevice {
    TestPedalDevice() {
        const std::string sysfs = dir.file("sys/class/hidraw"), dev = dir.file("dev");
        EXPECT_TRUE(plat::fs::CreateDirectories(dev));
        Add(sysfs, "hidraw0", {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0xC0}, "0003:0000046D:0000C31C");
        Add(sysfs, "hidraw1",
            {0x05, 0x0C, 0x09, 0x03, 0xA1, 0x01, 0x85, 0x01, 0x05, 0x09, 0x19, 0x01, 0x29, 0x03, 0x15, 0x00,
             0x25, 0x01, 0x75, 0x01, 0x95, 0x03, 0x81, 0x02, 0x75, 0x05, 0x95, 0x01, 0x81, 0x01, 0x75, 0x08,
             0x95, 0x01, 0x81, 0x01, 0xC0},
            "0003:000005F3:000000FF");
        node = dev + "/hidraw1";
        EXPECT_EQ(mkfifo(node.c_str(), 0600), 0);
        // Set before any thread of the test reads the environment.
        setenv("TAMBERLO_PEDAL_SYSFS", sysfs.c_str(), 1);
        setenv("TAMBERLO_PEDAL_DEVICES", dev.c_str(), 1);
    }
    ~TestPedalDevice() {
        if (writer >= 0) close(writer);
        unsetenv("TAMBERLO_PEDAL_SYSFS");
        unsetenv("TAMBERLO_PEDAL_DEVICES");
    }
    static void Add(const std::string& sysfs, const std::string& name, const std::vector<unsigned char>& descriptor,
                    const std::string& hidId) {
        const std::string device = sysfs + "/" + name + "/device";
        ASSERT_TRUE(plat::fs::CreateDirectories(device));
        ASSERT_TRUE(testsupport::WriteWholeFile(device + "/report_descriptor",
                                                std::string(descriptor.begin(), descriptor.end())));
        ASSERT_TRUE(testsupport::WriteWholeFile(device + "/uevent", "HID_ID=" + hidId + "\n"));
    }
    // Opens the node for writing once the library reads it.
    bool Connect() {
        return testsupport::WaitUntil([&] {
            writer = open(node.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            return writer >= 0;
        });
    }
    // One report, taken by the reader before the next is written (a FIFO
    // keeps no report boundaries).
    bool Press(unsigned char state) {
        const unsigned char report[3] = {1, state, 0};
        if (write(writer, report, 3) != 3) return false;
        return testsupport::WaitUntil([&] {
            int unread = -1;
            return ioctl(writer, FIONREAD, &unread) == 0 && unread == 0;
        });
    }
    testsupport::TempDir dir;
    std::string node;
    int writer = -1;
};

std::string Orvalle() { return testsupport::BuildTreeFile(ORVALLE_LIBRARY); }

// Messages up to and including the first one equal to `until` (nothing
// else is posted to the owner).
std::vector<Posted> Until(plat::msg::QueueTarget& owner, Posted until) {
    std::vector<Posted> seen;
    plat::msg::Message m;
    while (owner.Get(&m, 30000)) {
        seen.emplace_back(m.id, static_cast<int>(m.wParam));
        if (seen.back() == until) return seen;
    }
    ADD_FAILURE() << "no message " << until.first << "/" << until.second;
    return seen;
}

size_t Count(const std::vector<Posted>& seen, Posted what) {
    size_t n = 0;
    for (const Posted& p : seen) n += p == what;
    return n;
}

TEST(PedalHandlerDevice, TheHandlerPostsThePedalsSequencesFromTheTestDevice) {
    TestPedalDevice device;
    plat::msg::QueueTarget owner;
    CPedalHandler pedal(owner.Id(), 250, Orvalle());
    ASSERT_TRUE(pedal.HasPedal());
    pedal.SetOwnerActive(true);
    ASSERT_TRUE(device.Connect());

    // Left held: repeated no sooner than 250 ms apart (on the handler's
    // millisecond tick, so up to 1 ms less on a finer clock), nothing in
    // between but "right not held" of the same cycle.
    const auto pressed = std::chrono::steady_clock::now();
    ASSERT_TRUE(device.Press(0x01));
    Until(owner, kLeftOn);
    const std::vector<Posted> held = Until(owner, kLeftOn);
    EXPECT_GE(std::chrono::steady_clock::now() - pressed, std::chrono::milliseconds(249));
    EXPECT_EQ(held, (std::vector<Posted>{kRightOff, kLeftOn}));

    // The middle pedal alone, then left no longer held.
    ASSERT_TRUE(device.Press(0x02));
    Until(owner, kMiddle);
    EXPECT_EQ(Until(owner, kRightOff), (std::vector<Posted>{kLeftOff, kRightOff}));

    // Right held, then value 5 (two side pedals) keeps right held until all
    // are released.
    ASSERT_TRUE(device.Press(0x06));
    Until(owner, kRightOn);
    ASSERT_TRUE(device.Press(0x05));
    ASSERT_TRUE(device.Press(0x00));
    const std::vector<Posted> released = Until(owner, kReleased);
    EXPECT_EQ(Count(released, kRightOff), 0u);
    EXPECT_EQ(Count(released, kLeftOn), 0u);
    EXPECT_EQ(Until(owner, kRightOff), (std::vector<Posted>{kLeftOff, kRightOff}));
}

TEST(PedalHandlerDevice, EachHandlerStopsItsPedalSoNoReaderIsLeft) {
    TestPedalDevice device;
    plat::msg::QueueTarget owner;
    const int before = testsupport::ThreadCount();
    for (int i = 0; i < 200; ++i) {
        CPedalHandler pedal(owner.Id(), 10, Orvalle());
        ASSERT_TRUE(pedal.HasPedal());
        pedal.SetOwnerActive(i % 2 == 0);
    }
    // The watcher and the library's reader of every handler are gone.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return testsupport::ThreadCount() == before; }))
        << testsupport::ThreadCount() << " threads, " << before << " before";
    plat::msg::Message m;
    while (owner.Get(&m, 0)) {
    }
}

// The library's entry points called as a loader would, on their edges.
TEST(PedalHandlerDevice, TheLibraryHandsOverReportsInOrderCutToTheBufferAndRefusesBadArguments) {
    TestPedalDevice device;
    void* library = dlopen(Orvalle().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto start = reinterpret_cast<bool (*)(int, int, int, int32_t*)>(dlsym(library, "StartWatch"));
    auto get = reinterpret_cast<void (*)(int32_t*, unsigned char*, int, int32_t*)>(dlsym(library, "GetData"));
    auto stop = reinterpret_cast<void (*)(int32_t*)>(dlsym(library, "StopWatch"));
    ASSERT_TRUE(start != nullptr && get != nullptr && stop != nullptr);

    int32_t bad = 5;
    EXPECT_FALSE(start(255, -1, 3, &bad));
    EXPECT_EQ(bad, -1);
    EXPECT_FALSE(start(255, 12, 0x10000, &bad));

    int32_t handle = -1;
    ASSERT_TRUE(start(255, 12, 3, &handle));
    ASSERT_NE(handle, -1);
    unsigned char report[49];
    int32_t count = 7;
    get(&handle, report, 49, &count);
    EXPECT_EQ(count, 0);  // nothing new
    ASSERT_TRUE(device.Connect());
    // A press and release between two calls: both handed over, in order.
    ASSERT_TRUE(device.Press(0x02));
    ASSERT_TRUE(device.Press(0x00));
    ASSERT_TRUE(device.Press(0x04));
    std::vector<int> states;
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        std::fill(std::begin(report), std::end(report), 0xEE);
        get(&handle, report, 49, &count);
        if (count == 3) states.push_back(report[1]);
        EXPECT_TRUE(count == 0 || count == 3);
        EXPECT_EQ(report[3], 0xEE);  // nothing written past the report
        return states.size() == 2;
    }));
    EXPECT_EQ(states, (std::vector<int>{0x02, 0x00}));
    // A buffer of one byte gets one byte, and no more is written.
    unsigned char small[2] = {0xEE, 0xEE};
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        get(&handle, small, 1, &count);
        return count != 0;
    }));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(small[1], 0xEE);

    stop(&handle);
    EXPECT_EQ(handle, -1);
    get(&handle, report, 49, &count);
    EXPECT_EQ(count, 0);  // an unknown handle
    stop(&handle);        // twice: nothing
    int32_t unknown = 12345;
    get(&unknown, report, 49, &count);
    EXPECT_EQ(count, 0);
}

}  // namespace
