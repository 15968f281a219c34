/*
 * Runs the static file and folder helpers against real files: listing, path splitting, deleting,
 * renaming, small config files, the enciphered version file and the archive flag. Tests that need
 * files build a tree in a TempDir, call a helper, then check both its result and what is left on
 * disk. The steps of a test build on one another, so a file touched or removed early decides what
 * later checks expect. The version test also reaches outside its folder: it writes a pass string
 * into the settings folder and removes it at the end.
 */
#include "CommonLibrary/FileAndFolderHelper.h"

#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "CommonLibrary/CipherSettings.h"
#include "platform/fs/fs.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using testsupport::TempDir;
using Strings = std::vector<std::string>;

// ASSERT_TRUE needs a function returning void. A failure here ends only Touch; the calling test
// carries on and fails at its own checks.
void Touch(const std::string& path, const std::string& bytes = "data") {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(testsupport::WriteWholeFile(path, bytes)) << path;
}

TEST(FileAndFolderHelper, EnumerateFilesAndDirectories) {
    TempDir dir;
    Touch(dir.file("a.mp"));
    Touch(dir.file("abc.mp3"));
    Touch(dir.file("x/abc.mp3"));
    Touch(dir.file("x/y/abc.mp3"));
    Touch(dir.file("x/y/abc.wav"));

    // The entry already in the list shows that results are appended, which is why later calls
    // clear the list first.
    Strings files{"kept"};
    EXPECT_TRUE(CFileAndFolderHelper::EnumerateFiles(files, dir.path(), std::string(), false));
    EXPECT_EQ(files, (Strings{"kept", dir.file("abc.mp3")}));  // a.mp is too short

    files.clear();
    // This overload takes the subfolder flag before the extension, the reverse of the call above.
    // The trailing slash must not show up doubled in the results. Sorting keeps the check
    // independent of the order in which folders are read.
    EXPECT_TRUE(CFileAndFolderHelper::EnumerateFiles(files, dir.path() + "/", true, "mp3"));
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (Strings{dir.file("abc.mp3"), dir.file("x/abc.mp3"), dir.file("x/y/abc.mp3")}));

    files.clear();
    // Extensions match by case, so "MP3" finds none of the .mp3 files. Finding nothing still
    // counts as success; only the missing folder below gives false.
    EXPECT_TRUE(CFileAndFolderHelper::EnumerateFiles(files, dir.path(), "MP3", true));
    EXPECT_TRUE(files.empty());
    EXPECT_FALSE(CFileAndFolderHelper::EnumerateFiles(files, dir.file("missing"), "", true));

    Strings folders;
    // Only direct subfolders are listed: x is there, x/y is not.
    EXPECT_TRUE(CFileAndFolderHelper::EnumerateDirectories(folders, dir.path()));
    EXPECT_EQ(folders, (Strings{dir.file("x")}));

    Touch(dir.file("Rec/001/20240307/sub/j~1~0~1~102~0.qfe"));
    Touch(dir.file("Rec/001/20240306/j~1~0~1~102~0.qfe"));
    files.clear();
    // The date picks the folder: 2024, 3, 7 becomes 20240307, with month and day padded to two
    // digits. The file is found although it lies one folder deeper, and its namesake under
    // 20240306 is left out.
    EXPECT_TRUE(CFileAndFolderHelper::EnumerateSessionFiles(files, dir.file("Rec"), "", 2024, 3, 7, "qfe", 1));
    EXPECT_EQ(files, (Strings{dir.file("Rec/001/20240307/sub/j~1~0~1~102~0.qfe")}));
}

TEST(FileAndFolderHelper, PathParts) {
    struct Case {
        const char* path;
        const char* directory;
        const char* first;
        const char* name;
    };
    // The last part counts as a file name only if it has a dot: C:\a\b\c.txt gives the directory
    // C:\a\b\, while C:\a\b is kept whole and gains a separator. A dot in an earlier part, as in
    // /home/u.d/Rec, does not matter. The added separator is of the kind the path already uses. A
    // bare c.txt has no directory, yet its first directory comes out as c.txt/.
    const Case cases[] = {
        {"C:\\a\\b\\c.txt", "C:\\a\\b\\", "C:\\a\\", "c.txt"},
        {"C:\\a\\b", "C:\\a\\b\\", "C:\\a\\", "b"},
        {"C:\\a\\b\\", "C:\\a\\b\\", "C:\\a\\", "b"},
        {"C:\\Data\\Recordings\\000", "C:\\Data\\Recordings\\000\\", "C:\\Data\\", "000"},
        {"/home/u/Rec/x.mp3", "/home/u/Rec/", "/home/", "x.mp3"},
        {"/home/u.d/Rec", "/home/u.d/Rec/", "/home/", "Rec"},
        {"c.txt", "", "c.txt/", "c.txt"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CFileAndFolderHelper::ParseDirectoryFromPath(c.path), c.directory) << c.path;
        EXPECT_EQ(CFileAndFolderHelper::ParseFirstDirectoryFromPath(c.path), c.first) << c.path;
        EXPECT_EQ(CFileAndFolderHelper::ParseFilenameFromPath(c.path), c.name) << c.path;
    }
    // GetExePath ends in a slash, so a file name is appended to it directly; GetCurrentPath needs
    // one put in between.
    EXPECT_EQ(CFileAndFolderHelper::GetExePath().back(), '/');
    EXPECT_EQ(CFileAndFolderHelper::AddCurrentPath("x.log"), CFileAndFolderHelper::GetCurrentPath() + "/x.log");
}

