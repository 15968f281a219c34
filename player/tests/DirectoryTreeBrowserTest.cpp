// The session browser's folder tree over a test tree: roots, lazy listing
// off the GUI thread, opening along a path, and folders that cannot be read.
#include "player/Win32_DirectoryTreeBrowser.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTreeWidget>
#include <filesystem>
#include <QWidget>

#include "platform/fs/fs.h"
#include "platform/gui/background_worker.h"
#include "player/tests/BrowseFixture.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using browsetest::Pump;

// Direct children only, in the order the tree shows them, so comparing the result checks sorting
// as well as names.
std::vector<std::string> ChildTexts(QTreeWidgetItem* item) {
    std::vector<std::string> texts;
    for (int i = 0; i < item->childCount(); ++i) texts.push_back(item->child(i)->text(0).toStdString());
    return texts;
}

// Matches the whole text with case, so "rootA" does not find "RootA". Returns null when there is
// no such child; callers that cannot rely on the test folders assert on it first.
QTreeWidgetItem* Child(QTreeWidgetItem* item, const std::string& text) {
    for (int i = 0; i < item->childCount(); ++i) {
        if (item->child(i)->text(0).toStdString() == text) return item->child(i);
    }
    return nullptr;
}

// The order of the members matters: the tree is given pointers to the parent and the worker, so
// both must be built before it and destroyed after it.
struct Browser {
    explicit Browser(DirectoryTreeRoots roots) : tree(&parent, &worker, std::move(roots)) {}
    // Runs events until the worker has delivered everything.
    bool Settle() {
        // Events have to run while waiting, since results reach the tree on the GUI thread. A
        // false return means that the worker was still busy when the waiting ended, and the tree
        // must not be judged then.
        return Pump([&] { return !worker.Busy(); });
    }
    QWidget parent;
    plat::gui::BackgroundWorker worker{"folderScan"};
    Win32_DirectoryTreeBrowser tree;
};

TEST(DirectoryTreeBrowserTest, PathAncestorsRunFromThePathToTheRoot) {
    using V = std::vector<std::string>;
    // A trailing slash adds no level of its own: "/a/b/" gives "/a/b", "/a" and "/", the same as
    // without it. A relative path ends at its first part, because there is no root above it, and
    // an empty path gives an empty list.
    const std::pair<std::string, V> cases[] = {
        {"/a/b/c", {"/a/b/c", "/a/b", "/a", "/"}},
        {"/a/b/", {"/a/b", "/a", "/"}},
        {"/", {"/"}},
        {"//", {"/"}},
        {"", {}},
        {"relative/x", {"relative/x", "relative"}},
        {"/Recorded Content/Court 1", {"/Recorded Content/Court 1", "/Recorded Content", "/"}},
    };
    for (const auto& [path, ancestors] : cases) {
        EXPECT_EQ(Win32_DirectoryTreeBrowser::GetPathAncestors(path), ancestors) << path;
    }
}

