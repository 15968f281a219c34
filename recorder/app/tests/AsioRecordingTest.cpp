// The recorder window with an ASIO configuration over the wave-input driver:
// a private sound server plays a tone into each of two null sinks, ALSA
// capture PCMs read their monitors, and the driver, told by its registry
// values which two to capture, gives the recorder four inputs.
#include <gtest/gtest.h>

#include "CommonLibrary/CCoreRecorderConfig.h"
#include "CommonLibrary/CoreRecorderConfigFile.h"
#include "platform/audio/tests/pulse_test_daemon.h"
#include "platform/com/activation.h"
#include "platform/registry/registry.h"
#include "recorder/app/tests/FrameRecordingTest.h"
#include "tools/testsupport/build_tree.h"

namespace {

using plat::registry::Key;
using plat::registry::Result;
using plat::registry::Root;

class AsioRecordingTest : public FrameRecordingTest {};

TEST_F(AsioRecordingTest, TheDriversDevicesBecomeChannelFilesAndMapsPastItsInputsAreTrimmed) {
    testsupport::PulseTestDaemon daemon;
    std::string error;
    ASSERT_TRUE(daemon.Start({"module-null-sink sink_name=low rate=16000 channels=2", "module-sine sink=low frequency=440",
                              "module-null-sink sink_name=high rate=16000 channels=2",
                              "module-sine sink=high frequency=1000"},
                             &error))
        << error;
    const std::string alsa = dir_.file("asound.conf");
    ASSERT_TRUE(testsupport::WriteWholeFile(alsa,
                                            "pcm.test_low {\n  type pulse\n  device \"low.monitor\"\n"
                                            "  hint { show on description \"Test Low\" }\n}\n"
                                            "pcm.test_high {\n  type pulse\n  device \"high.monitor\"\n"
                                            "  hint { show on description \"Test High\" }\n}\n"));
    ASSERT_EQ(setenv("ALSA_CONFIG_PATH", alsa.c_str(), 1), 0);
    ASSERT_EQ(plat::com::CallServerRegistration(testsupport::BuildTreeFile(TESSALY_LIBRARY), false, &error), 0) << error;
    // The devices the driver captures are chosen in its registry values.
    Key key;
    ASSERT_EQ(Key::Open(Root::LocalMachine, "SOFTWARE\\ASIO\\Tessaly", &key), Result::Ok);
    ASSERT_EQ(key.SetString("Wave Device01", "Test Low"), Result::Ok);
    ASSERT_EQ(key.SetString("Wave Device02", "Test High"), Result::Ok);

    // Six channels on a device of four inputs (two per wave device); the
    // fourth also maps an input the device does not have.
    WriteConfig({"ASIO", "Tessaly", "", 6, 16000, {{0}, {2}, {1}, {3, 9}, {4}, {5}}});
    CMainFrmVantor frame(dir_.path(), "Hearing");
    CollectLog(frame);
    RecordThroughTheFrame(frame, 30);
    EXPECT_TRUE(log_.WaitForLineWith(
        {" * InitVirtualRecorders, Virtual channel count greater than available inputs. virtual count=6, actual count=4"}));
    EXPECT_TRUE(log_.WaitForLineWith({"maps input 9, which the device does not have"}));
    ExpectChannelTones({440.0, 1000.0, 440.0, 1000.0});

    // What the driver was told is kept with the configuration, and the
    // driver is among the listed ASIO devices.
    CCoreRecorderConfig saved;
    IAmLoggable logger("test");
    ASSERT_EQ(corerecorderconfigfile::Load(corerecorderconfigfile::DefaultPath(), &saved, &logger),
              corerecorderconfigfile::LoadResult::kLoaded);
    EXPECT_EQ(saved.WaveDevice, "Test Low|Test High");
    ASSERT_EQ(saved.GetVirtualRecorderConfigurationCount(), 1);
    EXPECT_EQ(saved.GetVirtualRecorderConfiguration(0)->GetChannelCount(), 4);
    const std::string settings = std::filesystem::path(corerecorderconfigfile::DefaultPath()).parent_path().string();
    EXPECT_NE(testsupport::ReadWholeFile(settings + "/AsioDeviceCollection.xml").find("Tessaly"), std::string::npos);
    const std::string wave = testsupport::ReadWholeFile(settings + "/WaveInDeviceCollection.xml");
    EXPECT_NE(wave.find("Test Low"), std::string::npos) << wave;
    frame.close();
}

}  // namespace
