/*
 * Shows folders as a tree whose levels are read from disk only when they are opened. Create makes
 * the root items and connects the expansion signal to ExpandItem, which puts a placeholder under
 * the item, lists the folder on the worker and lets InsertFolders or FillNetwork replace the
 * placeholder with real children. An item's state, path and icon kind live in its data roles, so
 * these steps share no other record of it. ExpandToPath starts from the closest entry in anchors_
 * and chains ExpandStep through the callbacks kept in waiting_, so a deeper level is looked up
 * only after the one above it is inserted.
 */
#include "player/Win32_DirectoryTreeBrowser.h"

#include <pwd.h>
#include <unistd.h>

#include <QApplication>
#include <QStyle>
#include <QTreeWidget>
#include <algorithm>
#include <cstdlib>

#include "CommonLibrary/audioVideo/AvDebugLogger.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "platform/gui/background_worker.h"

namespace {

// Holds the folder's path as raw bytes, since a file name on Linux need not be valid UTF-8 and
// would not survive a trip through QString.
constexpr int kPathRole = Qt::UserRole;
constexpr int kIconRole = Qt::UserRole + 1;
// An item goes from kUnfilled to kListing when its job is queued, then to kFilled if children came
// back. It returns to kUnfilled when none came or the job could not be queued, so it can be listed
// again.
enum FillState { kUnfilled = 0, kListing = 1, kFilled = 2 };
constexpr int kStateRole = Qt::UserRole + 2;
constexpr int kPlaceholderRole = Qt::UserRole + 3;

QString Text(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

std::string PathOf(const QTreeWidgetItem* item) {
    const QByteArray bytes = item->data(0, kPathRole).toByteArray();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// Real items never set this role, and an unset role reads as false.
bool IsPlaceholder(const QTreeWidgetItem* item) { return item->data(0, kPlaceholderRole).toBool(); }

QStyle::StandardPixmap Pixmap(int icon) {
    switch (icon) {
        case Win32_DirectoryTreeBrowser::kDiskIcon: return QStyle::SP_DriveHDIcon;
        case Win32_DirectoryTreeBrowser::kRemovableIcon: return QStyle::SP_DriveFDIcon;
        case Win32_DirectoryTreeBrowser::kOpticalIcon: return QStyle::SP_DriveCDIcon;
        case Win32_DirectoryTreeBrowser::kNetworkIcon: return QStyle::SP_DriveNetIcon;
        case Win32_DirectoryTreeBrowser::kShareIcon: return QStyle::SP_DirLinkIcon;
        case Win32_DirectoryTreeBrowser::kHomeIcon: return QStyle::SP_DirHomeIcon;
        case Win32_DirectoryTreeBrowser::kComputerIcon: return QStyle::SP_ComputerIcon;
        default: return QStyle::SP_DirIcon;
    }
}

int IconOfMount(MountKind kind) {
    switch (kind) {
        case MountKind::Removable: return Win32_DirectoryTreeBrowser::kRemovableIcon;
        case MountKind::Optical: return Win32_DirectoryTreeBrowser::kOpticalIcon;
        case MountKind::Network: return Win32_DirectoryTreeBrowser::kShareIcon;
        default: return Win32_DirectoryTreeBrowser::kDiskIcon;
    }
}

// A desktop user mount is a folder such as "smb-share:server=srv,share=court";
// it is shown by its share (or host) where the name gives one.
std::string UserMountName(const std::string& folderName) {
    // The share is tried before the host: "smb-share:server=srv,share=court" gives "court", while
    // "sftp:host=box" has no share and gives "box". A key with an empty value falls through to the
    // next one, and a name with neither is shown whole.
    for (const char* key : {"share=", "host="}) {
        const size_t at = folderName.find(key);
        if (at == std::string::npos) continue;
        const size_t start = at + std::char_traits<char>::length(key);
        const size_t end = folderName.find(',', start);
        std::string value = folderName.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!value.empty()) return value;
    }
    return folderName;
}

// Asks the user database first and falls back to $USER when the lookup fails or finds no entry;
// the result is "" when both give nothing.
std::string LoginName() {
    std::vector<char> buffer(4096);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name) {
        // pw_name points into buffer, so it has to become a std::string before buffer goes out of
        // scope.
        return found->pw_name;
    }
    const char* user = std::getenv("USER");
    return user ? user : "";
}

}  // namespace

