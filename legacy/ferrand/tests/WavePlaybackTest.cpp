// The two wave-out handlers on the null output (no such ALSA device), which
// plays every buffer in real time.
#include <gtest/gtest.h>

#include <vector>

#include "legacy/ferrand/CWaveBufferQueue.h"
#include "legacy/ferrand/CWavePlaybackHandler.h"
#include "legacy/ferrand/WaveOut.h"
#include "legacy/ferrand/tests/OwnerWindow.h"
#include "tools/testsupport/thread_count.h"

namespace {

constexpr char kNoDevice[] = "tamberlo_no_such_device";
constexpr int k16000 = 2;        // format index of 16000 Hz PCM
// Counted in bytes: 800 samples of 2 bytes each.
constexpr int kBuffer = 1600;    // 50 ms at 16000 Hz

// Waits for the next done notice and returns its buffer.
plat::msg::LParam NextDone(ferrandtest::OwnerWindow& window, uint64_t serial) {
    // Zeroed so that a timeout returns 0 instead of an indeterminate value. The checks below are
    // EXPECT because a function that returns a value cannot use ASSERT.
    ferrandtest::Posted m{};
    EXPECT_TRUE(window.Next(&m, 20000)) << "no done notice";
    EXPECT_EQ(m.id, ferrand::kWaveOutDone);
    // The notice's wParam carries the serial of the handler that posted it, its lParam the buffer.
    EXPECT_EQ(m.wParam, serial);
    return m.lParam;
}

}  // namespace

TEST(WavePlaybackHandlerTest, FullBuffersGoToTheDevicePartOnesWait) {
    ferrandtest::OwnerWindow window;
    CWavePlaybackHandler ring(window.Id(), k16000, kBuffer, 3, 0, kNoDevice);
    ASSERT_TRUE(ring.IsOpen());
    EXPECT_EQ(ring.GetBufferSize(), kBuffer);
    std::vector<uint8_t> data(kBuffer * 2, 1);

    EXPECT_FALSE(ring.Write(data.data(), kBuffer / 2)) << "half a buffer stays";
    EXPECT_EQ(ring.GetInDeviceCount(), 0);
    EXPECT_FALSE(ring.IsWriting());
    EXPECT_TRUE(ring.Write(data.data(), kBuffer / 2)) << "the second half fills it";
    EXPECT_TRUE(ring.IsWriting());
    EXPECT_EQ(NextDone(window, ring.GetSerial()), 0);

    // Written from an empty buffer, one full buffer goes out at once, and the 2 bytes after it
    // land alone in the following one, so no third notice is due.
    EXPECT_TRUE(ring.Write(data.data(), kBuffer)) << "exactly one buffer";
    EXPECT_FALSE(ring.Write(data.data(), 2)) << "the next buffer started empty";
    EXPECT_EQ(NextDone(window, ring.GetSerial()), 1);
    ring.ClearWriting();
    EXPECT_FALSE(ring.IsWriting());
    // Only the first Close succeeds, and after it even a full buffer is refused.
    EXPECT_TRUE(ring.Close());
    EXPECT_FALSE(ring.Close());
    EXPECT_FALSE(ring.Write(data.data(), kBuffer));
}

// Write has to block here, since five of the seven buffers must come back before the last can be
// placed. It blocks the same thread that reads the notices afterwards, so its wait cannot depend
// on anyone taking them from the window.
TEST(WavePlaybackHandlerTest, AFasterWriterWaitsForTheBufferStillPlaying) {
    ferrandtest::OwnerWindow window;
    CWavePlaybackHandler ring(window.Id(), k16000, kBuffer, 2, 0, kNoDevice);
    std::vector<uint8_t> data(kBuffer * 7, 3);
    // Seven buffers into a ring of two: every one is played, in ring order,
    // none written over while in the device.
    EXPECT_TRUE(ring.Write(data.data(), static_cast<int>(data.size())));
    EXPECT_LE(ring.GetInDeviceCount(), 2);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(NextDone(window, ring.GetSerial()), i % 2) << "buffer " << i;
    // The count must already be down when the last notice can be read, as nothing else is called
    // on the ring in between.
    EXPECT_EQ(ring.GetInDeviceCount(), 0);
}

TEST(WavePlaybackHandlerTest, ResetDropsWhatIsQueuedAndStartsAtTheFirstBuffer) {
    ferrandtest::OwnerWindow window;
    CWavePlaybackHandler ring(window.Id(), k16000, kBuffer * 20, 3, 0, kNoDevice);  // 1 s each
    std::vector<uint8_t> data(kBuffer * 50, 5);
    // 80000 bytes fill two buffers of 32000 and leave 16000 in the third. Write gives false
    // although two buffers went out: its result tells whether the data ended exactly on a full
    // buffer.
    EXPECT_FALSE(ring.Write(data.data(), static_cast<int>(data.size())));
    EXPECT_EQ(ring.GetInDeviceCount(), 2);
    ring.Reset();
    EXPECT_EQ(ring.GetInDeviceCount(), 0) << "every buffer handed back at once";
    EXPECT_EQ(NextDone(window, ring.GetSerial()), 0);
    EXPECT_EQ(NextDone(window, ring.GetSerial()), 1);
    // This also shows that the 16000 leftover bytes were dropped: had they stayed, the buffer
    // would fill halfway through this data and the rest would wait in the next one.
    EXPECT_TRUE(ring.Write(data.data(), kBuffer * 20));
    EXPECT_EQ(NextDone(window, ring.GetSerial()), 0) << "the ring starts over at buffer 0";
}

