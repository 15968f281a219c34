// The recorder window with a WASAPI configuration over a private sound
// server: a microphone and the far end's loudspeakers, each playing a tone,
// are recorded as the configured channels.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <filesystem>

#include "platform/audio/tests/pulse_test_daemon.h"
#include "recorder/app/AudioCaptureDeviceDialog.h"
#include "recorder/app/tests/FrameRecordingTest.h"
#include "recorder/devices/CaptureDeviceLister.h"
#include "tools/testsupport/build_tree.h"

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

// The capture device dialog over the sound server, through the lister the
// frame uses: the server's input is offered, its outputs as loopbacks.
TEST_F(WasapiRecordingTest, TheCaptureDeviceDialogListsTheSoundServersInputsAndOutputs) {
    testsupport::PulseTestDaemon daemon;
    std::string error;
    ASSERT_TRUE(daemon.Start(testsupport::MicrophoneAndFarEndModules(440, 660), &error)) << error;
    CaptureDeviceLister lister([](const std::string& kind) { return CaptureDeviceLister::ListSystemDevices(kind); });
    AudioCaptureDeviceDialog dialog(AudioCaptureDeviceChoice({"WASAPI", "", 1, 0, 0, ""}), &lister);
    dialog.show();
    ASSERT_TRUE(SpinUntil([&] { return !dialog.IsListing(); }));
    ASSERT_NE(dialog.DeviceBox()->findText("Microphone(USB Audio)"), -1);
    EXPECT_NE(dialog.LoopbackBox()->findText("Far_End_Speakers"), -1);
    EXPECT_EQ(dialog.RateBox()->currentText(), "44100");
    dialog.DeviceBox()->setCurrentIndex(dialog.DeviceBox()->findText("Microphone(USB Audio)"));
    const std::string shots = testsupport::BuildTreeFile(SCREENSHOT_FOLDER);
    std::filesystem::create_directories(shots);
    dialog.grab().save(QString::fromStdString(shots + "/capture-device-dialog-sound-server.png"));
    dialog.accept();
    EXPECT_EQ(dialog.GetSelection().device, "Microphone(USB Audio)");
    EXPECT_EQ(dialog.GetSelection().rate, 44100);
}

}  // namespace
