// A recording through the ASIO capture device over the wave-input driver:
// two file-backed inputs of known tones into a virtual recorder, checked as
// MP3 channel files on disk.
#include <chrono>
#include <cmath>
#include <thread>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <numbers>

#include "asiodriver/tests/test_support.h"
#include "platform/proc/process.h"
#include "platform/registry/registry.h"
#include "recorder/engine/asio/AsioCaptureDevice.h"
#include "recorder/engine/tests/Mp3TestSupport.h"
#include "recorder/engine/virtual/tests/RecorderRig.h"
#include "tools/testsupport/build_tree.h"

namespace {

constexpr int kRate = 16000;  // the driver's rate
constexpr int kBlock = 576;   // the driver's default "Sample Block Size"
constexpr int kBlocks = 125;  // 4.5 s

int16_t ToneAt(double frequency, int i) {
    return static_cast<int16_t>(std::lround(12000.0 * std::sin(2.0 * std::numbers::pi * frequency * i / kRate)));
}

int RunRegsvr(const std::vector<std::string>& arguments) {
    plat::proc::ChildProcess child;
    if (!child.Start(testsupport::BuildTreeFile(REGSVR_PROGRAM), arguments) || !child.Wait(60000)) return -100;
    return child.ExitCode();
}

// Hands the first `limit` samples per input to the recorder's audio path
// (the file behind the driver ends there), no faster than they would come
// from hardware: a file-backed PCM delivers as fast as it is read, and the
// driver keeps what waits meanwhile.
struct Forwarder {
    RecorderAudioPath* path = nullptr;
    int64_t limit = 0;
    int64_t forwarded = 0;
    std::chrono::steady_clock::time_point origin;
    plat::Event done{plat::EventReset::Manual};

    static bool Callback(CQAudioElement* element, void* user) {
        auto* self = static_cast<Forwarder*>(user);
        if (self->forwarded >= self->limit) return true;
        if (self->forwarded == 0) self->origin = std::chrono::steady_clock::now();
        RecorderAudioPath::OnCapturedAudio(element, self->path);
        self->forwarded += element->GetFilledBytes() / 2;
        std::this_thread::sleep_until(self->origin + std::chrono::microseconds(self->forwarded * 1000000 / kRate));
        if (self->forwarded >= self->limit) self->done.Set();
        return true;
    }
};

TEST(TessalyRecording, TwoInputsGiveChannelFilesOfTheirTonesAndTheCapturedLength) {
    setenv("TZ", "UTC", 1);
    tzset();
    rig::RecorderRig rig(rig::Maps{{0}, {1}});
    testsupport::TempDir dir;
    ASSERT_TRUE(tessaly::test::WriteStereoFile(
        dir.file("tones.raw"), kBlock * kBlocks, [](int i) { return ToneAt(440.0, i); },
        [](int i) { return ToneAt(1000.0, i); }));
    ASSERT_TRUE(tessaly::test::UseAlsaConfiguration(
        dir.file("asoundrc"), {{"asio_host_tones", "Asio Host Tones", dir.file("tones.raw")}}, false));
    ASSERT_EQ(RunRegsvr({"-s", testsupport::BuildTreeFile(TESSALY_LIBRARY)}), 0);
    plat::registry::Key key;
    ASSERT_EQ(plat::registry::Key::Open(plat::registry::Root::LocalMachine, "SOFTWARE\\ASIO\\Tessaly", &key),
              plat::registry::Result::Ok);
    ASSERT_EQ(key.SetString("Wave Device01", "Asio Host Tones"), plat::registry::Result::Ok);

    CaptureDeviceSettings device;
    device.device = "Tessaly";
    ASSERT_TRUE(rig.ConnectDevice("asio", device));
    ASSERT_EQ(rig.session->GetInputRate(), kRate);
    Forwarder forwarder;
    forwarder.path = rig.path;
    forwarder.limit = int64_t(kBlock) * kBlocks;
    AsioCaptureDevice::SetDataCallback(&Forwarder::Callback, &forwarder);

    rig.recorder->StartRecording();
    ASSERT_TRUE(rig.recorder->IsRecording());
    ASSERT_TRUE(AsioCaptureDevice::StartCapture());
    ASSERT_TRUE(forwarder.done.Wait(60000));
    ASSERT_TRUE(AsioCaptureDevice::StopCapture());
    rig.recorder->StopRecording();
    EXPECT_FALSE(rig.recorder->IsRecording());
    ASSERT_TRUE(AsioCaptureDevice::CloseCurrentDevice());
    EXPECT_EQ(forwarder.forwarded, int64_t(kBlock) * kBlocks);

    const std::vector<std::string> files = rig::ListTree(rig.RecordingsRoot());
    ASSERT_EQ(files.size(), 3u) << ::testing::PrintToString(files);
    // The captured length, give or take the encoder's delay, one output
    // block and the element a stop pads with silence.
    const double seconds = static_cast<double>(kBlock) * kBlocks / kRate;
    const double tolerance = 0.216 + 1105.0 / 16000.0 + 0.1 + 0.001;
    int channelFiles = 0;
    for (const std::string& file : files) {
        const std::string mp3 = testsupport::ReadWholeFile(rig.RecordingsRoot() + file);
        std::vector<int16_t> pcm;
        long decodedRate = 0;
        int channels = 0;
        ASSERT_TRUE(mp3test::Decode(mp3, &pcm, &decodedRate, &channels)) << file;
        ASSERT_EQ(decodedRate, rig::kOutputRate);
        EXPECT_NEAR(static_cast<double>(pcm.size()) / decodedRate, seconds, tolerance) << file;
        if (!rig::EndsWith(file, ".mp3")) continue;
        ++channelFiles;
        const double expected = file.rfind("000/", 0) == 0 ? 440.0 : 1000.0;
        EXPECT_NEAR(mp3test::ToneFrequency(pcm, 8000, 64000, 16000), expected, 2.0) << file;
    }
    EXPECT_EQ(channelFiles, 2);
    EXPECT_EQ(RunRegsvr({"-u", testsupport::BuildTreeFile(TESSALY_LIBRARY)}), 0);
}

}  // namespace
