/*
 * Checks how a path is resolved to its canonical text and how one path is judged to lie inside
 * another, using real folders and a symbolic link. Both tests run tables of spellings, among them
 * paths whose last parts do not exist. The first also changes the working directory of the process
 * for a relative path and then sets it back.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/fs/fs.h"
#include "tools/testsupport/temp_dir.h"

namespace plat::fs {
namespace {

using testsupport::TempDir;

TEST(CanonicalPath, ResolvesLinksDotsAndFoldersStillToBeMade) {
    TempDir dir;
    std::string root;
    // The temporary folder may itself be reached through a link, so the expected texts build on
    // its resolved form.
    ASSERT_TRUE(CanonicalPath(dir.path(), &root));
    ASSERT_TRUE(CreateDirectories(dir.file("Job/Recordings/000")));
    ASSERT_EQ(symlink(dir.file("Job").c_str(), dir.file("link").c_str()), 0);
    struct Case {
        std::string path;
        std::string expected;
    };
    // Parts that do not exist are kept below the resolved folder: "link/new/deeper" must give root
    // + "/Job/new/deeper". Dots are folded among missing parts too, as in
    // "Copy/new/../Recordings".
    const Case cases[] = {
        {dir.path(), root},
        {dir.file("Job/./Recordings//000/"), root + "/Job/Recordings/000"},
        {dir.file("Job/Recordings/../Recordings"), root + "/Job/Recordings"},
        {dir.file("link"), root + "/Job"},
        {dir.file("link/Recordings"), root + "/Job/Recordings"},
        {dir.file("link/../Job"), root + "/Job"},
        {dir.file("Job\\Recordings"), root + "/Job/Recordings"},
        {dir.file("Copy/Recordings/000"), root + "/Copy/Recordings/000"},
        {dir.file("Copy/new/../Recordings"), root + "/Copy/Recordings"},
        {dir.file("link/new/deeper"), root + "/Job/new/deeper"},
    };
    for (const Case& c : cases) {
        std::string out;
        ASSERT_TRUE(CanonicalPath(c.path, &out)) << c.path;
        EXPECT_EQ(out, c.expected) << c.path;
    }
    std::string out;
    // An empty path is an error, not the current folder.
    EXPECT_FALSE(CanonicalPath("", &out));
    ASSERT_TRUE(testsupport::WriteWholeFile(dir.file("file"), "x"));
    EXPECT_FALSE(CanonicalPath(dir.file("file/below"), &out)) << "a file is no folder";
    const std::string cwd = CurrentDirectory();
    // The working directory belongs to the whole process. The checks before it is restored are
    // EXPECTs, which do not leave the test early.
    ASSERT_EQ(chdir(dir.file("Job").c_str()), 0);
    EXPECT_TRUE(CanonicalPath("Recordings/000", &out));
    EXPECT_EQ(out, root + "/Job/Recordings/000");
    ASSERT_EQ(chdir(cwd.c_str()), 0);
}

TEST(IsSameOrInside, JudgesCanonicalPathsWhateverTheSpelling) {
    TempDir dir;
    ASSERT_TRUE(CreateDirectories(dir.file("Job/Recordings")));
    ASSERT_TRUE(CreateDirectories(dir.file("Job2")));
    ASSERT_EQ(symlink(dir.file("Job").c_str(), dir.file("link").c_str()), 0);
    struct Case {
        std::string path;
        std::string folder;
        bool inside;
    };
    // Job2 against Job rules out a plain prefix comparison, since the text of the one begins with
    // the other. The root is the folder whose text already ends in a separator.
    const Case cases[] = {
        {dir.file("Job"), dir.file("Job"), true},
        {dir.file("Job/Recordings"), dir.file("Job"), true},
        {dir.file("Job/new/copy"), dir.file("Job"), true},
        {dir.file("link"), dir.file("Job"), true},
        {dir.file("Job"), dir.file("link/"), true},
        {dir.file("Job2/../Job/Recordings"), dir.file("Job"), true},
        {dir.file("Job"), dir.file("Job/Recordings"), false},
        {dir.file("Job2"), dir.file("Job"), false},
        {dir.file("Job/../Job2"), dir.file("Job"), false},
        {dir.file("Job"), "/", true},
    };
    for (const Case& c : cases) EXPECT_EQ(IsSameOrInside(c.path, c.folder), c.inside) << c.path << " in " << c.folder;
}

}  // namespace
}  // namespace plat::fs
