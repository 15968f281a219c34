#pragma once
#include <QObject>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "player/MountTable.h"

namespace plat::gui {
class BackgroundWorker;
}
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

// What the tree offers as roots: the file system, the user's home folder
// (keyed by the login name), each mounted local file system in the place of
// drives, and "Network" over the mounted network file systems and the
// desktop's own user mounts (the folders of $XDG_RUNTIME_DIR/gvfs). Servers
// that are not mounted are not browsed.
struct DirectoryTreeRoots {
    std::string homeFolder;
    std::string loginName;
    std::vector<MountedFileSystem> mounts;
    std::string userMountFolder;  // "" when the desktop keeps none

    // The running session's: $HOME, the login name, /proc/self/mounts and
    // $XDG_RUNTIME_DIR/gvfs.
    static DirectoryTreeRoots Current();
};

// The folder tree of the session browser (control 111). An item's children
// are listed once, the first time it is expanded, on the dialog's worker
// thread: the item shows "…" until the listing is posted back and inserted,
// so the GUI thread never waits on a disk or a slow network mount. Every
// item keeps its folder path, so a path never depends on a shown text.
//
// The browser never stops the worker; its owner stops the worker before the
// tree goes (the jobs only touch plain data, and their results reach the
// tree through it as context).
class Win32_DirectoryTreeBrowser : public QObject {
public:
    static constexpr const char* kNetwork = "Network";
    static constexpr const char* kPending = "\u2026";

    Win32_DirectoryTreeBrowser(QWidget* parent, plat::gui::BackgroundWorker* worker, DirectoryTreeRoots roots);
    ~Win32_DirectoryTreeBrowser() override;

    // Makes the control and its root items; the control (owned by parent).
    QTreeWidget* Create();
    QTreeWidget* Tree() const { return tree_; }

    // Opens the tree level by level along path (each listing waits for the
    // one before it). An ancestor missing from the tree ends the walk
    // quietly; nothing is selected. done (when given) runs on the GUI thread
    // when the walk has ended.
    void ExpandToPath(const std::string& path, std::function<void()> done = {});
    // Fills item's children once, then runs done (also at once when there is
    // nothing to do). An item whose listing found no subfolders is listed
    // again the next time.
    void ExpandItem(QTreeWidgetItem* item, std::function<void()> done = {});
    // The full paths of folderPath's subfolders (files skipped, hidden
    // folders kept, case-folded name order). Empty, with the reason logged,
    // when the folder cannot be read. Safe on any thread.
    static std::vector<std::string> ListSubfolders(const std::string& folderPath);
    // The item's folder, ending in "/"; "" for "Network" and for null.
    std::string GetItemPath(QTreeWidgetItem* item) const;
    std::string GetItemText(QTreeWidgetItem* item) const;
    // Appends a child (a root item when parent is null) standing for path,
    // offered as expandable until it is listed.
    QTreeWidgetItem* InsertChildItem(QTreeWidgetItem* parent, const std::string& path, const std::string& text,
                                     int icon);
    // path, then each shorter prefix up to its last "/", ending with "/" for
    // an absolute path: /a/b gives /a/b, /a, /. A trailing "/" is dropped
    // first; "" gives nothing.
    static std::vector<std::string> GetPathAncestors(const std::string& path);

    // Whether item's children have been listed.
    bool IsFilled(QTreeWidgetItem* item) const;
    QTreeWidgetItem* NetworkItem() const { return networkItem_; }
    const std::map<std::string, QTreeWidgetItem*>& RootItems() const { return rootItems_; }
    // The icon kind an item was given (an index into the style's icons).
    enum Icon { kFolderIcon, kDiskIcon, kRemovableIcon, kOpticalIcon, kNetworkIcon, kShareIcon, kHomeIcon,
                kComputerIcon };
    static int IconOf(QTreeWidgetItem* item);

private:
    void InsertFolders(QTreeWidgetItem* item, const std::vector<std::string>& folders);
    void FillNetwork(const std::vector<std::string>& userMounts);
    void ExpandStep(std::shared_ptr<std::vector<std::string>> remaining, QTreeWidgetItem* at,
                    std::function<void()> done);
    // The item whose folder is the longest root prefix of path.
    QTreeWidgetItem* AnchorFor(const std::string& path) const;

    QWidget* parent_;
    plat::gui::BackgroundWorker* worker_;
    DirectoryTreeRoots roots_;
    QTreeWidget* tree_ = nullptr;
    QTreeWidgetItem* networkItem_ = nullptr;
    std::map<std::string, QTreeWidgetItem*> rootItems_;
    // Folders that stand at the top of a branch (roots and network mounts).
    std::map<std::string, QTreeWidgetItem*> anchors_;
    // What runs when an item's listing has been inserted.
    std::map<QTreeWidgetItem*, std::vector<std::function<void()>>> waiting_;
};