TEST(FileAndFolderHelper, BuildPathToFileSplitsAtTheLastSeparator) {
    TempDir dir;
    // The names rule out a split that goes by the dot: noext has none, and i.bak is a folder that
    // has one. ParseDirectoryFromPath would take g/h/noext for a folder; BuildPathToFile takes its
    // last part for a file.
    const char* files[] = {"a/b/c.txt", "d/e/f.sealedAudio", "g/h/noext", "i.bak/j.jpeg"};
    for (const char* f : files) {
        EXPECT_TRUE(CFileAndFolderHelper::BuildPathToFile(dir.file(f))) << f;
        EXPECT_FALSE(plat::fs::Exists(dir.file(f))) << f;  // no folder named like the file
        EXPECT_TRUE(testsupport::WriteWholeFile(dir.file(f), "x")) << f;
    }
}

TEST(FileAndFolderHelper, DeleteDirectoryDeletesExactlyTheNamedFolder) {
    TempDir dir;
    Touch(dir.file("Job.bak/inner/f.mp3"));
    Touch(dir.file("Job.bak/g.txt"));
    Touch(dir.file("sibling.txt"));
    Touch(dir.file("elsewhere/keep.txt"));
    // The link sits inside the doomed folder but points outside it, so a delete that followed
    // links would take keep.txt along.
    std::filesystem::create_directory_symlink(dir.file("elsewhere"), dir.file("Job.bak/link"));

    // The second argument is a root that the folder must lie below. The dot in Job.bak must not
    // make it pass for a file.
    EXPECT_TRUE(CFileAndFolderHelper::DeleteDirectory(dir.file("Job.bak"), dir.path()));
    EXPECT_FALSE(plat::fs::Exists(dir.file("Job.bak")));
    EXPECT_TRUE(plat::fs::Exists(dir.file("sibling.txt")));
    EXPECT_TRUE(plat::fs::Exists(dir.file("elsewhere/keep.txt")));  // the link was not followed

    Touch(dir.file("Two.dir/x"));
    EXPECT_TRUE(CFileAndFolderHelper::DeleteDirectory(dir.file("Two.dir") + "/"));
    EXPECT_FALSE(plat::fs::Exists(dir.file("Two.dir")));

    // The path ending in /.. names an existing folder, the temporary folder itself, and is refused
    // all the same. A plain file and a missing path also give false.
    const std::string refused[] = {"", "/", "//", dir.file("elsewhere/.."), dir.file("sibling.txt"),
                                   dir.file("missing")};
    for (const std::string& path : refused) EXPECT_FALSE(CFileAndFolderHelper::DeleteDirectory(path)) << path;

    TempDir other;
    Touch(other.file("keep/x"));
    // The folder exists and could be deleted, but it lies outside the given root.
    EXPECT_FALSE(CFileAndFolderHelper::DeleteDirectory(other.file("keep"), dir.path()));
    EXPECT_FALSE(CFileAndFolderHelper::DeleteDirectory(dir.path(), dir.path()));  // the root itself
    EXPECT_TRUE(plat::fs::Exists(other.file("keep/x")));
    EXPECT_TRUE(plat::fs::Exists(dir.path()));
}

