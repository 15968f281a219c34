// The foot-pedal handler over a pedal library that replays report bytes.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/PedalHandler.h"
#include "platform/messages/queue_target.h"
#include "tools/testsupport/build_tree.h"

namespace {

using Posted = std::pair<uint32_t, int>;

// The replaying library, with its push function.
struct ReplayLibrary {
    // The members are initialised in this order and each uses the one before. Opening the path the
    // handler is also given makes dlopen return the same loaded object, so pushed reports land in
    // the queue GetData reads.
    std::string path = testsupport::BuildTreeFile(TEST_PEDAL_LIBRARY);
    void* handle = dlopen(path.c_str(), RTLD_NOW);
    void (*push)(const unsigned char*, int) = reinterpret_cast<void (*)(const unsigned char*, int)>(
        handle != nullptr ? dlsym(handle, "TestPedal_Push") : nullptr);
    void (*clear)() = reinterpret_cast<void (*)()>(handle != nullptr ? dlsym(handle, "TestPedal_Clear") : nullptr);
    // The queue lives in the library, which stays loaded between tests, so reports left by an
    // earlier test would otherwise be replayed here.
    ReplayLibrary() {
        if (clear != nullptr) clear();
    }
    // The pedal bits go into byte 1 and the rest stays zero. A length of 1 leaves no byte 1, so
    // the bits go into byte 0 to make a report that is too short. push must not be null.
    void Report(unsigned char bits, int length = 49) {
        std::vector<unsigned char> r(static_cast<size_t>(length), 0);
        if (length > 1) r[1] = bits;
        if (length == 1) r[0] = bits;
        push(r.data(), length);
    }
};

// Takes what is waiting without blocking, in posting order, so the next expectation sees only
// newer messages.
std::vector<Posted> Drain(plat::msg::QueueTarget& owner) {
    std::vector<Posted> out;
    plat::msg::Message m;
    while (owner.Get(&m, 0)) out.emplace_back(m.id, static_cast<int>(m.wParam));
    return out;
}

// Message id and wParam: 1 when the pedal is down, 0 when it is up.
constexpr Posted kLeftOn{1026, 1}, kLeftOff{1026, 0}, kRightOn{1025, 1}, kRightOff{1025, 0};
constexpr Posted kReleased{1027, 0}, kMiddle{1027, 1};

TEST(PedalHandler, PostsThePedalsRepeatRulesOnlyWhileTheOwnerIsActive) {
    ReplayLibrary lib;
    ASSERT_NE(lib.push, nullptr) << dlerror();
    plat::msg::QueueTarget owner;
    // The test passes false and supplies the times itself, so the results do not depend on the
    // real clock.
    CPedalHandler pedal(owner.Id(), 250, lib.path, false);
    ASSERT_TRUE(pedal.HasPedal());
    pedal.SetOwnerActive(true);

    // Left pressed and held, 250 ms between repeats.
    lib.Report(1);
    pedal.ProcessPedalStatus(1000);
    EXPECT_EQ(Drain(owner), (std::vector<Posted>{kLeftOn, kRightOff}));
    // The last step is 1240, 240 ms after the first post and so still too early for a repeat.
    for (int64_t t = 1010; t < 1250; t += 10) pedal.ProcessPedalStatus(t);
    EXPECT_EQ(Drain(owner), std::vector<Posted>{});
    pedal.ProcessPedalStatus(1250);
    EXPECT_EQ(Drain(owner), (std::vector<Posted>{kLeftOn, kRightOff}));
    // Value 5 (both side pedals) keeps what was held.
    lib.Report(5);
    // 5 is 1 + 4. The post is the repeat of the held left pedal, due at 1250 + 250.
    pedal.ProcessPedalStatus(1500);
    EXPECT_EQ(Drain(owner), (std::vector<Posted>{kLeftOn, kRightOff}));
    // A report of one byte is ignored.
    lib.Report(0, 1);
    // Had its 0 been taken as a release, kLeftOff would come here.
    pedal.ProcessPedalStatus(1750);
    EXPECT_EQ(Drain(owner), (std::vector<Posted>{kLeftOn, kRightOff}));
    // The middle pedal alone; then all released.
    lib.Report(2);
    // Only 10 ms have passed since the last post: a change is posted at once and does not wait for
    // the interval.
    pedal.ProcessPedalStatus(1760);
    EXPECT_EQ(Drain(owner), (std::vector<Posted>{kMiddle, kLeftOff, kRightOff}));
    // 6 is 2 + 4: the right pedal wins and no middle message comes.
    lib.Report(6);
    pedal.ProcessPedalStatus(1770);
    EXPECT_EQ(Drain(owner), (std::vector<Posted>{kLeftOff, kRightOn}));
    lib.Report(0);
    pedal.ProcessPedalStatus(1780);
    EXPECT_EQ(Drain(owner), (std::vector<Posted>{kReleased, kLeftOff, kRightOff}));

    // In the background nothing is posted, whatever the pedal does.
    pedal.SetOwnerActive(false);
    lib.Report(1);
    lib.Report(2);
    // One hundred calls over four repeat intervals, with two reports waiting.
    for (int64_t t = 2000; t < 3000; t += 10) pedal.ProcessPedalStatus(t);
    EXPECT_EQ(Drain(owner), std::vector<Posted>{});
}

TEST(PedalHandler, WithoutAUsableLibraryNothingIsPosted) {
    plat::msg::QueueTarget owner;
    const std::string cases[] = {"/no/such/folder/libOrvalle.so", "libOrvalle.so",
                                 testsupport::BuildTreeFile(TEST_PEDAL_LIBRARY_BROKEN)};
    for (const std::string& path : cases) {
        CPedalHandler pedal(owner.Id(), 100, path, false);
        pedal.SetOwnerActive(true);
        EXPECT_FALSE(pedal.HasPedal()) << path;
        for (int64_t t = 0; t < 100; t += 10) pedal.ProcessPedalStatus(t);
        EXPECT_EQ(Drain(owner), std::vector<Posted>{}) << path;
    }
    // The program folder's library: the test's folder has none.
    CPedalHandler standard(owner.Id(), 100);
    EXPECT_FALSE(standard.HasPedal());
}

TEST(PedalHandler, TheWatcherPostsFromItsOwnThreadAndIsJoinedAtDestruction) {
    ReplayLibrary lib;
    ASSERT_NE(lib.push, nullptr);
    plat::msg::QueueTarget owner;
    {
        CPedalHandler pedal(owner.Id(), 50, lib.path);
        pedal.SetOwnerActive(true);
        lib.Report(4);
        plat::msg::Message m;
        bool right = false;
        while (!right && owner.Get(&m, 30000)) right = m.id == CPedalHandler::kRight && m.wParam == 1;
        EXPECT_TRUE(right);
    }
    Drain(owner);
    // No expectation here: the loop passes when 200 handlers, active or not, start and end without
    // a crash or a hang.
    for (int i = 0; i < 200; ++i) {
        CPedalHandler pedal(owner.Id(), 10, lib.path);
        pedal.SetOwnerActive(i % 2 == 0);
        if (i % 3 == 0) lib.Report(static_cast<unsigned char>(i % 7));
    }
    Drain(owner);
}

}  // namespace
