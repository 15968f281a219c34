#include "platform/fs/writing_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tools/testsupport/temp_dir.h"

namespace {

bool Write(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "a");
    if (!f) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

// The writer's mark is seen from another descriptor and another process,
// stays while the writer closes and reopens its file, and goes with the
// writer; a second writer cannot take it; a FIFO or a link is never marked.
TEST(WritingLock, AFileMarkedAsWrittenIsSeenSoUntilTheWriterLetsGo) {
    testsupport::TempDir dir;
    const std::string file = dir.file("Court~6626a1a8~0~0~102~0.mp3");
    ASSERT_TRUE(Write(file, "frames"));
    EXPECT_FALSE(plat::fs::IsBeingWritten(file));

    plat::fs::WritingLock mark;
    ASSERT_TRUE(mark.Take(file));
    EXPECT_TRUE(plat::fs::IsBeingWritten(file));
    ASSERT_TRUE(Write(file, "more frames"));  // the writer's own reopen for appending
    EXPECT_TRUE(plat::fs::IsBeingWritten(file));
    plat::fs::WritingLock second;
    EXPECT_FALSE(second.Take(file));
    const pid_t child = fork();
    if (child == 0) _exit(plat::fs::IsBeingWritten(file) ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another process does not see the mark";

    plat::fs::WritingLock moved = std::move(mark);
    EXPECT_FALSE(mark.IsHeld());
    EXPECT_TRUE(plat::fs::IsBeingWritten(file));
    moved.Release();
    EXPECT_FALSE(plat::fs::IsBeingWritten(file));

    ASSERT_EQ(mkfifo(dir.file("fifo.mp3").c_str(), 0600), 0);
    EXPECT_FALSE(mark.Take(dir.file("fifo.mp3")));
    EXPECT_FALSE(plat::fs::IsBeingWritten(dir.file("fifo.mp3")));
    ASSERT_EQ(symlink(file.c_str(), dir.file("link.mp3").c_str()), 0);
    EXPECT_FALSE(mark.Take(dir.file("link.mp3")));
    EXPECT_FALSE(plat::fs::IsBeingWritten(dir.file("missing.mp3")));
}

}  // namespace
