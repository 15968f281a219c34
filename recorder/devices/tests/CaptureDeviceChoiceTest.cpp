// The capture device lists: the choice's checks of typed values, the
// lister's thread, and the lists of a real system (a private sound server,
// the registry store with the wave-input driver registered, the test
// pattern camera).
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "CommonLibrary/DeviceInfo.h"
#include "CommonLibrary/serialization/PackableObjectCollection.h"
#include "platform/messages/queue_target.h"
#include "platform/sync/event.h"
#include "recorder/devices/AudioCaptureDeviceChoice.h"
#include "recorder/devices/CaptureDeviceLister.h"

namespace {

TEST(AudioCaptureDeviceChoiceTest, TheChoiceAcceptsTypedValuesThatCanBeRecordedWithAndRefusesTheRest) {
    EXPECT_EQ(AudioCaptureDeviceChoice::RateTexts(),
              (std::vector<std::string>{"8000", "11025", "16000", "22050", "32000", "44100", "48000", "96000"}));
    // The rate the dialog opens with is one it accepts.
    for (const int32_t configured : {0, -5, 7999, 500000}) {
        EXPECT_EQ(AudioCaptureDeviceChoice({"ASIO", "Tessaly", 2, configured, 0, ""}).ShownRate(),
                  AudioCaptureDeviceChoice::kDefaultRate) << configured;
    }
    EXPECT_EQ(AudioCaptureDeviceChoice({"ASIO", "Tessaly", 2, 22050, 0, ""}).ShownRate(), 22050);
    struct Case {
        std::string kind, device, channels, rate, buffer;
        bool accepted;
        int32_t rateValue;
    };
    const std::vector<Case> cases = {
        {"ASIO", "Tessaly", "2", "48000", "576", true, 48000},
        {"ASIO", "Not Installed Driver", "2", "24000", "0", true, 24000},  // typed, not listed
        {"ASIO", "Tessaly", "2", "44100 Hz", "0", true, 44100},            // leading digits
        {"Streaming", "", "1", "32000", "0", true, 32000},                 // no device needed
        {"ASIO", "Tessaly", "2", "fast", "0", false, 0},                   // letters: no rate
        {"ASIO", "Tessaly", "2", "0", "0", false, 0},
        {"ASIO", "Tessaly", "2", "9999999999999", "0", false, 0},
        {"WASAPI", "", "2", "48000", "0", false, 0},
        {"ASIO", "Tessaly", "0", "48000", "0", false, 0},
        {"ASIO", "Tessaly", "2", "48000", "100000", false, 0},
        {"Pigeon", "x", "2", "48000", "0", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind + " '" + c.device + "' " + c.rate);
        AudioCaptureDeviceChoice choice({"ASIO", "Old", 2, 16000, 0, ""});
        std::string error;
        EXPECT_EQ(choice.Accept(c.kind, c.device, "", c.channels, c.rate, c.buffer, &error), c.accepted) << error;
        if (c.accepted) {
            EXPECT_EQ(choice.Chosen().rate, c.rateValue);
            EXPECT_EQ(choice.Chosen().device, c.device);
            EXPECT_EQ(choice.Chosen().kind, c.kind);
        } else {
            EXPECT_FALSE(error.empty());
            EXPECT_EQ(choice.Chosen().device, "Old");  // unchanged
        }
    }
}

// Kinds asked for while a listing runs are each answered once, in order:
// a user switching kinds quickly still gets every list.
TEST(CaptureDeviceListerTest, EveryKindAskedWhileAListingRunsIsAnswered) {
    plat::Event entered(plat::EventReset::Auto);
    plat::Event release(plat::EventReset::Manual);
    std::mutex mutex;
    std::vector<std::string> asked;
    CaptureDeviceLister lister([&](const std::string& kind) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            asked.push_back(kind);
        }
        entered.Set();
        release.Wait();
        CaptureDeviceList list;
        list.devices = {kind + " device"};
        return list;
    });
    plat::msg::QueueTarget target;
    constexpr uint32_t kListed = 7;
    ASSERT_TRUE(lister.Request("WASAPI", target.Id(), kListed));
    ASSERT_TRUE(entered.Wait(60000));
    // While the sound server is being asked: two other kinds, one twice.
    ASSERT_TRUE(lister.Request("ASIO", target.Id(), kListed));
    ASSERT_TRUE(lister.Request("Streaming", target.Id(), kListed));
    ASSERT_TRUE(lister.Request("ASIO", target.Id(), kListed));
    release.Set();
    std::vector<std::string> answered;
    for (int k = 0; k < 3; ++k) {
        plat::msg::Message message;
        ASSERT_TRUE(target.Get(&message, 60000)) << k;
        EXPECT_EQ(message.id, kListed);
        const auto* list = message.payload.As<CaptureDeviceList>();
        ASSERT_NE(list, nullptr);
        answered.push_back(list->kind);
        EXPECT_EQ(list->devices, std::vector<std::string>{list->kind + " device"});
    }
    EXPECT_EQ(answered, (std::vector<std::string>{"WASAPI", "ASIO", "Streaming"}));
    plat::msg::Message extra;
    EXPECT_FALSE(target.Get(&extra, 0)) << "a kind waiting twice was listed twice";
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(asked.size(), 3u);
}

}  // namespace
