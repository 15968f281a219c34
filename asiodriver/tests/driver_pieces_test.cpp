/*
 * Tests parts of the driver one at a time by calling their code directly, with no host and no
 * capture running. They range from the splitting of stereo frames through settings, priorities and
 * diagnostic output to the packet queue. The diagnostic level and the chosen priority class are
 * state of the whole process, so the tests that change them put them back at the end. Settings and
 * device lists are written by the test that reads them.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

#include "asiodriver/asio_sample.h"
#include "asiodriver/debug_out.h"
#include "asiodriver/driver_settings.h"
#include "asiodriver/priority_class.h"
#include "asiodriver/wave_in_devices.h"
#include "asiodriver/wave_packet.h"
#include "asiodriver/waveio.h"
#include "asiodriver/tests/test_support.h"
#include "platform/fmt/c_format.h"
#include "platform/sync/thread.h"
#include "tools/testsupport/temp_dir.h"

namespace tessaly {
namespace {

TEST(SplitStereo, LeftTakesTheFirstTwoBytesOfEachFrameAndRightTheLastTwo) {
    std::vector<uint8_t> frames(2048);
    // 7 is odd, so i * 7 takes 256 different values in any 256 neighbouring bytes, and a byte
    // taken from the wrong place in a frame shows.
    for (size_t i = 0; i < frames.size(); ++i) frames[i] = static_cast<uint8_t>(i * 7);
    Chunk left, right;
    SplitStereo(frames.data(), frames.size(), &left, &right);
    ASSERT_EQ(left.size(), 1024u);
    ASSERT_EQ(right.size(), 1024u);
    // 2048 bytes are 512 frames of four. Frame 1 is bytes 4 to 7: 4 and 5 go to left[2] and
    // left[3], 6 and 7 to right[2] and right[3].
    for (size_t f = 0; f < 512; ++f) {
        EXPECT_EQ(left[2 * f], frames[4 * f]);
        EXPECT_EQ(left[2 * f + 1], frames[4 * f + 1]);
        EXPECT_EQ(right[2 * f], frames[4 * f + 2]);
        EXPECT_EQ(right[2 * f + 1], frames[4 * f + 3]);
    }
    // A partial frame at the end is not split into half samples.
    SplitStereo(frames.data(), 6, &left, &right);
    // 6 bytes are one and a half frames. Only the whole one counts, which gives 2 bytes a side,
    // where halving the length would give 3.
    EXPECT_EQ(left.size(), 2u);
}

TEST(PriorityClass, NamesMatchIgnoringCaseAndUnknownNamesChangeNothing) {
    struct Case {
        const char* name;
        bool known;
        int nice;
    };
    // The last name ends in a blank: the whole name has to match, not just its beginning.
    for (Case c : {Case{"normal", true, 0}, Case{"NORMAL", true, 0}, Case{"Below Normal", true, 5},
                   Case{"ABOVE NORMAL", true, -5}, Case{"high", true, -10}, Case{"Realtime", true, -20},
                   Case{"idle", true, 19}, Case{"turbo", false, 0}, Case{"", false, 0}, Case{"NORMAL ", false, 0}}) {
        int nice = 1234;
        EXPECT_EQ(NiceValueOfPriorityClass(c.name, &nice), c.known) << c.name;
        if (c.known) {
            EXPECT_EQ(nice, c.nice) << c.name;
        }
    }
    EXPECT_FALSE(ApplyPriorityClass("turbo"));
    EXPECT_TRUE(ApplyPriorityClass("normal"));
}

TEST(PriorityClass, MovesOnlyTheDriversOwnThreads) {
    // Lowering needs no privilege, so the test runs under any account.
    const auto niceOfThisThread = [] { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())); };
    // Linux keeps a niceness for each thread and getpriority accepts a thread id, so the lambda
    // reads the thread that calls it.
    const int hostBefore = niceOfThisThread();
    ASSERT_TRUE(ApplyPriorityClass("BELOW NORMAL"));
    EXPECT_EQ(niceOfThisThread(), hostBefore);  // the host's thread is left alone

    int driverBefore = 0, driverAfter = 0;
    plat::Thread driverThread;
    // ApplyPriorityClass only notes the class; a driver thread takes it on by calling
    // ApplyPriorityClassToCurrentThread itself.
    ASSERT_TRUE(driverThread.Start("DriverLike", [&] {
        driverBefore = niceOfThisThread();
        ApplyPriorityClassToCurrentThread();
        driverAfter = niceOfThisThread();
    }));
    // Both results are written by the other thread and may be read only after the join.
    driverThread.Join();
    // The class counts from the niceness the thread already had, and 19 is the highest there is: 0
    // becomes 5, 17 becomes 19.
    EXPECT_EQ(driverAfter, std::min(driverBefore + 5, 19));
    EXPECT_EQ(niceOfThisThread(), hostBefore);
    ASSERT_TRUE(ApplyPriorityClass("NORMAL"));
}

TEST(DriverSettings, NumberedWaveDevicesAreReadAsFarAsTheConfigurationWritesThem) {
    // A driver name of its own keeps these values out of the settings of the registered driver.
    const char* driver = "TessalyNumberedNames";
    for (int n = 1; n <= 255; ++n) {
        // %02d pads to two digits but does not cut: 1 gives "Wave Device01" and 100 gives "Wave
        // Device100".
        ASSERT_TRUE(WriteStringSetting(driver, plat::Format("Wave Device%02d", n).c_str(),
                                       plat::Format("Mic %d", n)));
    }
    std::vector<std::string> names = ReadNumberedWaveDeviceNames(driver, 128);
    ASSERT_EQ(names.size(), 254u);  // 255 is past what is ever written
    EXPECT_EQ(names.front(), "Mic 1");
    // Number 100 is the first with three digits, so the reader must form names as the writer does.
    EXPECT_EQ(names[99], "Mic 100");
    EXPECT_EQ(names.back(), "Mic 254");
    // The list ends at the first empty value.
    ASSERT_TRUE(WriteStringSetting(driver, "Wave Device03", ""));
    // Numbers 4 to 254 still hold names, but nothing behind the gap at 3 is read.
    EXPECT_EQ(ReadNumberedWaveDeviceNames(driver, 128), (std::vector<std::string>{"Mic 1", "Mic 2"}));
}

TEST(DebugOut, WritesOnlyLinesUpToTheLevelInTheDriversFormat) {
    testsupport::TempDir dir;
    std::string text;
    {
        test::StderrCapture capture(dir.file("err.txt"));
        g_diagnosticLevel = 3;
        for (int level = 0; level <= 5; ++level) DebugOut(level, "line at %d\r\n", level);
        g_diagnosticLevel = 5;
        // The same level that was dropped in the loop is written once the limit is raised to 5.
        EXPECT_EQ(DebugOut(5, "five again\r\n"), 5);
        text = capture.Text();
    }
    g_diagnosticLevel = 3;
    for (int level = 0; level <= 3; ++level) {
        EXPECT_NE(text.find(plat::Format("|    Tessaly | %02d | line at %d\n", level, level)), std::string::npos)
            << text;
    }
    EXPECT_EQ(text.find("line at 4"), std::string::npos);
    EXPECT_EQ(text.find("line at 5"), std::string::npos);
    EXPECT_NE(text.find("|    Tessaly | 05 | five again\n"), std::string::npos);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    // "HH:MM:SS.hh | "
    ASSERT_GE(text.size(), 14u);
    EXPECT_EQ(text[2], ':');
    EXPECT_EQ(text[5], ':');
    EXPECT_EQ(text[8], '.');
    // The time takes characters 0 to 10 and the separator the next three, hence the 14 required
    // above.
    EXPECT_EQ(text.substr(11, 3), " | ");
}

TEST(WaveInDevices, PrefixesMatchIgnoringCaseOverThePrefixLength) {
    EXPECT_TRUE(BeginsWithIgnoringCase("USB Audio CODEC", "usb audio"));
    // An empty prefix matches every name.
    EXPECT_TRUE(BeginsWithIgnoringCase("USB Audio CODEC", ""));
    // A name shorter than the prefix does not match, even though it agrees as far as it goes.
    EXPECT_FALSE(BeginsWithIgnoringCase("USB", "USB Audio"));
    EXPECT_FALSE(BeginsWithIgnoringCase("Line In", "USB"));
}

TEST(WaveInDevices, TheListHoldsTheDescribedCapturePcmsWithShortProductNames) {
    testsupport::TempDir dir;
    // Neither file is ever written: a device is listed for its declaration and description,
    // without being opened.
    ASSERT_TRUE(test::UseAlsaConfiguration(
        dir.file("asoundrc"),
        {{"first", "First Device", dir.file("a.raw")},
         {"second", "A description much longer than thirty-one bytes", dir.file("b.raw")}},
        false));
    auto devices = ListWaveInDevices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].pcmName, "first");
    EXPECT_EQ(devices[0].productName, "First Device");
    // The cut comes after 31 bytes and leaves the blank at the end in place.
    EXPECT_EQ(devices[1].productName, "A description much longer than ");
    EXPECT_EQ(devices[1].productName.size(), 31u);
}

TEST(WaveErrors, TextsOfTheWaveInputCodes) {
    EXPECT_EQ(CWaveio::GetErrorText(2), "Bad device id");
    EXPECT_EQ(CWaveio::GetErrorText(4), "Resource is already allocated");
    EXPECT_EQ(CWaveio::GetErrorText(32), "No wave device supports format");
    EXPECT_EQ(CWaveio::GetErrorText(34), "Header not prepared");
    // A code without a text of its own gets one that carries its number.
    EXPECT_EQ(CWaveio::GetErrorText(99), "Unknown error '99'");
}

}  // namespace
}  // namespace tessaly

namespace tessaly {
namespace {

TEST(BlockQueue, APacketBeyondTheLimitIsDropped) {
    plat::com::HRESULT result = plat::com::E_FAIL;
    CUnknown* object = AsioSample::CreateInstance(nullptr, &result);
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(result, plat::com::S_OK);
    // CreateInstance hands the object over with no reference counted. This is the first and only
    // one, which is why the release at the end returns 0.
    object->NonDelegatingAddRef();
    auto* driver = static_cast<AsioSample*>(object);
    // Without init no block thread takes packets out.
    for (size_t i = 0; i < AsioSample::kQueueLimit; ++i) {
        // The packet's ownership moves into the call, so the test has nothing to free.
        ASSERT_TRUE(driver->QueuePacket(std::make_unique<CWavePacket>())) << i;
    }
    // The queue now holds kQueueLimit packets, and the caller learns of the refusal only from the
    // result.
    EXPECT_FALSE(driver->QueuePacket(std::make_unique<CWavePacket>()));
    EXPECT_EQ(object->NonDelegatingRelease(), 0u);
}

}  // namespace
}  // namespace tessaly
