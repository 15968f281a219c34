#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>

#include "CommonLibrary/WallClockTime.h"
#include "platform/fs/fs.h"
#include "platform/gui/message_box.h"
#include "recorder/app/AviCopyExport.h"
#include "recorder/app/CMainFrmVantor.h"
#include "recorder/app/RecorderCommands.h"
#include "tools/testsupport/temp_dir.h"

namespace {

struct RecordingState : IFrameRecordingState {
    bool hasRecorder = true;
    bool recording = false;
    std::string mediaPath;
    bool HasVirtualRecorder() const override { return hasRecorder; }
    bool IsFirstRecorderRecording() const override { return recording; }
    std::string FirstRecorderMediaPath() const override { return mediaPath; }
    int FirstRecorderChannelCount() const override { return 2; }
};

class RecordingCommandsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "recorder_app_commands_test";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
    }
    static void TearDownTestSuite() { delete app_; }

    void SetUp() override {
        state_.mediaPath = dir_.path() + "/Hearing 12/Recordings/";
        const std::string day = state_.mediaPath + "000/" + WallClockTime().FormatDateCompact();
        for (const std::string& folder : {dir_.path() + "/Hearing 12", dir_.path() + "/Hearing 12/Recordings",
                                          state_.mediaPath + "000", day, day + "/part2", out_})
            ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0) << folder;
        first_ = day + "/a.avi";
        second_ = day + "/part2/b.AVI";
        ASSERT_TRUE(testsupport::WriteWholeFile(first_, std::string(1500000, 'a')));
        ASSERT_TRUE(testsupport::WriteWholeFile(second_, std::string(500000, 'b')));
        ASSERT_TRUE(testsupport::WriteWholeFile(day + "/c.hxv", "not exported"));
        frame_.SetRecordingState(&state_);
    }

    static inline QApplication* app_ = nullptr;
    testsupport::TempDir dir_;
    const std::string out_ = dir_.path() + "/out";
    std::string first_, second_;
    RecordingState state_;
    CMainFrmVantor frame_{dir_.path(), "Hearing 12"};
};

TEST_F(RecordingCommandsTest, AviExportCopiesTodaysFilesAndSaysWhere) {
    plat::gui::ScriptedDialogs dialogs;
    dialogs.ChooseFolder(out_);
    ASSERT_TRUE(frame_.OnCommand(cmd::kExportAvi));
    EXPECT_EQ(testsupport::ReadWholeFile(out_ + "/a.avi").size(), 1500000u);
    EXPECT_EQ(testsupport::ReadWholeFile(out_ + "/b.AVI").size(), 500000u);
    EXPECT_FALSE(plat::fs::Exists(out_ + "/c.hxv"));
    ASSERT_EQ(dialogs.Messages().size(), 1u);
    const std::string& summary = dialogs.Messages()[0].text;
    EXPECT_EQ(summary.rfind("Files successfully exported to \"" + out_ + "/\" : \n\n", 0), 0u) << summary;
    EXPECT_NE(summary.find(first_), std::string::npos);
    EXPECT_NE(summary.find(second_), std::string::npos);
}

TEST_F(RecordingCommandsTest, AviExportIsRefusedWhileRecordingAndWhenSpaceIsShort) {
    {
        state_.recording = true;
        plat::gui::ScriptedDialogs dialogs;
        frame_.OnCommand(cmd::kExportAvi);
        ASSERT_EQ(dialogs.Messages().size(), 1u);
        EXPECT_EQ(dialogs.Messages()[0].text, "You must first stop recording to export media from this session.");
        EXPECT_TRUE(dialogs.FolderTitles().empty());
        state_.recording = false;
    }
    {
        frame_.SetAviFreeSpaceProbe([](const std::string&, uint64_t* free) { return *free = 1999999, true; });
        plat::gui::ScriptedDialogs dialogs;
        dialogs.ChooseFolder(out_);
        frame_.OnCommand(cmd::kExportAvi);
        ASSERT_EQ(dialogs.Messages().size(), 1u);
        EXPECT_EQ(dialogs.Messages()[0].text,
                  "ERROR: Insufficient Disk Space. \n\nThe specified output folder has 2.000 Megabytes available, the "
                  "space required to export the AVI file(s) is 2.000 Megabytes.");
        EXPECT_FALSE(plat::fs::Exists(out_ + "/a.avi"));
    }
}

TEST_F(RecordingCommandsTest, AviExportEdgeCases) {
    {  // no virtual recorder: logged only
        state_.hasRecorder = false;
        plat::gui::ScriptedDialogs dialogs;
        frame_.OnCommand(cmd::kExportAvi);
        EXPECT_TRUE(dialogs.Messages().empty());
        EXPECT_TRUE(dialogs.FolderTitles().empty());
        state_.hasRecorder = true;
    }
    {  // folder picker cancelled
        plat::gui::ScriptedDialogs dialogs;
        dialogs.ChooseFolder(std::nullopt);
        frame_.OnCommand(cmd::kExportAvi);
        EXPECT_EQ(dialogs.FolderTitles().size(), 1u);
        EXPECT_TRUE(dialogs.Messages().empty());
    }
    {  // a copy that fails stops the export with the reasons: folders stand
       // where the copies would go (no permission bits, which root ignores)
        frame_.SetAviFreeSpaceProbe([](const std::string&, uint64_t* free) { return *free = 1ull << 40, true; });
        const std::string blocked = out_ + "/blocked";
        for (const std::string& folder : {blocked, blocked + "/a.avi", blocked + "/b.AVI"})
            ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0) << folder;
        plat::gui::ScriptedDialogs dialogs;
        dialogs.ChooseFolder(blocked);
        frame_.OnCommand(cmd::kExportAvi);
        ASSERT_EQ(dialogs.Messages().size(), 1u);
        EXPECT_EQ(dialogs.Messages()[0].text.rfind("Failed to copy file \"", 0), 0u);
        EXPECT_NE(dialogs.Messages()[0].text.find("\n\nPossible Causes:"), std::string::npos);
    }
    {  // a folder that does not exist: made only when the user agrees
        const std::string missing = out_ + "/new/day";
        plat::gui::ScriptedDialogs declined;
        declined.ChooseFolder(missing);
        declined.Answer(plat::gui::kIdNo);
        frame_.OnCommand(cmd::kExportAvi);
        ASSERT_EQ(declined.Messages().size(), 1u);
        EXPECT_NE(declined.Messages()[0].text.find("Do you want the folder to be created?"), std::string::npos);
        EXPECT_FALSE(plat::fs::Exists(out_ + "/new"));

        plat::gui::ScriptedDialogs agreed;
        agreed.ChooseFolder(missing);
        agreed.Answer(plat::gui::kIdYes);
        frame_.OnCommand(cmd::kExportAvi);
        ASSERT_EQ(agreed.Messages().size(), 2u);
        EXPECT_EQ(agreed.Messages()[1].text.rfind("Files successfully exported to \"" + missing + "/\"", 0), 0u);
        EXPECT_EQ(testsupport::ReadWholeFile(missing + "/a.avi").size(), 1500000u);
    }
    {  // no AVI files today: the folder is chosen and nothing is said
        RecordingState empty;
        empty.mediaPath = dir_.path() + "/Other/";
        frame_.SetRecordingState(&empty);
        plat::gui::ScriptedDialogs dialogs;
        dialogs.ChooseFolder(out_);
        frame_.OnCommand(cmd::kExportAvi);
        EXPECT_EQ(dialogs.FolderTitles().size(), 1u);
        EXPECT_TRUE(dialogs.Messages().empty());
    }
}

}  // namespace
