/*
 * Checks a tab-separated text log by comparing real files in a temporary folder with text put
 * together from the header, the opening record and one line per record. The expected lines come
 * from the writer's own FormatLine, so the exact layout is pinned by the literals of the first
 * test, while the file tests check which lines land in which file. Two files are in play: the
 * accumulating one, which takes new records, and the prior one, which a rotation or a new run
 * leaves behind.
 */
#include "CommonLibrary/PlainTextLogWriter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "CommonLibrary/SimpleLogMessage.h"
#include "CommonLibrary/TimeText.h"
#include "CommonLibrary/WallClockTime.h"
#include "platform/fs/fs.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using testsupport::ReadWholeFile;

const std::string kHeaderLine = std::string(PlainTextLogWriter::kHeader) + "\r\n";

// The line the writer gives a record, with the local time it would use now.
std::string LineOf(const SimpleLogMessage& record) {
    // The zone offset is taken when the expectation is built, not when the record was written, so
    // a clock change between the two would make the lines differ.
    return PlainTextLogWriter::FormatLine(record, WallClockTime::ComputeTzOffsetSeconds()) + "\r\n";
}

std::string OpeningLine() {
    // The opening record carries time 0 instead of the current time, which is what lets whole
    // files be compared exactly.
    return LineOf(SimpleLogMessage("System", "Accumulating log file opened successfully", 1, "", 0, 0, 0));
}

// The same number gives the same record, so a test can rebuild an expected line after the write.
// For i = 2 the text is "record 2", the time 1713809132, the next value 1.0 and the last one 102.
SimpleLogMessage Numbered(int i) {
    return SimpleLogMessage("Core", "record " + std::to_string(i), LogTypeDiagnostic, "A",
                            1713809130.0 + i, i * 0.5, 100 + i);
}

TEST(PlainTextLogWriter, LineFormatIsExact) {
    SimpleLogMessage record("Core", "X", LogTypeError, "A", 1713809130.25, 1.5, 6699);
    // The fraction .25 becomes .250 and 6699 becomes 1a2b, padded to eight digits. Neither "Core"
    // nor "A" appears in the line.
    EXPECT_EQ(PlainTextLogWriter::FormatLine(record, 0),
              "256\t04/22/2024 06:05:30.250 PM\t1.500000\t0x00001a2b\tX");
    // Tabs and line breaks inside the message would break the columns.
    SimpleLogMessage messy("Core", "a\tb\r\nc\nd", LogTypeAll, "A", 1713809130.25, 0, 0xDEADBEEF);
    // The offset of 3600 seconds moves 06:05 to 07:05. Each control character turns into one
    // space, so "\r\n" leaves two.
    EXPECT_EQ(PlainTextLogWriter::FormatLine(messy, 3600),
              "-1\t04/22/2024 07:05:30.250 PM\t0.000000\t0xdeadbeef\ta b  c d");
}

TEST(PlainTextLogWriter, FirstOpenWritesHeaderAndOpeningRecord) {
    testsupport::TempDir dir;
    const std::string folder = dir.path() + "/nested/log";  // created by Open
    PlainTextLogWriter writer;
    ASSERT_TRUE(writer.Open("Core_A", folder, 10000));
    EXPECT_TRUE(writer.IsOpen());
    EXPECT_EQ(writer.GetFolder(), folder + "/");
    EXPECT_EQ(writer.GetBaseName(), "Core_A");
    // The opening record counts as an entry; the header does not.
    EXPECT_EQ(writer.GetEntryCount(), 1);
    EXPECT_EQ(writer.GetMaxEntries(), 10000);
    EXPECT_EQ(writer.GetAccumulatingPath(), folder + "/Core_A_accumulating.log");
    EXPECT_EQ(ReadWholeFile(folder + "/Core_A_accumulating.log"), kHeaderLine + OpeningLine());
    EXPECT_FALSE(plat::fs::Exists(folder + "/Core_A_prior.log"));
}

