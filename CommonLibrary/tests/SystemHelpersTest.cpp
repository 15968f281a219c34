/*
 * Checks the making of settings folders, disk space figures, small file reading and writing, and
 * the current directory against the real file system. The expected values come from system calls
 * such as stat, statvfs, lseek and getcwd, so they do not depend on the helpers under test. The
 * folder tests need PROGRAMDATA to be set and to name a place where the Tamberlo folder does not
 * exist yet, since one of them makes it itself.
 */
#include "CommonLibrary/SystemHelpers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "CommonLibrary/SmallFileHelpers.h"
#include "CommonLibrary/serialization/RawMessage.h"
#include "tools/testsupport/no_umask.h"
#include "tools/testsupport/temp_dir.h"

namespace {

// The mask removes the file type bits, so the result compares directly with an octal mode. When
// stat fails the test is marked as failed and the zeroed structure gives 0.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

using testsupport::NoUmask;

// The settings decide what the programs trust (the key Carrowin checks an
// update with, the recorder's configuration): the folders the programs make
// for them are their owner's alone.
TEST(SystemHelpers, ProgramDataFolderIsMadeUnderProgramDataForItsOwnerAlone) {
    // A umask such as 077 would turn even a folder asked for with 0777 into 0700 and hide a wrong
    // mode, so the modes are checked without one.
    const NoUmask open;
    const std::string base = std::getenv("PROGRAMDATA");
    const std::string folder = GetProgramDataFolder("Tamberlo", "Recorder");
    EXPECT_EQ(folder, base + "/Tamberlo/Recorder");
    EXPECT_EQ(ModeOf(base + "/Tamberlo"), 0700u);
    EXPECT_EQ(ModeOf(folder), 0700u);
    EXPECT_EQ(GetProgramDataFolder("Tamberlo", "Recorder"), folder);  // again: no harm
}

TEST(SystemHelpers, ProgramDataFolderTheUserMadeKeepsItsAccess) {
    const NoUmask open;
    const std::string base = std::getenv("PROGRAMDATA");
    // 0750 differs from the mode the helper uses, so a change of the existing folder's access
    // would show. The missing folder below it still gets 0700.
    ASSERT_EQ(mkdir((base + "/Tamberlo").c_str(), 0750), 0);
    const std::string folder = GetProgramDataFolder("Tamberlo", "Recorder");
    EXPECT_EQ(ModeOf(base + "/Tamberlo"), 0750u);
    EXPECT_EQ(ModeOf(folder), 0700u);
}

TEST(SystemHelpers, DiskSpaceOfARealFolder) {
    testsupport::TempDir dir;
    DiskSpaceInfo info;
    std::strcpy(info.folder, dir.path().c_str());
    info.channelCount = 2;
    ASSERT_TRUE(GetDiskSpaceInfo(info, 4000));
    EXPECT_EQ(std::string(info.folder), dir.path() + "/");

    struct statvfs vfs {};
    ASSERT_EQ(statvfs(dir.path().c_str(), &vfs), 0);
    // Two channels at 4000 bytes a second each make 8000, and 86400 is the number of seconds in a
    // day.
    const double rate = 8000.0;
    const double totalDays = static_cast<double>(vfs.f_blocks) * vfs.f_frsize / rate / 86400.0;
    EXPECT_EQ(info.totalDays, std::floor(totalDays));
    // The time is given as whole days plus the hours left over: 2.75 days would be 2 days and 18
    // hours.
    EXPECT_NEAR(info.totalHours, (totalDays - std::floor(totalDays)) * 24.0, 1e-6);
    EXPECT_GE(info.totalHours, 0.0);
    EXPECT_LT(info.totalHours, 24.0);
    // Free space moves while tests run: compare loosely.
    const double freeDays = static_cast<double>(vfs.f_bavail) * vfs.f_frsize / rate / 86400.0;
    EXPECT_NEAR(info.freeDays + info.freeHours / 24.0, freeDays, 0.01 * freeDays + 0.01);
    EXPECT_LE(info.freeDays, info.totalDays);

    // Video bytes count too: a larger rate gives fewer days.
    DiskSpaceInfo withVideo = info;
    // The two factors are multiplied: 1000 * 8 adds 8000 to the 8000 bytes of audio, so the rate
    // doubles and the total time halves.
    withVideo.videoFactor1 = 1000;
    withVideo.videoFactor2 = 8;
    ASSERT_TRUE(GetDiskSpaceInfo(withVideo, 4000));
    EXPECT_NEAR(withVideo.totalDays + withVideo.totalHours / 24, totalDays / 2, 1e-6);
}

TEST(SystemHelpers, DiskSpaceRefusesAZeroRateAndAMissingFolder) {
    testsupport::TempDir dir;
    DiskSpaceInfo info;
    std::strcpy(info.folder, dir.path().c_str());
    // The values start at 99 so that the zeros below prove that a refused call resets them. A
    // division by the zero rate would give infinity instead.
    info.totalDays = info.freeDays = 99;
    EXPECT_FALSE(GetDiskSpaceInfo(info, 4000));  // no channels, no video
    EXPECT_EQ(info.totalDays, 0.0);
    EXPECT_EQ(info.freeDays, 0.0);
    EXPECT_FALSE(std::isinf(info.freeHours));

    DiskSpaceInfo missing;
    std::strcpy(missing.folder, (dir.path() + "/no/such/folder").c_str());
    // One channel makes the rate valid, which leaves the missing folder as the reason for the
    // refusal.
    missing.channelCount = 1;
    EXPECT_FALSE(GetDiskSpaceInfo(missing, 4000));
}

TEST(SmallFileHelpers, WriteAndSize) {
    testsupport::TempDir dir;
    const std::string path = dir.file("buffer.bin");
    const std::string data(3000, 'z');
    ASSERT_TRUE(WriteBufferToFile(path, data.data(), static_cast<int32_t>(data.size())));
    EXPECT_EQ(GetFileSizeByName(path), 3000);
    ASSERT_TRUE(WriteBufferToFile(path, "ab", 2));  // truncates
    EXPECT_EQ(testsupport::ReadWholeFile(path), "ab");
    // A missing file and an empty name both count as size 0, so the size alone does not tell them
    // from an empty file.
    EXPECT_EQ(GetFileSizeByName(dir.file("missing")), 0);
    EXPECT_EQ(GetFileSizeByName(""), 0);
    EXPECT_FALSE(WriteBufferToFile(dir.file("no/such/folder/file"), "ab", 2));
    EXPECT_FALSE(WriteBufferToFile(path, nullptr, 2));
}

TEST(SmallFileHelpers, ReadUpToNulReadsEveryBlockAndStopsAtTheZero) {
    struct Case {
        int size;
        int zeroAt;  // -1: none
        int expected;
    };
    const Case cases[] = {
        {5000, 1500, 1500},
        {700, -1, 700},    // shorter than one block
        {700, 10, 10},
        {2500, -1, 2500},  // the final partial block counts
        {3000, 2100, 2100},
        {2048, 0, 0},
        {0, -1, 0},
    };
    testsupport::TempDir dir;
    for (const Case& c : cases) {
        std::string bytes(static_cast<size_t>(c.size), 'a');
        // Running letters make a lost or repeated block visible in the comparison below, which a
        // constant fill would hide.
        for (int i = 0; i < c.size; ++i) bytes[i] = static_cast<char>('a' + i % 26);
        if (c.zeroAt >= 0) bytes[c.zeroAt] = '\0';
        const std::string path = dir.file("nul" + std::to_string(c.size));
        ASSERT_TRUE(testsupport::WriteWholeFile(path, bytes));
        const int fd = open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        int32_t count = -1;
        std::unique_ptr<RawMessage> message(ReadFileUpToNul(fd, count));
        // A readable file gives a message even when it has no bytes before the zero; the length is
        // then 0. The caller owns the message.
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(count, c.expected) << c.size;
        EXPECT_EQ(message->GetLength(), c.expected) << c.size;
        if (c.expected > 0) {
            EXPECT_EQ(0, memcmp(message->GetData(), bytes.data(), static_cast<size_t>(c.expected)));
        }
        // The descriptor is left on the zero byte itself, at 1500 in the first case, even if more
        // was read in one block. Without a zero it stands at the end of the file.
        const off_t position = lseek(fd, 0, SEEK_CUR);
        EXPECT_EQ(position, c.zeroAt >= 0 ? c.zeroAt : c.size) << c.size;
        close(fd);
    }
    // The count starts at 5 to show that a bad descriptor sets it to 0 besides giving no message.
    int32_t count = 5;
    EXPECT_EQ(ReadFileUpToNul(-1, count), nullptr);
    EXPECT_EQ(count, 0);
}

TEST(SystemHelpers, CurrentDirectoryText) {
    // Both outputs start with other values, so the checks prove that they are replaced. The drive
    // letter is '/' for a path without drives.
    std::string folder = "old";
    char drive = 'x';
    ASSERT_TRUE(GetCurrentDirectoryText(folder, drive));
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(folder, cwd);
    EXPECT_EQ(drive, '/');
}

}  // namespace
