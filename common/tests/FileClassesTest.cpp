// Channel file names, archive entries, INI files and the re-exported listing.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "CommonLibrary/FileAndFolderHelper.h"
#include "CommonLibrary/RecordingFileNames.h"
#include "CommonLibrary/audioVideo/tests/EngineChannelFile.h"
#include "common/ArchiveFile.h"
#include "common/CUniqueFile.h"
#include "common/IniFile.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using testsupport::ReadWholeFile;
using testsupport::TempDir;
using testsupport::WriteWholeFile;

// Local dates in these tests are those of UTC.
class UtcZone : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

using CUniqueFileNames = UtcZone;

TEST_F(CUniqueFileNames, BuildsAndParsesTheNameFields) {
    CUniqueFile f("Court", "/rec/003/Day", ".mp3", 1, 3, 171, 0);
    EXPECT_EQ(f.GetPath(), "/rec/003/Day/");
    EXPECT_EQ(f.GetSuffix(), "mp3");
    EXPECT_EQ(f.GetName(), "Court~ab~0~3~1.mp3");
    EXPECT_EQ(f.GetTimezone(), -1);
    EXPECT_EQ(CUniqueFile("Court", "/rec/003/Day/", "mp3", 1, 3, 171, 250).GetName(), "Court~ab~0~3~1~250.mp3");

    struct Case {
        const char* path;
        const char* location;
        long time;
        int zone, channel, type;
        unsigned ms;
        const char* suffix;
        const char* folder;
    } cases[] = {
        {"/rec/003/Day/Court~ab~0~3~1~250.mp3", "Court", 171, 0, 3, 1, 250, "mp3", "/rec/003/Day/"},
        {"/rec/003/Day/Court~ab~0~3~1.mp3", "Court", 171, 0, 3, 1, 0, "mp3", "/rec/003/Day/"},
        {"C:\\Rec\\003\\Day\\Court~ab~2~3~1.mp3", "Court", 171, 7200, 3, 1, 0, "mp3", "C:\\Rec\\003\\Day\\"},
        // The zone field is decimal hours, as the recorder writes it.
        {"/r/Court~ab~10~3~102_2.mp3", "Court", 171, 36000, 3, 102, 0, "mp3", "/r/"},
        // A dot in the location keeps every field; the suffix follows the last dot.
        {"/r/St.Mary~ab~0~4~102~5.mp3", "St.Mary", 171, 0, 4, 102, 5, "mp3", "/r/"},
    };
    for (const Case& c : cases) {
        const CUniqueFile p(std::string(c.path));
        EXPECT_EQ(p.GetLocation(), c.location) << c.path;
        EXPECT_EQ(p.GetTime(), c.time) << c.path;
        EXPECT_EQ(p.GetTimezone(), c.zone) << c.path;
        EXPECT_EQ(p.GetChannel(), c.channel) << c.path;
        EXPECT_EQ(p.GetFileType(), c.type) << c.path;
        EXPECT_EQ(p.GetMS(), c.ms) << c.path;
        EXPECT_EQ(p.GetSuffix(), c.suffix) << c.path;
        EXPECT_EQ(p.GetPath(), c.folder) << c.path;
        EXPECT_EQ(p.GetPath() + p.GetName(), c.path) << "the name stays as found";
        EXPECT_EQ(CUniqueFile::ParsePath(c.path), c.folder);
    }
    const CUniqueFile zone2(std::string("/r/Court~ab~2~3~1.mp3"));
    EXPECT_EQ(zone2.GetUTCTime(), 171 + 7200);
    EXPECT_EQ(zone2.GetStringTime(), "Thu Jan 01 00:02:51 1970\n");
    EXPECT_EQ(zone2.GetUTCStringTime(), "Thu Jan 01 02:02:51 1970\n");
    EXPECT_EQ(zone2.GetStringDate(), "19700101");
}

TEST_F(CUniqueFileNames, SettersRebuildTheNameAndTimeZeroMeansNow) {
    CUniqueFile f("Court", "/rec/003/Day/", "mp3", 1, 3, 171, 0);
    f.SetChannel(7);
    EXPECT_EQ(f.GetPath(), "/rec/007/Day/");
    EXPECT_EQ(f.GetName(), "Court~ab~0~7~1.mp3");
    CUniqueFile other("Court", "/elsewhere", "mp3", 1, 3, 171, 0);
    other.SetChannel(9);
    EXPECT_EQ(other.GetPath(), "/elsewhere/");
    EXPECT_EQ(other.GetName(), "Court~ab~0~9~1.mp3");
    f.SetPath("");
    EXPECT_EQ(f.GetPath(), "/");
    f.SetSuffix("wav");
    EXPECT_EQ(f.GetName(), "Court~ab~0~7~1.wav");

    const long before = static_cast<long>(::time(nullptr));
    f.SetTimestamp(0);
    EXPECT_GE(f.GetTime(), before);
    EXPECT_LE(f.GetTime(), static_cast<long>(::time(nullptr)));
    const CUniqueFile now("Court", "/r", "mp3", 1, 3, 0, 0);
    EXPECT_GE(now.GetTime(), before);

    CUniqueFile copy(std::string("/x/A~1~0~0~0.mp3"));
    f.MakeCopy(&copy);
    EXPECT_EQ(copy.GetName(), f.GetName());
    EXPECT_EQ(copy.GetPath(), f.GetPath());
}

