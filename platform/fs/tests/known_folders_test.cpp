/*
 * Checks which folders are chosen for data, settings, state, home and the program itself under
 * different environments. Tables of variable values are applied through a scoped helper, and the
 * resulting paths are compared as text. Environment and working directory belong to the whole
 * process, so the tests put back what they change. One test needs PROGRAMDATA to be set by
 * whatever starts the test program.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <unistd.h>

#include "platform/fs/fs.h"
#include "platform/fs/state_folder.h"
#include "platform/fs/path.h"
#include "tools/testsupport/temp_dir.h"

namespace plat::fs {
namespace {

// Sets or clears an environment variable for one test and restores it after.
class ScopedEnv {
public:
    // The old value is copied before setenv, which may invalidate the pointer from getenv. A null
    // value clears the variable, which is a different case from setting it to "".
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    // A variable that was not set before is removed again, not left empty.
    ~ScopedEnv() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
    const char* name_;
    std::optional<std::string> old_;
};

// Empty and relative values are passed over. In the last row neither C:\ProgramData nor
// relative/data starts with a slash, so HOME decides.
TEST(KnownFolders, DataRootFollowsProgramDataThenXdgThenHome) {
    struct Case {
        const char* programData;
        const char* xdgDataHome;
        const char* home;
        const char* root;
    } cases[] = {
        {"/srv/pd", "/x/data", "/home/u", "/srv/pd/Tamberlo"},
        {"/srv/pd/", nullptr, "/home/u", "/srv/pd/Tamberlo"},
        {"", "/x/data", "/home/u", "/x/data/Tamberlo"},
        {nullptr, "/x/data", "/home/u", "/x/data/Tamberlo"},
        {nullptr, "", "/home/u", "/home/u/.local/share/Tamberlo"},
        {nullptr, nullptr, "/home/u", "/home/u/.local/share/Tamberlo"},
        {"C:\\ProgramData", "relative/data", "/home/u", "/home/u/.local/share/Tamberlo"},
    };
    for (const Case& c : cases) {
        // Built anew for each row and undone at its end, so no row inherits values from the one
        // before.
        ScopedEnv pd("PROGRAMDATA", c.programData);
        ScopedEnv xdg("XDG_DATA_HOME", c.xdgDataHome);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(DataRoot(), c.root) << (c.programData ? c.programData : "(unset)") << " / "
                                      << (c.xdgDataHome ? c.xdgDataHome : "(unset)");
        EXPECT_EQ(SettingsFolder(), std::string(c.root) + "/Recorder");
        EXPECT_EQ(RegistryFolder(), std::string(c.root) + "/registry");
    }
}

// Follows the same rules as the data root, but PROGRAMDATA plays no part and the last component is
// in lower case.
TEST(KnownFolders, StateFolderFollowsXdgStateHomeThenHome) {
    struct Case {
        const char* xdgStateHome;
        const char* home;
        const char* folder;
    } cases[] = {
        {"/x/state", "/home/u", "/x/state/tamberlo"},
        {"/x/state/", "/home/u", "/x/state/tamberlo"},
        {"", "/home/u", "/home/u/.local/state/tamberlo"},
        {nullptr, "/home/u", "/home/u/.local/state/tamberlo"},
        {"relative/state", "/home/u", "/home/u/.local/state/tamberlo"},
    };
    for (const Case& c : cases) {
        ScopedEnv xdg("XDG_STATE_HOME", c.xdgStateHome);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(StateFolder(), c.folder) << (c.xdgStateHome ? c.xdgStateHome : "(unset)");
    }
}

// Matching goes by whole components from the root: /usrlocal and /optional merely share letters
// with a tree, and /tmp/root/usr/lib has one only in its middle.
TEST(KnownFolders, InstalledProgramFoldersAreTheSystemsTreesOfInstalledSoftware) {
    struct Case {
        const char* folder;
        bool installed;
    } cases[] = {
        {"/usr/lib/tamberlo", true}, {"/usr/local/lib/tamberlo", true}, {"/opt/tamberlo", true}, {"/usr", true},
        {"/home/u/tamberlo/build/test/bin", false}, {"/usrlocal/tamberlo", false}, {"/tmp/root/usr/lib/tamberlo", false},
        {"/optional", false}, {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsInstalledProgramFolder(c.folder), c.installed) << c.folder;
}

TEST(KnownFolders, TestProcessesGetTheirOwnDataRoot) {
    const char* programData = std::getenv("PROGRAMDATA");
    // Stops here if the variable is missing, since building a std::string from null is undefined.
    // The folder created below lies under that value.
    ASSERT_NE(programData, nullptr);
    EXPECT_EQ(SettingsFolder(), std::string(programData) + "/Tamberlo/Recorder");
    EXPECT_TRUE(CreateDirectories(SettingsFolder()));
    EXPECT_TRUE(IsDirectory(SettingsFolder()));
}

TEST(KnownFolders, ProgramFolderHoldsThisTestProgram) {
    std::string folder = ProgramFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder[0], '/');
    // Tied to the name of the test executable: renaming that means changing this line.
    EXPECT_TRUE(IsRegularFile(path::Join(folder, "plat_fs_tests")));
}

TEST(KnownFolders, CurrentDirectoryFollowsChdir) {
    testsupport::TempDir dir;
    std::string before = CurrentDirectory();
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    char resolved[4096];
    // The working directory is reported with symlinks resolved, while the temporary folder's path
    // may contain some, so the expected path is resolved first.
    ASSERT_NE(realpath(dir.path().c_str(), resolved), nullptr);
    EXPECT_EQ(CurrentDirectory(), resolved);
    // Done while dir still exists, so later tests do not run inside a removed folder.
    ASSERT_EQ(chdir(before.c_str()), 0);
}

TEST(KnownFolders, HomeFolderFallsBackToThePasswordDatabase) {
    {
        ScopedEnv home("HOME", "/home/someone");
        EXPECT_EQ(HomeFolder(), "/home/someone");
    }
    ScopedEnv home("HOME", nullptr);
    // The value depends on the machine, so only its form is checked: not empty, and absolute.
    std::string fromDatabase = HomeFolder();
    ASSERT_FALSE(fromDatabase.empty());
    EXPECT_EQ(fromDatabase[0], '/');
}

}  // namespace
}  // namespace plat::fs