TEST(DirectoryTreeBrowserTest, RootsAreNetworkHomeTheFileSystemAndLocalMountsWithTheirIcons) {
    DirectoryTreeRoots roots;
    roots.homeFolder = "/home/clerk";
    roots.loginName = "clerk";
    // The doubled backslash puts \040 into the text, the mount table's octal escape for a space
    // (octal 40 is 32), so the folder must come out as "USB STICK". Of the five lines, three
    // become roots: the cifs mount belongs under "Network" and proc is left out.
    roots.mounts = ReadMountTable(
        "/dev/sda3 /srv/archive ext4 rw 0 0\n"
        "/dev/sdb1 /media/clerk/USB\\040STICK vfat rw 0 0\n"
        "/dev/sr0 /media/clerk/DISC iso9660 ro 0 0\n"
        "//fileserver/court /mnt/court cifs rw 0 0\n"
        "proc /proc proc rw 0 0\n");
    Browser b(roots);
    QTreeWidget* tree = b.tree.Tree();
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->objectName(), "111");
    using W = Win32_DirectoryTreeBrowser;
    // Text, path and icon of each root in display order. Paths end in a slash where the shown text
    // has none, and "Network" has an empty path because it is no folder.
    const std::vector<std::tuple<std::string, std::string, int>> expected = {
        {"Network", "", W::kNetworkIcon},
        {"/home/clerk", "/home/clerk/", W::kHomeIcon},
        {"/", "/", W::kComputerIcon},
        {"/srv/archive", "/srv/archive/", W::kDiskIcon},
        {"/media/clerk/USB STICK", "/media/clerk/USB STICK/", W::kRemovableIcon},
        {"/media/clerk/DISC", "/media/clerk/DISC/", W::kOpticalIcon},
    };
    ASSERT_EQ(tree->topLevelItemCount(), static_cast<int>(expected.size()));
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = tree->topLevelItem(i);
        EXPECT_EQ(b.tree.GetItemText(item), std::get<0>(expected[i]));
        EXPECT_EQ(b.tree.GetItemPath(item), std::get<1>(expected[i]));
        EXPECT_EQ(W::IconOf(item), std::get<2>(expected[i]));
        EXPECT_FALSE(item->icon(0).isNull());
    }
    // The home root is filed under the login name, not under the text it shows; the other tests
    // look it up as "clerk" for this reason.
    EXPECT_EQ(b.tree.RootItems().at("clerk"), tree->topLevelItem(1));
    EXPECT_EQ(b.tree.RootItems().at("Network"), b.tree.NetworkItem());

    // "Network" lists the network mounts (and no desktop mounts here).
    b.tree.ExpandItem(b.tree.NetworkItem());
    ASSERT_TRUE(b.Settle());
    ASSERT_EQ(ChildTexts(b.tree.NetworkItem()), std::vector<std::string>{"court"});
    QTreeWidgetItem* share = b.tree.NetworkItem()->child(0);
    EXPECT_EQ(b.tree.GetItemPath(share), "/mnt/court/");
    EXPECT_EQ(W::IconOf(share), W::kShareIcon);
}

TEST(DirectoryTreeBrowserTest, DesktopUserMountsAreListedUnderNetworkByTheirShare) {
    testsupport::TempDir dir;
    const std::string gvfs = dir.file("gvfs");
    // Both names follow the pattern of the desktop's user mounts, a scheme followed by key=value
    // pairs. The first has a share to be shown by; the second has none, so its host is shown
    // instead.
    ASSERT_TRUE(plat::fs::CreateDirectories(gvfs + "/smb-share:server=srv,share=depositions"));
    ASSERT_TRUE(plat::fs::CreateDirectories(gvfs + "/sftp:host=nas.local,user=clerk"));
    DirectoryTreeRoots roots = browsetest::TestRoots(dir.path());
    roots.userMountFolder = gvfs;
    Browser b(roots);
    b.tree.ExpandItem(b.tree.NetworkItem());
    ASSERT_TRUE(b.Settle());
    // The order agrees with the folder names, where "sftp" sorts before "smb-share", not with the
    // shown texts, where "depositions" would come first. That puts the smb mount at index 1 below.
    EXPECT_EQ(ChildTexts(b.tree.NetworkItem()), (std::vector<std::string>{"nas.local", "depositions"}));
    EXPECT_EQ(b.tree.GetItemPath(b.tree.NetworkItem()->child(1)), gvfs + "/smb-share:server=srv,share=depositions/");
}

