// The mix-down against a seal of the same day: started while the seal
// holds the recordings, it waits for it (holding nothing of the day open but
// the lock file) and then mixes the sealed day, never a half-sealed one; a
// seal that outlasts its wait refuses it with a clear text and no file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "CommonLibrary/RecordingsLock.h"
#include "export/mixdown/MixDownJob.h"
#include "export/mixdown/tests/DrennickRun.h"
#include "platform/fs/fs.h"
#include "platform/sync/event.h"
#include "sealing/KelVorakSealingSession.h"
#include "sealing/SealingFileSteps.h"
#include "sealing/tests/SealingDay.h"
#include "sealing/tests/SealingTestSupport.h"
#include "tools/testsupport/temp_dir.h"
#include "tools/testsupport/wait_until.h"

namespace {

// Whether the process holds the file open.
bool HoldsOpen(int pid, const std::string& path) {
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        std::error_code readError;
        if (std::filesystem::read_symlink(fd.path(), readError).string() == path) return true;
    }
    return false;
}

plat::Event* reached = nullptr;
plat::Event* release = nullptr;

TEST(SealingLeavesNothingPlain, AMixDownStartedDuringASealWaitsForItAndMixesOnlyTheSealedDay) {
    testsupport::TempDir dir;
    const std::string root = dir.file("job");
    const std::string recordings = root + "/Recordings";
    sealingtest::DayLayout layout;
    ASSERT_TRUE(sealingtest::WriteDay(root, &layout));
    ASSERT_TRUE(plat::fs::CreateDirectories(dir.file("during")));

    // The seal, held just before its transaction file is written: it has
    // the recordings, and nothing of them has changed yet.
    plat::Event reachedEvent(plat::EventReset::Manual), releaseEvent(plat::EventReset::Manual);
    reached = &reachedEvent;
    release = &releaseEvent;
    sealing::SetFileStepHookForTesting([](const char* step, const std::string&) {
        if (std::string(step) != "write transaction file") return;
        reached->Set();
        release->Wait();
    });
    std::atomic<bool> sealed{false};
    std::thread sealer([&] {
        sealingtest::OpenedDay day;
        ASSERT_TRUE(sealingtest::OpenDay(recordings, &day));
        const std::vector<uint8_t> key = sealingtest::TestKey();
        sealed = day.sealing->sealTimeRange(sealingtest::kRangeStart, sealingtest::kRangeEnd, key.data(),
                                            static_cast<uint32_t>(key.size()), "");
    });
    struct Join {
        std::thread& thread;
        plat::Event& release;
        ~Join() {
            release.Set();
            if (thread.joinable()) thread.join();
            sealing::SetFileStepHookForTesting(nullptr);
        }
    } join{sealer, releaseEvent};
    ASSERT_TRUE(reachedEvent.Wait(120000)) << "the seal did not reach its transaction";

    std::atomic<int> pid{0};
    mixdowntest::ProgramRun run;
    std::atomic<bool> ended{false};
    std::thread mixer([&] {
        run = mixdowntest::RunDrennick({root, "Court", "20240422", dir.file("during")}, dir.path(), 240, &pid);
        ended = true;
    });
    // It waits on the lock: the lock file is open in it, and nothing is written.
    const std::string lockFile = RecordingsLock::LockedFolderOf(recordings) + ".lock";
    const bool waiting = testsupport::WaitUntil([&] { return pid != 0 && HoldsOpen(pid, lockFile); });
    EXPECT_TRUE(waiting) << "the mix-down never asked for the recordings' lock";
    EXPECT_FALSE(ended) << run.err;
    EXPECT_TRUE(mixdowntest::FilesIn(dir.file("during")).empty());

    releaseEvent.Set();
    sealer.join();
    mixer.join();
    ASSERT_TRUE(sealed);
    ASSERT_EQ(run.status, 0) << run.err;
    // What it mixed is the sealed day: the same as a mix-down of it now.
    ASSERT_TRUE(plat::fs::CreateDirectories(dir.file("after")));
    const mixdowntest::ProgramRun after =
        mixdowntest::RunDrennick({root, "Court", "20240422", dir.file("after")}, dir.path());
    ASSERT_EQ(after.status, 0) << after.err;
    std::vector<int16_t> during, afterwards;
    std::string problem;
    ASSERT_TRUE(mixdowntest::DecodeOutput(mixdowntest::OnlyFileIn(dir.file("during")), &during, &problem)) << problem;
    ASSERT_TRUE(mixdowntest::DecodeOutput(mixdowntest::OnlyFileIn(dir.file("after")), &afterwards, &problem))
        << problem;
    EXPECT_EQ(during, afterwards);
    // Sealed from +103 to +119, the plain rest is 6 s of the 18 s day.
    EXPECT_NEAR(static_cast<double>(during.size()) / 16000.0, 6.0, 0.3);
}

TEST(SealingLeavesNothingPlain, AMixDownRefusedAfterItsWaitSaysWhyAndWritesNothing) {
    testsupport::TempDir dir;
    const std::string root = dir.file("job");
    sealingtest::DayLayout layout;
    ASSERT_TRUE(sealingtest::WriteDay(root, &layout));
    const std::string out = dir.file("out");
    ASSERT_TRUE(plat::fs::CreateDirectories(out));
    // Another program's seal holds the recordings for longer than the wait.
    sealingtest::LockHolder holder(root + "/Recordings");
    ASSERT_TRUE(holder.held());
    MixDownArguments args;
    std::string message;
    const char* argv[] = {"Drennick", root.c_str(), "Court", "20240422", out.c_str()};
    ASSERT_TRUE(MixDownArguments::Parse(5, argv, &args, &message)) << message;
    const MixDownJob::Result result = MixDownJob::Run(args, nullptr, 0, 300);
    EXPECT_EQ(result.exitCode, MixDownJob::kSessionNotOpened);
    EXPECT_EQ(result.title, "Recordings Busy");
    EXPECT_NE(result.message.find("The mix-down waited 0.3 seconds for the recordings in"), std::string::npos)
        << result.message;
    EXPECT_NE(result.message.find("a sealing, unsealing or recovery is changing them"), std::string::npos);
    EXPECT_TRUE(mixdowntest::FilesIn(out).empty());
}

}  // namespace
