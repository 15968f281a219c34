#pragma once
// The fixture of the tests that record through the recorder's main window:
// a fresh settings folder and registry store, the configuration written by
// the recorder tests' one writer (RecorderTestSetup.h), the frame's log
// collected, and checks of what the recording left on disk (channel files
// and the day database).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CommonLibrary/CRecorderConfig.h"
#include "CommonLibrary/tests/CollectingLogWriter.h"
#include "platform/messages/tests/spin_events.h"
#include "recorder/app/AnnotateDialog.h"
#include "recorder/app/CMainFrmVantor.h"
#include "recorder/app/RecorderSessionCommands.h"
#include "recorder/app/tests/OffscreenBusTest.h"
#include "recorder/app/tests/RecorderTestSetup.h"
#include "recorder/engine/session/RecordingSession.h"
#include "recorder/engine/tests/Mp3TestSupport.h"
#include "tools/testsupport/temp_dir.h"

class FrameRecordingTest : public OffscreenBusTest {
protected:
    void SetUp() override {
        ASSERT_EQ(setenv("PROGRAMDATA", dir_.file("data").c_str(), 1), 0);
        std::filesystem::create_directories(dir_.file("data"));
    }
    void TearDown() override {
        if (logOwner_) logOwner_->StopProcessingThread();
    }
    static bool SpinUntil(const std::function<bool()>& done) { return testsupport::SpinEventsUntil(done, 60000); }

    // The configuration the frame starts from (see RecorderTestSetup.h).
    using Config = testsupport::RecorderConfigRecipe;
    static void WriteConfig(const Config& wanted) { ASSERT_TRUE(testsupport::WriteRecorderConfig(wanted)); }
    // One recorder "Court1" whose channels map inputs 0..recorderChannels-1
    // (none: made from the device's inputs at the open); adjust may change
    // the recorder before it is saved.
    static void WriteConfig(const std::string& type, const std::string& device, int32_t deviceChannels,
                            int32_t recorderChannels, const std::function<void(CRecorderConfig&)>& adjust = {}) {
        Config wanted = testsupport::OneInputPerChannel(type, device, deviceChannels, recorderChannels);
        wanted.adjust = adjust;
        WriteConfig(wanted);
    }
    // Collects what the frame logs from now on.
    void CollectLog(CMainFrmVantor& frame) {
        logOwner_ = std::make_unique<IAmLoggable>("CoreRecorderSystem");
        ASSERT_TRUE(logOwner_->StartLogging(kRecorderLogQueueDepth));
        ASSERT_TRUE(logOwner_->EnableLoggingToDisk(&log_, dir_.file("log"), kRecorderLogEntriesPerFile));
        ASSERT_TRUE(frame.ShareLogQueue(logOwner_.get()));
    }

    std::vector<std::string> Files(const std::string& folder, const std::string& extension) const {
        return testsupport::FilesBelow(dir_.file(folder), extension);
    }
    std::string DayDatabaseText() const {
        std::string text;
        for (const std::string& file : Files("Hearing/Databases", ".xml")) text += testsupport::ReadWholeFile(file);
        return text;
    }
    static bool Recorded(CMainFrmVantor& frame, uint64_t blocks) {
        const RecordingSessionStatus status = frame.GetSessionStatus();
        return status.state == RecordingSessionStatus::State::Recording && status.blocksHandedOut >= blocks;
    }

    // Opens the frame on the written configuration, records until the
    // session has handed out blocks blocks, stops, and waits for the stop.
    // between runs on the GUI thread once the recording runs.
    void RecordThroughTheFrame(CMainFrmVantor& frame, uint64_t blocks, const std::function<void()>& between = {}) {
        ASSERT_TRUE(frame.LoadFrame());
        ASSERT_TRUE(SpinUntil([&] { return frame.IsSessionOpen() || !frame.GetStartupErrorText().empty(); }));
        ASSERT_TRUE(frame.IsSessionOpen()) << frame.GetStartupErrorText();
        ASSERT_TRUE(frame.OnCommand(cmd::kRecord));
        ASSERT_TRUE(SpinUntil([&] { return Recorded(frame, 0); }));
        if (between) between();
        ASSERT_TRUE(SpinUntil([&] { return Recorded(frame, blocks); }))
            << frame.GetSessionStatus().blocksHandedOut << " blocks";
        ASSERT_TRUE(frame.OnCommand(cmd::kStopRecording));
        ASSERT_TRUE(
            SpinUntil([&] { return frame.GetStoppedRecordingCount() >= 1; }));
        ASSERT_TRUE(AnnotationsStored(frame));
    }
    // The recorders' entries reach the day database off their threads: once
    // the annotation window's queue has stored them.
    static bool AnnotationsStored(CMainFrmVantor& frame) {
        return frame.GetAnnotationWindow() && frame.GetAnnotationWindow()->WaitUntilStored(60000);
    }

    // Channel file k (in folder order) decodes, is made of whole frames and
    // holds a tone of frequencies[k]; the day database has the start and
    // stop entries.
    void ExpectChannelTones(const std::vector<double>& frequencies, bool inFolderOrder = true) {
        const std::vector<std::string> files = Files("Hearing/Recordings", ".mp3");
        ASSERT_EQ(files.size(), frequencies.size()) << ::testing::PrintToString(files);
        std::vector<double> found;
        for (const std::string& file : files) {
            const std::string mp3 = testsupport::ReadWholeFile(file);
            std::string message;
            std::vector<mp3test::Stamp> stamps;
            EXPECT_TRUE(mp3test::CheckFrames(mp3, &stamps, &message)) << file << ": " << message;
            std::vector<int16_t> pcm;
            long rate = 0;
            int count = 0;
            EXPECT_TRUE(mp3test::Decode(mp3, &pcm, &rate, &count)) << file;
            if (pcm.size() <= size_t(rate)) {
                ADD_FAILURE() << file << " holds " << pcm.size() << " samples";
                found.push_back(0.0);
                continue;
            }
            found.push_back(mp3test::WindowedToneFrequency(pcm, size_t(rate) / 4, pcm.size() - size_t(rate) / 4,
                                                           double(rate)));
        }
        std::vector<double> expected = frequencies;
        if (!inFolderOrder) {
            std::sort(found.begin(), found.end());
            std::sort(expected.begin(), expected.end());
        }
        for (size_t c = 0; c < expected.size(); ++c)
            EXPECT_NEAR(found[c], expected[c], 4.0) << files[c];
        const std::string database = DayDatabaseText();
        EXPECT_NE(database.find("Recording Started"), std::string::npos) << database;
        EXPECT_NE(database.find("Recording Stopped"), std::string::npos) << database;
    }

    testsupport::TempDir dir_;
    CollectingLogWriter log_;
    std::unique_ptr<IAmLoggable> logOwner_;
};