DirectoryTreeRoots DirectoryTreeRoots::Current() {
    DirectoryTreeRoots roots;
    roots.homeFolder = plat::fs::HomeFolder();
    roots.loginName = LoginName();
    std::string table;
    // An unreadable table leaves mounts empty, and the tree then has only Network, the home folder
    // and "/" as roots.
    if (plat::fs::ReadFile("/proc/self/mounts", &table)) roots.mounts = ReadMountTable(table);
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // A relative or unset value is passed over; the empty userMountFolder then makes the Network
    // listing return no user mounts.
    if (runtime && runtime[0] == '/') roots.userMountFolder = plat::path::Join(runtime, "gvfs");
    return roots;
}

Win32_DirectoryTreeBrowser::Win32_DirectoryTreeBrowser(QWidget* parent, plat::gui::BackgroundWorker* worker,
                                                       DirectoryTreeRoots roots)
    : parent_(parent), worker_(worker), roots_(std::move(roots)) {
    Create();
}

// The tree widget is not deleted here because its Qt parent owns it. The signal connection uses
// this object as context and ends with it.
Win32_DirectoryTreeBrowser::~Win32_DirectoryTreeBrowser() = default;

QTreeWidget* Win32_DirectoryTreeBrowser::Create() {
    // The constructor has already made the tree, so a later call gets the same widget and adds no
    // second set of roots.
    if (tree_) return tree_;
    tree_ = new QTreeWidget(parent_);
    tree_->setObjectName("111");
    tree_->setHeaderHidden(true);
    tree_->setColumnCount(1);
    tree_->setRootIsDecorated(true);
    tree_->setUniformRowHeights(true);
    QObject::connect(tree_, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { ExpandItem(item); });

    // networkItem_ has no folder of its own, hence the empty path. ExpandItem and GetItemPath
    // recognise it by pointer, not by its text.
    networkItem_ = InsertChildItem(nullptr, "", kNetwork, kNetworkIcon);
    rootItems_[kNetwork] = networkItem_;
    if (!roots_.homeFolder.empty()) {
        QTreeWidgetItem* home = InsertChildItem(nullptr, roots_.homeFolder, roots_.homeFolder, kHomeIcon);
        // Without a login name the folder itself is the key, so the home item can still be found
        // in RootItems.
        rootItems_[roots_.loginName.empty() ? roots_.homeFolder : roots_.loginName] = home;
        anchors_[roots_.homeFolder] = home;
    }
    QTreeWidgetItem* top = InsertChildItem(nullptr, "/", "/", kComputerIcon);
    rootItems_["/"] = top;
    anchors_["/"] = top;
    for (const MountedFileSystem& mount : roots_.mounts) {
        // Network mounts are left for FillNetwork, which puts them below the Network item.
        if (mount.kind == MountKind::Network) continue;
        QTreeWidgetItem* item = InsertChildItem(nullptr, mount.mountPoint, mount.mountPoint, IconOfMount(mount.kind));
        rootItems_[mount.mountPoint] = item;
        // anchors_ is keyed by folder, so a mount point equal to an earlier root takes over that
        // key, and later walks start at the mount's item.
        anchors_[mount.mountPoint] = item;
    }
    tree_->show();
    return tree_;
}

QTreeWidgetItem* Win32_DirectoryTreeBrowser::InsertChildItem(QTreeWidgetItem* parent, const std::string& path,
                                                             const std::string& text, int icon) {
    auto* item = new QTreeWidgetItem;
    item->setText(0, Text(text));
    item->setData(0, kPathRole, QByteArray(path.data(), static_cast<qsizetype>(path.size())));
    item->setData(0, kIconRole, icon);
    item->setData(0, kStateRole, kUnfilled);
    item->setIcon(0, QApplication::style()->standardIcon(Pixmap(icon)));
    // An unlisted item has no children yet; without a forced indicator the user would have nothing
    // to click to start the listing.
    item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    if (parent) {
        parent->addChild(item);
    } else {
        tree_->addTopLevelItem(item);
    }
    return item;
}

int Win32_DirectoryTreeBrowser::IconOf(QTreeWidgetItem* item) {
    return item ? item->data(0, kIconRole).toInt() : -1;
}

bool Win32_DirectoryTreeBrowser::IsFilled(QTreeWidgetItem* item) const {
    return item && item->data(0, kStateRole).toInt() == kFilled;
}

std::string Win32_DirectoryTreeBrowser::GetItemText(QTreeWidgetItem* item) const {
    return item ? item->text(0).toStdString() : "";
}

std::string Win32_DirectoryTreeBrowser::GetItemPath(QTreeWidgetItem* item) const {
    if (!item || item == networkItem_) return "";
    return plat::path::WithTrailingSeparator(PathOf(item));
}