TEST(WaveBufferQueueTest, BlocksUpToTheirSizeWaitAndPlayInOrder) {
    ferrandtest::OwnerWindow window;
    CWaveBufferQueue queue(window.Id(), k16000, kNoDevice);
    std::vector<uint8_t> data(CWaveBufferQueue::kBlockBytes + 1, 0);
    // A block over the limit or an empty one is refused whole, and nothing of it is kept.
    EXPECT_FALSE(queue.Queue(data.data(), CWaveBufferQueue::kBlockBytes + 1));
    EXPECT_EQ(queue.GetWaitingCount(), 0);
    EXPECT_FALSE(queue.Queue(data.data(), 0));
    EXPECT_TRUE(queue.Queue(data.data(), CWaveBufferQueue::kBlockBytes));
    EXPECT_TRUE(queue.Queue(data.data(), kBuffer));
    EXPECT_EQ(queue.GetWaitingCount(), 2);

    EXPECT_TRUE(queue.PlayNext());
    EXPECT_TRUE(queue.PlayNext());
    EXPECT_FALSE(queue.PlayNext()) << "nothing waits";
    EXPECT_EQ(queue.GetInDeviceCount(), 2);
    // The test plays the owner's part: the value in each done notice has to be handed back through
    // OnBufferDone. The values grow in playing order.
    const plat::msg::LParam first = NextDone(window, queue.GetSerial());
    const plat::msg::LParam second = NextDone(window, queue.GetSerial());
    EXPECT_LT(first, second);
    // One buffer is still out, so no empty notice may be posted yet.
    queue.OnBufferDone(static_cast<uint64_t>(first));
    EXPECT_TRUE(window.Take().empty());
    // Counting the repeated value as the second buffer would post the empty notice too early, and
    // the real second one might then post another.
    queue.OnBufferDone(static_cast<uint64_t>(first));  // twice: nothing more
    queue.OnBufferDone(static_cast<uint64_t>(second));
    const auto posted = window.Take();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].id, ferrand::kWaveQueueEmpty);
    EXPECT_EQ(queue.GetInDeviceCount(), 0);
}

// A reset lasts until the notices of both buffers that were in the device have gone through
// OnBufferDone; reading them from the window is not enough.
TEST(WaveBufferQueueTest, TwoDoneNoticesAfterAResetEndItAndPostEmpty) {
    ferrandtest::OwnerWindow window;
    CWaveBufferQueue queue(window.Id(), k16000, kNoDevice);
    std::vector<uint8_t> second(32000, 0);  // 1 s each
    ASSERT_TRUE(queue.Queue(second.data(), 32000));
    ASSERT_TRUE(queue.Queue(second.data(), 32000));
    ASSERT_TRUE(queue.Queue(second.data(), 32000));
    ASSERT_TRUE(queue.PlayNext());
    ASSERT_TRUE(queue.PlayNext());
    queue.Reset();
    EXPECT_TRUE(queue.IsResetting());
    EXPECT_EQ(queue.GetWaitingCount(), 1) << "waiting buffers stay";
    queue.OnBufferDone(static_cast<uint64_t>(NextDone(window, queue.GetSerial())));
    EXPECT_TRUE(queue.IsResetting());
    queue.OnBufferDone(static_cast<uint64_t>(NextDone(window, queue.GetSerial())));
    EXPECT_FALSE(queue.IsResetting());
    EXPECT_EQ(queue.GetInDeviceCount(), 0);
    ferrandtest::Posted m{};
    ASSERT_TRUE(window.Next(&m, 20000));
    // Empty refers to the device: the third block is still waiting when this is posted.
    EXPECT_EQ(m.id, ferrand::kWaveQueueEmpty);

    // Paused, nothing starts; restarting starts the next waiting buffer.
    EXPECT_TRUE(queue.Pause());
    EXPECT_FALSE(queue.PlayNext());
    // No PlayNext is needed after this; Restart itself moves the waiting block to the device.
    queue.Restart();
    EXPECT_EQ(queue.GetInDeviceCount(), 1);
    EXPECT_EQ(queue.GetWaitingCount(), 0);
    EXPECT_TRUE(queue.Close());
    EXPECT_FALSE(queue.Close());
    // Close clears the count by itself, without a done notice being handed back.
    EXPECT_EQ(queue.GetInDeviceCount(), 0);
}

TEST(WavePlaybackHandlerTest, HandlersLeaveNoThreadBehind) {
    // Taken before the window exists, so a thread kept by the window would be counted as well.
    const int before = testsupport::ThreadCount();
    ferrandtest::OwnerWindow window;
    for (int i = 0; i < 20; ++i) {
        CWavePlaybackHandler ring(window.Id(), k16000, kBuffer, 2, 0, kNoDevice);
        CWaveBufferQueue queue(window.Id(), 0, kNoDevice);
        // Declared last, so it is destroyed first; the handlers are then torn down while their
        // buffers of 50 and 100 ms may still be playing.
        std::vector<uint8_t> data(kBuffer, 0);
        ring.Write(data.data(), kBuffer);
        queue.Queue(data.data(), kBuffer);
        queue.PlayNext();
    }
    EXPECT_EQ(testsupport::ThreadCount(), before);
}
