// The main window's settings: the defaults without a file, and a settings
// file that cannot be written, said once however often it is tried.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/fs/fs.h"
#include "platform/gui/message_box.h"
#include "player/PellucanMain.h"
#include "player/PlayerConfiguration.h"
#include "player/VindrelUserInterface.h"
#include "player/kit/tests/KitTestApp.h"
#include "tools/testsupport/temp_dir.h"

namespace {

TEST(PellucanWindowSettings, WithoutAFileBrowsingStartsAtRecordedContentOrHome) {
    kittest::EnsureApplication();
    testsupport::TempDir home;
    const char* saved = getenv("HOME");
    const std::string savedHome = saved ? saved : "";
    setenv("HOME", home.path().c_str(), 1);
    ASSERT_TRUE(plat::fs::CreateDirectories(home.file("Recorded Content")));
    PellucanOptions options;
    options.started = [&](VindrelUserInterface& window) {
        EXPECT_EQ(window.RootPath(), home.file("Recorded Content"));
        EXPECT_FALSE(window.StayOnTop());
        EXPECT_EQ(window.MeterRefreshMilliseconds(), 20);
        EXPECT_EQ(window.CurrentConfiguration().rootPath, "");
        window.Shutdown();
    };
    EXPECT_EQ(RunPellucan({}, options), 0);
    setenv("HOME", savedHome.c_str(), 1);
}

TEST(PellucanWindowSettings, AFailedSaveIsShownOnce) {
    kittest::EnsureApplication();
    // A folder where the file should be: it can be neither read nor replaced.
    ASSERT_TRUE(plat::fs::CreateDirectories(PlayerConfigurationPath()));
    plat::gui::ScriptedDialogs script;
    PellucanOptions options;
    options.started = [&](VindrelUserInterface& window) {
        EXPECT_FALSE(window.SaveConfiguration());
        EXPECT_FALSE(window.SaveConfiguration());
        window.Shutdown();  // saves once more
    };
    EXPECT_EQ(RunPellucan({}, options), 0);
    ASSERT_EQ(script.Messages().size(), 1u);
    EXPECT_NE(script.Messages()[0].text.find("could not be saved"), std::string::npos);
    EXPECT_TRUE(plat::fs::IsDirectory(PlayerConfigurationPath()));
}

}  // namespace
