// The foot pedal over a test device: a fake sysfs folder with real report
// descriptors beside a FIFO standing for the hidraw node, so discovery and
// the reader run on real files.
#include "platform/input/foot_pedal.h"

#include <fcntl.h>
#include <linux/uhid.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <vector>

#include "platform/fs/fs.h"
#include "platform/input/tests/fake_hidraw.h"
#include "tools/testsupport/logged_lines.h"
#include "tools/testsupport/temp_dir.h"
#include "tools/testsupport/thread_count.h"
#include "tools/testsupport/wait_until.h"

namespace {

using plat::input::HidUsage;
using testsupport::LoggedLines;
using testsupport::WaitUntil;
using inputtest::Bytes;
using inputtest::FakeHidraw;
using inputtest::kKeyboardDescriptor;
using inputtest::kPedalDescriptor;

// Compares the whole list for each descriptor, so an extra collection fails as well as a missing
// one.
TEST(HidDescriptorTest, ApplicationCollectionsAtTheTopLevel) {
    struct Case {
        const char* name;
        Bytes descriptor;
        std::vector<HidUsage> usages;
    };
    // In the nested case the inner collection opens at depth 1 and is passed over, and the second
    // application opens at depth 0 again. In the cut case the last item announces one data byte
    // that is not there, so parsing stops before the collection is recorded.
    const Case cases[] = {
        {"pedal", kPedalDescriptor, {{0x0C, 0x03}}},
        {"keyboard", kKeyboardDescriptor, {{0x01, 0x06}}},
        {"two applications, a nested one ignored",
         {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x09, 0x01, 0xA1, 0x00, 0xC0, 0xC0, 0x05, 0x0C, 0x09, 0x01, 0xA1,
          0x01, 0xC0},
         {{0x01, 0x02}, {0x0C, 0x01}}},
        {"a four-byte usage carries its page", {0x0B, 0x03, 0x00, 0x0C, 0x00, 0xA1, 0x01, 0xC0}, {{0x0C, 0x03}}},
        {"a pushed page is restored",
         {0x05, 0x0C, 0xA4, 0x05, 0x01, 0xB4, 0x09, 0x03, 0xA1, 0x01, 0xC0},
         {{0x0C, 0x03}}},
        {"a long item is skipped", {0xFE, 0x02, 0x10, 0xAA, 0xBB, 0x05, 0x0C, 0x09, 0x03, 0xA1, 0x01}, {{0x0C, 0x03}}},
        {"cut in the middle of an item", {0x05, 0x0C, 0x09, 0x03, 0xA1}, {}},
        {"a physical collection is no application", {0x05, 0x0C, 0x09, 0x03, 0xA1, 0x00, 0xC0}, {}},
        {"empty", {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plat::input::ApplicationUsages(c.descriptor.data(), c.descriptor.size()), c.usages) << c.name;
    }
}

// Covers both ways of matching over the same three nodes, and a class folder that is empty or
// missing.
TEST(FindPedalTest, TakesTheFirstNodeWithThePedalsUsageOrTheConfiguredIds) {
    FakeHidraw fake;
    EXPECT_FALSE(plat::input::FindPedal({}, fake.folders));
    ASSERT_TRUE(fake.Add("hidraw0", kKeyboardDescriptor, "0003:0000046D:0000C31C", false));
    ASSERT_TRUE(fake.Add("hidraw2", kPedalDescriptor, "0003:000005F3:000000FF", false));
    // A node that tells nothing: its one-byte descriptor ends inside an item and its HID_ID does
    // not parse. The search must go on past it to hidraw2.
    ASSERT_TRUE(fake.Add("hidraw1", Bytes{0x05}, "garbage", false));
    const auto pedal = plat::input::FindPedal({}, fake.folders);
    ASSERT_TRUE(pedal);
    EXPECT_EQ(pedal->device, fake.Node("hidraw2"));
    // The ids are filled in from uevent even though the usage made the match.
    EXPECT_EQ(pedal->vendor, 0x05F3);
    EXPECT_EQ(pedal->product, 0x00FF);

    // With both ids set, the keyboard is chosen although byIds still holds the pedal's default
    // usage.
    plat::input::PedalMatch byIds;
    byIds.vendor = 0x046D;
    byIds.product = 0xC31C;
    const auto chosen = plat::input::FindPedal(byIds, fake.folders);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->device, fake.Node("hidraw0"));
    // No node has this pair. The pedal in hidraw2 must not be taken by its usage instead.
    byIds.product = 0x1234;
    EXPECT_FALSE(plat::input::FindPedal(byIds, fake.folders));

    plat::input::HidrawFolders missing{fake.dir.file("nothing"), fake.folders.devices};
    EXPECT_FALSE(plat::input::FindPedal({}, missing));
}

// Collects what the pedal hands over and what the platform layer reports.
struct Received {
    // Runs on the reader thread while the test thread polls States, hence the lock.
    void Add(uint8_t state) {
        std::lock_guard lock(m);
        states.push_back(state);
    }
    // Returns a copy, so the caller compares it without holding the lock.
    std::vector<uint8_t> States() {
        std::lock_guard lock(m);
        return states;
    }
    std::mutex m;
    std::vector<uint8_t> states;
};

// One write call for each report; a partial write counts as a failure.
bool Write(int fd, const Bytes& report) {
    return write(fd, report.data(), report.size()) == static_cast<ssize_t>(report.size());
}

TEST(FootPedalTest, ReportsReachTheCallbackBadOnesAreDroppedAndAVanishedPedalComesBack) {
    FakeHidraw fake;
    // The keyboard also has a FIFO, so opening the wrong node would succeed and show up in
    // OpenDevice.
    ASSERT_TRUE(fake.Add("hidraw0", kKeyboardDescriptor, "0003:0000046D:0000C31C", true));
    ASSERT_TRUE(fake.Add("hidraw1", kPedalDescriptor, "0003:000005F3:000000FF", true));
    LoggedLines diag;
    EXPECT_TRUE(diag.Installed());
    Received received;
    {
        // The inner scope destroys the pedal, and with it the thread, before received and diag,
        // which the thread uses.
        plat::input::FootPedal pedal;
        ASSERT_TRUE(pedal.Start({}, fake.folders, [&](uint8_t state) { received.Add(state); }));
        // The reader opens the FIFO without waiting for a writer. Once it is open, the blocking
        // open for writing below has a reader and returns at once.
        ASSERT_TRUE(WaitUntil([&] { return pedal.OpenDevice() == fake.Node("hidraw1"); }));
        int writer = open(fake.Node("hidraw1").c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        // One report at a time, as hidraw hands them over.
        const std::vector<Bytes> reports = {{1, 0x02, 0}, {1, 0x00, 0}, {1, 0x05, 0}};
        for (size_t i = 0; i < reports.size(); ++i) {
            ASSERT_TRUE(Write(writer, reports[i]));
            // A FIFO keeps no borders between writes: two reports read together would arrive as
            // six bytes and be dropped. Waiting for each one keeps them apart.
            ASSERT_TRUE(WaitUntil([&] { return received.States().size() == i + 1; }));
        }
        EXPECT_EQ(received.States(), (std::vector<uint8_t>{0x02, 0x00, 0x05}));
        // Another length is dropped and said; the reader goes on.
        ASSERT_TRUE(Write(writer, {1, 0x01}));
        // Waiting for the log line also makes sure the two bytes have been read before the next
        // report is written.
        ASSERT_TRUE(WaitUntil([&] { return diag.Text().find("2 bytes was dropped") != std::string::npos; }));
        ASSERT_TRUE(Write(writer, {1, 0x04, 0}));
        ASSERT_TRUE(WaitUntil([&] { return received.States().size() == 4; }));
        EXPECT_EQ(received.States().back(), 0x04);

        // The device goes: logged, dropped, and found again on the next scan.
        close(writer);
        // Closing the only writer hangs up the FIFO, and the reader then closes its end.
        ASSERT_TRUE(WaitUntil([&] { return pedal.OpenDevice().empty(); }));
        // Needs no wait, since the line is reported before the name is cleared.
        EXPECT_NE(diag.Text().find("hidraw1"), std::string::npos);
        // The files are still there, so the same node is found. A FIFO raises no udev event, so
        // the test has to ask for the scan.
        pedal.Rescan();
        ASSERT_TRUE(WaitUntil([&] { return pedal.OpenDevice() == fake.Node("hidraw1"); }));
        writer = open(fake.Node("hidraw1").c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        ASSERT_TRUE(Write(writer, {1, 0x01, 0}));
        ASSERT_TRUE(WaitUntil([&] { return received.States().size() == 5; }));
        // Stop wakes the blocked read and joins, with the writer still there.
        const int threadsRunning = testsupport::ThreadCount();
        // The count above was taken with the reader running, so exactly one thread fewer must
        // remain. The name needs no wait either: the loop clears it before the thread ends.
        pedal.Stop();
        EXPECT_EQ(pedal.OpenDevice(), "");
        EXPECT_EQ(testsupport::ThreadCount(), threadsRunning - 1);
        close(writer);
    }
}

// Goes through three states: no node at all, a sysfs entry whose device file is missing, and a
// node that opens. Start succeeds in the first, and each later step needs a Rescan.
TEST(FootPedalTest, APedalPluggedInLaterIsFoundAndANodeThatCannotBeOpenedNamesTheRule) {
    FakeHidraw fake;
    LoggedLines diag;
    EXPECT_TRUE(diag.Installed());
    Received received;
    plat::input::FootPedal pedal;
    ASSERT_TRUE(pedal.Start({}, fake.folders, [&](uint8_t state) { received.Add(state); }));
    EXPECT_EQ(pedal.OpenDevice(), "");
    // The sysfs entry appears before its node: the open fails and says how to grant access.
    ASSERT_TRUE(fake.Add("hidraw4", kPedalDescriptor, "0003:000005F3:000000FF", false));
    pedal.Rescan();
    ASSERT_TRUE(WaitUntil([&] { return diag.Text().find("foot pedal: cannot open") != std::string::npos; }));
    // The rule stands in the same message as the text waited for, so it is there already.
    EXPECT_NE(diag.Text().find(plat::input::kPedalUdevRule), std::string::npos);
    EXPECT_EQ(pedal.OpenDevice(), "");
    // Only the device file was missing; the failed open does not keep the next scan from trying
    // again.
    ASSERT_EQ(mkfifo(fake.Node("hidraw4").c_str(), 0600), 0);
    pedal.Rescan();
    ASSERT_TRUE(WaitUntil([&] { return pedal.OpenDevice() == fake.Node("hidraw4"); }));
    const int writer = open(fake.Node("hidraw4").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_TRUE(Write(writer, {1, 0x02, 0}));
    // Compares the whole list, so nothing else may have reached the callback.
    ASSERT_TRUE(WaitUntil([&] { return received.States() == std::vector<uint8_t>{0x02}; }));
    pedal.Stop();
    close(writer);
}

// A virtual pedal made through /dev/uhid, where the machine offers it (it
// needs the uhid module and the right to open it): the real hidraw node,
// found by its ids among the machine's nodes, and its reports read.
class VirtualPedal {
public:
    static constexpr uint16_t kVendor = 0x1209, kProduct = 0xFE0D;  // a test id pair
    // When the open fails, created_ stays false and Ready tells the test to skip.
    VirtualPedal() : fd_(open("/dev/uhid", O_RDWR | O_CLOEXEC)) {
        if (fd_ < 0) return;
        uhid_event event{};
        event.type = UHID_CREATE2;
        std::snprintf(reinterpret_cast<char*>(event.u.create2.name), sizeof event.u.create2.name,
                      "tamberlo test pedal");
        event.u.create2.rd_size = static_cast<uint16_t>(kPedalDescriptor.size());
        event.u.create2.bus = 0x03;  // USB
        event.u.create2.vendor = kVendor;
        event.u.create2.product = kProduct;
        std::copy(kPedalDescriptor.begin(), kPedalDescriptor.end(), event.u.create2.rd_data);
        // One write carries one whole event; only a complete one counts as a created device.
        created_ = write(fd_, &event, sizeof event) == static_cast<ssize_t>(sizeof event);
    }
    ~VirtualPedal() {
        if (fd_ < 0) return;
        uhid_event event{};
        event.type = UHID_DESTROY;
        if (created_ && write(fd_, &event, sizeof event) < 0) {
            // Closing the file destroys the device as well.
        }
        close(fd_);
    }
    bool Ready() const { return created_; }
    // Sends the three bytes the reader expects, with the state in the middle where ReadReports
    // takes it.
    bool Send(uint8_t state) {
        uhid_event event{};
        event.type = UHID_INPUT2;
        const uint8_t report[3] = {1, state, 0};
        event.u.input2.size = sizeof report;
        std::copy(report, report + 3, event.u.input2.data);
        return write(fd_, &event, sizeof event) == static_cast<ssize_t>(sizeof event);
    }

private:
    int fd_;
    bool created_ = false;
};

TEST(FootPedalTest, AVirtualPedalThroughUhid) {
    if (!plat::fs::Exists("/dev/uhid")) GTEST_SKIP() << "no /dev/uhid on this machine";
    VirtualPedal device;
    if (!device.Ready()) GTEST_SKIP() << "/dev/uhid cannot be used here";
    // Matching by ids keeps the test on its own device, even on a machine with a real pedal of the
    // same usage.
    plat::input::PedalMatch byIds;
    byIds.vendor = VirtualPedal::kVendor;
    byIds.product = VirtualPedal::kProduct;
    // The kernel makes the node a moment after the device.
    ASSERT_TRUE(WaitUntil([&] { return plat::input::FindPedal(byIds).has_value(); }));
    Received received;
    plat::input::FootPedal pedal;
    ASSERT_TRUE(pedal.Start(byIds, {}, [&](uint8_t state) { received.Add(state); }));
    // The sysfs entry can be visible before the device file can be opened, so each round asks for
    // another scan. Once a node is open, further scans do nothing.
    ASSERT_TRUE(WaitUntil([&] {
        pedal.Rescan();
        return !pedal.OpenDevice().empty();
    }));
    for (uint8_t state : {0x02, 0x00, 0x05}) {
        // Counts from the current size and waits for each report, so every state is checked
        // against its own delivery.
        const size_t before = received.States().size();
        ASSERT_TRUE(device.Send(state));
        ASSERT_TRUE(WaitUntil([&] { return received.States().size() == before + 1; }));
        EXPECT_EQ(received.States().back(), state);
    }
    pedal.Stop();
}

}  // namespace
