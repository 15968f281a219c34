/*
 * Exercises atomic replacement, moves that refuse to overwrite, copies, whole-record appends,
 * staged files, flushing and cleanup of leftovers, on real files in a temporary folder made for
 * each test. Many tests finish by listing that folder, so a stray temporary fails them just as
 * wrong content does. Real write failures come from a file-size limit set in a forked child.
 * Simulated ones come from two process-wide hooks: a byte budget for appends, and a trace callback
 * that can fail a chosen file operation. The hooks and the variables behind them are shared, so a
 * test that installs one has to take it out again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/fs/fs.h"
#include "platform/fs/fs_internal.h"
#include "platform/fs/staged_file.h"
#include "tools/testsupport/no_umask.h"
#include "tools/testsupport/temp_dir.h"

namespace plat::fs {
namespace {

using testsupport::ReadWholeFile;
using testsupport::TempDir;
using testsupport::WriteWholeFile;

// Names keep the order ListDirectory gives them, and callers compare against lists in ascending
// byte order, so a change to that order breaks them. Names with a leading dot have to be listed
// too, or leftover temporaries would go unnoticed.
std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<DirEntry> entries;
    EXPECT_TRUE(ListDirectory(folder, &entries));
    std::vector<std::string> names;
    for (const DirEntry& e : entries) names.push_back(e.name);
    return names;
}

// The mask drops the file type and keeps permission, setuid, setgid and sticky bits, so 0100644
// becomes 0644. If stat fails, the zeroed struct makes the result 0 instead of garbage.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(ReplaceFileAtomically, CreatesThenReplacesAndLeavesNoTemporary) {
    TempDir dir;
    // Fixes the umask so the expected mode does not depend on the caller's shell: 0666 without the
    // bits 022 is 0644.
    umask(022);
    std::string path = dir.file("settings.xml");
    ASSERT_TRUE(ReplaceFileAtomically(path, "first"));
    EXPECT_EQ(ReadWholeFile(path), "first");
    EXPECT_EQ(ModeOf(path), 0644u);

    // Empty content is a valid replacement and must leave an empty file, not the old text.
    ASSERT_TRUE(ReplaceFileAtomically(path, std::string_view("")));
    EXPECT_EQ(ReadWholeFile(path), "");
    // The explicit length keeps all four bytes; built from the literal alone, the string would end
    // at the leading NUL and be empty.
    std::string binary("\0\1\2\xff", 4);
    ASSERT_TRUE(ReplaceFileAtomically(path, binary.data(), binary.size()));
    EXPECT_EQ(ReadWholeFile(path), binary);
    EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{"settings.xml"});
}

TEST(ReplaceFileAtomically, KeepsPermissionBitsOfTheReplacedFile) {
    TempDir dir;
    std::string path = dir.file("db");
    ASSERT_TRUE(WriteWholeFile(path, "old"));
    // Under the common umask 022 a new file would get 0644, so 0640 after the replace points to
    // the old file's mode being carried over.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(ReplaceFileAtomically(path, "new"));
    EXPECT_EQ(ModeOf(path), 0640u);
    EXPECT_EQ(ReadWholeFile(path), "new");
}

TEST(ReplaceFileAtomically, AnOwnerOnlyFileIsMadeForItsOwnerAloneWhateverTheUmask) {
    TempDir dir;
    const testsupport::NoUmask open;  // the modes are the writer's
    const std::string settings = dir.file("settings.ini");
    EXPECT_TRUE(ReplaceFileAtomically(settings, "[Update]\n", NewFileAccess::OwnerOnly));
    const std::string day = dir.file("Court~20250101.xml");
    EXPECT_TRUE(ReplaceFileAtomically(day, "<day/>"));
    // Both modes are read before the chmod below, because settings is changed and rewritten after
    // this point.
    const mode_t settingsMode = ModeOf(settings);
    const mode_t dayMode = ModeOf(day);
    // A file its user has opened to others stays so when it is written again.
    ASSERT_EQ(chmod(settings.c_str(), 0640), 0);
    EXPECT_TRUE(ReplaceFileAtomically(settings, "[Update]\nbucket=b\n", NewFileAccess::OwnerOnly));
    const mode_t reopenedMode = ModeOf(settings);
    // With no umask taking bits away, 0600 comes from the OwnerOnly request and 0666 from the
    // default. The 0640 shows that OwnerOnly applies when a file is created: on a replace, the
    // mode already on the file wins.
    EXPECT_EQ(settingsMode, 0600u);
    EXPECT_EQ(dayMode, 0666u);
    EXPECT_EQ(reopenedMode, 0640u);
    EXPECT_EQ(ReadWholeFile(settings), "[Update]\nbucket=b\n");
}

TEST(ReplaceFileAtomically, FailsWithoutTouchingAnythingWhenTheFolderIsAFile) {
    TempDir dir;
    ASSERT_TRUE(WriteWholeFile(dir.file("notafolder"), "keep"));
    // The parent of the target is a regular file, so there is no folder in which a temporary could
    // be made.
    EXPECT_FALSE(ReplaceFileAtomically(dir.file("notafolder/x"), "new"));
    EXPECT_EQ(ReadWholeFile(dir.file("notafolder")), "keep");

    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
    // Here the target itself is a folder, which a regular file cannot be renamed over. The listing
    // below also proves that the attempt left no temporary beside it.
    EXPECT_FALSE(ReplaceFileAtomically(dir.file("folder"), "new"));
    EXPECT_TRUE(IsDirectory(dir.file("folder")));
    EXPECT_EQ(NamesIn(dir.path()), (std::vector<std::string>{"folder", "notafolder"}));
}

// A write that fails part-way (the file-size limit stands in for a full disk)
// must leave the old file whole and remove the partial temporary.
TEST(ReplaceFileAtomically, WriteFailingPartWayKeepsOldFileAndRemovesTemporary) {
    TempDir dir;
    std::string path = dir.file("annotations.db");
    const std::string old(3000, 'o');
    ASSERT_TRUE(WriteWholeFile(path, old));

    // The size limit and the signal setting apply to a whole process, and a lowered hard limit
    // cannot be raised again without privilege, so both are confined to a child.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default SIGXFSZ kills the process. Ignored, it lets the write fail with EFBIG, so the
        // error path under test gets to run.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {8192, 8192};
        setrlimit(RLIMIT_FSIZE, &limit);
        // 1048576 bytes against a limit of 8192: the start of the content can be written and the
        // rest cannot, which is what leaves a partial temporary to clean up.
        std::string big(1 << 20, 'n');
        // The exit code is 0 when the replace failed as expected. _exit skips destructors, so the
        // child does not run the one of dir while the parent still has to inspect the folder.
        _exit(ReplaceFileAtomically(path, big) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Tells a normal exit from death by a signal, for which WEXITSTATUS has no meaning.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the replace reported success";
    EXPECT_EQ(ReadWholeFile(path), old);
    EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{"annotations.db"});
}

// The two contents differ in both letter and length, so a prefix, a mixture or an empty read
// matches neither. A failed read counts as torn too, since the path must never be without a file
// during a replace.
TEST(ReplaceFileAtomically, ConcurrentReaderAlwaysSeesOneWholeContent) {
    TempDir dir;
    std::string path = dir.file("config.xml");
    const std::string a(100000, 'a');
    const std::string b(300000, 'b');
    ASSERT_TRUE(WriteWholeFile(path, a));

    std::atomic<bool> done{false};
    std::atomic<bool> writerOk{true};
    std::thread writer([&] {
        for (int i = 0; i < 300; ++i) {
            // Round 0 writes b over the initial a, so the content changes from the first replace
            // on and then alternates.
            if (!ReplaceFileAtomically(path, (i % 2) ? a : b)) writerOk = false;
        }
        done = true;
    });
    int reads = 0;
    int torn = 0;
    while (!done) {
        std::string content;
        if (!ReadFile(path, &content) || (content != a && content != b)) ++torn;
        ++reads;
    }
    writer.join();
    EXPECT_TRUE(writerOk);
    // If the writer finished before the loop got going, zero torn reads would prove nothing.
    EXPECT_GT(reads, 0);
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{"config.xml"});
}

TEST(MoveNoReplace, MovesFilesAndFoldersAndRefusesAnExistingDestination) {
    TempDir dir;
    ASSERT_TRUE(WriteWholeFile(dir.file("rec.asr"), "recording"));
    ASSERT_TRUE(WriteWholeFile(dir.file("rec.mp3"), "earlier"));
    EXPECT_FALSE(MoveNoReplace(dir.file("rec.asr"), dir.file("rec.mp3")));
    // Checked straight after the call, before the file helpers below can change errno. EEXIST is
    // what tells a taken name from other failures.
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(ReadWholeFile(dir.file("rec.asr")), "recording");
    EXPECT_EQ(ReadWholeFile(dir.file("rec.mp3")), "earlier");

    EXPECT_TRUE(MoveNoReplace(dir.file("rec.asr"), dir.file("rec2.mp3")));
    EXPECT_FALSE(Exists(dir.file("rec.asr")));
    EXPECT_EQ(ReadWholeFile(dir.file("rec2.mp3")), "recording");

    // A folder moves with what is inside it, which is why the inner folder is looked up under the
    // new name.
    ASSERT_TRUE(CreateDirectories(dir.file("work/inner")));
    EXPECT_TRUE(MoveNoReplace(dir.file("work"), dir.file("done")));
    EXPECT_TRUE(IsDirectory(dir.file("done/inner")));
    EXPECT_FALSE(MoveNoReplace(dir.file("missing"), dir.file("other")));
}

// The way taken on file systems without RENAME_NOREPLACE.
TEST(MoveNoReplace, LinkThenUnlinkMovesAndRefusesAnExistingDestination) {
    TempDir dir;
    ASSERT_TRUE(WriteWholeFile(dir.file("a"), "A"));
    ASSERT_TRUE(WriteWholeFile(dir.file("b"), "B"));
    // link() fails when the new name exists, so the refusal needs no separate check that another
    // process could slip past.
    EXPECT_FALSE(internal::LinkThenUnlink(dir.file("a"), dir.file("b")));
    EXPECT_EQ(ReadWholeFile(dir.file("a")), "A");
    EXPECT_EQ(ReadWholeFile(dir.file("b")), "B");

    EXPECT_TRUE(internal::LinkThenUnlink(dir.file("a"), dir.file("c")));
    EXPECT_FALSE(Exists(dir.file("a")));
    EXPECT_EQ(ReadWholeFile(dir.file("c")), "A");
}

// Source and target sit in different folders, and mode and time are set to values a fresh copy
// would hardly get by itself, so a match means they were carried over.
TEST(CopyFile, CopiesContentPermissionsAndTime) {
    TempDir dir;
    std::string from = dir.file("orig.mp3");
    std::string content(3 << 20, '\0');
    // The factor 31 is odd, so the bytes pass through all 256 values, NUL included, before the
    // pattern repeats.
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 31);
    ASSERT_TRUE(WriteWholeFile(from, content));
    ASSERT_EQ(chmod(from.c_str(), 0604), 0);
    // Set after the content is written, because writing updates the modification time. 1500000000
    // s and 7 ns make 1500000000000000007 ns below; the 7 exposes a copy that keeps only seconds
    // or microseconds.
    struct timespec times[2] = {{1500000000, 7}, {1500000000, 7}};
    ASSERT_EQ(utimensat(AT_FDCWD, from.c_str(), times, 0), 0);

    ASSERT_TRUE(CreateDirectories(dir.file("archive")));
    std::string to = dir.file("archive/orig.mp3");
    ASSERT_TRUE(CopyFile(from, to, false));
    EXPECT_EQ(ReadWholeFile(to), content);
    EXPECT_EQ(ModeOf(to), 0604u);
    int64_t mtime = 0;
    ASSERT_TRUE(ModificationTimeNs(to, &mtime));
    EXPECT_EQ(mtime, 1500000000000000007);
    EXPECT_EQ(NamesIn(dir.file("archive")), std::vector<std::string>{"orig.mp3"});
}

TEST(CopyFile, ReportsEachPieceAndAStopLeavesNothingAtTheTarget) {
    TempDir dir;
    std::string from = dir.file("day.avi");
    std::string content(3 << 20, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
    ASSERT_TRUE(WriteWholeFile(from, content));
    ASSERT_TRUE(CreateDirectories(dir.file("out")));
    std::vector<uint64_t> seen;
    // The callback gets the running count, not the size of the piece, together with the full size.
    // Returning true lets the copy go on.
    ASSERT_TRUE(CopyFile(from, dir.file("out/day.avi"), false, [&](uint64_t copied, uint64_t total) {
        EXPECT_EQ(total, content.size());
        seen.push_back(copied);
        return true;
    }));
    EXPECT_EQ(ReadWholeFile(dir.file("out/day.avi")), content);
    // Guards against a single report at the end. The sort check allows equal neighbours but no
    // step back, and the last count must be the full 3145728 bytes.
    ASSERT_GE(seen.size(), 3u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), content.size());

    // Stopped after the first piece: a new target never appears, an old one
    // stays whole, and no temporary is left beside either.
    ASSERT_TRUE(WriteWholeFile(dir.file("out/old.avi"), "the earlier export"));
    for (const std::string& target : {dir.file("out/new.avi"), dir.file("out/old.avi")}) {
        SCOPED_TRACE(target);
        // Cleared each round, or ECANCELED left over from the first target could satisfy the check
        // for the second.
        errno = 0;
        // Overwrite is on, so the existing old.avi cannot be the cause of the failure; the
        // callback's false is.
        EXPECT_FALSE(CopyFile(from, target, true, [](uint64_t, uint64_t) { return false; }));
        EXPECT_EQ(errno, ECANCELED);
    }
    EXPECT_FALSE(Exists(dir.file("out/new.avi")));
    EXPECT_EQ(ReadWholeFile(dir.file("out/old.avi")), "the earlier export");
    EXPECT_EQ(NamesIn(dir.file("out")), (std::vector<std::string>{"day.avi", "old.avi"}));
}

// The same pair of files is used with the flag off and then on, so the flag alone accounts for the
// different outcome.
TEST(CopyFile, OverwriteOnlyWhenAsked) {
    TempDir dir;
    ASSERT_TRUE(WriteWholeFile(dir.file("new"), "new content"));
    ASSERT_TRUE(WriteWholeFile(dir.file("old"), "old content"));
    EXPECT_FALSE(CopyFile(dir.file("new"), dir.file("old"), false));
    EXPECT_EQ(ReadWholeFile(dir.file("old")), "old content");
    EXPECT_TRUE(CopyFile(dir.file("new"), dir.file("old"), true));
    EXPECT_EQ(ReadWholeFile(dir.file("old")), "new content");
    EXPECT_EQ(ReadWholeFile(dir.file("new")), "new content");
}

// Comparing path strings would catch only the first spelling. The hard link is the hardest case:
// it is an equal second name for the same inode, with no path to resolve.
TEST(CopyFile, RefusesToCopyAFileOntoItselfWhateverTheSpelling) {
    TempDir dir;
    ASSERT_TRUE(CreateDirectories(dir.file("d")));
    std::string f = dir.file("d/f");
    ASSERT_TRUE(WriteWholeFile(f, "the only copy"));
    ASSERT_EQ(link(f.c_str(), dir.file("hardlink").c_str()), 0);
    ASSERT_EQ(symlink(f.c_str(), dir.file("symlink").c_str()), 0);

    for (const std::string& to : {f, dir.file("d/./f"), dir.file("d/../d/f"), dir.file("hardlink"), dir.file("symlink")}) {
        // With overwrite off the existing name is reason enough to refuse. With it on, a copy that
        // did not notice would put the only content at risk.
        for (bool overwrite : {false, true}) {
            EXPECT_FALSE(CopyFile(f, to, overwrite)) << to << " overwrite " << overwrite;
            EXPECT_EQ(ReadWholeFile(f), "the only copy");
        }
    }
    EXPECT_EQ(NamesIn(dir.file("d")), std::vector<std::string>{"f"});
}

TEST(CopyFile, FailsForMissingSourceOrFolderAndLeavesNothingBehind) {
    TempDir dir;
    EXPECT_FALSE(CopyFile(dir.file("missing"), dir.file("to"), true));
    ASSERT_TRUE(CreateDirectories(dir.file("folder")));
    EXPECT_FALSE(CopyFile(dir.file("folder"), dir.file("to"), true));
    ASSERT_TRUE(WriteWholeFile(dir.file("f"), "x"));
    // Overwrite does not extend to folders. The last check shows the file was not put inside the
    // folder either, as the cp command would do.
    EXPECT_FALSE(CopyFile(dir.file("f"), dir.file("folder"), true));
    EXPECT_EQ(NamesIn(dir.path()), (std::vector<std::string>{"f", "folder"}));
    EXPECT_TRUE(NamesIn(dir.file("folder")).empty());
}

}  // namespace
}  // namespace plat::fs

namespace plat::fs {
namespace {

// The file-size limit makes the kernel write part of a record and then fail,
// as a full disk does: the record is taken back, and what follows a failure
// (once there is room again) starts right after the last whole record.
TEST(AppendWhole, ARecordTheDiskTakesOnlyPartOfIsCutBack) {
    TempDir dir;
    const std::string path = dir.file("channel.mp3");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        // Records are 144 bytes, so six take 864 and leave 136. The seventh gets its first piece
        // of 100 and 36 of the 44 bytes of its second, and all 136 must be taken back.
        struct rlimit limit {1000, 1000};
        setrlimit(RLIMIT_FSIZE, &limit);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        const std::string record(144, 'r');
        uint64_t length = 0;
        int records = 0;
        while (AppendWhole(fd, &length, {{record.data(), 100}, {record.data() + 100, 44}})) ++records;
        // Nothing runs between the failing append and this line, so errno is still the append's
        // own. The length must stay at 864: a failed record is not counted.
        const bool failedRight = errno == EFBIG && length == 6u * 144 && records == 6;
        _exit(failedRight ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failure was not reported with the length of the whole records";
    // The child vouches only for the reported length; the parent checks the bytes really left on
    // disk.
    EXPECT_EQ(ReadWholeFile(path), std::string(6 * 144, 'r')) << "part of the seventh record stayed";
}

// Bytes the simulated disk still accepts. It lives outside the function because it has to last
// from one call to the next.
size_t budget = 0;
// Grants as much of the request as the budget still covers. With 70 left, a request for 50 gets
// 50, a second for 50 gets 20, and later ones get 0.
size_t TakeFromBudget(int, size_t wanted) {
    const size_t taken = std::min(wanted, budget);
    budget -= taken;
    return taken;
}

// Each case writes 10 bytes, fails a record of two 50-byte pieces, then appends 5 more, which must
// land at offset 10. Cutting the file is not enough on a plain descriptor: with 70 bytes taken,
// its offset would stay at 80 and the next record would follow a gap of NULs. With O_APPEND the
// kernel writes at the end of the file, so there the cut itself decides.
TEST(AppendWhole, AfterAFailedRecordTheNextStartsAtTheLastWholeOne) {
    TempDir dir;
    struct Case {
        const char* what;
        int flags;
        size_t budget;  // bytes the disk takes of the failing record
    };
    const Case cases[] = {
        {"nothing of it", O_WRONLY, 0},
        {"part of its first piece", O_WRONLY, 30},
        {"its first piece and part of the second", O_WRONLY, 70},
        {"appending descriptor", O_WRONLY | O_APPEND, 70},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string path = dir.file("f" + std::to_string(n++));
        const int fd = open(path.c_str(), c.flags | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        uint64_t length = 0;
        ASSERT_TRUE(AppendWhole(fd, &length, {{"aaaaaaaaaa", 10}}));
        // The budget is set after the first record, so that one is written without a limit.
        budget = c.budget;
        SetAppendLimitForTesting(&TakeFromBudget);
        const std::string head(50, 'h'), tail(50, 't');
        errno = 0;
        EXPECT_FALSE(AppendWhole(fd, &length, {{head.data(), head.size()}, {tail.data(), tail.size()}})) << c.what;
        EXPECT_EQ(errno, ENOSPC) << c.what;
        EXPECT_EQ(length, 10u) << c.what;
        // The disk has room again. Left in place, the spent budget would refuse the next record as
        // well.
        SetAppendLimitForTesting(nullptr);
        ASSERT_TRUE(AppendWhole(fd, &length, {{"bbbbb", 5}})) << c.what;
        EXPECT_EQ(length, 15u) << c.what;
        close(fd);
        EXPECT_EQ(ReadWholeFile(path), "aaaaaaaaaabbbbb") << c.what;
    }
}

TEST(StagedFile, NothingIsSeenUnderTheTargetUntilTheCommit) {
    TempDir dir;
    const std::string target = dir.file("piece.sealedAudio");
    {
        StagedFile staged(target);
        ASSERT_TRUE(staged.Open());
        ASSERT_TRUE(staged.Write("cipher", 6));
        // Nine bytes: the leading NUL, the seven characters of the text and the literal's own
        // closing NUL. With the first six that makes the 15 compared below.
        ASSERT_TRUE(staged.Write("\0header>", 9));
        EXPECT_FALSE(Exists(target));
        ASSERT_TRUE(staged.Commit(false));
    }
    EXPECT_EQ(ReadWholeFile(target), std::string("cipher\0header>", 15));
    EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{"piece.sealedAudio"});

    {
        StagedFile abandoned(dir.file("other"));
        ASSERT_TRUE(abandoned.Open());
        ASSERT_TRUE(abandoned.Write("half", 4));
    }
    EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{"piece.sealedAudio"}) << "an uncommitted file is removed";
}

TEST(StagedFile, ACommitWithoutReplaceKeepsAnExistingTarget) {
    TempDir dir;
    const std::string target = dir.file("restored.mp3");
    ASSERT_TRUE(WriteWholeFile(target, "the only copy"));
    StagedFile staged(target);
    ASSERT_TRUE(staged.Open());
    ASSERT_TRUE(staged.Write("other", 5));
    EXPECT_FALSE(staged.Commit(false));
    EXPECT_EQ(ReadWholeFile(target), "the only copy");
    // staged is still alive here, so the failed Commit itself has cleared the temporary, not the
    // destructor.
    EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{"restored.mp3"});

    StagedFile replacing(target);
    ASSERT_TRUE(replacing.Open());
    ASSERT_TRUE(replacing.Write("new", 3));
    ASSERT_TRUE(replacing.Commit(true));
    EXPECT_EQ(ReadWholeFile(target), "new");

    // Once Open has failed, the later calls must report failure too, so a caller that checks only
    // Commit still learns of it.
    StagedFile nowhere(dir.file("missing/x"));
    EXPECT_FALSE(nowhere.Open());
    EXPECT_FALSE(nowhere.Write("x", 1));
    EXPECT_FALSE(nowhere.Commit(true));
}

TEST(SyncFile, FlushesFilesAndReportsWhatCannotBeFlushed) {
    TempDir dir;
    const std::string file = dir.file("f");
    ASSERT_TRUE(WriteWholeFile(file, "bytes"));
    EXPECT_TRUE(SyncFile(file));
    EXPECT_FALSE(SyncFile(dir.file("missing")));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // fsync on a pipe fails with EINVAL, an easy way to get a valid descriptor that cannot be
    // flushed.
    EXPECT_FALSE(SyncFile(fds[1], "a pipe")) << "a pipe has nothing that reaches a disk";
    close(fds[0]);
    close(fds[1]);
    const int fd = open(file.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "more", 4), 4);
    EXPECT_TRUE(SyncFile(fd, file));
    close(fd);
}

// The hook sees every change in order, with its paths.
std::vector<std::string> Trace;
// Position in Trace, counted from 1, of the operation to fail. 0 fails none, since Trace has at
// least one entry when the two are compared.
int failAt = 0;
// Records the operation by its last path components, so a move from /t/w/a to /t/w/b reads "rename
// a -> b". The result is the errno to fail with, or 0 to let the operation proceed. Without a
// slash, rfind gives npos, which plus 1 wraps to 0 and keeps the whole name; a path that ends in a
// slash is recorded in full.
int TraceOperation(FileOperation operation, const std::string& path, const std::string& target) {
    const std::string name = path.substr(path.rfind('/') + 1);
    const std::string to = target.empty() ? "" : " -> " + target.substr(target.rfind('/') + 1);
    Trace.push_back(std::string(FileOperationName(operation)) + " " + (name.empty() ? path : name) + to);
    return static_cast<int>(Trace.size()) == failAt ? EIO : 0;
}

// Starts a test with an empty trace and no planned failure. The destructor takes the hook out even
// when an ASSERT leaves the test early, so later tests are not traced or failed by it.
struct HookGuard {
    HookGuard() {
        Trace.clear();
        failAt = 0;
        SetFileOperationHookForTesting(TraceOperation);
    }
    ~HookGuard() { SetFileOperationHookForTesting(nullptr); }
};

// Searching backwards from position 0 can match only at the start. Temporary names end in a part
// that varies, so the trace checks compare just their beginning.
bool StartsWith(const std::string& text, const std::string& head) { return text.rfind(head, 0) == 0; }

TEST(FileOperationHook, TracesEveryChangeInOrderAndFailsTheOneItIsAskedTo) {
    TempDir dir;
    HookGuard guard;
    ASSERT_TRUE(MakeFolder(dir.file("w")));
    ASSERT_TRUE(ReplaceFileAtomically(dir.file("w/a"), "A"));
    ASSERT_TRUE(MoveNoReplace(dir.file("w/a"), dir.file("w/b")));
    ASSERT_TRUE(RemoveFile(dir.file("w/b")));
    ASSERT_TRUE(RemoveFolder(dir.file("w")));
    // One mkdir, four steps for the replace, two for the move, one unlink and one rmdir make 9.
    // This is an ASSERT because the lines below index up to 8.
    ASSERT_EQ(Trace.size(), 9u);
    EXPECT_EQ(Trace[0], "mkdir w");
    // The order matters: content is flushed before the rename, so the final name does not point at
    // data that a crash could lose, and the folder is flushed afterwards to make the new name
    // last.
    EXPECT_TRUE(StartsWith(Trace[1], "fsync .a.tmp")) << Trace[1];
    EXPECT_TRUE(StartsWith(Trace[2], "close .a.tmp")) << Trace[2];
    EXPECT_TRUE(StartsWith(Trace[3], "rename .a.tmp") && Trace[3].find(" -> a") != std::string::npos) << Trace[3];
    EXPECT_EQ(Trace[4], "fsync folder w");
    EXPECT_EQ(Trace[5], "rename a -> b");
    EXPECT_EQ(Trace[6], "fsync folder w");
    EXPECT_EQ(Trace[7], "unlink b");
    EXPECT_EQ(Trace[8], "rmdir w");

    // Failing each step of an atomic replace in turn: the old content stays,
    // no temporary is left, and the error is the one the hook chose.
    ASSERT_TRUE(WriteWholeFile(dir.file("c"), "old"));
    // Steps 1 to 3 are the flush, close and rename of the temporary; step 4 is the flush of the
    // folder. The cleaning unlink is recorded after the failed entry, so its position no longer
    // equals failAt and it goes through.
    for (int step = 1; step <= 4; ++step) {
        Trace.clear();
        failAt = step;
        errno = 0;
        const bool replaced = ReplaceFileAtomically(dir.file("c"), "new");
        if (step < 4) {
            EXPECT_FALSE(replaced) << step;
            EXPECT_EQ(errno, EIO) << step;
            EXPECT_EQ(ReadWholeFile(dir.file("c")), "old") << step;
        } else {
            EXPECT_FALSE(replaced) << "the folder flush failed: reported, though the content is in place";
            EXPECT_EQ(ReadWholeFile(dir.file("c")), "new");
        }
        EXPECT_EQ(NamesIn(dir.path()), (std::vector<std::string>{"c"})) << step;
        EXPECT_TRUE(StartsWith(Trace.back(), step < 4 ? "unlink .c.tmp" : "fsync folder")) << Trace.back();
    }
    Trace.clear();
    failAt = 1;
    // The hook's error stops the removal before it happens, which is why the file is still there.
    EXPECT_FALSE(RemoveFile(dir.file("c")));
    EXPECT_TRUE(Exists(dir.file("c")));
}

// Where RENAME_NOREPLACE is missing: the new name is durable before the old
// one goes, and a flush that fails leaves the file where it was.
TEST(FileOperationHook, LinkThenUnlinkFlushesTheNewNameBeforeTheOldGoes) {
    TempDir dir;
    ASSERT_TRUE(MakeFolder(dir.file("w")));
    ASSERT_TRUE(MakeFolder(dir.file("x")));
    ASSERT_TRUE(WriteWholeFile(dir.file("w/a"), "A"));
    // Installed after the setup, so the trace starts empty and the first recorded operation is the
    // flush that failAt 1 hits.
    HookGuard guard;
    failAt = 1;
    EXPECT_FALSE(internal::LinkThenUnlink(dir.file("w/a"), dir.file("x/c")));
    // Source and target are in different folders to show which one is flushed: the one that
    // receives the new name. The link and unlink themselves do not appear in the trace.
    EXPECT_EQ(Trace, (std::vector<std::string>{"fsync folder x"}));
    EXPECT_EQ(ReadWholeFile(dir.file("w/a")), "A");
    // The link had been made before the flush failed, so it has to be withdrawn again.
    EXPECT_FALSE(Exists(dir.file("x/c")));

    Trace.clear();
    failAt = 0;
    EXPECT_TRUE(internal::LinkThenUnlink(dir.file("w/a"), dir.file("x/c")));
    EXPECT_EQ(Trace, (std::vector<std::string>{"fsync folder x"}));
    EXPECT_FALSE(Exists(dir.file("w/a")));
    EXPECT_EQ(ReadWholeFile(dir.file("x/c")), "A");
}

// The two names that go have the target's name between a leading dot and .tmp, with a digit right
// after it. .x.mp3.tmpfoo stays for want of the digit, .y.mp3.tmp12 because it belongs to another
// target, and .x.mp3 because it has no .tmp part.
TEST(RemoveLeftoverTemporaries, RemovesOnlyTheTemporariesOfItsTarget) {
    TempDir dir;
    for (const char* name : {"x.mp3", ".x.mp3.tmp123.4.abc", ".x.mp3.tmp9", ".x.mp3.tmpfoo", ".y.mp3.tmp12", ".x.mp3"})
        ASSERT_TRUE(WriteWholeFile(dir.file(name), name));
    EXPECT_TRUE(RemoveLeftoverTemporaries(dir.file("x.mp3")));
    EXPECT_EQ(NamesIn(dir.path()), (std::vector<std::string>{".x.mp3", ".x.mp3.tmpfoo", ".y.mp3.tmp12", "x.mp3"}));
}

}  // namespace
}  // namespace plat::fs