TEST(FileAndFolderHelper, RenameFileExtensionsChangesOnlyTheExtension) {
    TempDir dir;
    Touch(dir.file("x.daf.daf"));
    Touch(dir.file("sub.daf/y~1.daf"));
    Touch(dir.file("z.daf.bak"));
    Touch(dir.file("w.daf"));
    Touch(dir.file("w.mp3"), "original");
    // w.daf cannot become w.mp3 because that name is taken, so the call reports false and both
    // files stay. The test says nothing about the other files at this point; the checks at the end
    // hold whether this call or the next one renamed them.
    EXPECT_FALSE(CFileAndFolderHelper::RenameFileExtensions(dir.path(), "daf", "mp3", true));
    EXPECT_EQ(testsupport::ReadWholeFile(dir.file("w.mp3")), "original");  // never replaced
    EXPECT_TRUE(plat::fs::Exists(dir.file("w.daf")));
    std::filesystem::remove(dir.file("w.daf"));

    EXPECT_TRUE(CFileAndFolderHelper::RenameFileExtensions(dir.path(), "daf", "mp3", true));
    // Only the last extension changes: x.daf.daf becomes x.daf.mp3. The folder sub.daf keeps its
    // name while the file in it is renamed, and z.daf.bak has the extension bak, so it stays.
    EXPECT_TRUE(plat::fs::Exists(dir.file("x.daf.mp3")));
    EXPECT_TRUE(plat::fs::Exists(dir.file("sub.daf/y~1.mp3")));
    EXPECT_TRUE(plat::fs::Exists(dir.file("z.daf.bak")));
}

TEST(FileAndFolderHelper, SmallFiles) {
    TempDir dir;
    // A missing path and a folder both give -1, so callers must check for a negative size before
    // using it.
    EXPECT_EQ(CFileAndFolderHelper::GetFileSize(dir.file("missing")), -1);
    EXPECT_EQ(CFileAndFolderHelper::GetFileSize(dir.path()), -1);
    Touch(dir.file("five"), "12345");
    EXPECT_EQ(CFileAndFolderHelper::GetFileSize(dir.file("five")), 5);

    // A failed read must leave the caller's string as it was.
    std::string text = "unchanged";
    EXPECT_FALSE(CFileAndFolderHelper::ReadConfigFile(dir.file("missing"), text));
    EXPECT_EQ(text, "unchanged");
    EXPECT_TRUE(CFileAndFolderHelper::WriteConfigFile(dir.file("c.xml"), "<a>\xC3\xAB</a>"));
    EXPECT_TRUE(CFileAndFolderHelper::ReadConfigFile(dir.file("c.xml"), text));
    EXPECT_EQ(text, "<a>\xC3\xAB</a>");
    // The length 5 is passed because the constructor would otherwise stop at the zero byte.
    // ReadConfigFile does stop there, so five bytes on disk read back as "ab".
    Touch(dir.file("z"), std::string("ab\0cd", 5));
    EXPECT_TRUE(CFileAndFolderHelper::ReadConfigFile(dir.file("z"), text));
    EXPECT_EQ(text, "ab");

    EXPECT_GT(CFileAndFolderHelper::GetVolumeSize(dir.path()), 0u);
    EXPECT_LE(CFileAndFolderHelper::GetBytesAvailable(dir.path()), CFileAndFolderHelper::GetVolumeSize(dir.path()));
    EXPECT_EQ(CFileAndFolderHelper::GetVolumeSize(dir.file("missing/x")), 0u);

    EXPECT_EQ(CFileAndFolderHelper::IndexOfFind("ABCENDXYZ0", 10, "END"), 3);
    // The buffer ends in "EN", a match cut off by the end, which must not count. In the next check
    // END would fill positions 3 to 5, which needs a length of 6.
    EXPECT_EQ(CFileAndFolderHelper::IndexOfFind("ABCDEFGHEN", 10, "END"), -1);
    EXPECT_EQ(CFileAndFolderHelper::IndexOfFind("ABCENDXYZ0", 5, "END"), -1);  // must lie within length
    EXPECT_EQ(CFileAndFolderHelper::IndexOfFind("ABC", 3, ""), 0);
}

