// The lists of a real system: a private sound server with two outputs and
// one input, the registry store with the wave-input driver registered, and
// the test pattern camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "CommonLibrary/DeviceInfo.h"
#include "CommonLibrary/frames/BitmapInfoHeader.h"
#include "CommonLibrary/serialization/PackableObjectCollection.h"
#include "platform/audio/tests/pulse_test_daemon.h"
#include "platform/com/activation.h"
#include "recorder/devices/CaptureDeviceLister.h"
#include "tools/testsupport/build_tree.h"
#include "tools/testsupport/logged_lines.h"

namespace {

bool Has(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(SystemDeviceListTest, TheSoundServersInputsAndOutputsAreListedByTheNamesTheRecorderOpens) {
    testsupport::PulseTestDaemon daemon;
    std::string error;
    std::vector<std::string> modules = testsupport::TwoOutputsAndOneInputModules();
    // An output whose description is empty.
    modules.push_back("module-null-sink sink_name=nameless sink_properties=device.description=''");
    ASSERT_TRUE(daemon.Start(modules, &error)) << error;
    const CaptureDeviceList list = CaptureDeviceLister::ListSystemDevices("WASAPI");
    EXPECT_TRUE(list.listed) << list.error;
    // The monitors of the outputs are not inputs of their own.
    EXPECT_EQ(list.devices, std::vector<std::string>{"Bench_Microphone"});
    EXPECT_TRUE(Has(list.loopbacks, "Hall_Speakers"));
    EXPECT_TRUE(Has(list.loopbacks, "Booth_Speakers"));
    EXPECT_TRUE(Has(list.loopbacks, "Unknown (nameless)"));
    EXPECT_EQ(list.loopbacks.size(), 3u);

    std::vector<std::string> inputs, outputs;
    ASSERT_TRUE(EnumerateWasapiCaptureDevices(&inputs, true));
    ASSERT_TRUE(EnumerateWasapiCaptureDevices(&outputs, false));
    EXPECT_EQ(inputs, list.devices);
    EXPECT_EQ(outputs, list.loopbacks);

    // Without a server: nothing listed, and the diagnostic line in the
    // process log, not on the terminal (the list's error says it in words).
    daemon.Stop();
    std::vector<std::string> logged, none;
    std::string printed;
    {
        testsupport::LoggedLines lines(testsupport::LoggedLines::Terminal::kCaptured);
        ASSERT_TRUE(lines.Installed());
        EXPECT_FALSE(EnumerateWasapiCaptureDevices(&none, true, 1000));
        printed = lines.Printed();
        logged = lines.Lines();
    }
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(printed.find("enumerator"), std::string::npos) << printed;
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].rfind("Unable to instantiate device enumerator: ", 0), 0u) << logged[0];
    const CaptureDeviceList unlisted = CaptureDeviceLister::ListSystemDevices("WASAPI", 1000);
    EXPECT_FALSE(unlisted.listed);
    EXPECT_FALSE(unlisted.error.empty());
}

TEST(SystemDeviceListTest, TheRegisteredDriverIsTheAsioListAndNoneRegisteredIsAnEmptyList) {
    std::vector<std::string> names;
    EXPECT_FALSE(GetAsioDriverNames(&names));
    EXPECT_TRUE(names.empty());
    EXPECT_TRUE(CaptureDeviceLister::ListSystemDevices("ASIO").devices.empty());

    std::string error;
    ASSERT_EQ(plat::com::CallServerRegistration(testsupport::BuildTreeFile(TESSALY_LIBRARY), false, &error), 0) << error;
    EXPECT_TRUE(GetAsioDriverNames(&names));
    EXPECT_EQ(names, std::vector<std::string>{"Tessaly"});
    EXPECT_EQ(CaptureDeviceLister::ListSystemDevices("ASIO").devices, std::vector<std::string>{"Tessaly"});
    // Kinds without a list.
    EXPECT_TRUE(CaptureDeviceLister::ListSystemDevices("Streaming").devices.empty());
}

TEST(SystemDeviceListTest, CamerasAreListedWithTheirFormatsAsTheHeadersTheGrabberOpens) {
    PackableObjectCollection devices;
    EnumerateVideoCaptureDevices(&devices);
    std::vector<std::string> names;
    for (int i = 0; i < devices.GetCount(); ++i)
        names.push_back(dynamic_cast<chxVideoDeviceInfo*>(devices.GetAt(i))->GetDescription());
    ASSERT_TRUE(Has(names, plat::video::kTestPatternName));

    const CaptureDeviceList list = CaptureDeviceLister::ListSystemDevices(kVideoDeviceKind);
    ASSERT_FALSE(list.cameras.empty());
    chxVideoDeviceInfo pattern;
    pattern.SetDescription("tamberlo TEST pattern");  // names compare ignoring case
    EnumerateVideoCaptureFormats(list.cameras, &pattern);
    // Three sizes of four formats.
    ASSERT_EQ(pattern.GetBitmapHeaderCount(), 12);
    bool sawMjpg = false, sawYuy2 = false;
    for (int i = 0; i < pattern.GetBitmapHeaderCount(); ++i) {
        BITMAPINFOHEADER h{};
        ASSERT_TRUE(pattern.CopyBitmapHeader(i, &h));
        EXPECT_EQ(h.biSize, 40u);
        if (h.biCompression == kFourCC_MJPG && h.biWidth == 640) sawMjpg = true;
        if (h.biCompression == kFourCC_YUY2 && h.biWidth == 320) {
            sawYuy2 = true;
            EXPECT_EQ(h.biBitCount, 16);
            EXPECT_EQ(h.biSizeImage, 320u * 240u * 2u);
        }
    }
    EXPECT_TRUE(sawMjpg);
    EXPECT_TRUE(sawYuy2);

    // "name:1" is the second camera of that name: there is none.
    chxVideoDeviceInfo second;
    second.SetDescription(std::string(plat::video::kTestPatternName) + ":1");
    EnumerateVideoCaptureFormats(list.cameras, &second);
    EXPECT_EQ(second.GetBitmapHeaderCount(), 0);
}

}  // namespace
