// A recording file over 4 GiB sealed and restored: sizes, offsets and the
// header's length are 64-bit all the way. Its own program, since it moves
// 8 GiB through the page cache and gains nothing from a ThreadSanitizer run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/fs/fs.h"
#include "sealing/KelVorakEncryptedMediaFile.h"
#include "sealing/tests/SealingTestSupport.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using testsupport::TempDir;

// Writes bytes at an offset of an open file.
void WriteAt(int fd, uint64_t offset, const std::string& bytes) {
    ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)), static_cast<ssize_t>(bytes.size()));
}

std::string ReadAt(const std::string& path, uint64_t offset, size_t size) {
    std::string bytes(size, '\0');
    const int fd = open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(pread(fd, bytes.data(), size, static_cast<off_t>(offset)), static_cast<ssize_t>(size));
    close(fd);
    return bytes;
}

TEST(SealedFileOver4GiB, ASparseFileJustOver4GiBRoundTrips) {
    TempDir dir;
    constexpr uint64_t k4GiB = uint64_t{1} << 32;
    constexpr uint64_t kSize = k4GiB + 65536 + 3;
    const std::string name = "J~6626a6ea~5~0~102~250.mp3";
    // The sealed copy and the restored file are written in full while both
    // exist; the suites beside this one keep room of their own. Filling the
    // disk would fail them instead of this test.
    struct statvfs disk {};
    ASSERT_EQ(statvfs(dir.path().c_str(), &disk), 0);
    const uint64_t room = static_cast<uint64_t>(disk.f_bavail) * disk.f_frsize;
    constexpr uint64_t kNeeded = 2 * kSize + (uint64_t{2} << 30);
    if (room < kNeeded)
        GTEST_SKIP() << "needs " << (kNeeded >> 30) << " GiB free in " << dir.path() << ", has " << (room >> 20)
                     << " MiB";
    for (const char* folder : {"input", "sealed", "restored"}) ASSERT_TRUE(plat::fs::CreateDirectories(dir.file(folder)));
    const std::string input = dir.file("input/" + name);
    KelVorakEncryptedMediaFile file;
    file.setOutputLocation(dir.file("sealed"), "big.sealedAudio");
    file.setOriginalLocation("/srv/J/Recordings/000/20240422", name);
    file.setInputLocation(dir.file("input"), name);
    file.setStartTime(1713780000.25);
    file.setEndTime(1713783600.5);
    const int fd = open(input.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(kSize)), 0);
    const std::string head = sealingtest::PatternBytes(4096, 1);
    const std::string across = sealingtest::PatternBytes(8192, 2);  // over the 32-bit boundary
    const std::string tail = sealingtest::PatternBytes(3000, 3);
    WriteAt(fd, 0, head);
    WriteAt(fd, k4GiB - 4096, across);
    WriteAt(fd, kSize - tail.size(), tail);
    close(fd);

    const std::vector<uint8_t> key = sealingtest::CountingKey(24);
    ASSERT_TRUE(file.encrypt(key.data(), 24)) << file.errorText();
    ASSERT_TRUE(plat::fs::RemoveFile(input)) << "room on the disk for the restored copy";
    bool ok = false;
    KelVorakEncryptedMediaFile sealed(dir.file("sealed/big.sealedAudio"), &ok);
    ASSERT_TRUE(ok) << sealed.errorText();
    EXPECT_EQ(sealed.originalLengthIs(), kSize);
    // decrypt checks the SHA-256 of every restored byte against the original's.
    ASSERT_TRUE(sealed.decrypt(key.data(), 24, dir.file("restored"), "")) << sealed.errorText();
    ASSERT_TRUE(plat::fs::RemoveFile(dir.file("sealed/big.sealedAudio")));
    const std::string restored = dir.file("restored/" + name);
    uint64_t size = 0;
    ASSERT_TRUE(plat::fs::FileSize(restored, &size));
    EXPECT_EQ(size, kSize);
    EXPECT_EQ(ReadAt(restored, 0, head.size()), head);
    EXPECT_EQ(ReadAt(restored, k4GiB - 4096, across.size()), across);
    EXPECT_EQ(ReadAt(restored, kSize - tail.size(), tail.size()), tail);
    EXPECT_EQ(ReadAt(restored, k4GiB + 8192, 16), std::string(16, '\0'));
}

}  // namespace