TEST_F(CUniqueFileNames, HexHelpers) {
    struct Case {
        const char* text;
        long value;
    } cases[] = {{"", 0}, {"ff", 255}, {"FF", 255}, {"1g", 16}, {"ab", 171}, {"ffffffff", -1}};
    for (const Case& c : cases) EXPECT_EQ(CUniqueFile::LongFromHex(c.text), c.value) << c.text;
    EXPECT_EQ(CUniqueFile::IntFromHex('b'), 11);
    EXPECT_EQ(CUniqueFile::IntFromHex('z'), 0);
    std::string out = "untouched";
    EXPECT_FALSE(CUniqueFile::GenerateLogicalChannelPath(nullptr, out));
    EXPECT_EQ(out, "untouched");
}

using CUniqueFileEngine = UtcZone;

TEST_F(CUniqueFileEngine, EngineChannelFilesParseAsTheFoundationReadsThem) {
    TempDir dir;
    // A root four folders deep.
    const std::string root = dir.file("a/b/c/Recordings");
    ASSERT_TRUE(plat::fs::CreateDirectories(root));
    mediatest::EngineRecording recording(root, "Court", 2, true);
    const double start = 1700000000.25;
    ASSERT_TRUE(recording.Start(start));
    ASSERT_TRUE(recording.Append(0.3));
    ASSERT_TRUE(recording.Stop());
    const std::vector<std::string> paths = recording.Paths();
    ASSERT_EQ(paths.size(), 3u);
    for (const std::string& path : paths) {
        ASSERT_TRUE(plat::fs::IsRegularFile(path)) << path;
        std::string extension, prefix;
        int folderIndex = -5, code = -5, zone = -5;
        double startTime = 0;
        bool hasMs = false;
        ASSERT_TRUE(ParseMediaFileName(path, extension, prefix, folderIndex, code, zone, startTime, hasMs));
        const CUniqueFile f(path);
        EXPECT_EQ(f.GetLocation(), "Court");
        EXPECT_EQ(f.GetLocation(), prefix);
        EXPECT_EQ(f.GetTime(), static_cast<long>(std::floor(startTime)));
        EXPECT_EQ(f.GetTime(), 1700000000);
        EXPECT_EQ(f.GetMS(), hasMs ? 250u : 0u);
        EXPECT_EQ(f.GetChannel(), folderIndex);
        EXPECT_EQ(f.GetFileType(), code);
        EXPECT_EQ(f.GetTimezone(), zone * 3600);
        EXPECT_EQ(f.GetSuffix(), extension);
        std::string logical;
        ASSERT_TRUE(CUniqueFile::GenerateLogicalChannelPath(&f, logical));
        EXPECT_EQ(logical, path);
    }
}

