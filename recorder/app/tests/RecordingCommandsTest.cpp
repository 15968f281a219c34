/*
 * Exercises the AVI export command of the recorder's main frame against real files in a temporary
 * folder. The fixture lays out a job with today's recordings and gives the frame a fake recorder
 * state; scripted dialogs then supply the folder choice and the answers, and keep the messages for
 * checking. The copy runs on a worker while the test plays the window's thread, so a test must
 * spin events until the exporter stops running before it reads the output folder, the outcome or
 * the summary. Answers have to be queued before the command that asks for them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>

#include "CommonLibrary/WallClockTime.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "platform/gui/message_box.h"
#include "platform/messages/qt_target.h"
#include "platform/messages/tests/spin_events.h"
#include "platform/sync/event.h"
#include "recorder/app/AviCopyExport.h"
#include "recorder/app/CMainFrmVantor.h"
#include "recorder/app/RecorderCommands.h"
#include "tools/testsupport/build_tree.h"
#include "tools/testsupport/temp_dir.h"

namespace {

// Stands in for the recorder. The frame is given a pointer to it, so a field changed between two
// exports changes what the next command sees.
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
        // Qt picks its platform plugin while the application object is constructed, so this has to
        // be set first; offscreen needs no display.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // QApplication keeps referring to argc and argv for its whole life, hence static storage
        // instead of locals that end with this function.
        static int argc = 1;
        static char name[] = "recorder_app_commands_test";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
    }
    static void TearDownTestSuite() { delete app_; }

    void SetUp() override {
        // The trailing slash matters: the folder names below are appended to this path directly.
        state_.mediaPath = dir_.path() + "/Hearing 12/Recordings/";
        const std::string day = state_.mediaPath + "000/" + WallClockTime().FormatDateCompact();
        // mkdir makes one level and no parents, so each parent stands before its children in this
        // list.
        for (const std::string& folder : {dir_.path() + "/Hearing 12", dir_.path() + "/Hearing 12/Recordings",
                                          state_.mediaPath + "000", day, day + "/part2", out_})
            ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0) << folder;
        first_ = day + "/a.avi";
        // A subfolder and an upper-case extension, so the export has to search below the day
        // folder and match the extension in either case.
        second_ = day + "/part2/b.AVI";
        // The two AVI sizes add up to 1500000 + 500000 = 2000000 bytes, a sum the disk space test
        // depends on; change them together with it.
        ASSERT_TRUE(testsupport::WriteWholeFile(first_, std::string(1500000, 'a')));
        ASSERT_TRUE(testsupport::WriteWholeFile(second_, std::string(500000, 'b')));
        ASSERT_TRUE(testsupport::WriteWholeFile(day + "/c.hxv", "not exported"));
        frame_.SetRecordingState(&state_);
    }

    // The export command, waited for until its end was reported.
    void Export() {
        frame_.OnCommand(cmd::kExportAvi);
        // This can be null, since the frame makes the exporter on first use; there is then nothing
        // to wait for.
        AviCopyExport* exporter = frame_.GetAviExport();
        if (exporter) {
            // Sleeping here instead would keep the window's thread from handling its events. A
            // failed assertion leaves this helper but not the test that called it.
            ASSERT_TRUE(testsupport::SpinEventsUntil([&] { return !exporter->Running(); }, 60000));
        }
    }
    // The names in the output folder: no temporary is ever left there.
    std::vector<std::string> OutNames() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(out_)) names.push_back(entry.path().filename());
        // Directory iteration has no defined order, so the names are sorted before they are
        // compared with a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }

    static inline QApplication* app_ = nullptr;
    // The order of these members counts: out_ and frame_ are built from dir_.path(), and
    // destruction runs backwards, so the frame goes before the state it points to and the folder
    // goes last.
    testsupport::TempDir dir_;
    const std::string out_ = dir_.path() + "/out";
    std::string first_, second_;
    RecordingState state_;
    CMainFrmVantor frame_{dir_.path(), "Hearing 12"};
};

TEST_F(RecordingCommandsTest, AviExportCopiesTodaysFilesAndSaysWhere) {
    plat::gui::ScriptedDialogs dialogs;
    dialogs.ChooseFolder(out_);
    Export();
    EXPECT_EQ(testsupport::ReadWholeFile(out_ + "/a.avi"), testsupport::ReadWholeFile(first_));
    EXPECT_EQ(testsupport::ReadWholeFile(out_ + "/b.AVI"), testsupport::ReadWholeFile(second_));
    // The full list also proves that c.hxv was left out, that part2 was flattened away and that
    // the case of the extension was kept.
    EXPECT_EQ(OutNames(), (std::vector<std::string>{"a.avi", "b.AVI"}));
    ASSERT_NE(frame_.GetAviExport()->GetLastOutcome(), nullptr);
    EXPECT_EQ(frame_.GetAviExport()->GetLastOutcome()->end, AviCopyExport::Outcome::End::Copied);
    EXPECT_EQ(frame_.GetAviExport()->GetProgressDialog(), nullptr);
    ASSERT_EQ(dialogs.Messages().size(), 1u);
    const std::string& summary = dialogs.Messages()[0].text;
    // rfind with position 0 can match at the start alone, so a result of 0 means "begins with".
    // The message adds a slash that out_ itself lacks.
    EXPECT_EQ(summary.rfind("Files successfully exported to \"" + out_ + "/\" : \n\n", 0), 0u) << summary;
    EXPECT_NE(summary.find(first_), std::string::npos);
    EXPECT_NE(summary.find(second_), std::string::npos);
}

// The copy runs beside the window: held in the middle of its second file,
// the window answers and the dialog shows where the copy is; Cancel keeps
// the file copied before and leaves nothing of the file it stopped in.
TEST_F(RecordingCommandsTest, AviExportCopiesOnAWorkerAndCancelKeepsOnlyWholeFiles) {
    // Three pieces for the file held (the copy writes a mebibyte at a time).
    ASSERT_TRUE(testsupport::WriteWholeFile(first_, std::string(3 << 20, 'a') + "end of a"));
    ASSERT_TRUE(testsupport::WriteWholeFile(second_, std::string(3 << 20, 'b') + "end of b"));
    // Manual reset keeps an event set once it is signalled, so entered can be polled repeatedly
    // without being used up.
    plat::Event entered(plat::EventReset::Manual), release(plat::EventReset::Manual);
    std::string held;  // written on the worker before entered is set
    // Filled on the worker and read here after the export has ended, so it needs no lock.
    std::vector<std::string> started;
    plat::gui::ScriptedDialogs dialogs;
    dialogs.ChooseFolder(out_);
    // The frame makes its exporter on first use: a first export, which
    // copies both, makes the one the hook is put into.
    frame_.OnCommand(cmd::kExportAvi);
    AviCopyExport* exporter = frame_.GetAviExport();
    ASSERT_NE(exporter, nullptr);
    ASSERT_TRUE(testsupport::SpinEventsUntil([&] { return !exporter->Running(); }, 60000));
    ASSERT_EQ(dialogs.Messages().size(), 1u);  // that first export copied both
    // Emptied so that the files of the first export cannot pass for results of the cancelled one.
    std::filesystem::remove_all(out_);
    ASSERT_EQ(::mkdir(out_.c_str(), 0700), 0);

    // Runs on the worker, and successive calls for one file count once: calls for A, A, B give {A,
    // B}. The first call for the second file finds size 2 and held empty, and blocks there; later
    // calls find held filled and pass. No order of the two files is assumed, so the checks below
    // use held and started[0]. The wait is bounded, so the worker cannot hang forever.
    exporter->SetPieceHookForTesting([&](const std::string& file, uint64_t) {
        if (started.empty() || started.back() != file) started.push_back(file);
        if (started.size() == 2 && held.empty()) {
            held = file;
            entered.Set();
            release.Wait(60000);
        }
    });
    plat::gui::ScriptedDialogs second;
    second.ChooseFolder(out_);
    frame_.OnCommand(cmd::kExportAvi);
    ASSERT_TRUE(testsupport::SpinEventsUntil([&] { return entered.IsSet(); }, 60000));
    QProgressDialog* progress = exporter->GetProgressDialog();
    ASSERT_NE(progress, nullptr);
    // The label is changed on the window's thread, which may happen after the worker has set
    // entered, so the text is waited for separately.
    ASSERT_TRUE(testsupport::SpinEventsUntil(
        [&] { return progress->labelText().contains(QString::fromStdString("(2 of 2)")); }, 60000))
        << progress->labelText().toStdString();
    EXPECT_TRUE(progress->isVisible());
    // One file is done and the other is held partway, so the value must lie strictly between the
    // two ends.
    EXPECT_GT(progress->value(), 0);
    EXPECT_LT(progress->value(), progress->maximum());
    EXPECT_EQ(progress->windowTitle().toStdString(), AviCopyExport::kTitle);
    // The window answers meanwhile: a message posted on its thread comes
    // back, a command runs.
    plat::msg::QtTarget mine;
    const uint32_t ping = plat::msg::RegisterMessage("RecordingCommandsTest Ping");
    int answered = 0;
    // The comma expression counts the message and then returns 0 as its result.
    mine.On(ping, [&](plat::msg::WParam, plat::msg::LParam, plat::msg::Payload&) -> intptr_t { return ++answered, 0; });
    ASSERT_TRUE(plat::msg::PostMessage(mine.Id(), ping, 0, 0));
    ASSERT_TRUE(testsupport::SpinEventsUntil([&] { return answered == 1; }, 60000));
    // A second export while one runs starts nothing.
    EXPECT_TRUE(frame_.OnCommand(cmd::kExportAvi));
    // Still the one picker of the running export: the second command was handled but asked for no
    // folder.
    EXPECT_EQ(second.FolderTitles().size(), 1u);
    const std::string shots = testsupport::BuildTreeFile(SCREENSHOT_FOLDER);
    QDir().mkpath(QString::fromStdString(shots));
    EXPECT_TRUE(progress->grab().toImage().save(QString::fromStdString(shots + "/avi-export-progress.png")));

    // Cancel, as the user would press it, then let the held piece go.
    auto* cancel = progress->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    // Cancel must come before the release; the other way round, the worker could finish the second
    // file before it learned of the cancel.
    cancel->click();
    release.Set();
    ASSERT_TRUE(testsupport::SpinEventsUntil([&] { return !exporter->Running(); }, 60000));
    // The dialog is gone once the export has ended, so progress must not be used from here on.
    EXPECT_EQ(exporter->GetProgressDialog(), nullptr);
    const AviCopyExport::Outcome* outcome = exporter->GetLastOutcome();
    ASSERT_NE(outcome, nullptr);
    EXPECT_EQ(outcome->end, AviCopyExport::Outcome::End::Cancelled);
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(outcome->stoppedAt, held);
    ASSERT_EQ(outcome->copied, std::vector<std::string>{started[0]});
    const std::string kept = plat::path::FileName(started[0]);
    EXPECT_EQ(OutNames(), std::vector<std::string>{kept});
    EXPECT_EQ(testsupport::ReadWholeFile(out_ + "/" + kept), testsupport::ReadWholeFile(started[0]));
    ASSERT_EQ(second.Messages().size(), 1u);
    const std::string& told = second.Messages()[0].text;
    EXPECT_EQ(told.rfind("The export was cancelled at \"" + held + "\"", 0), 0u) << told;
    EXPECT_NE(told.find(started[0]), std::string::npos) << told;
    EXPECT_EQ(told.find("successfully"), std::string::npos) << told;
}

TEST_F(RecordingCommandsTest, AviExportIsRefusedWhileRecordingAndWhenSpaceIsShort) {
    {
        state_.recording = true;
        plat::gui::ScriptedDialogs dialogs;
        Export();
        ASSERT_EQ(dialogs.Messages().size(), 1u);
        EXPECT_EQ(dialogs.Messages()[0].text, "You must first stop recording to export media from this session.");
        EXPECT_TRUE(dialogs.FolderTitles().empty());
        state_.recording = false;
    }
    {
        // One byte short of the 2000000 needed. In megabytes of 1000000 bytes, 1.999999 rounds to
        // 2.000, which is why the expected message shows the same figure twice.
        frame_.SetAviFreeSpaceProbe([](const std::string&, uint64_t* free) { return *free = 1999999, true; });
        plat::gui::ScriptedDialogs dialogs;
        dialogs.ChooseFolder(out_);
        Export();
        ASSERT_EQ(dialogs.Messages().size(), 1u);
        EXPECT_EQ(dialogs.Messages()[0].text,
                  "ERROR: Insufficient Disk Space. \n\nThe specified output folder has 2.000 Megabytes available, the "
                  "space required to export the AVI file(s) is 2.000 Megabytes.");
        EXPECT_FALSE(plat::fs::Exists(out_ + "/a.avi"));
    }
}

TEST_F(RecordingCommandsTest, AviExportEdgeCases) {
    {  // no virtual recorder: logged only
        // Each block puts back what it changed in state_, because the blocks share one frame.
        state_.hasRecorder = false;
        plat::gui::ScriptedDialogs dialogs;
        Export();
        EXPECT_TRUE(dialogs.Messages().empty());
        EXPECT_TRUE(dialogs.FolderTitles().empty());
        state_.hasRecorder = true;
    }
    {  // folder picker cancelled
        plat::gui::ScriptedDialogs dialogs;
        // An empty choice plays the cancelled picker; the picker still counts as shown, so one
        // title is expected below.
        dialogs.ChooseFolder(std::nullopt);
        Export();
        EXPECT_EQ(dialogs.FolderTitles().size(), 1u);
        EXPECT_TRUE(dialogs.Messages().empty());
    }
    {  // a copy that fails stops the export with the reasons: folders stand
       // where the copies would go (no permission bits, which root ignores)
        frame_.SetAviFreeSpaceProbe([](const std::string&, uint64_t* free) { return *free = 1ull << 40, true; });
        const std::string blocked = out_ + "/blocked";
        // Both target names are blocked, so whichever file comes first fails and the list of
        // copied files stays empty.
        for (const std::string& folder : {blocked, blocked + "/a.avi", blocked + "/b.AVI"})
            ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0) << folder;
        plat::gui::ScriptedDialogs dialogs;
        dialogs.ChooseFolder(blocked);
        Export();
        ASSERT_EQ(dialogs.Messages().size(), 1u);
        // Named, and not reported as a success.
        const AviCopyExport::Outcome* outcome = frame_.GetAviExport()->GetLastOutcome();
        ASSERT_NE(outcome, nullptr);
        EXPECT_EQ(outcome->end, AviCopyExport::Outcome::End::Failed);
        EXPECT_TRUE(outcome->copied.empty());
        EXPECT_EQ(dialogs.Messages()[0].text.rfind("Failed to copy file \"" + outcome->stoppedAt + "\" to folder \"" +
                                                       blocked + "/\"",
                                                   0),
                  0u)
            << dialogs.Messages()[0].text;
        EXPECT_NE(dialogs.Messages()[0].text.find("\n\nPossible Causes:"), std::string::npos);
    }
    {  // a folder that does not exist: made only when the user agrees
        // Two missing levels, so agreeing has to create the parent as well, and declining must
        // leave not even "new" behind.
        const std::string missing = out_ + "/new/day";
        plat::gui::ScriptedDialogs declined;
        declined.ChooseFolder(missing);
        declined.Answer(plat::gui::kIdNo);
        Export();
        ASSERT_EQ(declined.Messages().size(), 1u);
        EXPECT_NE(declined.Messages()[0].text.find("Do you want the folder to be created?"), std::string::npos);
        EXPECT_FALSE(plat::fs::Exists(out_ + "/new"));

        plat::gui::ScriptedDialogs agreed;
        agreed.ChooseFolder(missing);
        agreed.Answer(plat::gui::kIdYes);
        Export();
        // The question comes first and the summary second, so the summary is at index 1.
        ASSERT_EQ(agreed.Messages().size(), 2u);
        EXPECT_EQ(agreed.Messages()[1].text.rfind("Files successfully exported to \"" + missing + "/\"", 0), 0u);
        EXPECT_EQ(testsupport::ReadWholeFile(missing + "/a.avi").size(), 1500000u);
    }
    {  // no AVI files today: the folder is chosen and nothing is said
        RecordingState empty;
        // This folder is never created: a missing media folder counts as having no files and
        // raises no error message.
        empty.mediaPath = dir_.path() + "/Other/";
        frame_.SetRecordingState(&empty);
        plat::gui::ScriptedDialogs dialogs;
        dialogs.ChooseFolder(out_);
        Export();
        EXPECT_EQ(dialogs.FolderTitles().size(), 1u);
        EXPECT_TRUE(dialogs.Messages().empty());
    }
}

}  // namespace
