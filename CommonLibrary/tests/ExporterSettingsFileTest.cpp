/*
 * Writes an export request as a small XML file, reads it back and checks how incomplete or odd
 * input is taken. A Record starts with defaults, and reading replaces only what the text supplies,
 * so callers can rely on the rest. Reading from a file and from a string must give the same
 * answer. Input that is not XML reports false and leaves the defaults in place.
 */
#include <gtest/gtest.h>

#include "CommonLibrary/ExporterSettingsFile.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using exportersettingsfile::Record;

TEST(ExporterSettingsFile, WritesTheNineKeysInOrderAndReadsThemBack) {
    testsupport::TempDir dir;
    const std::string path = dir.file("ExporterSettings.xml");
    Record written;
    written.mediaFolder = "/data/job & co/Recordings";
    written.recorderName = "Court <1>";
    written.year = 2024;
    written.month = 4;
    written.day = 22;
    written.mixAudioChannels = true;
    ASSERT_TRUE(exportersettingsfile::Write(path, written));
    // The exact text is compared, so key order, indentation and escaping are all fixed: & and < >
    // in values become entities. Members not set above show their defaults, video on, an empty
    // output path and 20 frames per second.
    EXPECT_EQ(testsupport::ReadWholeFile(path),
              "<ExporterSettings>\n    <mediaFolder>/data/job &amp; co/Recordings</mediaFolder>\n"
              "    <recorderName>Court &lt;1&gt;</recorderName>\n    <year>2024</year>\n    <month>4</month>\n"
              "    <day>22</day>\n    <includeVideo>1</includeVideo>\n    <mixAudioChannels>1</mixAudioChannels>\n"
              "    <outputPath></outputPath>\n    <framesPerSecond>20</framesPerSecond>\n</ExporterSettings>\n");
    Record read;
    // The default is true, so it is turned off first. Otherwise the check below would pass even if
    // the key were never read.
    read.includeVideo = false;
    ASSERT_TRUE(exportersettingsfile::Read(path, &read));
    EXPECT_EQ(read.mediaFolder, written.mediaFolder);
    EXPECT_EQ(read.recorderName, written.recorderName);
    // Puts the date into one number: 2024 * 10000 + 4 * 100 + 22 is 20240422.
    EXPECT_EQ(read.year * 10000 + read.month * 100 + read.day, 20240422);
    EXPECT_TRUE(read.includeVideo);
    EXPECT_TRUE(read.mixAudioChannels);
    EXPECT_EQ(read.framesPerSecond, 20);
    EXPECT_FALSE(exportersettingsfile::Write("", written));
}

TEST(ExporterSettingsFile, MissingKeysKeepTheirDefaultsAndOddValuesReadAsTheRecorderWrote) {
    struct Case {
        const char* text;
        bool loads;
        const char* folder;
        const char* name;
        int date;  // year * 10000 + month * 100 + day
        bool includeVideo;
        int framesPerSecond;
        bool namesASession;
    };
    // In the second row the month x reads as 0 and the day is missing, so the date is 20240000.
    // That row has neither folder nor name and still names a session, while a record left at its
    // defaults does not.
    const Case cases[] = {
        // Only a folder and a name: the date stays 0, yet a session is named.
        {"<ExporterSettings><mediaFolder>/r</mediaFolder><recorderName>Court</recorderName></ExporterSettings>",
         true, "/r", "Court", 0, true, 20, true},
        // "true" is not "1"; a number with trailing text reads its digits.
        {"<ExporterSettings><includeVideo>true</includeVideo><framesPerSecond>25fps</framesPerSecond>"
         "<year>2024</year><month>x</month></ExporterSettings>",
         true, "", "", 20240000, false, 25, true},
        // Unknown keys and another root name are ignored; nothing named.
        {"<Other><colour>red</colour><day></day></Other>", true, "", "", 0, true, 20, false},
        {"not xml <", false, "", "", 0, true, 20, false},
        {"", false, "", "", 0, true, 20, false},
    };
    testsupport::TempDir dir;
    for (const Case& c : cases) {
        // A new record for each row, since values kept from an earlier row would hide a key that
        // was not read.
        Record r;
        EXPECT_EQ(exportersettingsfile::ReadFromText(c.text, &r), c.loads) << c.text;
        EXPECT_EQ(r.mediaFolder, c.folder) << c.text;
        EXPECT_EQ(r.recorderName, c.name) << c.text;
        EXPECT_EQ(r.year * 10000 + r.month * 100 + r.day, c.date) << c.text;
        EXPECT_EQ(r.includeVideo, c.includeVideo) << c.text;
        EXPECT_EQ(r.framesPerSecond, c.framesPerSecond) << c.text;
        EXPECT_EQ(r.NamesASession(), c.namesASession) << c.text;
        // The file reader gives the same.
        const std::string path = dir.file("s.xml");
        // The same path is written again for each row, so the file must hold just the current text
        // when it is read.
        ASSERT_TRUE(testsupport::WriteWholeFile(path, c.text));
        Record fromFile;
        EXPECT_EQ(exportersettingsfile::Read(path, &fromFile), c.loads) << c.text;
        EXPECT_EQ(fromFile.recorderName, r.recorderName);
        EXPECT_EQ(fromFile.year, r.year);
    }
    Record r;
    // A file that does not exist is reported by the return value, like text that cannot be parsed.
    EXPECT_FALSE(exportersettingsfile::Read(dir.file("missing.xml"), &r));
}

}  // namespace
