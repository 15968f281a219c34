#include "recorder/engine/EncodedFileWriter.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "platform/fs/fs.h"
#include "tools/testsupport/temp_dir.h"

namespace {

uint64_t SizeOnDisk(const std::string& path) {
    uint64_t size = 0;
    EXPECT_TRUE(plat::fs::FileSize(path, &size)) << path;
    return size;
}

bool Write(EncodedFileWriter& writer, const std::string& block) {
    int32_t written = -1;
    const bool ok = writer.Write(reinterpret_cast<const uint8_t*>(block.data()), static_cast<int32_t>(block.size()),
                                 &written);
    if (ok) {
        EXPECT_EQ(written, static_cast<int32_t>(block.size()));
    }
    return ok;
}

// What the file holds after each block, for an interval of 1000 bytes: the
// blocks gathered so far go out together at each reopen (every 1000 bytes
// taken) and before a block that would not fit; a block of the interval or
// more is written at once.
TEST(EncodedFileWriter, GathersWholeBlocksUntilTheReopen) {
    testsupport::TempDir dir;
    const std::string path = dir.file("channel.mp3");
    EncodedFileWriter writer;
    ASSERT_EQ(writer.Open(path, 1000), EncodedFileWriter::OpenResult::Opened);
    struct Step {
        int32_t bytes;
        uint64_t onDisk;  // the file's size after the block
    };
    const Step steps[] = {
        {300, 0},    {300, 0},    {300, 0},
        {300, 1200},              // 1200 taken since the open: all out, reopen
        {999, 1200}, {5, 2204},   // reopen
        {2500, 4704},             // larger than the buffer: straight to the file
        {700, 4704}, {400, 5804}, // 700 out before the 400 that does not fit; 1100 since the reopen
        {10, 5804},
    };
    std::string expected;
    char fill = 'a';
    for (const Step& step : steps) {
        const std::string block(static_cast<size_t>(step.bytes), fill++);
        ASSERT_TRUE(Write(writer, block));
        expected += block;
        EXPECT_EQ(SizeOnDisk(path), step.onDisk) << "after the block of " << step.bytes;
        EXPECT_EQ(writer.GetTotalBytes(), static_cast<int64_t>(expected.size()));
    }
    writer.Close();
    EXPECT_EQ(testsupport::ReadWholeFile(path), expected);

    // Without an interval every block goes to the file at once.
    const std::string direct = dir.file("direct.mp3");
    ASSERT_EQ(writer.Open(direct, 0), EncodedFileWriter::OpenResult::Opened);
    ASSERT_TRUE(Write(writer, "abc"));
    EXPECT_EQ(SizeOnDisk(direct), 3u);
    writer.Close();
}

TEST(EncodedFileWriter, AFailedWriteOfTheGatheredBlocksIsReported) {
    testsupport::TempDir dir;
    const std::string path = dir.file("full.mp3");
    EncodedFileWriter writer;
    ASSERT_EQ(writer.Open(path, 1000), EncodedFileWriter::OpenResult::Opened);
    // The process may not make files past 1500 bytes: a disk that fills up.
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous), 0);
    rlimit limit{}, saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    limit.rlim_cur = 1500;
    limit.rlim_max = saved.rlim_max;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    std::vector<bool> results;
    for (int i = 0; i < 8; ++i) results.push_back(Write(writer, std::string(400, static_cast<char>('a' + i))));
    writer.Close();
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    ASSERT_EQ(sigaction(SIGXFSZ, &previous, nullptr), 0);
    // 1200 bytes go out at the third block; the next 1200 at the sixth do not fit.
    EXPECT_EQ(results, (std::vector<bool>{true, true, true, true, true, false, true, true}));
    EXPECT_EQ(SizeOnDisk(path), 1500u);
}

}  // namespace
