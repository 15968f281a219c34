/*
 * Runs the recorder's and the player's writer programs against the same day file at once, then
 * loads the day and looks for each entry. The player's writer loads the day once and saves its
 * whole session after each added entry, so those saves must keep recorder entries it never loaded.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "CommonLibrary/audioVideo/annotations/ChxSession.h"
#include "platform/proc/process.h"
#include "tools/testsupport/build_tree.h"
#include "tools/testsupport/temp_dir.h"

namespace {

// The recorder's writer and the player's save take turns on one day file
// from two processes; every entry of both ends up in the file.
TEST(PlayerDayFileProcesses, RecorderAndPlayerWritingOneDayLoseNothing) {
    testsupport::TempDir dir;
    constexpr int kEach = 200;
    const std::string count = std::to_string(kEach);
    plat::proc::ChildProcess recorder, player;
    ASSERT_TRUE(recorder.Start(testsupport::BuildTreeFile(RECORDER_WRITER), {dir.path(), "Hearing7", "alpha", count}));
    // Started before the first Wait, so that the two can overlap.
    ASSERT_TRUE(player.Start(testsupport::BuildTreeFile(PLAYER_WRITER), {dir.path(), "Hearing7", count}));
    ASSERT_TRUE(recorder.Wait(300000));
    ASSERT_TRUE(player.Wait(300000));
    EXPECT_EQ(recorder.ExitCode(), 0);
    EXPECT_EQ(player.ExitCode(), 0);

    player::ChxSession session;
    ASSERT_TRUE(player::ChxSession::LoadFromFolder(dir.path(), "Hearing7", 2024, 3, 1, &session));
    EXPECT_TRUE(session.GetLastError().empty()) << session.GetLastError();
    EXPECT_EQ(session.GetAnnotationCount(), 2 * kEach);
    // A multiset keeps duplicates, so an entry saved twice shows up as a count of 2. Together with
    // the total of 400, one of each leaves no room for extra entries.
    std::multiset<std::string> events;
    for (int i = 0; i < session.GetAnnotationCount(); ++i) {
        events.insert(session.GetAnnotation(i)->event);
    }
    for (int k = 0; k < kEach; ++k) {
        EXPECT_EQ(events.count("alpha " + std::to_string(k)), 1u) << k;
        EXPECT_EQ(events.count("player " + std::to_string(k)), 1u) << k;
    }
}

}  // namespace
