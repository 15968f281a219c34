#include "CommonLibrary/RecordingFileNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "platform/fmt/c_format.h"
#include "platform/fs/path.h"

namespace {

// One recorded file, and its path written from the layout grammar:
// root SEP recordings SEP %.3d SEP %.4d%.2d%.2d SEP prefix~%x~%d~%d~%d[_%d][~%d].ext
struct NameCase {
    const char* label;
    std::string root;  // with its trailing separator
    std::string recordings;
    char separator;
    std::string prefix;
    uint32_t seconds;
    int milliseconds;  // -1: no milliseconds field
    int offsetHours;
    int folderIndex;
    int streamCode;
    int segment;
    std::string extension;
    int year, month, day;

    std::string FileName() const {
        char buffer[256];
        std::string name = prefix;
        std::snprintf(buffer, sizeof buffer, "~%x~%d~%d~%d", seconds, offsetHours, folderIndex, streamCode);
        name += buffer;
        if (segment >= 1) name += "_" + std::to_string(segment);
        if (milliseconds >= 0) name += "~" + std::to_string(milliseconds);
        return name + "." + extension;
    }
    std::string DayFolder() const {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.3d%c%.4d%.2d%.2d", folderIndex, separator, year, month, day);
        return root + recordings + separator + buffer;
    }
    std::string Path() const { return DayFolder() + separator + FileName(); }
};

const NameCase kCases[] = {
    {"worked example", "/home/clerk/Recorded Content/Hearing7/", "Recordings", '/', "Hearing7",
     0x6626a6ea, 250, 0, 1, 102, 0, "mp3", 2024, 4, 22},
    {"backslashes", "C:\\Recorded Content\\Hearing7\\", "Recordings", '\\', "Hearing7", 0x6626a6ea,
     250, 0, 1, 102, 0, "mp3", 2024, 4, 22},
    {"segment", "/r/", "Rec", '/', "Smith", 0x65e9f0a1, 250, 0, 1, 102, 3, "eaf", 2024, 3, 7},
    {"no milliseconds", "/r/", "Rec", '/', "Smith", 0x65e9f0a1, -1, 0, 1, 102, 0, "mp3", 2024, 3, 7},
    {"5 ms, unpadded", "/r/", "Rec", '/', "Smith", 0x65e9f0a1, 5, 0, 12, 102, 0, "mp3", 2024, 3, 7},
    {"offset and video", "/r/", "Rec", '/', "Court 1", 0x65e9f0a1, 999, 5, 0, 1, 0, "hxv", 2024, 3, 7},
    {"tilde and dot in folders", "/home/a~b.c/x.y~z/", "Rec~1.d", '/', "Job", 0x65e9f0a1, 1, 0, 2,
     102, 0, "mix", 2024, 3, 7},
    {"non-ASCII prefix", "/r/", "Rec", '/', "Zo\xC3\xAB M\xC3\xBCller", 0x65e9f0a1, 100, 0, 7, 102, 0,
     "mp3", 2024, 12, 31},
    {"after 2038", "/r/", "Rec", '/', "Late", 0x80000001u, 500, 0, 3, 102, 0, "mp3", 2038, 1, 19},
    {"long extension", "/r/", "Rec", '/', "Seal", 0x65e9f0a1, 250, 0, 4, 102, 0, "sealedAudio", 2024,
     3, 7},
};

TEST(RecordingFileNames, TableRoundTripsThroughTheReaders) {
    for (const NameCase& c : kCases) {
        SCOPED_TRACE(c.label);
        const double start = c.seconds + (c.milliseconds > 0 ? c.milliseconds / 1000.0 : 0.0);

        std::string root = "?", file = "?", ext = "?", prefix = "?", recordings = "?";
        int year = -1, month = -1, day = -1, index = -1, code = -1, offset = -1;
        double time = -1;
        bool hasMs = true;
        ASSERT_TRUE(ParseRecordingFilePath(c.Path(), root, file, ext, year, month, day, prefix, index,
                                           recordings, code, offset, time, hasMs));
        EXPECT_EQ(root, c.root);
        EXPECT_EQ(recordings, c.root + c.recordings);
        EXPECT_EQ(file, c.FileName());
        EXPECT_EQ(ext, c.extension);
        EXPECT_EQ(prefix, c.prefix);
        EXPECT_EQ(year * 10000 + month * 100 + day, c.year * 10000 + c.month * 100 + c.day);
        EXPECT_EQ(index, c.folderIndex);
        EXPECT_EQ(code, c.streamCode);
        EXPECT_EQ(offset, c.offsetHours);
        EXPECT_DOUBLE_EQ(time, start);
        EXPECT_EQ(hasMs, c.milliseconds > 0);

        std::string file2, prefix2, recordings2, root2;
        int y2 = 0, m2 = 0, d2 = 0, index2 = -1;
        ASSERT_TRUE(ParseRecordingFileName(c.Path(), file2, y2, m2, d2, prefix2, index2, recordings2, root2));
        EXPECT_EQ(file2, c.FileName());
        EXPECT_EQ(prefix2, c.prefix);
        EXPECT_EQ(y2 * 10000 + m2 * 100 + d2, c.year * 10000 + c.month * 100 + c.day);
        EXPECT_EQ(index2, c.folderIndex);
        EXPECT_EQ(recordings2, c.root + c.recordings);
        EXPECT_EQ(root2, c.root);

        // The name builder writes the same name back from what was read.
        EXPECT_EQ(BuildMediaFileName(prefix, time, offset, index, code, c.segment, ext, c.milliseconds >= 0),
                  c.FileName());
        if (c.separator == '/') {
            EXPECT_EQ(BuildChannelDayFolder(recordings, year, month, day, index), c.DayFolder());
        }

        // Every name the writers make is a channel file name, with each field.
        ChannelFilePath channel;
        ASSERT_TRUE(ReadChannelFilePath(c.Path(), &channel));
        EXPECT_EQ(channel.root, c.root + c.recordings + c.separator);
        EXPECT_EQ(channel.fileName, c.FileName());
        EXPECT_EQ(plat::Atoi(channel.channelFolder), c.folderIndex);
        EXPECT_EQ(plat::Atoi(channel.dayFolder), c.year * 10000 + c.month * 100 + c.day);
        const MediaFileNameFields& f = channel.name;
        EXPECT_EQ(f.prefix, c.prefix);
        EXPECT_EQ(f.extension, c.extension);
        EXPECT_DOUBLE_EQ(f.startTime, start);
        EXPECT_EQ(f.utcOffset, c.offsetHours);
        EXPECT_EQ(f.folderIndex, c.folderIndex);
        EXPECT_EQ(f.streamCode, c.streamCode);
        EXPECT_EQ(f.segment, c.segment);
        EXPECT_EQ(f.HasMillisecondsField(), c.milliseconds >= 0);
        EXPECT_EQ(f.milliseconds, std::max(c.milliseconds, 0));
        EXPECT_EQ(BuildMediaFileName(f.prefix, f.startTime, f.utcOffset, f.folderIndex, f.streamCode, f.segment,
                                     f.extension, f.HasMillisecondsField()),
                  c.FileName());
    }
}

// Names the two channel-file ciphers once read with readers of their own.
// The range cipher took any three-character channel folder and any
// eight-character day folder, and any name with a prefix and a stream code
// of 0 or more; the whole-file cipher took any name with four "~". Each field
// is written as a number in its own notation ("%x" seconds, "%d" of values
// that are never negative, milliseconds 0-999) and the folders as "%.3d" and
// "%.4d%.2d%.2d", so a name outside that is no channel file: its key and the
// names made from it would come from misread fields.
TEST(RecordingFileNames, ChannelFilePathsTheCiphersAcceptAndRefuse) {
    struct Case {
        const char* path;
        bool accepted;      // as a path
        bool nameAccepted;  // its name alone
    } cases[] = {
        {"/r/Rec/001/20240307/Smith~65e9f0a1~0~1~102~250.mp3", true, true},
        {"/r/Rec/001/20240307/Smith~65e9f0a1~0~1~102.qfe", true, true},
        {"/r/Rec/001/20240307/Smith~65E9F0A1~5~1~102_1~0.eaf", true, true},  // upper-case hexadecimal
        {"/r/Rec/1000/20240307/Smith~65e9f0a1~0~1000~102~0.mp3", true, true},  // "%.3d" of 1000 (range cipher: no)
        {"001/20240307/Smith~65e9f0a1~0~1~102~0.mp3", true, true},             // a relative root
        {"/r/Rec/001/20240307/Smith~65e9f0a1~0~1.mp3", false, false},           // no stream code
        {"/r/Rec/001/20240307/Smith~165e9f0a1~0~1~102.mp3", false, false},      // beyond 32 bits
        {"/r/Rec/001/2024037/Smith~65e9f0a1~0~1~102~0.mp3", false, true},      // a 7-digit day
        {"/r/Rec/01/20240307/Smith~65e9f0a1~0~1~102~250.mp3", false, true},    // a 2-digit channel
        {"/r/Rec/001/20240307/", false, false},
        // Accepted by the whole-file cipher only:
        {"/r/Rec/001/20240307/~65e9f0a1~0~1~102~250.mp3", false, false},  // no prefix
        {"/r/Rec/001/20240307/Smith~65e9f0a1~0~1~.mp3", false, false},    // an empty stream code
        {"/r/Rec/001/20240307/Smith~65e9f0a1~0~1~-5~250.mp3", false, false},
        // Accepted by both:
        {"/r/Rec/001/20240307/Smith~zz~0~1~102~250.mp3", false, false},        // read as time 0
        {"/r/Rec/001/20240307/Smith~65e9f0a1~-4~1~102~0.mp3", false, false},   // a signed offset
        {"/r/Rec/001/20240307/Smith~65e9f0a1~0~1~102x~250.mp3", false, false}, // read as 102
        {"/r/Rec/001/20240307/Smith~65e9f0a1~0~1~102~-5.mp3", false, false},   // no milliseconds, read as 0
        {"/r/Rec/001/20240307/Smith~65e9f0a1~0~1~102~1500.mp3", false, false}, // 1.5 s added to the time
        {"/r/Rec/001/20240307/Smith~65e9f0a1~0~1~102~250~7.mp3", false, false},
        {"/r/Rec/001/20240307/Smith~65e9f0a1~0~1~102~250", false, false},      // no extension
        {"/r/Rec/001/20240307/Smith~65e9f0a1~0~1~102~250.", false, false},
        // Accepted by the range cipher (the whole-file cipher reads no folder):
        {"/r/Rec/abc/20240307/Smith~65e9f0a1~0~1~102~250.mp3", false, true},
        {"/r/Rec/001/2024030x/Smith~65e9f0a1~0~1~102~250.mp3", false, true},
    };
    for (const Case& c : cases) {
        ChannelFilePath read;
        read.fileName = "untouched";
        EXPECT_EQ(ReadChannelFilePath(c.path, &read), c.accepted) << c.path;
        if (!c.accepted) {
            EXPECT_EQ(read.fileName, "untouched") << c.path;
        }
        MediaFileNameFields fields;
        EXPECT_EQ(ReadChannelFileName(plat::path::FileName(c.path), &fields), c.nameAccepted) << c.path;
    }
}

TEST(RecordingFileNames, MediaNameFields) {
    std::string ext, prefix;
    int index = -1, code = -1, offset = -1;
    double time = -1;
    bool hasMs = false;
    ASSERT_TRUE(ParseMediaFileName("Smith~65e9f0a1~0~1~102_3~250.mp3", ext, prefix, index, code, offset,
                                   time, hasMs));
    EXPECT_EQ(ext, "mp3");
    EXPECT_EQ(prefix, "Smith");
    EXPECT_EQ(code, 102);
    EXPECT_DOUBLE_EQ(time, 0x65e9f0a1 + 0.25);
    EXPECT_TRUE(hasMs);

    // Absent fields leave their outputs; a folder part is ignored.
    index = code = offset = 77;
    ASSERT_TRUE(ParseMediaFileName("/x~y.z/Only~A.mp3", ext, prefix, index, code, offset, time, hasMs));
    EXPECT_EQ(prefix, "Only");
    EXPECT_DOUBLE_EQ(time, 10.0);
    EXPECT_EQ(index + code + offset, 3 * 77);
    EXPECT_FALSE(hasMs);

    EXPECT_FALSE(ParseMediaFileName("", ext, prefix, index, code, offset, time, hasMs));
    EXPECT_FALSE(ParseMediaFileName("/a/.mp3", ext, prefix, index, code, offset, time, hasMs));
    EXPECT_FALSE(ParseMediaFileName("S~165e9f0a1~0~1~102~0.mp3", ext, prefix, index, code, offset, time, hasMs));

    // A milliseconds field of 0 is a field all the same; ParseMediaFileName
    // reports milliseconds only above 0.
    MediaFileNameFields fields;
    ASSERT_TRUE(ReadMediaFileName("/a/Smith~65e9f0a1~0~1~102_3~0.mp3", &fields));
    EXPECT_EQ(fields.fieldCount, 6);
    EXPECT_TRUE(fields.HasMillisecondsField());
    EXPECT_EQ(fields.segment, 3);
    EXPECT_DOUBLE_EQ(fields.startTime, 0x65e9f0a1);
    ASSERT_TRUE(ParseMediaFileName("/a/Smith~65e9f0a1~0~1~102_3~0.mp3", ext, prefix, index, code, offset, time,
                                   hasMs));
    EXPECT_FALSE(hasMs);
    ASSERT_TRUE(ReadMediaFileName("Only~A.mp3", &fields));
    EXPECT_EQ(fields.fieldCount, 2);
    EXPECT_FALSE(fields.HasMillisecondsField());
}

TEST(RecordingFileNames, RecordingPathsThatAreRefused) {
    const char* paths[] = {
        "/r/Rec/001/2024030/Smith~65e9f0a1~0~1~102~250.mp3",    // 7-character day folder
        "Rec/001/20240307/Smith~65e9f0a1~0~1~102~250.mp3",      // only four parts
        "/r/Rec/001/20240307/notes.mp3",                        // not a recording name
        "/r/Rec/001/20240307/~65e9f0a1~0~1~102~250.mp3",        // empty prefix
        "/r/Rec/001/00000307/Smith~65e9f0a1~0~1~102~250.mp3",   // year 0
        "/r/Rec/001/2024-3-7/Smith~65e9f0a1~0~1~102~250.mp3",   // not digits
        "/r/Rec/abc/20240307/Smith~65e9f0a1~0~1~102~250.mp3",   // no folder index
    };
    for (const char* path : paths) {
        std::string file, prefix, recordings, root;
        int y = 0, m = 0, d = 0, index = 0;
        EXPECT_FALSE(ParseRecordingFileName(path, file, y, m, d, prefix, index, recordings, root)) << path;
    }
}

TEST(RecordingFileNames, ChannelFolderNames) {
    const struct {
        const char* name;
        int channel;  // -1: refused
    } cases[] = {
        {"000", 0}, {"007", 7}, {"123", 123}, {"0042", 42}, {"99999", 99999},
        {"", -1}, {"07", -1}, {"123456", -1}, {"+12", -1}, {"-12", -1}, {" 12", -1}, {"12a", -1}, {"0x1", -1},
    };
    for (const auto& c : cases) {
        int channel = -1;
        EXPECT_EQ(ReadChannelFolderName(c.name, &channel), c.channel >= 0) << c.name;
        EXPECT_EQ(channel, c.channel) << c.name;
    }
}

TEST(RecordingFileNames, Builders) {
    EXPECT_EQ(BuildChannelDayFolder("/d/Rec/", 2024, 3, 7, 5), "/d/Rec/005/20240307");
    EXPECT_EQ(BuildChannelDayFolder("/d/Rec", 2024, 3, 7, 5), "/d/Rec/005/20240307");
    EXPECT_EQ(BuildChannelDayFolder("D:\\Rec\\", 2024, 3, 7, 12), "D:\\Rec\\012/20240307");
    EXPECT_EQ(BuildMediaFileName("P", 0x65e9f0a1 + 0.25, 0, 1, 102, 0, "mp3", true), "P~65e9f0a1~0~1~102~250.mp3");
    EXPECT_EQ(BuildMediaFileName("P", 0x65e9f0a1 + 0.25, -5, 1, 102, 2, "mp3", false), "P~65e9f0a1~5~1~102_2.mp3");
    EXPECT_EQ(BuildMediaFileName("P", 0x65e9f0a1 + 0.005, 0, 0, 102, 0, "mix", true), "P~65e9f0a1~0~0~102~5.mix");
    EXPECT_EQ(BuildMediaFileName("P", 0x65e9f0a1, 0, 0, 1, 0, "hxv", true), "P~65e9f0a1~0~0~1~0.hxv");
}

}  // namespace