// Recordings made on machines in four zones. The recorder writes the zone
// field 0 into every name and files it under the machine's local day, so a
// name built from parts is the recorder's name in the recorder's folder. A
// recording whose names carry a zone (a time's offset in whole hours, sign
// dropped) is found again when a name read from it moves to another channel
// or folder, and so is one started on a whole second (milliseconds field 0).
TEST(CUniqueFileZones, NamesAreTheRecordersInEveryZone) {
    struct Zone {
        const char* tz;
        int32_t offsetSeconds;
        const char* zoneField;
        uint32_t milliseconds;
    } zones[] = {
        {"UTC0", 0, "0", 0},
        {"<+0530>-5:30", 19800, "5", 250},
        {"<-0330>3:30", -12600, "3", 250},
        {"<-08>8", -28800, "8", 999},
    };
    // 22:40 UTC on 14 November 2023: the 15th in +5:30.
    const long second = 1700001600;
    for (const Zone& zone : zones) {
        SCOPED_TRACE(zone.tz);
        setenv("TZ", zone.tz, 1);
        tzset();
        const double start = static_cast<double>(second) + zone.milliseconds / 1000.0;
        TempDir dir;
        const std::string root = dir.file("Job/Recordings");
        mediatest::EngineRecording recording(root, "Court", 2, false);
        ASSERT_TRUE(recording.Start(start));
        ASSERT_TRUE(recording.Append(0.1));
        ASSERT_TRUE(recording.Stop());
        const std::vector<std::string> paths = recording.Paths();
        ASSERT_EQ(paths.size(), 2u);
        for (const std::string& path : paths) {
            const CUniqueFile found(path);
            EXPECT_EQ(found.GetTimezone(), 0);
            if (zone.milliseconds == 0) continue;  // built from parts, ms 0 means no field
            const CUniqueFile made("Court", root, "mp3", 102, found.GetChannel(), second, zone.milliseconds);
            std::string logical;
            ASSERT_TRUE(CUniqueFile::GenerateLogicalChannelPath(&made, logical));
            EXPECT_EQ(logical, path);
        }
        const auto retarget = [](const std::string& from, const std::string& to) {
            CUniqueFile file(from);
            file.SetChannel(CUniqueFile(to).GetChannel());
            EXPECT_EQ(file.GetPath() + file.GetName(), to);
            EXPECT_TRUE(plat::fs::IsRegularFile(file.GetPath() + file.GetName()));
            file.SetPath("/archive/");
            EXPECT_EQ(file.GetName(), plat::path::FileName(to));
        };
        retarget(paths[0], paths[1]);
        retarget(paths[1], paths[0]);

        // The same files named with the zone of the time they were started in.
        std::vector<std::string> zoned;
        for (const std::string& path : paths) {
            const std::string name = BuildMediaFileName("Court", start, zone.offsetSeconds / 3600,
                                                        CUniqueFile(path).GetChannel(), 102, 0, "mp3", true);
            ASSERT_NE(name.find(std::string("~") + zone.zoneField + "~"), std::string::npos) << name;
            zoned.push_back(plat::path::Join(plat::path::Parent(path), name));
            if (zoned.back() != path) {
                ASSERT_TRUE(plat::fs::MoveNoReplace(path, zoned.back()));
            }
        }
        EXPECT_EQ(CUniqueFile(zoned[0]).GetTimezone(), std::abs(zone.offsetSeconds) / 3600 * 3600);
        retarget(zoned[0], zoned[1]);
        retarget(zoned[1], zoned[0]);
    }
    setenv("TZ", "UTC", 1);
    tzset();
}

using ArchiveFile = UtcZone;

TEST_F(ArchiveFile, RecordingAndDatabaseDestinationsAndTheArchiveFlag) {
    TempDir dir;
    const std::string recording = dir.file("Job/Recordings/003/19700101/Court~ab~0~3~1.mp3");
    const std::string database = dir.file("Job/Databases/Court~19700101.xml");
    const std::string loose = dir.file("Job/Other/Court~ab~0~3~1.mp3");
    for (const std::string& p : {recording, database, loose}) {
        ASSERT_TRUE(CFileAndFolderHelper::BuildPathToFile(p));
        ASSERT_TRUE(WriteWholeFile(p, "12345"));
    }
    ctqArchiveFile r(recording, "/arch");
    EXPECT_EQ(r.location, "Court");
    EXPECT_EQ(r.archivePath, "/arch/Court/Recordings/003/19700101/Court~ab~0~3~1.mp3");
    EXPECT_EQ(r.GetTime(), 171);
    EXPECT_TRUE(r.exists);
    EXPECT_EQ(r.size, 5u);
    EXPECT_EQ(r.sizeHigh, 0u);
    EXPECT_TRUE(r.archiveFlag);

    ctqArchiveFile d(database, "/arch/");
    EXPECT_EQ(d.location, "Court");
    EXPECT_EQ(d.archivePath, "/arch/Court/Databases/Court~19700101.xml");
    EXPECT_EQ(d.GetTime(), 0);
    EXPECT_EQ(ctqArchiveFile(loose, "/arch").archivePath, "/arch/Court/Databases/Court~ab~0~3~1.mp3");

    // The flag follows ClearArchiveFlag and a later change of the file.
    ASSERT_TRUE(CFileAndFolderHelper::ClearArchiveFlag(recording));
    r.refresh();
    EXPECT_FALSE(r.archiveFlag);
    struct timespec later[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, recording.c_str(), later, 0), 0);
    r.refresh();
    EXPECT_TRUE(r.archiveFlag);

    // A copy owns its own name; a file gone reads as missing.
    ctqArchiveFile copy = r;
    ASSERT_EQ(::unlink(recording.c_str()), 0);
    EXPECT_TRUE(copy.refresh());
    EXPECT_FALSE(copy.exists);
    EXPECT_EQ(copy.size, 0u);
    EXPECT_FALSE(copy.archiveFlag);
    EXPECT_EQ(copy.GetTime(), 171);
}

