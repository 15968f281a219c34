// The player opens beside the running recorder, never over its REC/STOP
// buttons and clock: the installed recorder and the player program on an X
// display of the test's own at 1024 x 768 and at 1280 x 800. Closed and
// started again, the player opens where it closed. A screenshot of each
// screen shows the two.
#include <gtest/gtest.h>

#include <signal.h>

#include <QRect>
#include <algorithm>
#include <filesystem>
#include <sstream>
#include <vector>

#include "platform/proc/process.h"
#include "recorder/app/tests/InstalledProgram.h"
#include "recorder/app/tests/RecorderTestSetup.h"
#include "tools/testsupport/build_tree.h"
#include "tools/testsupport/temp_dir.h"
#include "tools/testsupport/wait_until.h"
#include "utilities/quillop/tests/XvfbDisplay.h"

namespace {

namespace fs = std::filesystem;

using testsupport::EndsChild;

class NothingReplacedOrMisreported : public testsupport::ProgramBusTest {};

// A program's standard output, through a file.
std::string OutputOf(const std::string& folder, const std::string& command) {
    const std::string file = folder + "/out";
    plat::proc::ChildProcess shell;
    if (!shell.Start("/bin/sh", {"-c", command + " > '" + file + "' 2>/dev/null"}) || !shell.Wait(60000)) return "";
    return testsupport::ReadWholeFile(file);
}

int ShellValue(const std::string& text, const std::string& name) {
    const size_t at = text.find(name + "=");
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + name.size() + 1);
}

// The visible windows whose class or title matches, as the X server has them.
std::vector<QRect> Windows(const std::string& folder, const std::string& how, const std::string& name) {
    std::vector<QRect> windows;
    std::istringstream ids(OutputOf(folder, "exec /usr/bin/xdotool search --onlyvisible " + how + " '" + name + "'"));
    for (std::string id; ids >> id;) {
        const std::string g = OutputOf(folder, "exec /usr/bin/xdotool getwindowgeometry --shell " + id);
        const QRect r(ShellValue(g, "X"), ShellValue(g, "Y"), ShellValue(g, "WIDTH"), ShellValue(g, "HEIGHT"));
        if (r.width() > 1 && r.height() > 1) windows.push_back(r);
    }
    return windows;
}

TEST_F(NothingReplacedOrMisreported, ThePlayerOpensBesideTheRecorderAt1024x768And1280x800) {
    if (!testsupport::XvfbDisplay::ToolsInstalled()) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    ASSERT_TRUE(bus_->Ok());
    for (const auto& [screen, width, height] :
         std::vector<std::tuple<std::string, int, int>>{{"1024x768x24", 1024, 768}, {"1280x800x24", 1280, 800}}) {
        SCOPED_TRACE(screen);
        // A user's first day: no place of the player is remembered.
        const std::string data = dir_.file("data-" + screen);
        fs::create_directories(data);
        ASSERT_EQ(setenv("PROGRAMDATA", data.c_str(), 1), 0);
        ASSERT_TRUE(testsupport::WriteRecorderConfig("Tone", "", 2, 2));
        const std::string xfolder = dir_.file("x-" + screen);
        fs::create_directories(xfolder);
        testsupport::XvfbDisplay display(xfolder, screen);
        ASSERT_TRUE(display.Ok());

        testsupport::InstalledRecorder installed(dir_, "r" + std::to_string(width));
        plat::proc::ChildProcess recorder;
        ASSERT_TRUE(StartInside(recorder, installed.Program(), {dir_.file("Rec") + "/~Hearing"}));
        EndsChild endRecorder{recorder};
        ASSERT_TRUE(testsupport::WaitForRecorderStart(installed.LogFile()));
        std::vector<QRect> recorderWindows;
        ASSERT_TRUE(testsupport::WaitUntil([&] {
            recorderWindows = Windows(xfolder, "--classname", "Ostravel");
            return !recorderWindows.empty();
        }));

        QRect first;
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run == 0 ? "first start" : "started again");
            plat::proc::ChildProcess player;
            ASSERT_TRUE(player.Start(testsupport::BuildTreeFile(PELLUCAN_PROGRAM), {}));
            EndsChild endPlayer{player};
            std::vector<QRect> shown;
            ASSERT_TRUE(testsupport::WaitUntil([&] {
                shown = Windows(xfolder, "--name", "^Vindrel$");
                return !shown.empty();
            }));
            const QRect placed = shown.front();
            EXPECT_EQ(placed.size(), QSize(677, 476));
            EXPECT_TRUE(QRect(0, 0, width, height).contains(placed))
                << placed.x() << "," << placed.y() << " " << placed.width() << "x" << placed.height();
            // Neither screen holds the two side by side: the player covers as
            // little of the recorder as any place on the screen would, and
            // never its recording panel (the top 220 pixels of its window:
            // the clock, REC/STOP and the meters).
            const std::vector<QRect> recorderNow = Windows(xfolder, "--classname", "Ostravel");
            ASSERT_FALSE(recorderNow.empty());
            const auto covered = [&](const QRect& player) {
                int64_t area = 0;
                for (const QRect& r : recorderNow) {
                    const QRect both = player.intersected(r);
                    if (!both.isEmpty()) area += static_cast<int64_t>(both.width()) * both.height();
                }
                return area;
            };
            int64_t least = covered(placed);
            for (int x = 0; x + placed.width() <= width; x += 4)
                for (int y = 0; y + placed.height() <= height; y += 4)
                    least = std::min(least, covered(QRect(QPoint(x, y), placed.size())));
            EXPECT_EQ(covered(placed), least) << placed.x() << "," << placed.y();
            for (const QRect& r : recorderNow) {
                const QRect panel(r.x(), r.y(), r.width(), std::min(r.height(), 220));
                EXPECT_FALSE(placed.intersects(panel))
                    << "the player " << placed.x() << "," << placed.y() << " over the recorder's panel " << r.x()
                    << "," << r.y() << " " << r.width() << "x" << r.height();
            }
            if (run == 0) {
                first = placed;
                const std::string shot = testsupport::BuildTreeFile(SCREENSHOT_FOLDER) + "/pellucan-beside-recorder-" +
                                         std::to_string(width) + "x" + std::to_string(height) + ".png";
                // Taken once the player has painted its skin where it stands
                // (the screen is black there before).
                const std::string pixel = "-crop 1x1+" + std::to_string(placed.x() + 338) + "+" +
                                          std::to_string(placed.y() + 300) + " -depth 8 txt:-";
                EXPECT_TRUE(testsupport::WaitUntil([&] {
                    return OutputOf(xfolder, "exec /usr/bin/import -window root " + pixel).find("#000000") ==
                           std::string::npos;
                })) << "the player shows nothing";
                plat::proc::ChildProcess import;
                ASSERT_TRUE(import.Start("/usr/bin/import", {"-window", "root", shot}));
                ASSERT_TRUE(import.Wait(60000));
            } else {
                EXPECT_EQ(placed, first) << "not where it closed";
            }
            // Closed as the desktop closes it: the place is kept.
            ASSERT_EQ(kill(player.Pid(), SIGTERM), 0);
            ASSERT_TRUE(player.Wait(60000));
        }
        StopAll();
        ASSERT_TRUE(recorder.Wait(60000));
    }
}

}  // namespace
