// A program that links the sound classes loads the sound server's and ALSA's
// libraries when it first lists, records or plays, not at its start. Each
// suite runs in a process of its own, so nothing has used sound before.
#include <gtest/gtest.h>

#include <string>

#include "platform/audio/alsa_pcm_output.h"
#include "platform/audio/capture_stream.h"
#include "platform/audio/silent_output_stream.h"
#include "platform/audio/wave_in_list.h"
#include "tools/testsupport/mapped_objects.h"

namespace {

bool AnySoundLibraryMapped() {
    return testsupport::IsMapped("libtamberlo-audio.so") || testsupport::IsMapped("libpulse.so") ||
           testsupport::IsMapped("libasound.so");
}

TEST(SoundModuleTest, TheSoundLibrariesAreLoadedAtTheFirstUseAndNotBefore) {
    EXPECT_FALSE(AnySoundLibraryMapped());
    {
        // Made and ended without being opened: nothing to load, nothing to do.
        plat::audio::CaptureStream capture;
        plat::audio::SilentOutputStream silence;
        plat::audio::AlsaPcmOutput output("default");
        EXPECT_FALSE(capture.IsOpen());
        EXPECT_EQ(capture.DeliveredBytes(), 0u);
        EXPECT_EQ(capture.CurrentSource(), "");
        std::string error;
        EXPECT_FALSE(capture.Start(&error));
        EXPECT_EQ(error, "the stream is not open");
        EXPECT_FALSE(silence.IsOpen());
        EXPECT_FALSE(output.IsOpen());
        EXPECT_FALSE(output.Write(nullptr, 0, 1));
        EXPECT_EQ(output.Outstanding(), 0u);
        output.Reset();
        output.SetPaused(true);
    }
    EXPECT_FALSE(AnySoundLibraryMapped());

    plat::audio::ListWaveInDevices();
    EXPECT_TRUE(testsupport::IsMapped("libtamberlo-audio.so"));
    EXPECT_TRUE(testsupport::IsMapped("libasound.so"));
    EXPECT_TRUE(testsupport::IsMapped("libpulse.so"));
}

}  // namespace