std::vector<std::string> Win32_DirectoryTreeBrowser::GetPathAncestors(const std::string& path) {
    std::vector<std::string> out;
    std::string entry = path;
    while (entry.size() > 1 && entry.back() == '/') entry.pop_back();
    while (!entry.empty()) {
        out.push_back(entry);
        if (entry == "/") break;
        const size_t slash = entry.rfind('/');
        if (slash == std::string::npos) break;
        // A slash at position 0 means the parent is the root: "/a" continues with "/", where
        // substr(0, 0) would give "" and end the walk too early.
        entry = slash == 0 ? "/" : entry.substr(0, slash);
    }
    return out;
}

std::vector<std::string> Win32_DirectoryTreeBrowser::ListSubfolders(const std::string& folderPath) {
    std::vector<std::string> folders;
    std::vector<plat::fs::DirEntry> entries;
    if (!plat::fs::ListDirectory(folderPath, &entries)) {
        AvDebugLogger::getInstance()->log(3, "Pellucan: the folder %s cannot be listed", folderPath.c_str());
        return folders;
    }
    for (const plat::fs::DirEntry& entry : entries) {
        if (entry.isDirectory) folders.push_back(plat::path::Join(folderPath, entry.name));
    }
    return folders;
}

void Win32_DirectoryTreeBrowser::InsertFolders(QTreeWidgetItem* item, const std::vector<std::string>& folders) {
    // Runs from the last child down because taking a child shifts the index of those after it.
    for (int i = item->childCount() - 1; i >= 0; --i) {
        if (IsPlaceholder(item->child(i))) delete item->takeChild(i);
    }
    QList<QTreeWidgetItem*> children;
    children.reserve(static_cast<qsizetype>(folders.size()));
    // Fetched once for the whole listing, since every child here gets the same icon.
    const QIcon folderIcon = QApplication::style()->standardIcon(Pixmap(kFolderIcon));
    for (const std::string& folder : folders) {
        auto* child = new QTreeWidgetItem;
        child->setText(0, Text(plat::path::FileName(folder)));
        child->setData(0, kPathRole, QByteArray(folder.data(), static_cast<qsizetype>(folder.size())));
        child->setData(0, kIconRole, kFolderIcon);
        child->setData(0, kStateRole, kUnfilled);
        child->setIcon(0, folderIcon);
        child->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        children.append(child);
    }
    // Adding the children in one call spares the view a separate row insertion for each folder in
    // a large listing.
    item->addChildren(children);
    // A folder without subfolders shows no expansion and is listed again
    // the next time it is asked for.
    item->setData(0, kStateRole, children.isEmpty() ? kUnfilled : kFilled);
    // Now that the real content is known, the forced indicator is withdrawn and an empty folder
    // loses its arrow.
    item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

void Win32_DirectoryTreeBrowser::FillNetwork(const std::vector<std::string>& userMounts) {
    for (int i = networkItem_->childCount() - 1; i >= 0; --i) {
        if (IsPlaceholder(networkItem_->child(i))) delete networkItem_->takeChild(i);
    }
    for (const MountedFileSystem& mount : roots_.mounts) {
        if (mount.kind != MountKind::Network) continue;
        // Network mounts become anchors only here, once Network has been listed. Until then
        // AnchorFor resolves a path on such a mount to a root item such as "/".
        anchors_[mount.mountPoint] = InsertChildItem(networkItem_, mount.mountPoint, NetworkShareName(mount),
                                                     kShareIcon);
    }
    for (const std::string& folder : userMounts) {
        anchors_[folder] = InsertChildItem(networkItem_, folder, UserMountName(plat::path::FileName(folder)),
                                           kShareIcon);
    }
    networkItem_->setData(0, kStateRole, networkItem_->childCount() > 0 ? kFilled : kUnfilled);
    networkItem_->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

void Win32_DirectoryTreeBrowser::ExpandItem(QTreeWidgetItem* item, std::function<void()> done) {
    // A listing is already on its way: the callback joins those waiting for it and no second job
    // is queued.
    if (item && item->data(0, kStateRole).toInt() == kListing) {
        if (done) waiting_[item].push_back(std::move(done));
        return;
    }
    if (!item || item->data(0, kStateRole).toInt() == kFilled) {
        if (done) done();
        return;
    }
    if (done) waiting_[item].push_back(std::move(done));
    // Set before the job is queued, so that another request for this item meanwhile waits in
    // waiting_ and does not start a listing of its own.
    item->setData(0, kStateRole, kListing);
    auto* placeholder = new QTreeWidgetItem;
    placeholder->setText(0, QString::fromUtf8(kPending));
    placeholder->setData(0, kPlaceholderRole, true);
    // Without flags the row can be neither selected nor activated, so it is never taken for a
    // folder.
    placeholder->setFlags(Qt::NoItemFlags);
    item->addChild(placeholder);

    const bool network = item == networkItem_;
    // The path is copied out on the GUI thread because the job must not touch tree items from the
    // worker.
    const std::string folder = network ? roots_.userMountFolder : PathOf(item);
    const bool queued = worker_->Run<std::vector<std::string>>(
        this,
        [folder](const plat::Event&) {
            // The desktop's user-mount folder may simply not exist.
            if (folder.empty() || !plat::fs::IsDirectory(folder)) return std::vector<std::string>{};
            return ListSubfolders(folder);
        },
        [this, item, network](std::vector<std::string> folders) {
            if (network) {
                FillNetwork(folders);
            } else {
                InsertFolders(item, folders);
            }
            // Moved out and erased before the callbacks run: a callback may call ExpandItem again
            // and change waiting_. The item's new state is already set, so such a call sees the
            // finished listing.
            std::vector<std::function<void()>> waiting = std::move(waiting_[item]);
            waiting_.erase(item);
            for (auto& callback : waiting) callback();
        });
    // No result will arrive, so the item is put back as it was and a later expansion can try
    // again.
    if (!queued) {
        item->setData(0, kStateRole, kUnfilled);
        delete item->takeChild(item->indexOfChild(placeholder));
        waiting_.erase(item);
    }
}

QTreeWidgetItem* Win32_DirectoryTreeBrowser::AnchorFor(const std::string& path) const {
    QTreeWidgetItem* best = nullptr;
    size_t bestLength = 0;
    for (const auto& [folder, item] : anchors_) {
        // The character after the prefix must be "/": with an anchor "/mnt/data", "/mnt/data/x" is
        // inside but "/mnt/database" is not. "/" is tested apart because it already ends in the
        // separator.
        const bool inside = path == folder || (folder == "/" && !path.empty() && path[0] == '/') ||
                            (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                             path[folder.size()] == '/');
        if (inside && (best == nullptr || folder.size() > bestLength)) {
            best = item;
            bestLength = folder.size();
        }
    }
    return best;
}

void Win32_DirectoryTreeBrowser::ExpandToPath(const std::string& path, std::function<void()> done) {
    std::vector<std::string> ancestors = GetPathAncestors(path);
    // A relative or empty path lies under no anchor, so the walk ends at once and done still runs.
    QTreeWidgetItem* anchor = ancestors.empty() ? nullptr : AnchorFor(ancestors.front());
    if (!anchor) {
        if (done) done();
        return;
    }
    // The folders still to open below the anchor, shortest first.
    const std::string anchorPath = PathOf(anchor);
    auto remaining = std::make_shared<std::vector<std::string>>();
    // For "/mnt/data/a/b" with anchor "/mnt/data" this keeps "/mnt/data/a" and then
    // "/mnt/data/a/b"; the target itself is opened too.
    for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) {
        if (it->size() > anchorPath.size() && AnchorFor(*it) == anchor) remaining->push_back(*it);
    }
    ExpandStep(remaining, anchor, std::move(done));
}

void Win32_DirectoryTreeBrowser::ExpandStep(std::shared_ptr<std::vector<std::string>> remaining,
                                            QTreeWidgetItem* at, std::function<void()> done) {
    // The list is shared because the callback may run long after this call has returned, and each
    // step takes its own entry off the front.
    ExpandItem(at, [this, remaining, at, done] {
        // Expanding emits itemExpanded, which calls ExpandItem again; an item that has received
        // children is kFilled by now, so that call starts no new job.
        tree_->expandItem(at);
        QTreeWidgetItem* next = nullptr;
        if (!remaining->empty()) {
            const std::string wanted = remaining->front();
            remaining->erase(remaining->begin());
            for (int i = 0; i < at->childCount() && !next; ++i) {
                // Compares full paths, not shown names, so the paths from ListSubfolders and
                // GetPathAncestors must keep the same form, without a trailing "/".
                if (!IsPlaceholder(at->child(i)) && PathOf(at->child(i)) == wanted) next = at->child(i);
            }
        }
        if (next) {
            ExpandStep(remaining, next, done);
        } else if (done) {
            done();
        }
    });
}