TEST(DirectoryTreeBrowserTest, ExpandToPathOpensEachLevelAndListsOnlyFolders) {
    testsupport::TempDir dir;
    browsetest::ArchiveTree fixture(dir.path());
    Browser b(browsetest::TestRoots(dir.path()));
    bool walked = false;
    // Each level has to be listed before the next can be found, so the walk goes on after this
    // call returns; the callback tells when it is over.
    b.tree.ExpandToPath(fixture.rootA + "/Databases/", [&] { walked = true; });
    ASSERT_TRUE(Pump([&] { return walked; }));

    QTreeWidgetItem* home = b.tree.RootItems().at("clerk");
    EXPECT_TRUE(home->isExpanded());
    // Folders only, in name order ignoring case; "." and ".." never, hidden folders kept.
    EXPECT_EQ(ChildTexts(home), (std::vector<std::string>{".hidden", "Archives", "OnlyFiles"}));
    QTreeWidgetItem* archives = Child(home, "Archives");
    ASSERT_NE(archives, nullptr);
    EXPECT_TRUE(archives->isExpanded());
    QTreeWidgetItem* rootA = Child(archives, "RootA");
    ASSERT_NE(rootA, nullptr);
    EXPECT_TRUE(rootA->isExpanded());
    EXPECT_EQ(ChildTexts(rootA), (std::vector<std::string>{"Databases", "Recordings"}));
    QTreeWidgetItem* databases = Child(rootA, "Databases");
    EXPECT_EQ(b.tree.GetItemPath(databases), fixture.rootA + "/Databases/");
    // Nothing is selected by opening the tree.
    EXPECT_TRUE(b.tree.Tree()->selectedItems().isEmpty());

    // A folder holding only files has no children and offers no expansion;
    // asking again lists it again.
    QTreeWidgetItem* onlyFiles = Child(home, "OnlyFiles");
    b.tree.ExpandItem(onlyFiles);
    ASSERT_TRUE(b.Settle());
    EXPECT_EQ(onlyFiles->childCount(), 0);
    // An empty result does not count as filled, and that is what lets the next expansion list the
    // folder again and find "Later".
    EXPECT_FALSE(b.tree.IsFilled(onlyFiles));
    EXPECT_EQ(onlyFiles->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicatorWhenChildless);
    ASSERT_TRUE(plat::fs::CreateDirectories(fixture.filesOnly + "/Later"));
    b.tree.ExpandItem(onlyFiles);
    ASSERT_TRUE(b.Settle());
    EXPECT_EQ(ChildTexts(onlyFiles), std::vector<std::string>{"Later"});

    // An item is listed once: a folder made afterwards is not added.
    ASSERT_TRUE(plat::fs::CreateDirectories(fixture.archives + "/RootC"));
    b.tree.ExpandItem(archives);
    ASSERT_TRUE(b.Settle());
    EXPECT_EQ(ChildTexts(archives), (std::vector<std::string>{"RootA", "RootB"}));
}

TEST(DirectoryTreeBrowserTest, ExpandToPathStopsQuietlyAtAMissingOrDifferentlyCasedFolder) {
    testsupport::TempDir dir;
    browsetest::ArchiveTree fixture(dir.path());
    // The first path differs from the existing "RootA" only in case, the second names a folder
    // that does not exist. Both walks can open "Archives" and must stop there.
    const std::string paths[] = {fixture.archives + "/rootA/Databases", fixture.archives + "/Gone/Deeper"};
    for (const std::string& path : paths) {
        // A new browser for each path, so that what the first walk opened cannot make the second
        // one pass.
        Browser b(browsetest::TestRoots(dir.path()));
        bool walked = false;
        b.tree.ExpandToPath(path, [&] { walked = true; });
        ASSERT_TRUE(Pump([&] { return walked; })) << path;
        QTreeWidgetItem* archives = Child(b.tree.RootItems().at("clerk"), "Archives");
        ASSERT_NE(archives, nullptr);
        EXPECT_TRUE(archives->isExpanded()) << path;
        EXPECT_FALSE(Child(archives, "RootA")->isExpanded()) << path;
        EXPECT_FALSE(b.tree.IsFilled(Child(archives, "RootA"))) << path;
    }
    // A path outside every root (relative) opens nothing.
    Browser b(browsetest::TestRoots(dir.path()));
    bool walked = false;
    b.tree.ExpandToPath("relative/path", [&] { walked = true; });
    // Checked without running events: with no root to start from there is nothing to list, so the
    // callback must have run before ExpandToPath returned.
    EXPECT_TRUE(walked);
}

// A folder in memory where the system has one: making and removing 10,000
// folders on a disk that other builds keep busy takes half a minute.
class MemoryFolder {
public:
    // mkdtemp writes the chosen name over the X characters, which is why the template is a
    // writable array. If there is no such folder or the call fails, path_ stays empty, and that is
    // the mark for using the fallback.
    MemoryFolder() {
        char name[] = "/dev/shm/tamberlo-tree-XXXXXX";
        if (plat::fs::IsDirectory("/dev/shm") && mkdtemp(name)) path_ = name;
    }
    // Removes only the folder made here; the fallback is a TempDir of its own and is left to it.
    ~MemoryFolder() {
        if (!path_.empty()) std::filesystem::remove_all(path_);
    }
    const std::string& path() const { return path_.empty() ? fallback_.path() : path_; }

private:
    testsupport::TempDir fallback_;
    std::string path_;
};

