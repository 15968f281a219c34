// The player on hostile days and settings: started with -autoload on a day
// whose folders hold symbolic-link loops, it opens the day and closes; the
// program itself, with a folder or a FIFO where its settings file belongs,
// ends on SIGTERM although its settings cannot be saved, the question it
// would have asked written to its log instead of a box nobody answers.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "platform/proc/process.h"
#include "player/PellucanMain.h"
#include "player/VindrelUserInterface.h"
#include "player/kit/tests/KitTestApp.h"
#include "player/tests/PlayerDay.h"
#include "tools/testsupport/build_tree.h"
#include "tools/testsupport/temp_dir.h"
#include "tools/testsupport/wait_until.h"

namespace {

namespace fs = std::filesystem;
constexpr double kT0 = 1713809130.0;  // 2024-04-22 18:05:30 UTC

bool Pump(const std::function<bool()>& done) {
    return testsupport::WaitUntil([&] {
        QCoreApplication::processEvents();
        return done();
    });
}

// Every entry below folder, links not followed: its kind, size and time.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
    std::map<std::string, std::string> out;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0) continue;
        out[it->path().string()] = S_ISDIR(st.st_mode) ? std::string("folder")
                                                       : std::to_string(st.st_mode) + " " + std::to_string(st.st_size) +
                                                             " " + std::to_string(st.st_mtim.tv_sec) + "." +
                                                             std::to_string(st.st_mtim.tv_nsec);
    }
    return out;
}

std::string SettingsFolder() {
    const char* data = getenv("PROGRAMDATA");
    return data ? std::string(data) + "/Tamberlo/Recorder" : std::string();
}

// Two loops in every day folder: followed, 64 levels of them are 2^64
// folders, and the opening never ended.
TEST(HostileDays, TheAutoloadPlayerOpensADayWithLinkLoopsAndCloses) {
    setenv("TZ", "UTC", 1);
    tzset();
    testsupport::TempDir dir;
    playertest::DaySpec day;
    day.root = dir.file("Archive");
    day.starts = {kT0};
    day.tones = {440.0, 700.0};
    day.withVideo = true;
    ASSERT_TRUE(playertest::WriteDay(day));
    for (const char* channel : {"000", "001"}) {
        const std::string folder = day.root + "/Recordings/" + channel + "/20240422";
        ASSERT_EQ(::symlink(".", (folder + "/here").c_str()), 0);
        ASSERT_EQ(::symlink("..", (folder + "/up").c_str()), 0);
    }
    ASSERT_FALSE(SettingsFolder().empty());
    fs::create_directories(SettingsFolder());
    ASSERT_TRUE(testsupport::WriteWholeFile(
        SettingsFolder() + "/vindrel_autoload.xml",
        "<vindrel_autoload><rootpath>" + day.root + "</rootpath><location>Court 4</location><year>2024</year>"
            "<month>4</month><day>22</day></vindrel_autoload>"));
    const auto before = Snapshot(day.root);
    kittest::EnsureApplication();

    bool opened = false;
    PellucanOptions options;
    options.started = [&](VindrelUserInterface& window) {
        ASSERT_TRUE(Pump([&] { return window.Session().opened; })) << "the autoload day did not open";
        EXPECT_EQ(window.Session().channelCount, 2);
        EXPECT_EQ(window.TimeSlider().Ranges().size(), 1u);
        EXPECT_NEAR(window.TimeSlider().RangeStart(), kT0, 0.01);
        opened = true;
        window.Shutdown();
    };
    EXPECT_EQ(RunPellucan({"-autoload"}, options), 0);
    EXPECT_TRUE(opened);
    EXPECT_EQ(Snapshot(day.root), before) << "the day is as it was";
}

// The program as the session ends it: started offscreen, it tells through
// a descriptor when its window shows; SIGTERM then ends it in order.
TEST(HostileFiles, PellucanEndsOnSigtermWhenItsSettingsCannotBeSaved) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    testsupport::TempDir dir;
    const std::string settings = SettingsFolder() + "/vindrelConfiguration.xml";
    for (const char* kind : {"folder", "FIFO"}) {
        SCOPED_TRACE(kind);
        fs::remove_all(settings);
        fs::create_directories(SettingsFolder());
        if (std::string(kind) == "folder") {
            fs::create_directories(settings);
        } else {
            ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0);
        }
        const std::string shown = dir.file(std::string(kind) + "-shown");
        const std::string err = dir.file(std::string(kind) + "-err");
        plat::proc::ChildProcess program;
        ASSERT_TRUE(program.Start("/bin/sh", {"-c", "TAMBERLO_SHOWN_FD=3 exec \"$0\" 3>'" + shown + "' 2>'" + err + "'",
                                              testsupport::BuildTreeFile(PELLUCAN_PROGRAM)}));
        ASSERT_TRUE(testsupport::WaitUntil([&] { return !testsupport::ReadWholeFile(shown).empty(); },
                                           std::chrono::seconds(120)))
            << "the window did not show";
        ASSERT_EQ(::kill(program.Pid(), SIGTERM), 0);
        const bool ended = program.Wait(60000);
        if (!ended) program.Terminate(1000);
        ASSERT_TRUE(ended) << "the program did not end on SIGTERM";
        const std::string said = testsupport::ReadWholeFile(err);
        EXPECT_EQ(program.ExitCode(), 0) << said;
        EXPECT_NE(said.find("not asked, the program is ending: "), std::string::npos) << said;
        EXPECT_NE(said.find("settings could not be saved"), std::string::npos) << said;
        struct stat st {};
        ASSERT_EQ(::lstat(settings.c_str(), &st), 0);
        EXPECT_TRUE(std::string(kind) == "folder" ? S_ISDIR(st.st_mode) : S_ISFIFO(st.st_mode)) << "left as it was";
    }
}

}  // namespace
