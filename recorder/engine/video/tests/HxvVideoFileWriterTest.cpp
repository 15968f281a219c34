/*
 * Checks the HXV format from its smallest piece up: the header text, the 48-byte frame record,
 * then whole files made by HxvVideoFileWriter. File tests open a writer in a temporary folder,
 * write frames, take the path, close, and read the result back with ReadHxvTestFile, which follows
 * the offsets itself. The path is taken before the close. Frame times must lie in the range that
 * the record's Parse accepts, or the reading back fails even though the writing succeeded.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <clocale>
#include <cstring>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

#include <fstream>

#include "CommonLibrary/audioVideo/hxv/HxvFileHeader.h"
#include "platform/fs/fs.h"
#include "recorder/engine/MediaFileNameBuilder.h"
#include "recorder/engine/video/HxvVideoFileWriter.h"
#include "recorder/engine/video/tests/HxvTestReader.h"
#include "tools/testsupport/temp_dir.h"

namespace {

// Spelled out in full so that a change to the written text shows as a difference. The last field
// starts at 44 and is 4 long, which gives the 48 bytes the record tests use.
const char kExpectedTemplateTail[] =
    "<Frame_Header_Format><Frame_Header_Field name='Start_Marker' offset='0' length='4' format='Unsigned Long Integer'/>"
    "<Frame_Header_Field name='Epoch_Time' offset='4' length='8' format='IEEE Double'/>"
    "<Frame_Header_Field name='High_Resolution_Time_Stamp' offset='12' length='8' format='Unsigned Long Long'/>"
    "<Frame_Header_Field name='Frame_Number' offset='20' length='4' format='Unsigned Long Integer'/>"
    "<Frame_Header_Field name='Offset_To_This_Frame' offset='24' length='4' format='Unsigned Long Integer'/>"
    "<Frame_Header_Field name='Offset_To_Next_Frame' offset='28' length='4' format='Unsigned Long Integer'/>"
    "<Frame_Header_Field name='Offset_To_Prior_Frame' offset='32' length='4' format='Unsigned Long Integer'/>"
    "<Frame_Header_Field name='Length_Of_Frame_Data' offset='36' length='4' format='Unsigned Long Integer'/>"
    "<Frame_Header_Field name='Header_Checksum' offset='40' length='4' format='Unsigned Long Integer'/>"
    "<Frame_Header_Field name='Frame_Data_Checksum' offset='44' length='4' format='Unsigned Long Integer'/>"
    "</Frame_Header_Format></HXV_Header>";

HxvFileHeaderInfo Info() {
    HxvFileHeaderInfo info;
    // Has a fourth decimal so that cutting and rounding differ: the header must say .123, while
    // rounding would give .124.
    info.startTime = 1713800000.1236;
    info.counterFrequency = (5ll << 32) | 1000000000;  // only the low 32 bits are printed
    info.width = 640;
    info.height = 480;
    info.frameRate = 10;
    info.encoding = "JPEG";
    return info;
}

TEST(HxvFileHeaderInfoTest, FillsTheTemplateExactly) {
    const auto text = Info().ToText();
    const std::string s(text.begin(), text.end());
    const std::string expected =
        std::string("<HXV_Header FormatVersionMajor='1' FormatVersionMinor='1'><Start_Time>1713800000.123</Start_Time>"
                    "<High_Resolution_Counter_Frequency>1000000000</High_Resolution_Counter_Frequency>"
                    "<Frame_Width>640</Frame_Width><Frame_Height>480</Frame_Height>"
                    "<Target_Frame_Rate>10</Target_Frame_Rate><Frame_Encoding>JPEG</Frame_Encoding>") +
        kExpectedTemplateTail;
    EXPECT_EQ(s, expected);
    // The text is ended in the file by a zero byte, so one inside it would cut the header short
    // for a reader.
    EXPECT_EQ(s.find('\0'), std::string::npos);
}

TEST(HxvFileHeaderInfoTest, NumbersIgnoreTheProcessLocale) {
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 locale not installed";
    const auto text = Info().ToText();
    // Set back before the check, since the locale belongs to the whole process and a German one,
    // with its decimal comma, would affect later tests.
    std::setlocale(LC_ALL, "C");
    EXPECT_NE(std::string(text.begin(), text.end()).find("<Start_Time>1713800000.123<"), std::string::npos);
}

TEST(HxvFrameHeaderRecordTest, FirstFrameBytesAreExact) {
    HxvFrameHeaderRecord r;
    r.epochTime = 1.5;  // 0x3FF8000000000000
    r.counterStamp = 0x0102030405060708ull;
    r.offsetToNextFrame = 1048;
    r.dataLength = 1000;
    uint8_t out[48];
    ASSERT_TRUE(r.Serialize(out, sizeof(out)));
    // The record mixes byte orders: the double at 4 is stored low byte first, ending in F8 3F,
    // while the integers are stored high byte first, so the next offset 1048 is 00 00 04 18 and
    // the length 1000 is 00 00 03 E8. Both checksums stay zero.
    const uint8_t expected[48] = {0x0B, 0xAF, 0xF1, 0xED, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F,
                                  1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 0, 0, 0, 0,
                                  0, 0, 0x04, 0x18, 0, 0, 0, 0, 0, 0, 0x03, 0xE8,
                                  0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(out, expected, 48));
    EXPECT_FALSE(r.Serialize(out, 47));
}

TEST(HxvFileHeaderInfoTest, ReadsBackWhatItWritesAndNeedsAllSix) {
    const auto text = Info().ToText();
    HxvFileHeaderInfo back;
    ASSERT_TRUE(back.FromText(text.data(), text.size()));
    EXPECT_DOUBLE_EQ(back.startTime, 1713800000.123);
    EXPECT_EQ(back.counterFrequency, 1000000000);
    EXPECT_EQ(back.width, 640);
    EXPECT_EQ(back.height, 480);
    EXPECT_EQ(back.frameRate, 10);
    EXPECT_EQ(back.encoding, "JPEG");

    // Any root name; a 64-bit frequency; a missing value fails but reads the rest.
    const std::string other =
        "<Other><Start_Time>1713800000.5</Start_Time>"
        "<High_Resolution_Counter_Frequency>10000000000</High_Resolution_Counter_Frequency>"
        "<Frame_Width>320</Frame_Width><Frame_Height>240</Frame_Height>"
        "<Frame_Encoding>MJPG</Frame_Encoding></Other>";
    HxvFileHeaderInfo partial;
    // Target_Frame_Rate is missing, so the call returns false although the other values are filled
    // in. The frequency of 10000000000 does not fit in 32 bits: reading keeps what writing would
    // cut.
    EXPECT_FALSE(partial.FromText(reinterpret_cast<const uint8_t*>(other.data()), other.size()));
    EXPECT_EQ(partial.counterFrequency, 10000000000);
    EXPECT_EQ(partial.width, 320);
    EXPECT_EQ(partial.frameRate, 0);
    const std::string notXml = "no header";
    EXPECT_FALSE(partial.FromText(reinterpret_cast<const uint8_t*>(notXml.data()), notXml.size()));

    // All six present, but a size or rate no reader of the files accepts.
    for (const auto& [element, value] : std::vector<std::pair<std::string, std::string>>{
             {"Frame_Width", "-640"}, {"Frame_Height", "70000"}, {"Target_Frame_Rate", "-1"}}) {
        // Starts from a valid text and swaps a single value, so a refusal can only come from that
        // value.
        std::string bad(text.begin(), text.end());
        const std::string open = "<" + element + ">";
        const size_t from = bad.find(open) + open.size();
        bad.replace(from, bad.find('<', from) - from, value);
        HxvFileHeaderInfo refused;
        EXPECT_FALSE(refused.FromText(reinterpret_cast<const uint8_t*>(bad.data()), bad.size())) << element;
    }
}

TEST(HxvFileHeaderInfoTest, StartTimeAndFileNameAgreeToTheMillisecond) {
    // Times whose milliseconds a rounding printer would carry upwards.
    for (double t : {1713800000.1236, 1713800000.9996, 1713800000.0005, 1713800000.4999, 1713800000.0}) {
        testsupport::TempDir dir;
        HxvFileHeaderInfo info = Info();
        HxvVideoFileWriter w;
        // The time that counts is t, not info.startTime: the header text and the file name both
        // take it from this call, which is why they can be compared.
        ASSERT_TRUE(w.Open(dir.path(), &info, "Court1", t)) << w.GetLastError();
        const std::string path = w.GetPath();
        w.Close();
        HxvTestFile f;
        std::string why;
        ASSERT_TRUE(ReadHxvTestFile(path, &f, &why)) << why;
        HxvFileHeaderInfo back;
        back.FromText(reinterpret_cast<const uint8_t*>(f.headerText.data()), f.headerText.size());
        const MediaFileNameBuilder name(path);
        ASSERT_TRUE(name.IsValid()) << path;
        const int64_t nameMillis = static_cast<int64_t>(name.GetTime()->GetEpochSeconds()) * 1000 +
                                   name.GetTime()->GetMicroseconds() / 1000;
        // The parsed double may lie a hair below its millisecond, so it is rounded here, while the
        // file name's time is plain integer arithmetic. For .9996 both must give 999; rounding up
        // in one of them would move it into the next second.
        EXPECT_EQ(std::llround(back.startTime * 1000), nameMillis) << std::fixed << t;
    }
}

TEST(HxvFrameHeaderRecordTest, ParseRefusesTimesOutOfRangeAndEmptyFrames) {
    struct Case {
        double time;
        uint32_t length;
        bool accepted;
    } cases[] = {
        {1713800000.0, 1000, true},         {946684800.0, 1000, false}, {946684800.5, 1, true},
        {32503680000.0, 1000, false},       {1.5, 1000, false},         {1713800000.0, 0, false},
        {std::nan(""), 1000, false},        {-1713800000.0, 1000, false},
    };
    // Both ends of the range are exclusive: 946684800.0, the start of 2000 in UTC, is refused
    // while half a second later passes, and 32503680000.0, the start of 3000, is refused too.
    // Serialize writes these records without objecting, so the limits are enforced on reading.
    for (const Case& c : cases) {
        HxvFrameHeaderRecord r;
        r.epochTime = c.time;
        r.dataLength = c.length;
        uint8_t bytes[48];
        ASSERT_TRUE(r.Serialize(bytes, sizeof bytes));
        HxvFrameHeaderRecord back;
        EXPECT_EQ(back.Parse(bytes, sizeof bytes), c.accepted) << c.time << " " << c.length;
        if (c.accepted) {
            EXPECT_EQ(back.epochTime, c.time);
        }
        EXPECT_FALSE(back.Parse(bytes, 47));
    }
}

// A frame time readers accept (years 2000 to 3000).
constexpr double kT0 = 1713801000.0;

// Tests get a fresh folder and their own copy of the header values, which they may change.
class HxvWriterTest : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    HxvFileHeaderInfo info = Info();
};

TEST_F(HxvWriterTest, ThreeFramesChainTheirOffsets) {
    HxvVideoFileWriter w;
    ASSERT_TRUE(w.Open(dir.path(), &info, "Court1", info.startTime)) << w.GetLastError();
    EXPECT_NE(w.GetPath().find("/000/"), std::string::npos);
    EXPECT_NE(w.GetPath().find("Court1~"), std::string::npos);
    EXPECT_EQ(w.GetPath().substr(w.GetPath().size() - 4), ".hxv");
    const uint32_t sizes[3] = {1000, 2000, 1500};
    for (int i = 0; i < 3; ++i) {
        std::vector<uint8_t> data(sizes[i], static_cast<uint8_t>(i + 1));
        // The first argument comes back as the counter stamp and the third as the epoch time.
        ASSERT_TRUE(w.WriteFrame(100 + i, 0, info.startTime + i * 0.1, 0, 0, data.data(), sizes[i]));
    }
    const std::string path = w.GetPath();
    w.Close();

    HxvTestFile f;
    std::string why;
    ASSERT_TRUE(ReadHxvTestFile(path, &f, &why)) << why;
    const auto text = info.ToText();
    EXPECT_EQ(f.headerText, std::string(text.begin(), text.end()));
    EXPECT_EQ(f.zeroWord, 0u);
    ASSERT_EQ(f.frames.size(), 3u);
    EXPECT_EQ(f.trailingBytes, 0u);
    // The last frame's next-frame offset points at itself, as the media
    // library's writer ends its files.
    const uint32_t thisOff[3] = {0, 1048, 3096}, nextOff[3] = {1048, 3096, 3096}, prior[3] = {0, 0, 1048};
    // Each offset adds 48 header bytes and the data before it: 48 + 1000 = 1048, then 1048 + 48 +
    // 2000 = 3096. The third frame would lead on to 4644, but as the last one it states 3096, its
    // own place. The first frame has no predecessor and states 0 as prior offset, the same value
    // as the second, whose predecessor lies at 0.
    for (int i = 0; i < 3; ++i) {
        const auto& h = f.frames[i].header;
        EXPECT_EQ(h.frameNumber, static_cast<uint32_t>(i));
        EXPECT_EQ(h.offsetToThisFrame, thisOff[i]);
        EXPECT_EQ(h.offsetToNextFrame, nextOff[i]);
        EXPECT_EQ(h.offsetToPriorFrame, prior[i]);
        EXPECT_EQ(h.dataLength, sizes[i]);
        EXPECT_EQ(h.counterStamp, 100u + i);
        EXPECT_DOUBLE_EQ(h.epochTime, info.startTime + i * 0.1);
        EXPECT_EQ(f.frames[i].data, std::vector<uint8_t>(sizes[i], static_cast<uint8_t>(i + 1)));
    }
}

// Two recorders of one job starting in the same millisecond: the second file
// takes the next millisecond's name and the first keeps every frame.
TEST_F(HxvWriterTest, ASecondFileOfTheSameInstantTakesTheNextNameAndLeavesTheFirstWhole) {
    HxvVideoFileWriter first, second;
    ASSERT_TRUE(first.Open(dir.path(), &info, "Court1", info.startTime)) << first.GetLastError();
    std::vector<uint8_t> data(500, 7);
    ASSERT_TRUE(first.WriteFrame(1, 0, info.startTime, 0, 0, data.data(), 500));
    // Opened while the first file is still open and already holds a frame; opening the same name
    // again with truncation would lose those 500 bytes.
    ASSERT_TRUE(second.Open(dir.path(), &info, "Court1", info.startTime)) << second.GetLastError();
    EXPECT_NE(second.GetPath(), first.GetPath());
    const std::string path = first.GetPath();
    first.Close();
    second.Close();
    HxvTestFile f;
    std::string why;
    ASSERT_TRUE(ReadHxvTestFile(path, &f, &why)) << why;
    ASSERT_EQ(f.frames.size(), 1u);
    EXPECT_EQ(f.frames[0].data, data);
}

TEST_F(HxvWriterTest, ReopenStartsNumberingAgain) {
    HxvVideoFileWriter w;
    std::vector<uint8_t> data(10, 7);
    ASSERT_TRUE(w.Open(dir.path(), &info, "Room", kT0));
    ASSERT_TRUE(w.WriteFrame(0, 0, kT0, 0, 0, data.data(), 10));
    ASSERT_TRUE(w.WriteFrame(0, 0, kT0 + 0.1, 0, 0, data.data(), 10));
    const std::string first = w.GetPath();
    // Opening again without a Close must finish the former file: it is read back below with both
    // of its frames, while numbering and offsets start again from 0 in the new one.
    ASSERT_TRUE(w.Open(dir.path(), &info, "Room", kT0 + 300.0));
    ASSERT_TRUE(w.WriteFrame(0, 0, kT0 + 300.0, 0, 0, data.data(), 10));
    EXPECT_NE(first, w.GetPath());
    const std::string second = w.GetPath();
    w.Close();
    HxvTestFile f;
    std::string why;
    ASSERT_TRUE(ReadHxvTestFile(second, &f, &why)) << why;
    ASSERT_EQ(f.frames.size(), 1u);
    EXPECT_EQ(f.frames[0].header.frameNumber, 0u);
    EXPECT_EQ(f.frames[0].header.offsetToThisFrame, 0u);
    HxvTestFile g;
    ASSERT_TRUE(ReadHxvTestFile(first, &g, &why)) << why;
    EXPECT_EQ(g.frames.size(), 2u);
}

TEST_F(HxvWriterTest, RefusesBadNamesAndUncreatableFiles) {
    HxvVideoFileWriter w;
    // The name becomes part of a path, so one that could lead out of the folder is refused and the
    // writer stays closed.
    EXPECT_FALSE(w.Open(dir.path(), &info, "../escape", 1000.0));
    EXPECT_FALSE(w.IsOpen());
    EXPECT_FALSE(w.Open(dir.path(), nullptr, "Room", kT0));
    // A plain file where the folder should go.
    ASSERT_TRUE(testsupport::WriteWholeFile(dir.file("blocked"), "x"));
    EXPECT_FALSE(w.Open(dir.file("blocked"), &info, "Room", kT0));
    EXPECT_FALSE(w.IsOpen());
    // Without an open file a frame is turned down with false, so a caller may ignore a failed Open
    // without a crash here.
    uint8_t b = 0;
    EXPECT_FALSE(w.WriteFrame(0, 0, 0.0, 0, 0, &b, 1));
}

TEST_F(HxvWriterTest, FrameThatWouldOverflowTheOffsetsIsRefused) {
    HxvVideoFileWriter w;
    ASSERT_TRUE(w.Open(dir.path(), &info, "Room", kT0));
    w.SetMaximumOffsetForTesting(200);
    std::vector<uint8_t> data(100, 1);
    EXPECT_TRUE(w.FrameFits(100));
    ASSERT_TRUE(w.WriteFrame(0, 0, kT0 + 1.0, 0, 0, data.data(), 100));  // next offset 148
    // The next frame would end at 148 + 48 + 100 = 296, above 200. The refusal leaves the writer
    // as it was, so a smaller frame is still taken afterwards, and the count below includes just
    // the two that were written.
    EXPECT_FALSE(w.FrameFits(100));
    EXPECT_FALSE(w.WriteFrame(0, 0, kT0 + 2.0, 0, 0, data.data(), 100));
    EXPECT_TRUE(w.WriteFrame(0, 0, kT0 + 2.0, 0, 0, data.data(), 4));  // 148 + 52 = 200 still fits
    EXPECT_EQ(w.GetFrameCount(), 2u);
}

TEST_F(HxvWriterTest, FailedFrameWriteLeavesNoTornFrame) {
    // A file size limit makes the data write fail half way.
    HxvVideoFileWriter w;
    ASSERT_TRUE(w.Open(dir.path(), &info, "Room", kT0));
    std::vector<uint8_t> data(1000, 3);
    ASSERT_TRUE(w.WriteFrame(0, 0, kT0 + 1.0, 0, 0, data.data(), 1000));
    const uint64_t good = w.GetBytesWritten();
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit lim = old;
    // Room for the 48-byte frame header and 452 of the 1000 data bytes, so the failure comes after
    // part of the frame is in the file.
    lim.rlim_cur = good + 500;
    signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
    EXPECT_FALSE(w.WriteFrame(0, 0, kT0 + 2.0, 0, 0, data.data(), 1000));
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(w.GetBytesWritten(), good);
    // The writer must have gone back to the end of the first frame, 48 + 1000 = 1048. The new
    // frame takes that place and the number 1, and its prior offset leads to the frame at 0; a gap
    // or leftover bytes would break the chain for the reader.
    ASSERT_TRUE(w.WriteFrame(0, 0, kT0 + 3.0, 0, 0, data.data(), 10));
    const std::string path = w.GetPath();
    w.Close();
    HxvTestFile f;
    std::string why;
    ASSERT_TRUE(ReadHxvTestFile(path, &f, &why)) << why;
    ASSERT_EQ(f.frames.size(), 2u);
    EXPECT_EQ(f.frames[1].header.frameNumber, 1u);
    EXPECT_EQ(f.frames[1].header.offsetToPriorFrame, 0u);
    EXPECT_EQ(f.frames[1].header.offsetToThisFrame, 1048u);
    EXPECT_EQ(f.trailingBytes, 0u);
}

// Once closed, the header states the rate the file holds (its frames over
// the time they span, rounded), written over the asked rate's digits: the
// text keeps its length, every frame its place, and the media library's
// reader takes the new rate. Too many digits for the room, or nothing to
// measure, leave the rate asked.
TEST_F(HxvWriterTest, TheClosedFileStatesTheRateItHolds) {
    struct Case {
        int asked;
        int frames;
        double spacing;
        const char* stated;
    };
    // The rate is intervals over span, not frames over span: 31 frames at 1 / 19.4 s have 30
    // intervals in about 1.546 s, which gives 19.4 and so 19, where counting 31 would give 20. A
    // shorter number is padded, so 5 over "10" becomes "05". Three frames 10 s apart give 0.1,
    // which is stated as 1 and not 0. A rate of 30 does not fit over the single digit 8, and one
    // frame spans no time, so those keep the asked rate.
    const Case cases[] = {
        {20, 61, 1.0 / 15, "15"}, {20, 61, 1.0 / 20, "20"}, {20, 41, 1.0 / 19.6, "20"}, {20, 31, 1.0 / 19.4, "19"},
        {10, 11, 0.2, "05"},      {20, 1, 0.0, "20"},       {5, 3, 10.0, "1"},          {8, 5, 1.0 / 30, "8"},
        {0, 4, 1.0, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "asked " << c.asked << ", " << c.frames << " frames " << c.spacing
                                        << " s apart");
        info.frameRate = c.asked;
        HxvVideoFileWriter w;
        ASSERT_TRUE(w.Open(dir.path(), &info, "Room", kT0)) << w.GetLastError();
        std::vector<uint8_t> data(200, 9);
        for (int i = 0; i < c.frames; ++i)
            ASSERT_TRUE(w.WriteFrame(i, 0, kT0 + i * c.spacing, 0, 0, data.data(), 200));
        const std::string path = w.GetPath();
        w.Close();
        // Keeping the asked rate is not an error, so this holds for those cases too.
        EXPECT_TRUE(w.GetLastError().empty()) << w.GetLastError();

        HxvTestFile f;
        std::string why;
        ASSERT_TRUE(ReadHxvTestFile(path, &f, &why)) << why;
        // The expected text is the header as first written, with the start time given to Open, and
        // only the rate's digits swapped. Comparing the whole text shows that nothing around them
        // moved.
        HxvFileHeaderInfo asked = info;
        asked.startTime = kT0;
        const auto text = asked.ToText();
        std::string expected(text.begin(), text.end());
        const std::string rateTag = "<Target_Frame_Rate>";
        const size_t at = expected.find(rateTag) + rateTag.size();
        expected.replace(at, expected.find('<', at) - at, c.stated);
        EXPECT_EQ(f.headerText, expected);
        EXPECT_EQ(f.headerText.size(), text.size());
        ASSERT_EQ(f.frames.size(), static_cast<size_t>(c.frames));
        EXPECT_EQ(f.trailingBytes, 0u);

        // A second reader, the library's own header class, has to accept the changed file as well,
        // including a padded rate such as "05", which it must read as 5.
        std::ifstream in(path, std::ios::binary);
        HxvFileHeader header;
        ASSERT_TRUE(header.readFromStream(in));
        EXPECT_EQ(header.getTargetFrameRate(), static_cast<uint32_t>(std::stoi(c.stated)));
        // The 5 bytes after the text are the ending zero byte and the 4-byte zero word; the first
        // frame follows them.
        EXPECT_EQ(header.getFirstFrameOffset(), text.size() + 5);
    }
}

}  // namespace
