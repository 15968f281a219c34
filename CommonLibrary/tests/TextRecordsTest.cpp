// The older text forms of the configuration, device and status records.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "CommonLibrary/CCoreRecorderConfig.h"
#include "CommonLibrary/CRecorderConfig.h"
#include "CommonLibrary/CRecorderDefinition.h"
#include "CommonLibrary/CRecorderInfo.h"
#include "CommonLibrary/CRecorderStatus.h"
#include "CommonLibrary/ChxVirtualChannel.h"
#include "CommonLibrary/DeviceInfo.h"
#include "CommonLibrary/StatusRecords.h"
#include "CommonLibrary/TextRecord.h"
#include "CommonLibrary/chxBitmapHeaderCollection.h"
#include "CommonLibrary/chxSchedule.h"

namespace {

// Joins pieces with a separator byte: J(0x81, {"a", "b"}) is "a\x81b".
std::string J(unsigned char separator, const std::vector<std::string>& pieces) {
    return textrecord::Join(pieces, separator);
}
// Each piece followed by the separator.
std::string T(unsigned char separator, const std::vector<std::string>& pieces) {
    std::string out;
    // The final separator matters to readers: "1" and "2" written this way split into three
    // pieces, the last one empty, while J gives two.
    for (const std::string& p : pieces) out += p + static_cast<char>(separator);
    return out;
}
size_t CountByte(const std::string& text, unsigned char b) {
    // The cast makes both sides the same type. Where char is signed, a stored 0x81 is -127 and
    // would never equal the unsigned value 129.
    return static_cast<size_t>(std::count(text.begin(), text.end(), static_cast<char>(b)));
}

// The six members not set here are expected to start at zero, as the format line test shows. 40 is
// the size of the header structure itself.
BITMAPINFOHEADER Vga() {
    BITMAPINFOHEADER h;
    h.biWidth = 640;
    h.biHeight = 480;
    h.biPlanes = 1;
    h.biBitCount = 24;
    h.biSize = 40;
    return h;
}

// ---- conventions ----

TEST(SelmarkTextConventions, NumbersAndFlagsReadAsTheFormSays) {
    // A number may have leading spaces and a sign, and ends at the first character that is no
    // digit. Text without a number gives 0. The flag is true in the rows whose number is 1, so "2"
    // is false.
    struct Case {
        const char* field;
        int32_t number;
        bool flag;
    } cases[] = {{"1", 1, true},   {"01", 1, true},  {"2", 2, false}, {"0", 0, false}, {"abc", 0, false},
                 {"", 0, false},   {" -7x", -7, false}, {"+1", 1, true}, {"12ab", 12, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(textrecord::ReadNumber(c.field), c.number) << c.field;
        EXPECT_EQ(textrecord::ReadFlag(c.field), c.flag) << c.field;
    }
}

TEST(SelmarkTextConventions, SplittingKeepsEmptyPiecesAndGivesNoneForEmptyText) {
    EXPECT_TRUE(textrecord::Split("", 0x81).empty());
    // The literal is broken before b because a hex escape takes in all the hex digits that follow
    // it. The two neighbouring separators give one empty piece and the final one gives another.
    EXPECT_EQ(textrecord::Split("a\x81\x81" "b\x81", 0x81), (std::vector<std::string>{"a", "", "b", ""}));
}

TEST(SelmarkTextConventions, TextFieldsRoundTripWhatWindows1252HoldsAndNeverSplit) {
    // UTF-8 "Á" is C3 81 and "É" C3 89: stored raw they would split a record.
    CRecorderDefinition d("\xC3\x81rea \xC3\x89ste", "\xD0\x9C\xD0\xB8\xD1\x80 \xE2\x80\xA6 | ~", 1, 2, 3, true);
    const std::string text = d.Serialize();
    // Six fields need five separators and there is none at the end. The raw C3 81 of the label
    // would have made it six.
    EXPECT_EQ(CountByte(text, 0x81), 5u);
    for (unsigned char b = 0x82; b <= 0x89; ++b) EXPECT_EQ(CountByte(text, b), 0u) << int(b);
    CRecorderDefinition back(text);
    EXPECT_EQ(back._sLabel, "\xC3\x81rea \xC3\x89ste");
    // The three Cyrillic letters have no byte in Windows-1252. The ellipsis has one, 0x85, but
    // that value separates lists in these records, so it is replaced as well.
    EXPECT_EQ(back._sIP, "??? ? | ~");
    EXPECT_EQ(back._nRecorderPort, 1u);
    EXPECT_TRUE(back._bAutoConnect);

    // The same texts deep inside the core configuration's nesting.
    CCoreRecorderConfig core{std::string()};
    core.MachineName = "\xC3\x89" "cole";
    chxVideoDeviceInfo cam;
    cam.SetDescription("Cam\xC3\x81 \xE2\x80\xA6");
    cam.AddBitmapHeader(Vga());
    core.VideoDevices.AddVideoCaptureDeviceInto(&cam);
    CRecorderConfig rec{std::string()};
    rec.Location = "Sala \xC3\x89";
    ChxVirtualChannel ch;
    ch.description = "Juez \xC3\x81";
    ch.AddMap(0);
    rec.AddChannelCopy(&ch);
    core.AddVirtualRecorderConfigurationCopy(&rec);
    // The text nests its levels by separator: 0x81 between fields, 0x82 behind the devices and
    // between recorders, 0x83 between devices, 0x84 inside a device or channel, 0x85 between
    // formats or channels, and 0x89 inside a format. A separator byte left in a name would end a
    // piece at one of these levels and shift what follows.
    CCoreRecorderConfig copy(core.Serialize());
    EXPECT_EQ(copy.MachineName, "\xC3\x89" "cole");
    ASSERT_EQ(copy.VideoDevices.GetVideoCaptureDeviceCount(), 1);
    EXPECT_EQ(copy.VideoDevices.GetVideoCaptureDeviceInfo(0)->GetDescription(), "Cam\xC3\x81 ?");
    EXPECT_EQ(copy.VideoDevices.GetVideoCaptureDeviceInfo(0)->GetBitmapHeaderCount(), 1);
    ASSERT_EQ(copy.GetVirtualRecorderConfigurationCount(), 1);
    EXPECT_EQ(copy.GetVirtualRecorderConfiguration(0)->Location, "Sala \xC3\x89");
    ASSERT_EQ(copy.GetVirtualRecorderConfiguration(0)->GetChannelCount(), 1);
    EXPECT_EQ(copy.GetVirtualRecorderConfiguration(0)->GetChannel(0)->description, "Juez \xC3\x81");
}

// ---- video device records ----

TEST(SelmarkTextVideoDevices, CaptureFormatLineIsAlphabeticalWithFinal0x89) {
    const BITMAPINFOHEADER vga = Vga();
    // The order follows the member names, not the structure: bit count 24 comes first, height 480
    // fifth and width 640 ninth. Stored texts depend on this order.
    EXPECT_EQ(chxBitmapHeaderCollection::SerializeBITMAPINFOHEADER(&vga, 0x89),
              T(0x89, {"24", "0", "0", "0", "480", "1", "40", "0", "640", "0", "0"}));
    BITMAPINFOHEADER fourcc = vga;
    // The value is above the signed 32-bit maximum and is written as a signed number, 2147483649 -
    // 4294967296 = -2147483647. Reading must turn it back into the same unsigned bits.
    fourcc.biCompression = 0x80000001u;
    const std::string text = chxBitmapHeaderCollection::SerializeBITMAPINFOHEADER(&fourcc, 0x89);
    EXPECT_NE(text.find("-2147483647"), std::string::npos);
    BITMAPINFOHEADER back;
    chxBitmapHeaderCollection::BITMAPINFOHEADERFromSerialized(text, back, 0x89);
    EXPECT_EQ(back, fourcc);
    // Missing fields are 0; surplus ones are ignored.
    BITMAPINFOHEADER partial = vga;
    // The header starts with a width of 640, so the zero width below proves that missing fields
    // are overwritten and not kept. The 7 lands in the fourth member by name, the compression.
    chxBitmapHeaderCollection::BITMAPINFOHEADERFromSerialized(J(0x89, {"16", "x", "", "7"}), partial, 0x89);
    EXPECT_EQ(partial.biBitCount, 16);
    EXPECT_EQ(partial.biCompression, 7u);
    EXPECT_EQ(partial.biWidth, 0);
    EXPECT_EQ(partial.biSize, 0u);
}

TEST(SelmarkTextVideoDevices, DeviceWithTwoFormatsAndEmptyDevice) {
    chxVideoDeviceInfo cam;
    cam.SetDescription("Cam");
    BITMAPINFOHEADER small = Vga();
    small.biWidth = 320;
    cam.AddBitmapHeader(Vga());
    cam.AddBitmapHeader(small);
    const std::string text = cam.Serialize();
    // One 0x85 stands between the two formats and none behind them; one 0x84 parts the name from
    // the format list.
    EXPECT_EQ(CountByte(text, 0x85), 1u);
    EXPECT_EQ(CountByte(text, 0x84), 1u);
    chxVideoDeviceInfo back(text, '\x84');
    EXPECT_EQ(back.GetDescription(), "Cam");
    ASSERT_EQ(back.GetBitmapHeaderCount(), 2);
    BITMAPINFOHEADER h;
    ASSERT_TRUE(back.CopyBitmapHeader(1, &h));
    EXPECT_EQ(h, small);

    // Empty text has no pieces, so this device gets no formats at all, not a single zero one.
    chxVideoDeviceInfo empty(std::string(), '\x84');
    EXPECT_EQ(empty.GetDescription(), "");
    EXPECT_EQ(empty.GetBitmapHeaderCount(), 0);
    // Adjacent list separators give an all-zero format between the others.
    chxBitmapHeaderCollection list(cam.GetBitmapInfoCollection()->Serialize() + "\x85", '\x85');
    // The separator added behind two formats leaves an empty third piece, and each piece of a list
    // counts as a format.
    EXPECT_EQ(list.GetCount(), 3);
    EXPECT_EQ(*list.GetBIH(2), BITMAPINFOHEADER{});
}

TEST(SelmarkTextVideoDevices, DeviceListNamesAndReading) {
    chxVideoDeviceInfoCollection list;
    chxVideoDeviceInfo a, b, c;
    a.SetDescription("Camera");
    b.SetDescription("Camera");
    c.SetDescription("CAMERA");
    // Adding compares names with their letter case: the second "Camera" is refused, while "CAMERA"
    // is a new name.
    EXPECT_TRUE(list.AddVideoCaptureDeviceInto(&a));
    EXPECT_FALSE(list.AddVideoCaptureDeviceInto(&b));
    EXPECT_TRUE(list.AddVideoCaptureDeviceInto(&c));
    // Looking up ignores letter case and returns the first match. Both calls give device 0, so the
    // device named "CAMERA" at index 1 is reached by its index.
    EXPECT_EQ(list.GetVideoCaptureDeviceInfo("camera"), list.GetVideoCaptureDeviceInfo(0));
    EXPECT_EQ(list.GetVideoCaptureDeviceInfo("CAMERA"), list.GetVideoCaptureDeviceInfo(0));
    // The list holds two devices, so 2 is the first index past the end and gives null. A negative
    // index is an error of the caller and throws.
    EXPECT_EQ(list.GetVideoCaptureDeviceInfo(2), nullptr);
    EXPECT_EQ(list.GetVideoCaptureDeviceInfo("none"), nullptr);
    EXPECT_THROW(list.GetVideoCaptureDeviceInfo(-1), std::invalid_argument);

    // Reading appends behind the devices held.
    list.FromSerialized(J(0x83, {J(0x84, {"One", ""}), J(0x84, {"Two", ""})}));
    // Two devices were held and two are read, so the new ones take the indexes 2 and 3.
    ASSERT_EQ(list.GetVideoCaptureDeviceCount(), 4);
    EXPECT_EQ(list.GetVideoCaptureDeviceInfo(0)->GetDescription(), "Camera");
    EXPECT_EQ(list.GetVideoCaptureDeviceInfo(3)->GetDescription(), "Two");
}

TEST(SelmarkTextVideoDevices, CloneIsAUnionAndCopyZeroesPastTheEnd) {
    BITMAPINFOHEADER small = Vga(), tiny = Vga();
    small.biWidth = 320;
    tiny.biWidth = 160;
    chxBitmapHeaderCollection target, source;
    target.AddBIH(Vga());
    target.AddBIH(small);
    source.AddBIH(small);
    source.AddBIH(tiny);
    target.Clone(source);
    // The 320 format is in both lists and is not added twice. The target keeps its own order, 640
    // then 320, and the new 160 goes behind them.
    ASSERT_EQ(target.GetCount(), 3);
    EXPECT_EQ(*target.GetBIH(2), tiny);

    // The header starts filled so that the check can tell a failed copy that clears it from one
    // that leaves it alone.
    BITMAPINFOHEADER out = Vga();
    EXPECT_FALSE(target.CopyBIH(3, &out));
    EXPECT_EQ(out, BITMAPINFOHEADER{});
    EXPECT_THROW(target.CopyBIH(-1, &out), std::invalid_argument);
}

// ---- virtual recorder configuration, channels, schedules ----

TEST(SelmarkTextRecorderConfig, DefaultTextHas47FieldsAndReadsBack) {
    const CRecorderConfig c{std::string()};
    const std::string text = c.Serialize();
    const std::vector<std::string> fields = textrecord::Split(text, 0x81);
    ASSERT_EQ(fields.size(), 47u);
    // The 47 fields have separators between them and none at the end, unlike the core
    // configuration, whose 26 fields each end with one.
    EXPECT_EQ(CountByte(text, 0x81), 46u);
    // Field 41 is a nested record: the eleven members of an unset video format, each ended by
    // 0x89, which the split at 0x81 leaves whole.
    EXPECT_EQ(fields[41], T(0x89, std::vector<std::string>(11, "0")));
    // Ports in their order, the defaults of the form.
    EXPECT_EQ(fields[8], "19800");
    EXPECT_EQ(fields[29], "19900");
    EXPECT_EQ(fields[30], "19700");
    EXPECT_EQ(fields[40], "20");
    EXPECT_EQ(fields[43], "9503");
    ASSERT_FALSE(c.AudioPath.empty());
    // The default path already carries its final separator, so reading the text back does not
    // change it.
    EXPECT_EQ(c.AudioPath.back(), '/');
    EXPECT_EQ(fields[3], c.PrelogPath);
    const CRecorderConfig back(text);
    EXPECT_FALSE(back.IsDifferent(&c));
    EXPECT_EQ(back.AudioPath, c.AudioPath);
}

TEST(SelmarkTextRecorderConfig, ReadingRulesForFields) {
    // A field that is missing keeps its default, while one that is present but empty or not a
    // number becomes 0. So the connection port stays 19800 in the two-field row and is 0 in the
    // last one. None of the rows is long enough to reach the quality, which remains 3.
    struct Case {
        const char* name;
        std::vector<std::string> fields;
        std::string location, audioPath;
        int32_t inputFormat, connectionPort, quality;
        bool archiver;
    } cases[] = {
        {"two fields, the rest defaults", {"Court", "/data/rec"}, "Court", "/data/rec/", 0, 19800, 3, false},
        {"letters in numbers read 0", {"C", "/r/", "", "", "", "abc", "", "", "x9"}, "C", "/r/", 0, 0, 3, false},
        {"empty path becomes a separator", {"C", ""}, "C", "/", 0, 19800, 3, false},
        {"flag 01 is true, 2 false",
         {"C", "/r", "", "", "", "5", "", "", "7", "", "", "", "", "01"}, "C", "/r/", 5, 7, 3, true},
        {"flag 2 is false", {"C", "/r", "", "", "", "", "", "", "", "", "", "", "", "2"}, "C", "/r/", 0, 0, 3, false},
    };
    for (const Case& c : cases) {
        const CRecorderConfig r(J(0x81, c.fields));
        EXPECT_EQ(r.Location, c.location) << c.name;
        // A path gets a final separator if it has none: "/data/rec" becomes "/data/rec/", while
        // "/r/" is left as it is.
        EXPECT_EQ(r.AudioPath, c.audioPath) << c.name;
        EXPECT_EQ(r.InputFormatIndex, c.inputFormat) << c.name;
        EXPECT_EQ(r.ConnectionPort, c.connectionPort) << c.name;
        EXPECT_EQ(r.Quality.load(), c.quality) << c.name;
        EXPECT_EQ(r.ArchiverAutoStart, c.archiver) << c.name;
    }
    // Pieces past the 47th are ignored.
    std::vector<std::string> many = textrecord::Split(CRecorderConfig(std::string()).Serialize(), 0x81);
    // The first field is changed so that the check below proves that a text of 49 pieces is still
    // read and not refused in favour of the defaults.
    many[0] = "Kept";
    many.push_back("extra");
    many.push_back("more");
    EXPECT_EQ(CRecorderConfig(J(0x81, many)).Location, "Kept");
}

TEST(SelmarkTextRecorderConfig, ChannelsReadDropDuplicatesAndCompareWithoutOrder) {
    // A channel is its index, its description and a list of mapped numbers. The second 1 is
    // dropped on reading, so the text written back is shorter than the text read.
    ChxVirtualChannel ch(J(0x84, {"3", "Judge", J(0x83, {"0", "1", "1"})}));
    EXPECT_EQ(ch.channelIndex, 3);
    EXPECT_EQ(ch.description, "Judge");
    EXPECT_EQ(ch.GetMap(), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(ch.Serialize(), J(0x84, {"3", "Judge", J(0x83, {"0", "1"})}));

    // The map is compared as a set: 1, 0 equals 0, 1.
    ChxVirtualChannel reversed(J(0x84, {"3", "Judge", J(0x83, {"1", "0"})}));
    EXPECT_FALSE(ch.IsDifferent(&reversed));
    // After the change the map holds 1 and 2. The count is still two, so the comparison must look
    // at the values.
    reversed.RemoveMap(0);
    reversed.AddMap(2);
    EXPECT_TRUE(ch.IsDifferent(&reversed));
    // The map order alone would not matter here; the small j in the description makes the
    // difference.
    ChxVirtualChannel other(J(0x84, {"3", "judge", J(0x83, {"1", "0"})}));
    EXPECT_TRUE(ch.IsDifferent(&other));

    EXPECT_EQ(ChxVirtualChannel(std::string()).channelIndex, -1);
    const ChxVirtualChannel onlyNumber("4");
    EXPECT_EQ(onlyNumber.channelIndex, 4);
    EXPECT_EQ(onlyNumber.GetMappedCount(), 0);

    // In a configuration an empty channel piece gives channel -1.
    std::vector<std::string> fields(17);
    fields[16] = J(0x85, {ch.Serialize(), "", "5"});
    CRecorderConfig config(J(0x81, fields));
    ASSERT_EQ(config.GetChannelCount(), 3);
    EXPECT_EQ(config.GetChannel(1)->channelIndex, -1);
    EXPECT_EQ(config.GetChannel(2)->channelIndex, 5);
}

TEST(SelmarkTextRecorderConfig, SchedulesReadZeroRuleAndSurviveAnEmptyField) {
    // The three values are the type, the day of the week and the start hour. The other eight
    // fields read as 0 and are written out, so a short text comes back with all eleven.
    const chxSchedule daily(J('|', {"1", "0", "8"}));
    EXPECT_EQ(daily.type, 1);
    EXPECT_EQ(daily.startTimeHour, 8);
    EXPECT_EQ(daily.year, 0);
    EXPECT_EQ(daily.Serialize(), J('|', {"1", "0", "8", "0", "0", "0", "0", "0", "0", "0", "0"}));

    chxScheduleCollection list;
    list.FromSerialized(J(0x85, {daily.Serialize(), "", J('|', {"2", "3"})}));
    ASSERT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.GetAt(1)->Serialize(), J('|', std::vector<std::string>(11, "0")));
    EXPECT_EQ(list.GetAt(2)->dayOfWeek, 3);
    EXPECT_EQ(list.GetAt(3), nullptr);
    EXPECT_THROW(list.GetAt(-1), std::invalid_argument);
    EXPECT_THROW(list.RemoveSchedule(-1), std::invalid_argument);
    // An index past the end is ignored, in contrast to the negative one above. Just the next call
    // removes a schedule, which takes the count from 3 to 2.
    list.RemoveSchedule(9);
    list.RemoveSchedule(1);
    EXPECT_EQ(list.GetCount(), 2);

    // A configuration text with an empty schedule field keeps the schedules
    // held, while its channels are always replaced.
    CRecorderConfig c{std::string()};
    c.AddSchedule(&daily);
    c.AddChannel(J(0x84, {"1", "Old", ""}));
    CRecorderConfig source{std::string()};
    source.AddChannel(J(0x84, {"2", "New", ""}));
    // The source has no schedules, so its schedule field is empty and the daily schedule survives.
    // Its channel list replaces the old one, which leaves New as the single channel.
    c.Copy(&source);
    EXPECT_EQ(c.GetScheduleCount(), 1);
    ASSERT_EQ(c.GetChannelCount(), 1);
    EXPECT_EQ(c.GetChannel(0)->description, "New");
    source.AddSchedule(J('|', {"2"}));
    source.AddSchedule(J('|', {"0", "6"}));
    c.Copy(&source);
    // Two and not three: a schedule field with content replaces the schedules held instead of
    // adding to them.
    ASSERT_EQ(c.GetScheduleCount(), 2);
    EXPECT_EQ(c.GetSchedule(1)->dayOfWeek, 6);
}

TEST(SelmarkTextRecorderConfig, IsDifferentSeesLetterCaseAndCarriesTextOnlyMembers) {
    CRecorderConfig a{std::string()}, b{std::string()};
    a.Location = "Court";
    b.Location = "court";
    EXPECT_TRUE(a.IsDifferent(&b));
    b.Location = "Court";
    EXPECT_FALSE(a.IsDifferent(&b));
    // These members are set on a alone, so the checks after the copy prove that their values were
    // carried over.
    a.RecorderText4 = "carried";
    a.RecorderNumber10 = 5;
    a.RecorderFlag = true;
    a.SelectedVideoFormat = Vga();
    b.Copy(&a);
    EXPECT_EQ(b.RecorderText4, "carried");
    EXPECT_EQ(b.RecorderNumber10, 5);
    EXPECT_TRUE(b.RecorderFlag);
    EXPECT_EQ(b.SelectedVideoFormat, Vga());
    EXPECT_FALSE(a.IsDifferent(&b));
}

// ---- core configuration ----

TEST(SelmarkTextCoreConfig, DefaultTextIs26FieldsThenEmptyDevicesAndFinal0x82) {
    const CCoreRecorderConfig c{std::string()};
    // The fields are each ended by 0x81. The device text that follows is empty, and the closing
    // 0x82 ends it, so recorder texts can be appended directly.
    const std::string expected =
        T(0x81, {"", "", "-1", "-1", "0", "100", "44100", "20", "3", "256", "", "", "NORMAL", "", "", "-1", "4",
                 "19888", "-1", "57600", "5760", "1", "882", "0", "0", ""}) +
        "\x82";
    EXPECT_EQ(c.Serialize(), expected);
    const CCoreRecorderConfig back(expected);
    EXPECT_FALSE(back.IsDifferent(&c));
}

TEST(SelmarkTextCoreConfig, FirstFiveFieldsAndLettersInNumbers) {
    const CCoreRecorderConfig c(J(0x81, {"a", "b", "7", "abc", "70000"}));
    EXPECT_EQ(c.CoreText1, "a");
    EXPECT_EQ(c.CoreText2, "b");
    EXPECT_EQ(c.CoreNumber1, 7);
    // The field is present, so its letters read as 0; the default of -1 applies to a missing
    // field.
    EXPECT_EQ(c.CoreNumber2, 0);
    // 70000 does not fit into 16 bits, so the lower bits remain: 70000 - 65536 = 4464.
    EXPECT_EQ(c.CoreNumber3, static_cast<int16_t>(70000));
    // From here on the fields are missing from the text and show the defaults.
    EXPECT_EQ(c.CoreNumber4, 100);
    EXPECT_EQ(c.SamplingRate, 44100);
    EXPECT_EQ(c.PriorityClass, "NORMAL");
    EXPECT_EQ(c.ConnectionPort, 19888);
    EXPECT_EQ(c.DriverStatus.load(), -1);
}

// Builds the text of a core configuration with the given system type and machine name, followed by
// one recorder for each location. It starts from the default text, so a test depends on nothing
// but the fields it changes.
std::string CoreText(int systemType, const std::vector<std::string>& locations, const std::string& machine) {
    CCoreRecorderConfig core{std::string()};
    std::vector<std::string> fields = textrecord::Split(core.Serialize(), 0x81);
    fields[23] = std::to_string(systemType);
    fields[25] = machine;
    std::string text = J(0x81, fields);  // its last piece is the device text and 0x82
    for (size_t i = 0; i < locations.size(); ++i) {
        CRecorderConfig r{std::string()};
        r.Location = locations[i];
        // Each recorder gets its own port, by which a test can recognise it after its name has
        // been changed on reading.
        r.ConnectionPort = 19800 + static_cast<int32_t>(i);
        // The core part already ends with 0x82. Another one before the first recorder would put an
        // empty piece in front of it.
        text += (i == 0 ? "" : "\x82") + r.Serialize();
    }
    return text;
}

TEST(SelmarkTextCoreConfig, SystemTypeDecidesHowManyRecordersAreRead) {
    const std::vector<std::string> three{"A", "B", "C"};
    for (int type : {0, 1, 2, 3, 4}) {
        CCoreRecorderConfig c(CoreText(type, three, "HOST"));
        // Types 2 and 3 read all three recorders. The other types tested stop after the first,
        // although the text holds more.
        const int expected = (type == 2 || type == 3) ? 3 : 1;
        ASSERT_EQ(c.GetVirtualRecorderConfigurationCount(), expected) << type;
        EXPECT_EQ(c.GetVirtualRecorderConfiguration(0)->Location, "A");
    }
}

TEST(SelmarkTextCoreConfig, DuplicateNameGetsMachineNameAndNumber) {
    // The type must be 2 or 3 here, or the second and third recorder would not be read. The second
    // finds Court taken and becomes HOST_000; the third finds both names taken and becomes
    // HOST_001.
    CCoreRecorderConfig c(CoreText(2, {"Court", "Court", "Court"}, "HOST"));
    ASSERT_EQ(c.GetVirtualRecorderConfigurationCount(), 3);
    EXPECT_EQ(c.GetVirtualRecorderConfiguration(1)->Location, "HOST_000");
    EXPECT_EQ(c.GetVirtualRecorderConfiguration(2)->Location, "HOST_001");
    // A renamed configuration keeps its port.
    EXPECT_EQ(c.GetVirtualRecorderConfiguration(1)->ConnectionPort, 19801);

    EXPECT_TRUE(c.RemoveVirtualRecorerConfiguration("HOST_000"));
    // The name is gone after the first call, so removing it again reports false and changes
    // nothing.
    EXPECT_FALSE(c.RemoveVirtualRecorerConfiguration("HOST_000"));
    EXPECT_EQ(c.GetVirtualRecorderConfigurationCount(), 2);
    EXPECT_EQ(c.GetVirtualRecorderConfiguration(5), nullptr);
    EXPECT_THROW(c.GetVirtualRecorderConfiguration(-1), std::invalid_argument);

    // The caller keeps what it passes to the copying add.
    CRecorderConfig mine{std::string()};
    mine.Location = "Court";
    ASSERT_TRUE(c.AddVirtualRecorderConfigurationCopy(&mine));
    EXPECT_EQ(mine.Location, "Court");
    // Court and HOST_001 are held at this point, so the number 000 is free again and is reused.
    // The new recorder still goes to the end of the list.
    EXPECT_EQ(c.GetVirtualRecorderConfiguration(2)->Location, "HOST_000");
}

TEST(SelmarkTextCoreConfig, ReadingReplacesDevicesAndRecordersAndDevicesAreNotCompared) {
    CCoreRecorderConfig c(CoreText(2, {"A", "B"}, "H"));
    chxVideoDeviceInfo cam;
    cam.SetDescription("Cam");
    c.VideoDevices.AddVideoCaptureDeviceInto(&cam);
    CCoreRecorderConfig other(CoreText(2, {"A", "B"}, "H"));
    // One side has a camera and the other has none, yet they count as equal. The removed recorder
    // below does make a difference.
    EXPECT_FALSE(c.IsDifferent(&other));
    other.RemoveVirtualRecorerConfiguration("B");
    EXPECT_TRUE(c.IsDifferent(&other));

    // Reading into a filled object starts its lists anew: the device part of this text is empty,
    // so the camera goes. Reading into a device list directly appends instead.
    c.Copy(CoreText(0, {"Z"}, "H"));
    EXPECT_EQ(c.VideoDevices.GetVideoCaptureDeviceCount(), 0);
    ASSERT_EQ(c.GetVirtualRecorderConfigurationCount(), 1);
    EXPECT_EQ(c.GetVirtualRecorderConfiguration(0)->Location, "Z");
}

// ---- status records ----

TEST(SelmarkTextStatus, DefinitionWritesPortsInItsOrderAndKeepsMissingFields) {
    // The constructor takes the ports as recorder, player, annotation, but the text has the
    // annotation port before the player port. The two orders must not be mixed up, since the three
    // values have the same type.
    const CRecorderDefinition d("Court 1", "127.0.0.1", 19800, 19700, 19900, true);
    EXPECT_EQ(d.Serialize(), J(0x81, {"Court 1", "127.0.0.1", "19800", "19900", "19700", "1"}));
    CRecorderDefinition kept = d;
    // A text with two fields replaces those two and leaves the ports and the flag as they were.
    kept.FromSerialized(J(0x81, {"Other", "10.0.0.2"}));
    EXPECT_EQ(kept._sLabel, "Other");
    EXPECT_EQ(kept._sIP, "10.0.0.2");
    EXPECT_EQ(kept._nPlayerPort, 19700u);
    EXPECT_EQ(kept._nAnnotationPort, 19900u);
    EXPECT_TRUE(kept._bAutoConnect);
    // The seventh piece is ignored. The literal is broken because the e of "extra" would otherwise
    // belong to the hex escape.
    kept.FromSerialized(d.Serialize() + "\x81" "extra");
    EXPECT_EQ(kept._sLabel, "Court 1");
}

TEST(SelmarkTextStatus, RecorderStatusAllOrNothingWithOptionalZone) {
    CRecorderStatus s;
    EXPECT_EQ(s.Serialize(), T(0x81, {"0", "0", "0", "0", "0", "0", "", "", "0"}));
    s.timezoneOffset = 3600;
    // Eight fields without a final separator: read, the zone kept.
    s.Copy(J(0x81, {"1700000000", "1700000100.9", "1700000200", "1", "50", "-1", "Recording", "ann"}));
    EXPECT_EQ(s.sessionStartedTime, 1700000000.0);
    // The fraction .9 is dropped and not rounded up.
    EXPECT_EQ(s.recordingStartedTime, 1700000100.0);
    EXPECT_TRUE(s.recordingStatus);
    EXPECT_EQ(s.audioDriverStatus, -1);
    EXPECT_EQ(s.assignedUser, "ann");
    EXPECT_EQ(s.timezoneOffset, 3600);
    // Seven fields change nothing; the same seven with a final 0x81 are eight pieces.
    const std::vector<std::string> seven{"1", "2", "3", "0", "5", "6", "Idle"};
    // At least eight pieces are needed before anything is stored, so even the fields that are
    // present do not count.
    s.Copy(J(0x81, seven));
    EXPECT_EQ(s.status, "Recording");
    // The final separator supplies the eighth piece, an empty user name, which replaces "ann". The
    // zone would be the ninth, so it stays.
    s.Copy(T(0x81, seven));
    EXPECT_EQ(s.status, "Idle");
    EXPECT_EQ(s.assignedUser, "");
    EXPECT_EQ(s.timezoneOffset, 3600);
    // Times are written as 32-bit decimals; the XML form keeps the doubles.
    s.recorderTime = 1700000200.75;
    EXPECT_EQ(textrecord::Split(s.Serialize(), 0x81)[2], "1700000200");
    const CRecorderStatus back(s.Serialize());
    EXPECT_EQ(back.status, "Idle");
    EXPECT_EQ(back.timezoneOffset, 3600);
}

TEST(SelmarkTextStatus, CompressionServerAndRemotePlayerAndRecorderInfo) {
    CCompressionServerStatus c(7, "one", "two");
    EXPECT_EQ(c.Serialize(), T(0x81, {"7", "one", "two"}));
    CCompressionServerStatus kept = c;
    // Two pieces of the three needed change nothing, so the number remains 7 and does not become
    // 9.
    kept.Copy(J(0x81, {"9", "x"}));
    EXPECT_EQ(kept.Number, 7);
    EXPECT_EQ(kept.FirstText, "one");
    const CCompressionServerStatus back(c.Serialize());
    EXPECT_EQ(back.Number, 7);
    EXPECT_EQ(back.SecondText, "two");

    // Here one piece is enough: it fills the first text and the others keep their defaults, unlike
    // the server status above. The text is also written without a final separator.
    chxRemoteAudioPlayerInfo p("only");
    EXPECT_EQ(p.FirstText, "only");
    EXPECT_EQ(p.SecondText, "");
    EXPECT_EQ(p.Number, 0);
    p.SecondText = "b";
    p.Number = -3;
    std::string text;
    p.Serialize(text);
    EXPECT_EQ(text, J(0x81, {"only", "b", "-3"}));

    const CRecorderInfo info("Rec", 1, 2, 3, 4);
    EXPECT_EQ(info.Serialize(), T(0x81, {"Rec", "1", "2", "3", "4"}));
    CRecorderInfo five("old", 0, 0, 0, 0);
    // The five values without a final separator make five pieces, while the written form makes
    // six. The shorter text is not read, and the old name stays.
    five.Copy(J(0x81, {"x", "1", "2", "3", "4"}));
    EXPECT_EQ(five.name, "old");
}

}  // namespace
