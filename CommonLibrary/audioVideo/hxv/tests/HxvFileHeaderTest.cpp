/*
 * Checks that the text header at the start of a video file and the binary header before each frame
 * survive writing, reading and damage. The helpers build header text from a field table, add the
 * terminator and the word after it, and parse the result from memory, so a test can bend one value
 * and leave the rest standard. A file header comes first in each test, because a frame header is
 * built on a pointer to it and takes its field positions and size from its table. The last tests
 * patch encoded frame headers byte by byte to separate what reading accepts from what isValid
 * accepts.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "CommonLibrary/audioVideo/hxv/HxvFileHeader.h"
#include "CommonLibrary/audioVideo/hxv/HxvFrameHeader.h"
#include "recorder/engine/video/HxvFileHeaderInfo.h"
#include "recorder/engine/video/HxvFrameHeaderRecord.h"

namespace {

// Offset and length are kept as text because they go into the XML as they stand. A test can thus
// give a value that does not fit the table, or an empty string to drop the attribute.
struct Field {
    std::string name;
    std::string offset;
    std::string length;
    std::string format;
};

// Lengths are derived from each field's format, so the table follows kStandardLayout. The tests
// below rely on its lengths adding up to 48 bytes.
std::vector<Field> StandardFields() {
    std::vector<Field> fields;
    for (const auto& f : hxvfield::kStandardLayout)
        fields.push_back({f.name, std::to_string(f.offset), std::to_string(HxvFrameHeader::fieldLengthForFormat(f.format)),
                          f.format});
    return fields;
}

// A header text with the given values and field table; an empty attribute
// value leaves the attribute out.
std::string HeaderText(const std::vector<Field>& fields, bool withWidth = true) {
    // The root element here is HXVFileHeader while the writer's own is HXV_Header; the reader has
    // to accept both. The frequency of 10000000000 does not fit in 32 bits, so a reader that
    // narrows it fails the layout test.
    std::string text = "<HXVFileHeader FormatVersionMajor=\"1\" FormatVersionMinor=\"2\">"
                       "<Start_Time>1600000000.250</Start_Time>"
                       "<High_Resolution_Counter_Frequency>10000000000</High_Resolution_Counter_Frequency>";
    if (withWidth) text += "<Frame_Width>640</Frame_Width>";
    text += "<Frame_Height>480</Frame_Height><Target_Frame_Rate>10</Target_Frame_Rate>"
            "<Frame_Encoding>JPEG</Frame_Encoding><Frame_Header_Format>";
    for (const auto& f : fields) {
        text += "<Frame_Header_Field";
        if (!f.name.empty()) text += " name=\"" + f.name + "\"";
        if (!f.offset.empty()) text += " offset=\"" + f.offset + "\"";
        if (!f.length.empty()) text += " length=\"" + f.length + "\"";
        if (!f.format.empty()) text += " format=\"" + f.format + "\"";
        text += "/>";
    }
    return text + "</Frame_Header_Format></HXVFileHeader>";
}

// Appends what stands between the text and the first frame: a zero byte and a four-byte word, low
// byte first. A word of 1 becomes 01 00 00 00. The first frame therefore starts at text size + 5.
std::string FileBytes(const std::string& text, uint32_t word = 0) {
    std::string bytes = text;
    bytes.push_back('\0');
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(word >> (8 * i)));
    return bytes;
}

// Returns the reader's verdict. The header is filled even when that is false, and some tests look
// at what was kept.
bool Read(const std::string& bytes, HxvFileHeader* header) {
    std::istringstream in(bytes);
    return header->readFromStream(in);
}

TEST(HxvFileHeaderTest, WrittenHeaderReadsBackWithItsTextLayout) {
    // The start time has more decimals than the text keeps: 1600000000.12345 is written as
    // 1600000000.123, which is also the value expected back.
    HxvFileHeader written(640, 480, 25, 1600000000.12345, 1000000000, "JPEG");
    std::ostringstream out;
    out << written;
    const std::string bytes = out.str();
    const size_t nul = bytes.find('\0');
    ASSERT_NE(nul, std::string::npos);
    EXPECT_EQ(bytes.size(), nul + 5);
    EXPECT_EQ(written.getFirstFrameOffset(), nul + 5);
    const std::string text = bytes.substr(0, nul);
    // rfind with position 0 can match only at the very start, so this is a prefix test on the
    // exact text, including the order of the elements.
    EXPECT_EQ(text.rfind("<HXV_Header FormatVersionMajor=\"1\" FormatVersionMinor=\"1\"><Start_Time>1600000000.123</Start_Time>"
                         "<High_Resolution_Counter_Frequency>1000000000</High_Resolution_Counter_Frequency>"
                         "<Frame_Width>640</Frame_Width>",
                         0),
              0u);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    // Fields in byte order of their names: Epoch_Time first, Start_Marker last.
    const size_t firstField = text.find("<Frame_Header_Field ");
    // Comparing with firstField shows that Epoch_Time is the first field element of all, not
    // merely present. Its offset is still 4: the order of the elements does not change where a
    // field lies in the frame header.
    EXPECT_EQ(text.find("<Frame_Header_Field name=\"Epoch_Time\" offset=\"4\" length=\"8\""), firstField);
    EXPECT_LT(text.find("name=\"Offset_To_This_Frame\""), text.find("name=\"Start_Marker\""));
    EXPECT_NE(text.find("name=\"Start_Marker\" offset=\"0\" length=\"4\" format=\"Unsigned Long Integer\" />"
                        "</Frame_Header_Format></HXV_Header>"),
              std::string::npos);

    HxvFileHeader read;
    ASSERT_TRUE(Read(bytes, &read));
    EXPECT_DOUBLE_EQ(read.getStartTime(), 1600000000.123);
    EXPECT_EQ(read.getHighResolutionCounterFrequency(), 1000000000);
    EXPECT_EQ(read.getFrameWidth(), 640u);
    EXPECT_EQ(read.getFrameHeight(), 480u);
    EXPECT_EQ(read.getTargetFrameRate(), 25u);
    EXPECT_EQ(read.getEncoding(), "JPEG");
    EXPECT_EQ(read.getFrameHeaderSize(), 48u);
    EXPECT_EQ(read.getFirstFrameOffset(), written.getFirstFrameOffset());
    // The table was written in name order, so the offsets must come from the attributes and not
    // from the order of reading.
    for (const auto& f : hxvfield::kStandardLayout) EXPECT_EQ(read.getFieldOffset(f.name), f.offset) << f.name;
}

// The recorder's writer fills a fixed template (single quotes, table in
// layout order, the frequency's low 32 bits): the reader takes it as it is.
TEST(HxvFileHeaderTest, ReadsTheRecorderHeaderAndFrameRecordsExactly) {
    HxvFileHeaderInfo info;
    // The fourth decimal tells cutting from rounding: 1713800000.1236 cut to milliseconds ends in
    // .123, rounded it would end in .124.
    info.startTime = 1713800000.1236;
    info.counterFrequency = 1000000000;
    info.width = 320;
    info.height = 240;
    info.frameRate = 10;
    info.encoding = "JPEG";
    const auto text = info.ToText();
    HxvFileHeader header;
    ASSERT_TRUE(Read(FileBytes(std::string(text.begin(), text.end())), &header));
    EXPECT_EQ(header.getFirstFrameOffset(), text.size() + 5);
    // The writer carries the file name's millisecond (cut, not rounded).
    EXPECT_DOUBLE_EQ(header.getStartTime(), 1713800000.123);
    EXPECT_EQ(header.getHighResolutionCounterFrequency(), 1000000000);
    EXPECT_EQ(header.getFrameWidth(), 320u);
    EXPECT_EQ(header.getFrameHeaderSize(), HxvFrameHeaderRecord::kSize);
    // Both sides describe one standard layout.
    EXPECT_EQ(header.getFieldTable(), HxvFileHeader().getFieldTable());

    // The offsets agree with each other: a frame at 1000 with a 48-byte header and 1100 bytes of
    // data is followed by the next one at 1000 + 48 + 1100 = 2148.
    HxvFrameHeaderRecord record;
    record.epochTime = 1713800001.5;
    // Eight different bytes, so any swap of byte order or of the two halves shows up in the value
    // read back.
    record.counterStamp = 0x0102030405060708ull;
    record.frameNumber = 7;
    record.offsetToThisFrame = 1000;
    record.offsetToNextFrame = 2148;
    record.offsetToPriorFrame = 400;
    record.dataLength = 1100;
    uint8_t recorderBytes[48];
    ASSERT_TRUE(record.Serialize(recorderBytes, sizeof recorderBytes));
    HxvFrameHeader frame(&header);
    ASSERT_TRUE(frame.decode(recorderBytes, sizeof recorderBytes));
    EXPECT_DOUBLE_EQ(frame.getEpochTime(), 1713800001.5);
    EXPECT_EQ(frame.getHighResolutionTimeStamp(), 0x0102030405060708ll);
    EXPECT_EQ(frame.getFrameNumber(), 7u);
    EXPECT_EQ(frame.getOffsetToThisFrame(), 1000u);
    EXPECT_EQ(frame.getOffsetToNextFrame(), 2148u);
    EXPECT_EQ(frame.getOffsetToPriorFrame(), 400u);
    EXPECT_EQ(frame.getLengthOfFrameData(), 1100u);
    uint8_t ourBytes[48];
    // Encoding the decoded header must give the same 48 bytes. This also covers the marker and the
    // checksum fields, which the getters above do not look at.
    ASSERT_TRUE(frame.encode(ourBytes, sizeof ourBytes));
    EXPECT_EQ(0, std::memcmp(ourBytes, recorderBytes, 48));
}

TEST(HxvFileHeaderTest, TableLayoutIsTakenFromTheFile) {
    // Fields reordered and moved, two extra fields: size is the sum of all.
    std::vector<Field> fields = {
        {"Frame_Data_Checksum", "0", "4", hxvfield::kUnsignedLongInteger},
        {"Header_Checksum", "4", "4", hxvfield::kUnsignedLongInteger},
        {"Length_Of_Frame_Data", "8", "4", hxvfield::kUnsignedLongInteger},
        {"Offset_To_Prior_Frame", "12", "4", hxvfield::kUnsignedLongInteger},
        {"Offset_To_Next_Frame", "16", "4", hxvfield::kUnsignedLongInteger},
        {"Offset_To_This_Frame", "20", "4", hxvfield::kUnsignedLongInteger},
        {"Frame_Number", "24", "4", hxvfield::kUnsignedLongInteger},
        {"High_Resolution_Time_Stamp", "28", "8", hxvfield::kUnsignedLongLong},
        {"Epoch_Time", "36", "8", hxvfield::kIeeeDouble},
        {"Start_Marker", "44", "4", hxvfield::kUnsignedLongInteger},
        {"Extra_One", "48", "4", hxvfield::kUnsignedLongInteger},
        {"Extra_Two", "52", "8", hxvfield::kUnsignedLongLong},
    };
    HxvFileHeader header;
    ASSERT_TRUE(Read(FileBytes(HeaderText(fields)), &header));
    // Ten standard fields make 48 bytes, and the extra ones add 4 and 8, which gives 60. Fields
    // with unknown names still count towards the size.
    EXPECT_EQ(header.getFrameHeaderSize(), 60u);
    EXPECT_EQ(header.getFormatVersionMinor(), 2u);
    EXPECT_EQ(header.getHighResolutionCounterFrequency(), 10000000000ll);

    // After the time and the counter stamp come the frame number 3, the offsets of this, the next
    // and the prior frame (500, 700, 300) and the data length 150.
    HxvFrameHeader frame(&header, 1600000001.0, 77, 3, 500, 700, 300, 150);
    std::stringstream io;
    ASSERT_TRUE(frame.writeToStream(io));
    const std::string bytes = io.str();
    ASSERT_EQ(bytes.size(), 60u);
    // The marker follows the table to offset 44 and is stored high byte first.
    EXPECT_EQ(bytes.substr(44, 4), "\x0B\xAF\xF1\xED");
    // Setting the string also puts the read position back to the start, so the header is read from
    // its first byte.
    io.str(bytes + "trailing");
    HxvFrameHeader back(&header);
    EXPECT_TRUE(back.readFromStream(io));
    EXPECT_EQ(back.getFrameNumber(), 3u);
    EXPECT_EQ(back.getOffsetToPriorFrame(), 300u);
    EXPECT_DOUBLE_EQ(back.getEpochTime(), 1600000001.0);
}

TEST(HxvFileHeaderTest, DuplicateFieldKeepsTheFirstAndCountsBothLengths) {
    auto fields = StandardFields();
    // The second Frame_Number lies at 44 and ends at 48, inside the new total of 48 + 4 = 52, so
    // the bounds check does not refuse it. Lookups keep the first entry's offset, 20.
    fields.push_back({"Frame_Number", "44", "4", hxvfield::kUnsignedLongInteger});
    HxvFileHeader header;
    EXPECT_TRUE(Read(FileBytes(HeaderText(fields)), &header));
    EXPECT_EQ(header.getFieldOffset("Frame_Number"), 20u);
    EXPECT_EQ(header.getFrameHeaderSize(), 52u);
    // An unknown name gives 0, which is also the offset of Start_Marker, so a result of 0 does not
    // prove that a field is missing.
    EXPECT_EQ(header.getFieldOffset("No_Such_Field"), 0u);
}

TEST(HxvFileHeaderTest, DamagedHeadersAreNotValid) {
    // Returns the standard table with one field's offset and length replaced. The table's total
    // changes only if the new length differs from the old one.
    auto withField = [](const char* name, std::string offset, std::string length) {
        auto fields = StandardFields();
        for (auto& f : fields)
            if (f.name == name) {
                f.offset = offset;
                f.length = length;
            }
        return fields;
    };
    auto oversized = StandardFields();
    // The padding ends at 48 + 300 = 348, which is also the new total, so the field lies inside
    // the frame header and only the header's size is at fault.
    oversized.push_back({"Padding", "48", "300", "Opaque"});
    auto missingFormat = StandardFields();
    missingFormat[3].format.clear();
    // The standard header with value elements' texts replaced.
    auto withValues = [](const std::vector<std::pair<std::string, std::string>>& values) {
        std::string text = HeaderText(StandardFields());
        for (const auto& [element, value] : values) {
            const std::string open = "<" + element + ">";
            const size_t from = text.find(open) + open.size();
            text.replace(from, text.find('<', from) - from, value);
        }
        return FileBytes(text);
    };
    auto withValue = [&](const std::string& element, const std::string& value) {
        return withValues({{element, value}});
    };
    // A valid header with elements nested far below its root: the parser
    // must never see it (it recurses once per level).
    std::string deep = HeaderText(StandardFields());
    std::string nested;
    for (int i = 0; i < 20000; ++i) nested += "<a>";
    for (int i = 0; i < 20000; ++i) nested += "</a>";
    // The nesting goes in just before the closing root tag, so everything in front of it is a
    // complete standard header and the depth alone makes the difference.
    deep.insert(deep.find("</HXVFileHeader>"), nested);

    // The numbers sit close to the rules they break. A field at 44 with length 8 ends at 52, past
    // 48. Offset 4294967295 plus 4 wraps to 3 in 32 bits and would look small. Height 4294967296
    // wraps to 0. The word cut short has three zero bytes: the terminator and two of the four that
    // must follow.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"text without terminator", HeaderText(StandardFields())},
        {"word after the text not zero", FileBytes(HeaderText(StandardFields()), 1)},
        {"word cut short", HeaderText(StandardFields()) + std::string("\0\0\0", 3)},
        {"not XML", FileBytes("<HXV_Header><Start_Time>1</HXV_Header>")},
        {"no root element", FileBytes("   ")},
        {"no frame width", FileBytes(HeaderText(StandardFields(), false))},
        {"attribute missing", FileBytes(HeaderText(missingFormat))},
        {"frame header larger than the reader's buffer", FileBytes(HeaderText(oversized))},
        {"field past the frame header", FileBytes(HeaderText(withField("Epoch_Time", "44", "8")))},
        {"offset that would wrap", FileBytes(HeaderText(withField("Frame_Number", "4294967295", "4")))},
        {"lengths that overflow 32 bits", {}},
        {"no table", FileBytes("<HXV_Header><Start_Time>1</Start_Time></HXV_Header>")},
        {"text past the cap", std::string(HxvFileHeader::kMaximumTextBytes + 10, ' ') + FileBytes("<a/>")},
        {"elements nested past the limit", FileBytes(deep)},
        {"negative width", withValue("Frame_Width", "-1")},
        {"width past any picture", withValue("Frame_Width", "70000")},
        {"height that wraps 32 bits", withValue("Frame_Height", "4294967296")},
        {"picture larger than the frame budget", withValues({{"Frame_Width", "16384"}, {"Frame_Height", "16384"}})},
        {"width that is no number", withValue("Frame_Width", "wide")},
        {"negative rate", withValue("Target_Frame_Rate", "-5")},
        {"rate past any camera", withValue("Target_Frame_Rate", "100000")},
    };
    // The lengths-overflow case needs two large fields to wrap a 32-bit sum.
    auto wrap = StandardFields();
    // In 32 bits 48 + 4294967295 + 49 wraps to 96, a believable header size, so the sum has to be
    // made or checked in a wider type.
    wrap.push_back({"Big_A", "0", "4294967295", "Opaque"});
    wrap.push_back({"Big_B", "0", "49", "Opaque"});
    // The index is the position of the overflow case in the list above. A case added or removed
    // before it must change this number too.
    cases[10].bytes = FileBytes(HeaderText(wrap));

    // A new header for each case keeps values from an earlier one out of the result. The return
    // value and isValid must agree.
    for (const auto& c : cases) {
        HxvFileHeader header;
        EXPECT_FALSE(Read(c.bytes, &header)) << c.what;
        EXPECT_FALSE(header.isValid()) << c.what;
    }
}

TEST(HxvFileHeaderTest, InvalidHeaderKeepsWhatItCouldRead) {
    // A missing width makes the header invalid but does not stop the reading: elements after it
    // and the field table are still taken.
    HxvFileHeader noWidth;
    EXPECT_FALSE(Read(FileBytes(HeaderText(StandardFields(), false)), &noWidth));
    EXPECT_EQ(noWidth.getFrameHeight(), 480u);
    EXPECT_EQ(noWidth.getEncoding(), "JPEG");
    EXPECT_EQ(noWidth.getFrameHeaderSize(), 48u);

    const std::string text = HeaderText(StandardFields());
    // 0x01000000 puts its only set bit in the last of the four bytes, so all four have to be
    // checked. The first frame's offset is known even though the word is refused.
    HxvFileHeader badWord;
    EXPECT_FALSE(Read(FileBytes(text, 0x01000000), &badWord));
    EXPECT_EQ(badWord.getFirstFrameOffset(), text.size() + 5);
}

TEST(HxvFrameHeaderTest, ReaderChecksAndNavigationTestDiffer) {
    HxvFileHeader header(640, 480, 10, 1600000000.0, 1000000000, "JPEG");
    // readValid is the result of readFromStream and valid that of isValid. Reading is stricter: it
    // also refuses a header checksum of all ones, a set data checksum, a length below 100 and a
    // time before 2000. The limits are tried at their edges: 100 passes and 99 does not, and
    // 946684799.9 is a tenth of a second before 2000 in UTC.
    struct Case {
        const char* what;
        double time;
        uint32_t length;
        uint32_t headerSum;
        uint32_t dataSum;
        bool marker;
        bool readValid;
        bool valid;
    } cases[] = {
        {"good", 1600000000.0, 100, 0, 0, true, true, true},
        {"checksum all ones", 1600000000.0, 1000, 0xFFFFFFFF, 0, true, false, true},
        {"checksum other", 1600000000.0, 1000, 5, 0, true, false, false},
        {"data checksum set", 1600000000.0, 1000, 0, 5, true, false, true},
        {"data length 99", 1600000000.0, 99, 0, 0, true, false, true},
        {"time before 2000", 946684799.9, 1000, 0, 0, true, false, true},
        {"wrong marker", 1600000000.0, 1000, 0, 0, false, false, false},
    };
    for (const auto& c : cases) {
        HxvFrameHeader frame(&header, c.time, 1, 0, 0, 0, 0, c.length);
        uint8_t bytes[48];
        ASSERT_TRUE(frame.encode(bytes, sizeof bytes));
        // The header checksum fills bytes 40 to 43, high byte first. The data checksum follows in
        // 44 to 47, and the values in the table are small enough to need only its last byte.
        bytes[40] = static_cast<uint8_t>(c.headerSum >> 24);
        bytes[41] = static_cast<uint8_t>(c.headerSum >> 16);
        bytes[42] = static_cast<uint8_t>(c.headerSum >> 8);
        bytes[43] = static_cast<uint8_t>(c.headerSum);
        bytes[47] = static_cast<uint8_t>(c.dataSum);
        // Changes the marker's first byte from 0x0B to 0x0C and leaves the other fields as
        // encoded.
        if (!c.marker) bytes[0] = 0x0C;
        std::string stream(reinterpret_cast<char*>(bytes), 48);
        stream += "x";
        std::istringstream in(stream);
        HxvFrameHeader read(&header);
        EXPECT_EQ(read.readFromStream(in), c.readValid) << c.what;
        EXPECT_EQ(read.isValid(), c.valid) << c.what;
        // The fields are decoded even when the header is refused, so the length is expected in
        // every case, the wrong marker included.
        EXPECT_EQ(read.getLengthOfFrameData(), c.length) << c.what;
    }
}

// Sets the boundary for a short stream: 48 bytes with nothing after them are enough, 47 are not.
TEST(HxvFrameHeaderTest, HeaderEndingAtTheStreamEndIsNotReadValid) {
    HxvFileHeader header(640, 480, 10, 1600000000.0, 1000000000, "JPEG");
    HxvFrameHeader frame(&header, 1600000000.0, 1, 0, 0, 0, 0, 500);
    std::stringstream io;
    ASSERT_TRUE(frame.writeToStream(io));
    HxvFrameHeader read(&header);
    io.seekg(0);
    EXPECT_TRUE(read.readFromStream(io));  // exactly 48 bytes: no end seen yet
    std::istringstream shortStream(io.str().substr(0, 47));
    EXPECT_FALSE(read.readFromStream(shortStream));
}

}  // namespace
