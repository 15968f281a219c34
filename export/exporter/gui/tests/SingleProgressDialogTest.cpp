// The export dialog offscreen, over a day the engine recorded.
#include "export/exporter/gui/SingleProgressDialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "CommonLibrary/audioVideo/hxv/tests/HxvTestFiles.h"
#include "CommonLibrary/audioVideo/tests/EngineChannelFile.h"
#include "export/exporter/gui/tests/RunWhen.h"
#include "platform/fs/fs.h"
#include "tools/testsupport/build_tree.h"
#include "tools/testsupport/temp_dir.h"

namespace {

constexpr double kStart = 1713787200.25;  // 2024-04-22 12:00:00.25 UTC

// Holds the worker at one log line until the test lets it go.
class Gate {
public:
    // Runs on the thread that logs, through the job's log callback. Waiting gives up the mutex, so
    // Reached and Release can still take it from the GUI thread. released_ is never reset: a
    // release that comes before the line, or a second arrival at the same line, does not block.
    void Hold(const std::string& line) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (line != at_) return;
        reached_ = true;
        wake_.wait(lock, [this] { return released_; });
    }
    bool Reached() {
        std::lock_guard<std::mutex> lock(mutex_);
        return reached_;
    }
    void Release() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        wake_.notify_all();
    }
    // Set before the dialog is built, because Hold reads it from the worker while the test writes
    // it without the lock.
    std::string at_;

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool reached_ = false;
    bool released_ = false;
};

// The recording is made once and shared, so a test that alters its files must put them back.
// Output goes to work_, which is fresh for each test, and SetUp scans the shared folder anew.
class SingleProgressDialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Qt picks its platform plugin when the QApplication is built, so this has to come first.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // QApplication keeps a reference to argc and needs argv for as long as it lives, so both
        // must outlast this function.
        static int argc = 1;
        static char name[] = "exporter_dialog_test";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
        dir_ = new testsupport::TempDir();
        root_ = dir_->file("Recordings");
        mediatest::EngineRecording recording(root_, "Court", 3, false);
        ASSERT_TRUE(recording.Start(kStart));
        ASSERT_TRUE(recording.Append(6.0));
        ASSERT_TRUE(recording.Stop());
        channels_ = recording.Paths();
        // 30 frames at 10 per second give 3 s of video, from second 1 to second 4 of the 6 s of
        // audio, so both ends of the segment have sound without a picture.
        WriteRecorderVideo(root_, kStart + 1.0, 10.0, 30, [](int i) { return PlainJpeg(160, 120, i * 8); });
    }
    static void TearDownTestSuite() {
        delete dir_;
        delete app_;
    }
    void SetUp() override {
        audio_.SetSession("Court", 2024, 4, 22);
        video_.SetSession("Court", 2024, 4, 22);
        bool changed = false;
        ASSERT_TRUE(audio_.ScanAudioSegments(changed, 4000, root_));
        ASSERT_TRUE(video_.ScanVideoSegments(changed, root_));
        parent_.setGeometry(40, 30, 720, 300);
    }
    // The job holds plain pointers to the gate and to video_, so both must outlive the dialog; the
    // tests declare the gate first, which destroys it last.
    AviExportJob Job(Gate* gate) {
        AviExportJob job;
        job.segment = *audio_.GetEntry(0);
        job.videoList = &video_;
        job.outputFolder = work_.file("out");
        job.log = [gate](const std::string& line) { gate->Hold(line); };
        return job;
    }
    static void When(std::function<bool()> ready, std::function<void()> fn) { wendrowtest::When(ready, fn); }

    static inline QApplication* app_ = nullptr;
    static inline testsupport::TempDir* dir_ = nullptr;
    static inline std::string root_;
    static inline std::vector<std::string> channels_;
    testsupport::TempDir work_;
    AudioSegmentTimeCollection audio_;
    AudioSegmentTimeCollection video_;
    QWidget parent_;
};

