// In a Qt program the player's window is a Qt target: the devices' notices
// are handled by the thread's event loop, with nothing to pump by hand.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <vector>

#include "legacy/ferrand/cFerrand.h"
#include "legacy/ferrand/tests/OwnerWindow.h"

TEST(FerrandQtWindowTest, DoneNoticesAreHandledByTheEventLoop) {
    int argc = 1;
    char name[] = "ferrand_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    ferrandtest::OwnerWindow owner;
    cFerrand player(owner.Id());
    player.SetOutputDevice("null");
    ASSERT_TRUE(player.Init(2, 2, 1, 1600, 2));  // PCM, two ring buffers of 50 ms
    std::vector<uint8_t> pcm(1600, 0);
    ASSERT_TRUE(player.PlaySerializedChunks(pcm.data(), 1600));
    EXPECT_EQ(player.DispatchMessages(0), 0) << "no queue to empty by hand";
    bool asked = false;
    QElapsedTimer timer;
    timer.start();
    while (!asked && timer.elapsed() < 30000) {
        app.processEvents(QEventLoop::AllEvents, 20);
        for (const ferrandtest::Posted& m : owner.Take()) asked = asked || m.id == cFerrand::kNeedData;
    }
    EXPECT_TRUE(asked) << "the played buffer asked for more through the Qt target";
    player.Stop();
}