TEST(FileAndFolderHelper, VersionFile) {
    TempDir dir;
    EXPECT_EQ(CFileAndFolderHelper::ReadVersionFromFile(dir.file("missing")), "");
    Touch(dir.file("empty"), "");
    EXPECT_EQ(CFileAndFolderHelper::ReadVersionFromFile(dir.file("empty")), "");

    // The lengths are 6, exactly 8, and 1023, the longest accepted. The file size is a multiple of
    // 8 in each case, and reading must still return the version without any filling.
    for (const std::string& version : {std::string("4.2.17"), std::string("12345678"), std::string(1023, 'v')}) {
        ASSERT_TRUE(CFileAndFolderHelper::WriteVersionToFile(dir.file("ver.dat"), version));
        const std::string bytes = testsupport::ReadWholeFile(dir.file("ver.dat"));
        EXPECT_EQ(bytes.size() % 8, 0u);
        EXPECT_EQ(bytes.find(version), std::string::npos);  // not in clear
        EXPECT_EQ(CFileAndFolderHelper::ReadVersionFromFile(dir.file("ver.dat")), version);
    }
    EXPECT_FALSE(CFileAndFolderHelper::WriteVersionToFile(dir.file("ver.dat"), std::string(1024, 'v')));

    // The pass string is a setting: another one cannot read the file.
    ASSERT_TRUE(CFileAndFolderHelper::WriteVersionToFile(dir.file("ver.dat"), "4.2.17"));
    ASSERT_TRUE(plat::fs::CreateDirectories(plat::fs::SettingsFolder()));
    const std::string setting = plat::fs::SettingsFolder() + "/" + kVersionPassStringSettingFile;
    // The line end is not part of the pass string.
    ASSERT_TRUE(testsupport::WriteWholeFile(setting, "other pass\n"));
    EXPECT_EQ(VersionPassString(), "other pass");
    // Reading with the wrong pass string is only required not to yield the version; what it
    // returns instead is left open.
    EXPECT_NE(CFileAndFolderHelper::ReadVersionFromFile(dir.file("ver.dat")), "4.2.17");
    ASSERT_TRUE(CFileAndFolderHelper::WriteVersionToFile(dir.file("ver2.dat"), "4.2.18"));
    EXPECT_EQ(CFileAndFolderHelper::ReadVersionFromFile(dir.file("ver2.dat")), "4.2.18");
    // The setting is looked up again on later calls, so removing the file brings the default back
    // within the same process. Left behind, it would also apply to the tests that follow.
    std::filesystem::remove(setting);
    EXPECT_EQ(VersionPassString(), "qel-pomar");
}

TEST(FileAndFolderHelper, TheBuildPutsTheProjectVersionBesideTheProgram) {
    // This test program is built like every program that reads its version.
    EXPECT_EQ(CFileAndFolderHelper::ReadProgramVersion(), TAMBERLO_VERSION);
    EXPECT_EQ(testsupport::ReadWholeFile(CFileAndFolderHelper::GetExePath() + "ver.dat").find(TAMBERLO_VERSION),
              std::string::npos);  // enciphered
}

TEST(FileAndFolderHelper, ArchiveListFollowsChangesSinceArchiving) {
    TempDir dir;
    Touch(dir.file("a/one.mp3"));
    Touch(dir.file("a/Prelog/two.mp3"));
    Touch(dir.file("three.xml"));
    // Without user attributes the archive checks below cannot hold, so a trial write decides
    // whether to skip.
    if (::setxattr(dir.file("three.xml").c_str(), "user.probe", "1", 1, 0) != 0)
        GTEST_SKIP() << "the temporary folder's file system has no user attributes (errno " << errno << ")";

    Strings list;
    CFileAndFolderHelper::BuildFilesToArchiveList(list, dir.path());
    std::sort(list.begin(), list.end());
    // A fresh file counts as not yet archived. The one under Prelog is left out.
    EXPECT_EQ(list, (Strings{dir.file("a/one.mp3"), dir.file("three.xml")}));

    ASSERT_TRUE(CFileAndFolderHelper::ClearArchiveFlag(dir.file("a/one.mp3")));
    list.clear();
    CFileAndFolderHelper::BuildFilesToArchiveList(list, dir.path());
    EXPECT_EQ(list, (Strings{dir.file("three.xml")}));

    // A change after archiving puts the file back on the list.
    const auto later = std::filesystem::last_write_time(dir.file("a/one.mp3")) + std::chrono::seconds(2);
    std::filesystem::last_write_time(dir.file("a/one.mp3"), later);
    list.clear();
    CFileAndFolderHelper::BuildFilesToArchiveList(list, dir.path());
    EXPECT_EQ(list.size(), 2u);

    // Changes within one tick of the file system's clock leave the time as it
    // was (set back by hand here): an append, and the file replaced whole by
    // one of the same size.
    const std::string one = dir.file("a/one.mp3");
    // The unary plus turns each lambda into a plain function pointer; two lambdas of different
    // types could not share one initializer list.
    const auto writes = {
        +[](const std::string& path) { return static_cast<bool>(std::ofstream(path, std::ios::app) << "more"); },
        +[](const std::string& path) {
            const std::string text = testsupport::ReadWholeFile(path);
            // With size and time both unchanged, neither can give the replacement away.
            return plat::fs::ReplaceFileAtomically(path, std::string(text.size(), 'x'));
        },
    };
    for (const auto write : writes) {
        ASSERT_TRUE(CFileAndFolderHelper::ClearArchiveFlag(one));
        ASSERT_FALSE(CFileAndFolderHelper::HasArchiveFlag(one));
        // The time is taken after the flag is cleared, so putting it back restores exactly what
        // the file had when it was archived.
        const auto time = std::filesystem::last_write_time(one);
        ASSERT_TRUE(write(one));
        std::filesystem::last_write_time(one, time);
        EXPECT_TRUE(CFileAndFolderHelper::HasArchiveFlag(one));
    }
}

}  // namespace
