// The ALSA capture list when ALSA's configuration cannot be read.
#include "platform/audio/wave_in_list.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tools/testsupport/temp_dir.h"

TEST(WaveInList, AConfigurationThatDoesNotParseIsAnEmptyListAndADiagnostic) {
    testsupport::TempDir dir;
    const std::string config = dir.file("broken.conf");
    // The brace is never closed, which is what makes the file fail to parse.
    ASSERT_TRUE(testsupport::WriteWholeFile(config, "pcm.broken {\n  type hw\n"));
    const char* before = std::getenv("ALSA_CONFIG_PATH");
    // Copied because the setenv below may invalidate the pointer getenv returned. before itself is
    // later only compared with null, to tell an unset variable from an empty one.
    const std::string kept = before != nullptr ? before : "";
    setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
    testing::internal::CaptureStderr();
    const std::vector<plat::audio::WaveInDevice> devices = plat::audio::ListWaveInDevices();
    const std::string reported = testing::internal::GetCapturedStderr();
    if (before != nullptr)
        setenv("ALSA_CONFIG_PATH", kept.c_str(), 1);
    else
        unsetenv("ALSA_CONFIG_PATH");
    // Checked only after the variable is restored, so the second listing and later tests read the
    // usual configuration whatever the outcome here.
    EXPECT_TRUE(devices.empty());
    // ALSA's own lines come first.
    EXPECT_NE(reported.find("Unable to retrieve device collection: "), std::string::npos) << reported;
    // The system's configuration lists again once it is back.
    testing::internal::CaptureStderr();
    plat::audio::ListWaveInDevices();
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("Unable to"), std::string::npos);
}