// The example file: a value line, a header, a spaced key, a comment, a line
// without "=", two sections where the first contains the second's name, and
// a last line without a line end.
const char kIni[] = "a=1\r\n[S]\r\nk = v\r\n;note\r\nplain\r\n\r\n[Sound]\r\nvol=7\r\n[S]\r\nx=y=z\r\nlast=9";

TEST(IniFile, LoadsAnswersAndSavesByteForByte) {
    TempDir dir;
    const std::string path = dir.file("settings.ini");
    ASSERT_TRUE(WriteWholeFile(path, kIni));
    CIniFile ini(path);
    struct Case {
        const char* section;
        const char* key;
        bool found;
        const char* value;
    } cases[] = {{"", "a", true, "1"},         {"S", "k ", true, " v"},      {"S", "K", false, ""},
                 {"[S]", "K ", true, " v"},    {"S", ";note", true, ""},     {"Sound", "VOL", true, "7"},
                 {"S", "vol", false, ""},      {"[Sound]", "last", false, ""}, {"Missing", "a", false, ""}};
    for (const Case& c : cases) {
        std::string value = "-";
        EXPECT_EQ(ini.GetValue(c.section, c.key, value), c.found) << c.section << "/" << c.key;
        EXPECT_EQ(value, c.found ? c.value : "-") << c.section << "/" << c.key;
    }
    // The first [S] holds the spaced key; the second header is its own section.
    std::string z;
    EXPECT_FALSE(ini.GetValue("S", "x", z));
    ASSERT_TRUE(ini.Save());
    EXPECT_EQ(ReadWholeFile(path),
              "a=1\r\n\r\n[S]\r\nk = v\r\n;note\r\nplain\r\n\r\n[Sound]\r\nvol=7\r\n\r\n[S]\r\nx=y=z\r\nlast=9\r\n");
}

TEST(IniFile, SetRemoveAndFailures) {
    TempDir dir;
    const std::string path = dir.file("s.ini");
    ASSERT_TRUE(WriteWholeFile(path, "a=1\n[S]\nk=v\n"));
    CIniFile ini(path);
    EXPECT_FALSE(ini.SetValue("S", "missing", "1", false));
    EXPECT_TRUE(ini.SetValue("[New]", "x", "5", true));
    EXPECT_TRUE(ini.SetValue("S", "K", "a=b", false));
    ini.RemoveItem("", "A");
    ASSERT_TRUE(ini.Save());
    EXPECT_EQ(ReadWholeFile(path), "\r\n[S]\r\nka=b\r\n\r\n[New]\r\nx=5\r\n");
    ini.RemoveAllItems("S");
    std::string v;
    EXPECT_FALSE(ini.GetValue("S", "k", v));

    // A folder in the file's place: nothing to load, and the save reports failure.
    CIniFile folder(dir.path());
    EXPECT_FALSE(folder.Load());
    folder.SetValue("S", "k", "v", true);
    EXPECT_FALSE(folder.Save());
    CIniFile missing(dir.file("no/such/folder/x.ini"));
    missing.SetValue("S", "k", "v", true);
    EXPECT_FALSE(missing.Save());
}

TEST(SelmarkFileHelpers, EnumerateFilesGivesSortedDepthFirstOwnedPaths) {
    TempDir dir;
    for (const char* name : {"b.mp3", "a.mp3", "sub/c.mp3", "sub/deeper/d.mp3", "x.mp3.bak", "b.mp", "A.MP3", "z.mp3"})
        ASSERT_TRUE(WriteWholeFile(dir.file(name), "x") || (CFileAndFolderHelper::BuildPathToFile(dir.file(name)) &&
                                                           WriteWholeFile(dir.file(name), "x")));
    std::vector<std::string*> out{new std::string("kept")};
    ASSERT_TRUE(CFileAndFolderHelper::EnumerateFiles(out, dir.path(), true, "mp3"));
    std::vector<std::string> got;
    for (std::string* p : out) {
        got.push_back(*p);
        delete p;
    }
    const std::string d = dir.path() + "/";
    EXPECT_EQ(got, (std::vector<std::string>{"kept", d + "a.mp3", d + "b.mp3", d + "sub/c.mp3",
                                             d + "sub/deeper/d.mp3", d + "x.mp3.bak", d + "z.mp3"}));
    std::vector<std::string*> flat;
    CFileAndFolderHelper::EnumerateFiles(flat, dir.path() + "/", false, "");
    EXPECT_EQ(flat.size(), 5u);  // A.MP3, a.mp3, b.mp3, x.mp3.bak, z.mp3 (b.mp is too short)
    for (std::string* p : flat) delete p;
}

}  // namespace
