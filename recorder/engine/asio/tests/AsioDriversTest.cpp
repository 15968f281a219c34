/*
 * Checks how ASIO drivers are listed, chosen by name and turned into serializable device records,
 * using drivers that the tests register themselves. The loading tests call loadDriver and then
 * look at three results together: the log text, the current index in AsioDrivers and the global
 * pointer from GetCurrentAsioDriver. The device tests fill a collection from the registered
 * drivers and pass records through XmlPacker to compare or reread the XML. Registration has to
 * come before the lookup or enumeration that relies on it, and the tests expect to start without
 * drivers left over from an earlier one.
 */
#include <gtest/gtest.h>
#include <memory>
#include <string>

#include "CommonLibrary/serialization/PackableObjectCollection.h"
#include "CommonLibrary/serialization/RawMessage.h"
#include "CommonLibrary/serialization/XmlPacker.h"
#include "recorder/engine/asio/ASIODeviceInfo.h"
#include "recorder/engine/asio/AsioDrivers.h"
#include "recorder/engine/asio/AsioHostCalls.h"
#include "recorder/engine/asio/tests/AsioTestSupport.h"
#include "recorder/engine/asio/tests/RampSignal.h"

namespace asio_test {
namespace {

// Builds the log text expected for one name comparison. It ends in a comma and a space, so calls
// can be joined directly and followed by the open result. The argument order matters: compared is
// the result of strcmp(sought, found), not the reverse.
std::string Step(const std::string& sought, int index, const std::string& found, int compared) {
    return "asioGetDriverName() returned '0'. input name = '" + sought + "', name at index '" + std::to_string(index) +
           "' = '" + found + "', strcmp(" + sought + ", " + found + ") == '" + std::to_string(compared) + "', ";
}

// The missing driver is registered second but expected at index 0, so indexes here follow name
// order, not registration order. The search therefore logs a mismatch at 0 and a match at 1, and 1
// becomes the current index.
TEST(AsioDrivers, LoadingByNameLogsEveryComparisonAndMakesTheDriverCurrent) {
    ASSERT_TRUE(RegisterRampDriver({}));
    ASSERT_TRUE(RegisterMissingDriver("Alpha Missing"));
    AsioDrivers drivers;
    // The starting text proves that loadDriver appends to the caller's log instead of replacing
    // it.
    std::string log = "kept|";
    ASSERT_TRUE(drivers.loadDriver(kRampDriverName, &log));
    EXPECT_EQ(log, "kept|AsioDrivers::loadDriver() - " + Step(kRampDriverName, 0, "Alpha Missing", 1) +
                       Step(kRampDriverName, 1, kRampDriverName, 0) + "asioOpenDriver() Success.");
    EXPECT_EQ(drivers.GetCurrentDriverIndex(), 1);
    char name[32] = "x";
    EXPECT_TRUE(drivers.getCurrentDriverName(name));
    EXPECT_STREQ(name, kRampDriverName);
    ASSERT_NE(GetCurrentAsioDriver(), nullptr);
    ASIODriverInfo info{};
    // ASIOInit is a free function with no driver argument, so its success shows that loadDriver
    // also set the global driver. After removeCurrentDriver the same call must report
    // ASE_NotPresent.
    EXPECT_EQ(ASIOInit(&info), ASE_OK);
    EXPECT_STREQ(info.name, "Ramp Test Driver");
    EXPECT_EQ(info.driverVersion, 3);

    drivers.removeCurrentDriver();
    EXPECT_EQ(drivers.GetCurrentDriverIndex(), -1);
    EXPECT_EQ(GetCurrentAsioDriver(), nullptr);
    EXPECT_FALSE(drivers.getCurrentDriverName(name));
    // The buffer still held the driver name from the earlier call, so an empty string here shows
    // that the failing call clears it.
    EXPECT_STREQ(name, "");
    EXPECT_EQ(ASIOInit(&info), ASE_NotPresent);
}

TEST(AsioDrivers, ANameInAnotherCaseIsNotFound) {
    ASSERT_TRUE(RegisterRampDriver({}));
    AsioDrivers drivers;
    std::string log;
    EXPECT_FALSE(drivers.loadDriver("ramp test driver", &log));
    // strcmp compares bytes, so case counts: lowercase r is greater than uppercase R, which gives
    // the positive result. The log expects exactly 1, although the C standard promises just the
    // sign.
    EXPECT_EQ(log, "AsioDrivers::loadDriver() - " + Step("ramp test driver", 0, kRampDriverName, 1));
    EXPECT_EQ(drivers.GetCurrentDriverIndex(), -1);
    EXPECT_EQ(GetCurrentAsioDriver(), nullptr);
}

TEST(AsioDrivers, ADriverThatCannotBeOpenedLeavesThePreviousOneLoaded) {
    ASSERT_TRUE(RegisterRampDriver({}));
    ASSERT_TRUE(RegisterMissingDriver("Alpha Missing"));
    AsioDrivers drivers;
    std::string log;
    ASSERT_TRUE(drivers.loadDriver(kRampDriverName, &log));
    // Needed because loadDriver appends; otherwise the text of the successful load would precede
    // the text compared below.
    log.clear();
    EXPECT_FALSE(drivers.loadDriver("Alpha Missing", &log));
    // The match at index 0 ends the search, so the second registered driver is not logged. Opening
    // then fails, and the index stays at 1 from the earlier load.
    EXPECT_EQ(log, "AsioDrivers::loadDriver() - " + Step("Alpha Missing", 0, "Alpha Missing", 0) +
                       "asioOpenDriver() Failed code = DEVICE NOT FOUND");
    EXPECT_EQ(drivers.GetCurrentDriverIndex(), 1);
    EXPECT_NE(GetCurrentAsioDriver(), nullptr);

    // Without a previous driver nothing is loaded afterwards.
    drivers.removeCurrentDriver();
    EXPECT_FALSE(drivers.loadDriver("Alpha Missing", &log));
    EXPECT_EQ(drivers.GetCurrentDriverIndex(), -1);
    EXPECT_EQ(GetCurrentAsioDriver(), nullptr);
}

TEST(AsioDrivers, WithoutInstalledDriversTheLogHoldsOnlyItsHead) {
    AsioDrivers drivers;
    std::string log;
    EXPECT_FALSE(drivers.loadDriver("Tessaly", &log));
    EXPECT_EQ(log, "AsioDrivers::loadDriver() - ");
    char storage[2][32];
    char* names[2] = {storage[0], storage[1]};
    EXPECT_EQ(drivers.getDriverNames(names, 2), 0);
}

TEST(AsioDrivers, DriverNamesAreCutToThirtyOneCharactersAndLimitedByTheMaximum) {
    ASSERT_TRUE(RegisterMissingDriver("A driver with a rather long name that goes on"));
    ASSERT_TRUE(RegisterMissingDriver("B"));
    ASSERT_TRUE(RegisterMissingDriver("C"));
    AsioDrivers drivers;
    char storage[2][32];
    char* names[2] = {storage[0], storage[1]};
    // Three drivers are registered but there is room for two, so the result is 2 and C is left
    // out. Each row of 32 bytes holds 31 characters plus the terminating null.
    ASSERT_EQ(drivers.getDriverNames(names, 2), 2);
    EXPECT_STREQ(names[0], "A driver with a rather long nam");
    EXPECT_STREQ(names[1], "B");
}

// Returns the packer's content as a string, or an empty one if SaveToBuffer gives null. The
// unique_ptr frees the message, and the explicit length avoids relying on a terminating null.
std::string Text(ObjectPacker& packer) {
    std::unique_ptr<RawMessage> m(packer.SaveToBuffer());
    return m ? std::string(reinterpret_cast<const char*>(m->GetData()), static_cast<size_t>(m->GetLength())) : "";
}

TEST(ASIODeviceInfoTest, EnumerationGivesOneRecordPerDriverWithOnlyItsName) {
    PackableObjectCollection empty("ASIODevices");
    // With no drivers, enumeration reports false and leaves the collection empty.
    EXPECT_FALSE(EnumerateASIODeviceInfo(&empty));
    EXPECT_EQ(empty.GetCount(), 0);

    ASSERT_TRUE(RegisterRampDriver({}));
    ASSERT_TRUE(RegisterMissingDriver("Alpha Missing"));
    PackableObjectCollection devices("ASIODevices");
    ASSERT_TRUE(EnumerateASIODeviceInfo(&devices));
    ASSERT_EQ(devices.GetCount(), 2);
    EXPECT_EQ(static_cast<ASIODeviceInfo*>(devices.GetAt(0))->GetDescription(), "Alpha Missing");
    EXPECT_EQ(static_cast<ASIODeviceInfo*>(devices.GetAt(1))->GetDescription(), kRampDriverName);
    EXPECT_EQ(GetCurrentAsioDriver(), nullptr);  // nothing was loaded

    XmlPacker packer("ASIODeviceInfo");
    // This record belongs to a driver that cannot be opened, yet it serializes: the numbers are
    // written as 0 and the unset texts as empty elements.
    ASSERT_TRUE(devices.GetAt(0)->Serialize(&packer));
    EXPECT_EQ(Text(packer),
              "<ASIODeviceInfo>\n"
              "    <description>Alpha Missing</description>\n"
              "    <inputChannelCount>0</inputChannelCount>\n"
              "    <defaultSamplingRate>0</defaultSamplingRate>\n"
              "    <perChannelBufferSizeInBytes>0</perChannelBufferSizeInBytes>\n"
              "    <audioFormatTypeDescription></audioFormatTypeDescription>\n"
              "    <asioSampleTypeDescription></asioSampleTypeDescription>\n"
              "</ASIODeviceInfo>\n");
}

TEST(ASIODeviceInfoTest, ReadingBackNeedsTheDescription) {
    ASIODeviceInfo written;
    written.SetDescription("Tessaly");
    written.SetInputChannelCount(8);
    written.SetDefaultSamplingRate(44100);
    // The values differ from one another and from the defaults of zero and empty text, so a
    // dropped or swapped field would show up after rereading.
    written.SetPerChannelBufferSizeInBytes(1152);
    written.SetAudioFormatTypeDescription("AFT_SINT16");
    written.SetAsioSampleTypeDescription("ASIOSTInt16LSB");
    XmlPacker packer("ASIODeviceInfo");
    ASSERT_TRUE(written.Serialize(&packer));
    const std::string text = Text(packer);

    // Parses the XML with a new packer and returns the result of Deserialize alone. The fields are
    // written into the caller's object, so each call below passes a fresh one.
    auto load = [](const std::string& xml, ASIODeviceInfo* info) {
        XmlPacker reader("ASIODeviceInfo");
        RawMessage m(xml.data(), static_cast<int32_t>(xml.size()));
        reader.LoadFromBuffer(&m);
        return info->Deserialize(&reader);
    };
    ASIODeviceInfo read;
    ASSERT_TRUE(load(text, &read));
    EXPECT_EQ(read.GetDescription(), "Tessaly");
    EXPECT_EQ(read.GetInputChannelCount(), 8);
    EXPECT_EQ(read.GetDefaultSamplingRate(), 44100);
    EXPECT_EQ(read.GetPerChannelBufferSizeInBytes(), 1152);
    EXPECT_EQ(read.GetAudioFormatTypeDescription(), "AFT_SINT16");
    EXPECT_EQ(read.GetAsioSampleTypeDescription(), "ASIOSTInt16LSB");

    std::string withoutDescription = text;
    const size_t from = withoutDescription.find("    <description>");
    // Removes the whole line, indentation and newline included. Here the newline lies 38
    // characters after from, and the added 1 makes the erased length 39. The element must be
    // present, since erase throws if from is npos.
    withoutDescription.erase(from, withoutDescription.find('\n', from) - from + 1);
    ASIODeviceInfo partial;
    EXPECT_FALSE(load(withoutDescription, &partial));
    EXPECT_EQ(partial.GetInputChannelCount(), 8);  // the other fields were still read
    EXPECT_EQ(partial.GetDescription(), "");
}

}  // namespace
}  // namespace asio_test
