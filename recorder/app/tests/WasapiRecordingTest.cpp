// The recorder window with a WASAPI configuration over a private sound
// server: a microphone and the far end's loudspeakers, each playing a tone,
// are recorded as the configured channels.
#include <gtest/gtest.h>

#include "platform/audio/tests/pulse_test_daemon.h"
#include "recorder/app/tests/FrameRecordingTest.h"

namespace {

class WasapiRecordingTest : public FrameRecordingTest {};

TEST_F(WasapiRecordingTest, TheMicrophoneAndTheLoopbackBecomeChannelFilesOfTheirTones) {
    testsupport::PulseTestDaemon daemon;
    std::string error;
    ASSERT_TRUE(daemon.Start(testsupport::MicrophoneAndFarEndModules(440, 660), &error))
        << error;
    // The names as the configuration program writes them (with a blank the
    // server's description lacks).
    WriteConfig({"WASAPI", "Microphone (USB Audio)", "Far_End_Speakers", 2, 32000, {{0}, {1}}});
    CMainFrmVantor frame(dir_.path(), "Hearing");
    RecordThroughTheFrame(frame, 30);
    ExpectChannelTones({440.0, 660.0});
    frame.close();
}

}  // namespace