TEST_F(SingleProgressDialogTest, ShowsProgressWhileTheWorkerRunsAndEndsWithItsResult) {
    Gate gate;
    gate.at_ = "STATUS: Audio Segment completed.";
    SingleProgressDialog dialog(Job(&gate), 1, 2, &parent_);
    EXPECT_EQ(dialog.windowTitle(), "Export Media");
    auto* bar = dialog.findChild<QProgressBar*>("1009");
    auto* text = dialog.findChild<QLabel*>("1008");
    auto* abort = dialog.findChild<QPushButton*>("1021");
    ASSERT_TRUE(bar && text && abort);
    EXPECT_EQ(abort->text(), "Abort");
    EXPECT_TRUE(abort->isDefault());
    EXPECT_EQ(dialog.width(), parent_.width());
    EXPECT_EQ(dialog.pos(), parent_.geometry().topLeft());

    // While the worker is held at its last step the dialog shows its progress.
    QString shown;
    // Armed before exec(), which blocks; the timer then fires inside the dialog's own loop. The
    // gate alone is not enough, as the bar changes on the GUI thread and can lag behind the
    // worker.
    When([&] { return gate.Reached() && bar->value() >= 5; },
         [&] {
             shown = text->text();
             const std::string shots = testsupport::BuildTreeFile(SCREENSHOT_FOLDER);
             plat::fs::CreateDirectories(shots);
             EXPECT_TRUE(dialog.grab().save(QString::fromStdString(shots + "/export_progress.png")));
             EXPECT_TRUE(dialog.isVisible());
             EXPECT_FALSE(dialog.Finished());
             // Comes last, since a released worker could finish and race with the checks above.
             gate.Release();
         });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_TRUE(shown.endsWith(" seconds written.    File 1 of 2")) << shown.toStdString();
    EXPECT_EQ(bar->maximum(), 6);
    EXPECT_EQ(dialog.Outcome().result, AviExportOutcome::Result::kOk);
    ASSERT_NE(dialog.Job().aviFile, nullptr);
    // The file comes back still open and the test must close it. The size is read only after that,
    // against a floor of 3 * 24000 = 72000 bytes.
    EXPECT_EQ(CloseAviFile(dialog.Job().aviFile), AVIERR_OK);
    uint64_t size = 0;
    EXPECT_TRUE(plat::fs::FileSize(dialog.Job().aviPath, &size));
    EXPECT_GT(size, 3u * 24000u);
}

TEST_F(SingleProgressDialogTest, EscapeAndTheCloseBoxAbortAndTheDialogWaitsForTheWorker) {
    Gate gate;
    gate.at_ = "Video compression identified successfully.";
    SingleProgressDialog dialog(Job(&gate), 2, 2, &parent_);
    When([&] { return gate.Reached(); },
         [&] {
             QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             // sendEvent delivers at once, unlike a posted event, so both requests have been
             // handled when the checks run.
             QApplication::sendEvent(&dialog, &escape);
             dialog.close();
             // Both asked the run to stop; neither ended the dialog.
             EXPECT_TRUE(dialog.isVisible());
             EXPECT_FALSE(dialog.findChild<QPushButton*>("1021")->isEnabled());
             gate.Release();
         });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_TRUE(dialog.Finished());
    EXPECT_EQ(dialog.Outcome().result, AviExportOutcome::Result::kAborted);
    EXPECT_EQ(dialog.Outcome().steps, 0);
    ASSERT_NE(dialog.Job().aviFile, nullptr);
    EXPECT_EQ(CloseAviFile(dialog.Job().aviFile), AVIERR_OK);
}

TEST_F(SingleProgressDialogTest, FailedRunEndsTheDialogWithItsReason) {
    // SetUp has already scanned the recording, so the loss shows up in the export and not in the
    // scan.
    const std::string moved = channels_[1] + ".away";
    ASSERT_EQ(std::rename(channels_[1].c_str(), moved.c_str()), 0);
    Gate gate;
    SingleProgressDialog dialog(Job(&gate), 1, 1, &parent_);
    const int result = dialog.exec();
    // Put back before the expectations are checked, because the other tests read the same files.
    ASSERT_EQ(std::rename(moved.c_str(), channels_[1].c_str()), 0);
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_EQ(dialog.Outcome().result, AviExportOutcome::Result::kFailed);
    EXPECT_NE(dialog.Outcome().reason.find("channel 1 sealed or missing"), std::string::npos) << dialog.Outcome().reason;
    EXPECT_EQ(dialog.Job().aviFile, nullptr);
    if (dialog.Job().aviFile) CloseAviFile(dialog.Job().aviFile);
}

}  // namespace