TEST(DirectoryTreeBrowserTest, ALargeFolderShowsAPlaceholderUntilItsListingArrives) {
    MemoryFolder dir;
    const std::string many = dir.path() + "/Many";
    ASSERT_TRUE(plat::fs::CreateDirectories(many));
    for (int i = 0; i < 10000; ++i) ASSERT_EQ(mkdir((many + "/f" + std::to_string(i)).c_str(), 0755), 0);
    // Created before the first expansion so that the listing is caught on the worker. Without it
    // the folder might be listed before the placeholder could be seen.
    browsetest::HeldJobs held;
    Browser b(browsetest::TestRoots(dir.path()));
    QTreeWidgetItem* home = b.tree.RootItems().at("clerk");
    b.tree.ExpandItem(home);
    // Waits until exactly one job, the listing of the home folder, has reached the hold; from here
    // on the placeholder must stand until Release.
    ASSERT_TRUE(Pump([&] { return held.Reached() == 1; }));
    // The GUI thread goes on while the listing is held.
    EXPECT_EQ(ChildTexts(home), std::vector<std::string>{Win32_DirectoryTreeBrowser::kPending});
    held.Release();
    ASSERT_TRUE(b.Settle());
    ASSERT_EQ(ChildTexts(home), std::vector<std::string>{"Many"});
    b.tree.ExpandItem(home->child(0));
    ASSERT_TRUE(b.Settle());
    QTreeWidgetItem* manyItem = home->child(0);
    ASSERT_EQ(manyItem->childCount(), 10000);
    EXPECT_EQ(manyItem->child(0)->text(0), "f0");
    EXPECT_EQ(manyItem->child(1)->text(0), "f1");
    // The names sort as text, not by number, so "f10" comes directly after "f1" and before "f2".
    EXPECT_EQ(manyItem->child(2)->text(0), "f10");
}

TEST(DirectoryTreeBrowserTest, UnreadableFoldersAndFilesWhereFoldersShouldBeGiveNoChildren) {
    testsupport::TempDir dir;
    ASSERT_TRUE(testsupport::WriteWholeFile(dir.file("plain"), "x"));
    // Opening a FIFO for reading normally waits for a writer, and none comes here; a listing that
    // opened it that way would hang instead of returning nothing.
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    EXPECT_TRUE(Win32_DirectoryTreeBrowser::ListSubfolders(dir.file("plain")).empty());
    EXPECT_TRUE(Win32_DirectoryTreeBrowser::ListSubfolders(dir.file("fifo")).empty());
    EXPECT_TRUE(Win32_DirectoryTreeBrowser::ListSubfolders(dir.file("missing")).empty());
    const std::string locked = dir.file("locked");
    ASSERT_TRUE(plat::fs::CreateDirectories(locked + "/inside"));
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    // Permission bits do not stop root from reading the folder, so the result is checked only for
    // an ordinary user.
    if (geteuid() != 0) {
        EXPECT_TRUE(Win32_DirectoryTreeBrowser::ListSubfolders(locked).empty());
    }
    // The tree stays usable: the locked folder is offered and stays childless.
    Browser b(browsetest::TestRoots(dir.path()));
    QTreeWidgetItem* home = b.tree.RootItems().at("clerk");
    b.tree.ExpandItem(home);
    ASSERT_TRUE(b.Settle());
    QTreeWidgetItem* lockedItem = Child(home, "locked");
    // Listing the parent needs no rights on the folder itself, so it is offered like any other;
    // only its own listing comes back empty.
    ASSERT_NE(lockedItem, nullptr);
    if (geteuid() != 0) {
        b.tree.ExpandItem(lockedItem);
        ASSERT_TRUE(b.Settle());
        EXPECT_EQ(lockedItem->childCount(), 0);
    }
    // Gives the rights back so that an ordinary user can clear the folder, which still holds
    // "inside", when the temporary folder is removed.
    chmod(locked.c_str(), 0700);
}

}  // namespace
