// The main window's settings: the defaults without a file, and a settings
// file that cannot be written, said once however often it is tried.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <filesystem>

#include "platform/fs/fs.h"
#include "platform/gui/message_box.h"
#include "player/PellucanMain.h"
#include "player/PlayerConfiguration.h"
#include "player/VindrelUserInterface.h"
#include "player/kit/tests/KitTestApp.h"
#include "player/kit/Win32_VideoDisplayWindow.h"
#include "tools/testsupport/wait_until.h"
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

// Fills the "Configuration" dialog once it is up, and presses OK or Cancel.
void AnswerConfiguration(bool ok) {
    QTimer::singleShot(0, [ok] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog == nullptr || dialog->objectName() != "129") {
            // Closed all the same, so a failure never leaves the test waiting.
            ADD_FAILURE() << "the Configuration dialog is not the modal window";
            if (dialog) dialog->close();
            return;
        }
        dialog->findChild<QLineEdit*>("1000")->setText("/srv/court archive");
        dialog->findChild<QLineEdit*>("1004")->setText("40");
        dialog->findChild<QLineEdit*>("1005")->setText("61");
        dialog->findChild<QCheckBox*>("1032")->setChecked(true);
        dialog->findChild<QPushButton*>(ok ? "1" : "2")->click();
    });
}

TEST(PellucanWindowSettings, ConfigurationOkAppliesStayOnTopToBothWindowsAndSaves) {
    kittest::EnsureApplication();
    PellucanOptions options;
    options.started = [&](VindrelUserInterface& window) {
        AnswerConfiguration(false);
        EXPECT_EQ(window.RunConfigurationDialog(), 0);
        EXPECT_FALSE(window.StayOnTop());
        EXPECT_FALSE(plat::fs::Exists(PlayerConfigurationPath()));

        AnswerConfiguration(true);
        EXPECT_EQ(window.RunConfigurationDialog(), 1);
        EXPECT_TRUE(window.StayOnTop());
        EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        ASSERT_NE(window.VideoWindow(), nullptr);
        EXPECT_TRUE(window.VideoWindow()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_EQ(window.RootPath(), "/srv/court archive");
        EXPECT_EQ(window.MeterRefreshMilliseconds(), 40);
        PlayerConfiguration saved;
        EXPECT_EQ(ReadPlayerConfiguration(PlayerConfigurationPath(), false, &saved), ConfigurationRead::Loaded);
        EXPECT_EQ(saved.rootPath, "/srv/court archive");
        EXPECT_TRUE(saved.stayOnTop);
        EXPECT_EQ(saved.rewindOnPlaySeconds, 5);
        window.Shutdown();
    };
    EXPECT_EQ(RunPellucan({}, options), 0);
}

TEST(PellucanWindowSettings, OpenSessionCancelledKeepsTheFolderMovedToAndOpensNothing) {
    kittest::EnsureApplication();
    PellucanOptions options;
    options.started = [&](VindrelUserInterface& window) {
        const std::string before = window.RootPath();
        QTimer::singleShot(0, [] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (dialog == nullptr || dialog->objectName() != "140") {
                ADD_FAILURE() << "Select Session is not the modal window";
                if (dialog) dialog->close();
                return;
            }
            // A second request while it is open is ignored.
            EXPECT_EQ(static_cast<VindrelUserInterface*>(dialog->parentWidget())->RunCommand(32771), 0);
            dialog->findChild<QPushButton*>("2")->click();
        });
        EXPECT_EQ(window.RunCommand(32771), 0);
        EXPECT_EQ(window.RootPath(), before);
        window.Shutdown();
    };
    EXPECT_EQ(RunPellucan({}, options), 0);
}

}  // namespace