TEST(PlainTextLogWriter, RotatesToThePriorFileAtTheMaximum) {
    testsupport::TempDir dir;
    PlainTextLogWriter writer;
    // With a maximum of 3, the opening record and records 1 and 2 fill the first file. Record 3
    // causes the rotation, and the new file gets a header but no second opening record.
    ASSERT_TRUE(writer.Open("Core_A", dir.path(), 3));
    std::string prior = kHeaderLine + OpeningLine();
    std::string accumulating = kHeaderLine;
    for (int i = 1; i <= 5; ++i) {
        const SimpleLogMessage record = Numbered(i);
        ASSERT_TRUE(writer.Write(&record));
        (i <= 2 ? prior : accumulating) += LineOf(record);
    }
    EXPECT_EQ(ReadWholeFile(dir.file("Core_A_prior.log")), prior);
    EXPECT_EQ(ReadWholeFile(dir.file("Core_A_accumulating.log")), accumulating);
    // Records 3 to 5 fill the file again without moving it: a full file is rotated only when a
    // further record arrives.
    EXPECT_EQ(writer.GetEntryCount(), 3);
}

TEST(PlainTextLogWriter, ANewRunKeepsTheLastRunAsPrior) {
    testsupport::TempDir dir;
    ASSERT_TRUE(testsupport::WriteWholeFile(dir.file("Core_A_prior.log"), "older run\r\n"));
    {
        // The block destroys the first writer before its file is read and a second writer opens
        // the same name.
        PlainTextLogWriter first;
        ASSERT_TRUE(first.Open("Core_A", dir.path(), 100));
        const SimpleLogMessage record = Numbered(1);
        first.Write(&record);
    }
    const std::string lastRun = ReadWholeFile(dir.file("Core_A_accumulating.log"));
    PlainTextLogWriter second;
    ASSERT_TRUE(second.Open("Core_A", dir.path(), 100));
    // The last run replaces "older run" entirely; nothing is appended to the prior file.
    EXPECT_EQ(ReadWholeFile(dir.file("Core_A_prior.log")), lastRun);
    EXPECT_EQ(ReadWholeFile(dir.file("Core_A_accumulating.log")), kHeaderLine + OpeningLine());
}

TEST(PlainTextLogWriter, ARotationThatCannotKeepThePriorGoesOnLogging) {
    testsupport::TempDir dir;
    // A folder in the prior file's place makes the rename fail.
    ASSERT_TRUE(plat::fs::CreateDirectories(dir.file("Core_A_prior.log") + "/blocker"));
    PlainTextLogWriter writer;
    // The opening record and record 1 reach the maximum of 2, so record 2 is the write that meets
    // the failing rename and must still return true.
    ASSERT_TRUE(writer.Open("Core_A", dir.path(), 2));
    for (int i = 1; i <= 3; ++i) {
        const SimpleLogMessage record = Numbered(i);
        EXPECT_TRUE(writer.Write(&record)) << i;
    }
    EXPECT_TRUE(writer.IsOpen());
    // The full file was started afresh instead of kept; the newest record is there.
    EXPECT_EQ(ReadWholeFile(dir.file("Core_A_accumulating.log")), kHeaderLine + LineOf(Numbered(2)) + LineOf(Numbered(3)));
}

TEST(PlainTextLogWriter, AFolderThatCannotBeMadeLeavesTheWriterClosed) {
    testsupport::TempDir dir;
    ASSERT_TRUE(testsupport::WriteWholeFile(dir.file("plain"), "x"));
    PlainTextLogWriter writer;
    // "plain" is a regular file, so no folder can be created beneath it.
    EXPECT_FALSE(writer.Open("Core_A", dir.file("plain") + "/log", 10));
    EXPECT_FALSE(writer.IsOpen());
    const SimpleLogMessage record = Numbered(1);
    EXPECT_FALSE(writer.Write(&record));
    EXPECT_FALSE(writer.Write(nullptr));
    // Nothing to open without a name.
    PlainTextLogWriter unnamed;
    EXPECT_FALSE(unnamed.Open("", dir.path(), 10));
}

}  // namespace
