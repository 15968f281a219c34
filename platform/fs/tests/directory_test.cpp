/*
 * Runs the folder and file calls of fs.h against real files, folders, links and FIFOs, each test
 * in a temporary directory of its own. Besides results, the tests pin down what a failed call
 * leaves in its output and, for the two regular-file openers, which errno it sets. Modification
 * times are set by hand where they are compared, so no check depends on the clock.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fs/fs.h"
#include "tools/testsupport/no_umask.h"
#include "tools/testsupport/temp_dir.h"

namespace plat::fs {
namespace {

using testsupport::TempDir;
using testsupport::WriteWholeFile;

// Keeps the order of the entries, so comparing the names also checks the sorting.
std::vector<std::string> Names(const std::vector<DirEntry>& entries) {
    std::vector<std::string> names;
    for (const DirEntry& e : entries) names.push_back(e.name);
    return names;
}

TEST(ListDirectory, SortsByFoldedNameAndKeepsRealDotNames) {
    TempDir dir;
    for (const char* name : {"b.txt", "A.txt", "c", ".x", "..x", "readme", "README"}) {
        ASSERT_TRUE(WriteWholeFile(dir.file(name), name));
    }
    ASSERT_EQ(mkdir(dir.file("Dir").c_str(), 0755), 0);

    std::vector<DirEntry> entries;
    ASSERT_TRUE(ListDirectory(dir.path(), &entries));
    // "README" and "readme" fold to the same text, and the upper-case one must come first. "Dir"
    // stands between "c" and "README", so folders are not grouped apart. "..x" and ".x" are
    // ordinary names, while "." and ".." must not show up.
    EXPECT_EQ(Names(entries), (std::vector<std::string>{"..x", ".x", "A.txt", "b.txt", "c", "Dir", "README", "readme"}));
}

TEST(ListDirectory, ReportsKindSizeAndNanosecondTime) {
    TempDir dir;
    ASSERT_TRUE(WriteWholeFile(dir.file("f"), std::string(1234, 'x')));
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
    // The second element is the modification time: 1700000000 s times 10^9 plus 123456789 ns gives
    // the figure expected below.
    struct timespec times[2] = {{1700000000, 123456789}, {1700000000, 123456789}};
    ASSERT_EQ(utimensat(AT_FDCWD, dir.file("f").c_str(), times, 0), 0);
    // A link that leads nowhere must still be listed and must not make the whole listing fail.
    ASSERT_EQ(symlink("nowhere", dir.file("dangling").c_str()), 0);

    std::vector<DirEntry> entries;
    ASSERT_TRUE(ListDirectory(dir.path(), &entries));
    ASSERT_EQ(Names(entries), (std::vector<std::string>{"dangling", "f", "sub"}));
    EXPECT_FALSE(entries[1].isDirectory);
    EXPECT_EQ(entries[1].size, 1234u);
    EXPECT_EQ(entries[1].mtimeNs, 1700000000123456789);
    EXPECT_TRUE(entries[2].isDirectory);
}

TEST(ListDirectory, FailsOnMissingFolderAndOnFile) {
    TempDir dir;
    ASSERT_TRUE(WriteWholeFile(dir.file("f"), "x"));
    // The stale entry shows that a failed listing empties its output instead of leaving old names
    // there.
    std::vector<DirEntry> entries{DirEntry{"stale"}};
    EXPECT_FALSE(ListDirectory(dir.file("missing"), &entries));
    EXPECT_TRUE(entries.empty());
    EXPECT_FALSE(ListDirectory(dir.file("f"), &entries));
}

TEST(FindChildIgnoringCase, FindsFixedNamesAndPrefersExactMatch) {
    TempDir dir;
    // Two of these names differ only in case, so the test needs a file system that tells case
    // apart.
    for (const char* name : {"recordings", "Databases", "DATABASES", "other"}) {
        ASSERT_EQ(mkdir(dir.file(name).c_str(), 0755), 0);
    }
    // The result carries the spelling found on disk, not the one asked for.
    EXPECT_EQ(FindChildIgnoringCase(dir.path(), "Recordings"), dir.file("recordings"));
    EXPECT_EQ(FindChildIgnoringCase(dir.path(), "Databases"), dir.file("Databases"));
    // No name matches exactly here. At the second letter "A" (65) comes before "a" (97), so
    // "DATABASES" wins over "Databases".
    EXPECT_EQ(FindChildIgnoringCase(dir.path(), "DataBases"), dir.file("DATABASES"));  // lowest byte order
    EXPECT_EQ(FindChildIgnoringCase(dir.path(), "Missing"), std::nullopt);
    // A missing parent folder gives the same answer as a missing child.
    EXPECT_EQ(FindChildIgnoringCase(dir.file("nofolder"), "Recordings"), std::nullopt);
}

TEST(CreateDirectories, CreatesMissingParentsAndAcceptsExisting) {
    TempDir dir;
    // The doubled and the trailing separator must not count as levels with empty names.
    std::string deep = dir.file("a/b//c/d/");
    EXPECT_TRUE(CreateDirectories(deep));
    EXPECT_TRUE(IsDirectory(dir.file("a/b/c/d")));
    EXPECT_TRUE(CreateDirectories(deep));
    EXPECT_TRUE(CreateDirectories(dir.file("a/b/e")));
    EXPECT_TRUE(IsDirectory(dir.file("a/b/e")));
}

TEST(CreatePrivateFolders, MakesEachMissingLevelForItsOwnerAloneAndLeavesExistingOnes) {
    TempDir dir;
    // The outcome is carried out of the block, so the guard covers only the calls that create
    // folders.
    bool made = false;
    {
        const testsupport::NoUmask open;  // the modes are the helper's
        made = mkdir(dir.file("home").c_str(), 0755) == 0 && CreatePrivateFolders(dir.file("home/Tamberlo/Recorder")) &&
               CreatePrivateFolders(dir.file("home/Tamberlo/registry/"));
    }
    ASSERT_TRUE(made);
    auto mode = [&](const char* name) {
        struct stat st {};
        EXPECT_EQ(stat(dir.file(name).c_str(), &st), 0) << name;
        // The mask drops the file type bits and keeps the permission, set-id and sticky bits, so
        // the result compares directly with 0755 or 0700.
        return st.st_mode & 07777;
    };
    EXPECT_EQ(mode("home"), 0755u);
    // This level is made by the first call and met again by the second, which must leave its mode
    // alone.
    EXPECT_EQ(mode("home/Tamberlo"), 0700u);
    EXPECT_EQ(mode("home/Tamberlo/Recorder"), 0700u);
    EXPECT_EQ(mode("home/Tamberlo/registry"), 0700u);
    ASSERT_TRUE(WriteWholeFile(dir.file("home/file"), "keep"));
    EXPECT_FALSE(CreatePrivateFolders(dir.file("home/file/sub")));
}

TEST(CreateDirectories, FailsWhereAFileStandsInTheWay) {
    TempDir dir;
    ASSERT_TRUE(WriteWholeFile(dir.file("file"), "keep"));
    // Something existing at the path is accepted only when it is a folder.
    EXPECT_FALSE(CreateDirectories(dir.file("file")));
    EXPECT_FALSE(CreateDirectories(dir.file("file/sub")));
    EXPECT_FALSE(CreateDirectories(""));
    EXPECT_EQ(testsupport::ReadWholeFile(dir.file("file")), "keep");
}

TEST(FileQueries, KindsAndSizesPast4GiB) {
    TempDir dir;
    std::string big = dir.file("big");
    int fd = open(big.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // 5368709120 bytes, past 2^32 (4294967296); a size cut to 32 bits would come out as
    // 1073741824.
    const uint64_t fiveGiB = 5ull << 30;
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(fiveGiB)), 0);  // sparse: no real space used
    close(fd);

    uint64_t size = 0;
    EXPECT_TRUE(FileSize(big, &size));
    EXPECT_EQ(size, fiveGiB);
    EXPECT_TRUE(Exists(big));
    EXPECT_TRUE(IsRegularFile(big));
    EXPECT_FALSE(IsDirectory(big));
    EXPECT_TRUE(IsDirectory(dir.path()));
    EXPECT_FALSE(IsRegularFile(dir.path()));
    EXPECT_FALSE(Exists(dir.file("missing")));
    EXPECT_FALSE(FileSize(dir.file("missing"), &size));

    int64_t mtime = 0;
    struct timespec times[2] = {{1600000000, 5}, {1600000000, 5}};
    ASSERT_EQ(utimensat(AT_FDCWD, big.c_str(), times, 0), 0);
    EXPECT_TRUE(ModificationTimeNs(big, &mtime));
    // The last 5 ns would be lost in whole seconds, and also in a double, whose values lie 256
    // apart at this size.
    EXPECT_EQ(mtime, 1600000000000000005);
}

// A version tells writes apart that leave the time as it was (set back by
// hand here, as two writes within one tick of the kernel's clock leave it).
TEST(VersionOf, ChangesWithEveryWriteOrReplacementAndNotOtherwise) {
    TempDir dir;
    const std::string path = dir.file("day.xml");
    ASSERT_TRUE(WriteWholeFile(path, "<a>1</a>"));
    FileVersion first;
    ASSERT_TRUE(VersionOf(path, &first));
    FileVersion again;
    ASSERT_TRUE(VersionOf(path, &again));
    EXPECT_EQ(again, first);

    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(first.size, 8u);
    EXPECT_EQ(first.inode, static_cast<uint64_t>(st.st_ino));
    // UTIME_OMIT leaves the access time alone; the second element puts the first version's
    // modification time back after the replacement.
    const struct timespec sameTime[2] = {{0, UTIME_OMIT}, st.st_mtim};
    ASSERT_TRUE(ReplaceFileAtomically(path, std::string_view("<a>2</a>")));
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), sameTime, 0), 0);
    FileVersion replaced;
    ASSERT_TRUE(VersionOf(path, &replaced));
    EXPECT_EQ(replaced.mtimeNs, first.mtimeNs);
    EXPECT_EQ(replaced.size, first.size);
    // Both texts are 8 bytes long and the times are equal, so the versions must differ by
    // something else they hold.
    EXPECT_NE(replaced, first);

    FileVersion untouched = replaced;
    // A failed call must leave the caller's version as it was, unlike ReadFile and ListDirectory,
    // which empty their output.
    EXPECT_FALSE(VersionOf(dir.file("missing"), &untouched));
    EXPECT_EQ(untouched, replaced);
}

TEST(ReadFile, ReadsBinaryContentAndFailsOnMissingFile) {
    TempDir dir;
    // The length is given because the text holds a zero byte; without it the string would end
    // after "a".
    std::string bytes("a\0b\xff\r\n", 6);
    bytes += std::string(200000, 'z');  // more than one read
    ASSERT_TRUE(WriteWholeFile(dir.file("f"), bytes));
    std::string read;
    EXPECT_TRUE(ReadFile(dir.file("f"), &read));
    EXPECT_EQ(read, bytes);
    EXPECT_FALSE(ReadFile(dir.file("missing"), &read));
    // The 200006 bytes of the earlier read must be gone after the failure.
    EXPECT_TRUE(read.empty());
}

// Reading a file never waits on what stands in its place: a FIFO without a
// writer would hold a blocking open for ever, a device may never end.
TEST(OpenRegularFileForReading, OpensFilesAndRefusesEverythingElseAtOnce) {
    TempDir dir;
    ASSERT_TRUE(WriteWholeFile(dir.file("file"), "bytes"));
    ASSERT_EQ(symlink(dir.file("file").c_str(), dir.file("link").c_str()), 0);
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    ASSERT_TRUE(CreateDirectories(dir.file("folder")));
    // A link to a regular file is followed when reading; what counts is the kind of file it leads
    // to.
    struct Case {
        std::string path;
        int error;  // 0: opens
    } cases[] = {
        {dir.file("file"), 0},    {dir.file("link"), 0},         {dir.file("fifo"), EINVAL},
        {dir.file("folder"), EISDIR}, {"/dev/null", EINVAL}, {dir.file("missing"), ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Cleared so that a value left by an earlier case cannot pass for this one's.
        errno = 0;
        const int fd = OpenRegularFileForReading(c.path);
        if (c.error == 0) {
            ASSERT_GE(fd, 0);
            char bytes[8] = {};
            // Both the file and the link to it hold the five characters of "bytes".
            EXPECT_EQ(read(fd, bytes, sizeof bytes), 5);
            EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
            close(fd);
        } else {
            EXPECT_EQ(fd, -1);
            EXPECT_EQ(errno, c.error);
        }
    }
    // The readers built on it: a whole-file read and a copy refuse the FIFO
    // and the folder and leave nothing behind.
    for (const char* name : {"fifo", "folder"}) {
        SCOPED_TRACE(name);
        std::string read;
        EXPECT_FALSE(ReadFile(dir.file(name), &read));
        EXPECT_FALSE(CopyFile(dir.file(name), dir.file("copy"), true));
        // The copy must not leave an empty target behind when its source is refused.
        EXPECT_FALSE(Exists(dir.file("copy")));
    }
}

// Writing never waits on what stands in a file's place either: a FIFO
// without a reader would hold the open, one with a reader the first write
// past its buffer.
TEST(OpenRegularFileForWriting, CreatesAndTruncatesFilesAndRefusesEverythingElseAtOnce) {
    TempDir dir;
    ASSERT_TRUE(WriteWholeFile(dir.file("file"), "old bytes"));
    ASSERT_EQ(symlink(dir.file("file").c_str(), dir.file("link").c_str()), 0);
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(dir.file("read fifo").c_str(), 0600), 0);
    // Without a reader, a non-blocking open for writing fails by itself with ENXIO. With this one
    // it would succeed, so refusing "read fifo" takes a look at the kind of file. O_NONBLOCK lets
    // this open return although there is no writer.
    const int reader = open(dir.file("read fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(CreateDirectories(dir.file("folder")));
    // The cases run in order on the same files: O_EXCL needs "new" not to exist yet, and "link"
    // writes again to the "file" truncated before it. The same link is refused with ELOOP once
    // O_NOFOLLOW is passed.
    struct Case {
        std::string path;
        int flags;
        int error;  // 0: opens
    } cases[] = {
        {dir.file("new"), O_WRONLY | O_CREAT | O_EXCL, 0},
        {dir.file("file"), O_RDWR | O_CREAT | O_TRUNC, 0},
        {dir.file("link"), O_WRONLY | O_TRUNC, 0},
        {dir.file("link"), O_WRONLY | O_TRUNC | O_NOFOLLOW, ELOOP},
        {dir.file("fifo"), O_WRONLY | O_CREAT | O_TRUNC, EINVAL},
        {dir.file("fifo"), O_RDWR | O_CREAT | O_TRUNC, EINVAL},
        {dir.file("read fifo"), O_WRONLY | O_CREAT, EINVAL},
        {dir.file("folder"), O_RDWR | O_CREAT, EISDIR},
        {"/dev/null", O_WRONLY | O_TRUNC, EINVAL},
        {dir.file("no/such/folder"), O_WRONLY | O_CREAT, ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        errno = 0;
        const int fd = OpenRegularFileForWriting(c.path, c.flags);
        if (c.error == 0) {
            ASSERT_GE(fd, 0);
            EXPECT_EQ(write(fd, "new", 3), 3);
            EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
            // The caller gets a descriptor in ordinary blocking mode.
            EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
            close(fd);
            std::string text;
            EXPECT_TRUE(ReadFile(c.path, &text));
            // "file" held "old bytes"; without the truncation it would now read "new bytes".
            EXPECT_EQ(text, "new");
        } else {
            EXPECT_EQ(fd, -1);
            EXPECT_EQ(errno, c.error);
        }
    }
    char byte;
    // 0 means an empty FIFO that no writer has open. With a writer's descriptor still open, this
    // non-blocking read would give -1 with EAGAIN.
    EXPECT_EQ(read(reader, &byte, 1), 0);  // nothing went into the FIFO
    close(reader);
    // EINVAL gets a wording of its own, while ENOENT keeps the system's text.
    EXPECT_STREQ(OpenErrorText(EINVAL), "not a regular file");
    EXPECT_STREQ(OpenErrorText(ENOENT), "No such file or directory");
}

TEST(RemoveFile, RemovesAndReportsMissing) {
    TempDir dir;
    ASSERT_TRUE(WriteWholeFile(dir.file("f"), "x"));
    EXPECT_TRUE(RemoveFile(dir.file("f")));
    EXPECT_FALSE(Exists(dir.file("f")));
    // Removing a name that is already gone is a failure, not a silent success.
    EXPECT_FALSE(RemoveFile(dir.file("f")));
}

TEST(GetDiskSpace, GivesConsistentFiguresAndFailsOnMissingPath) {
    TempDir dir;
    DiskSpace space;
    ASSERT_TRUE(GetDiskSpace(dir.path(), &space));
    EXPECT_GT(space.total, 0u);
    // Only the order of the figures is checked, since other programs may change the free space at
    // any time. A file system may hold blocks back for root, so the caller's share can be smaller
    // than the total free space.
    EXPECT_LE(space.totalFree, space.total);
    EXPECT_LE(space.freeToCaller, space.totalFree);
    EXPECT_FALSE(GetDiskSpace(dir.file("missing"), &space));
}

}  // namespace
}  // namespace plat::fs
