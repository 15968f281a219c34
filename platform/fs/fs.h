#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat::fs {

// One entry of a folder. A symbolic link is described by what it leads to
// (isLink tells it is one); a link that leads nowhere by itself.
struct DirEntry {
    std::string name;
    bool isDirectory = false;
    bool isRegular = false;
    bool isLink = false;
    uint64_t size = 0;
    int64_t mtimeNs = 0;  // last write, nanoseconds since the epoch
    uint64_t device = 0;  // of what the entry leads to
    uint64_t inode = 0;
};

// The entries of a folder in case-folded name order, without "." and ".."
// (skipped by name, so a real entry such as ".x" is kept). False when the
// folder cannot be read.
bool ListDirectory(const std::string& folder, std::vector<DirEntry>* out);
// The same, reading no more than maxEntries names: *cut tells that the
// folder holds more (the entries are then some maxEntries of them).
bool ListDirectory(const std::string& folder, std::vector<DirEntry>* out, size_t maxEntries, bool* cut);
// The full path of the child of folder whose name equals name ignoring ASCII
// case (an exact match preferred); nothing when there is none.
std::optional<std::string> FindChildIgnoringCase(const std::string& folder, std::string_view name);

bool Exists(const std::string& path);
bool IsDirectory(const std::string& path);
bool IsRegularFile(const std::string& path);
bool FileSize(const std::string& path, uint64_t* size);
bool ModificationTimeNs(const std::string& path, int64_t* mtimeNs);

// What tells one content of a file from the next without reading it. The
// times come from the kernel's coarse clock, so two writes within one of its
// ticks may leave the same time and size; a file replaced whole (written
// beside and renamed over, as ReplaceFileAtomically does) still shows a new
// inode. Watch a file through this, not through its time and size alone.
struct FileVersion {
    int64_t mtimeNs = -1;
    int64_t ctimeNs = -1;
    uint64_t size = 0;
    uint64_t inode = 0;
    uint64_t device = 0;
    bool operator==(const FileVersion&) const = default;
};
// False (and *out left alone) when the path cannot be examined.
bool VersionOf(const std::string& path, FileVersion* out);

// Creates the folder and its missing parents; true when it exists as a folder.
bool CreateDirectories(const std::string& path);
// The same for the folders the programs keep their own settings in: each
// level it makes is 0700 (its owner's alone), whatever the umask; one that
// exists keeps the access it has (a folder the user made is the user's).
bool CreatePrivateFolders(const std::string& path);
// Makes one folder whose parent exists; false (errno EEXIST) when something
// of that name is there already.
bool MakeFolder(const std::string& path);
// Removes an empty folder (never anything inside it).
bool RemoveFolder(const std::string& path);
bool RemoveFile(const std::string& path);
// Removes folder and everything below it, depth first, never following a
// symbolic link (a link below it is removed, never what it leads to) and
// never passing over an entry it has not looked at; a folder its owner may
// not write to is made writable first. Stops at the first entry it cannot
// remove, naming it in *failedPath, and returns false; what was removed
// stays removed. False with nothing removed when folder is no folder (a
// file, a link) or cannot be read.
bool RemoveTreeNoFollow(const std::string& folder, std::string* failedPath = nullptr);

// Opens path for reading when it is a regular file (a symbolic link is
// followed), without ever waiting: a FIFO, socket, device or folder in a
// file's place is refused at once (errno EINVAL, EISDIR for a folder). The
// descriptor (close-on-exec), or -1 with errno set.
int OpenRegularFileForReading(const std::string& path);
// The same for writing: access is O_WRONLY or O_RDWR with any of O_CREAT,
// O_TRUNC, O_APPEND, O_EXCL and O_NOFOLLOW. A FIFO in the file's place is
// refused at once instead of holding the writer until a reader comes, or
// taking its first 64 KiB and then holding it; a device is never written.
// The descriptor (close-on-exec, blocking), or -1 with errno set.
int OpenRegularFileForWriting(const std::string& path, int flags, unsigned mode = 0644);
// The text for an errno the openers above left: "not a regular file" for
// their refusal (EINVAL), the system's text otherwise.
const char* OpenErrorText(int err);
// Reads a whole regular file; false when it cannot be opened or read, or is
// something else (a folder, FIFO, socket or device: errno EISDIR or EINVAL),
// which is never waited on or read from.
bool ReadFile(const std::string& path, std::string* out);
// The same for a file that may hold at most maxBytes: a larger one is refused
// at once, before anything is read (false, errno EFBIG), and so is one that
// grows past maxBytes while it is read.
bool ReadFile(const std::string& path, std::string* out, uint64_t maxBytes);
// What the suite's settings files may hold (configurations, device lists,
// the programs' settings, hotkeys, templates, profiles, INI files): no file
// the suite writes comes near it, and a larger one is no settings file.
inline constexpr uint64_t kMaxSettingsFileBytes = 8u << 20;
// Who may use a file a writer makes new: whom the umask allows, or its owner
// alone (0600: the programs' own settings, which decide what they trust).
enum class NewFileAccess { Umask, OwnerOnly };
// Replaces path with data so that a reader or a crash sees either the old or
// the new content, never a mix: a temporary file in the same folder, written
// and fsynced, renamed over path, then the folder fsynced. A replaced file
// keeps its permission bits (and its owner where the caller may set it); a new
// one gets those access gives. False (and the old file untouched) when any
// step before the rename fails; false after it only when the folder cannot be
// flushed (the new content is in place but not known to be on disk).
bool ReplaceFileAtomically(const std::string& path, const void* data, size_t size,
                           NewFileAccess access = NewFileAccess::Umask);
bool ReplaceFileAtomically(const std::string& path, std::string_view data,
                           NewFileAccess access = NewFileAccess::Umask);
// Renames from to to, failing when to exists (never replaces anything), then
// flushes the folders involved (unless syncFolders is false: a caller that
// moves many files flushes each folder once when all are moved). On file
// systems without RENAME_NOREPLACE a file is moved by link and unlink, to's
// folder flushed between them even without syncFolders; a folder then cannot
// be moved.
bool MoveNoReplace(const std::string& from, const std::string& to, bool syncFolders = true);
// Gives the file at from a second name to (a hard link: one file, no byte
// copied), failing when to exists (EEXIST) or the two lie on different file
// systems or one without links (EXDEV, EPERM, ...: copy instead). The folder
// is not flushed: the caller flushes it before relying on the name.
bool LinkNoReplace(const std::string& from, const std::string& to);
// Removes what a process ended in the middle of writing target left beside
// it: the temporary files that ReplaceFileAtomically, StagedFile and
// CopyFile write before renaming into place (never target itself). True when
// none is left.
bool RemoveLeftoverTemporaries(const std::string& target);
// Copies a file; refuses to copy a file onto itself (same file by device and
// inode, whatever the spelling). With overwrite false an existing to fails.
// The copy is written under a temporary name, fsynced and renamed into place
// with its folder flushed, so to is never seen half-written; it keeps the
// source's permission bits (without set-id bits) and modification time.
bool CopyFile(const std::string& from, const std::string& to, bool overwrite);
// The same copy, told after every piece written how many of the source's
// bytes are copied; progress answers false to stop the copy, which then
// fails with errno ECANCELED and leaves nothing at to (an existing to stays
// as it was).
using CopyProgress = std::function<bool(uint64_t copied, uint64_t total)>;
bool CopyFile(const std::string& from, const std::string& to, bool overwrite, const CopyProgress& progress);
// The absolute path of path with symbolic links, ".", ".." and repeated
// separators resolved, as the kernel would walk it; a relative path starts at
// the current folder. The part that does not exist yet (a folder still to be
// made) is taken as written, each component resolved lexically after the
// longest existing prefix. False when path is empty or a component that
// exists cannot be resolved (no access, a link loop).
bool CanonicalPath(const std::string& path, std::string* out);
// Whether path is folder or lies anywhere below it, on canonical paths (so a
// symbolic link, "..", or a second spelling changes nothing). False when
// either cannot be made canonical.
bool IsSameOrInside(const std::string& path, const std::string& folder);

// fsync of a folder, so that a rename or create in it survives a crash.
// Failures of every function here are logged on stderr with errno kept.
bool SyncFolder(const std::string& folder);
// fsync of a file's data and size, so that its bytes survive a crash; the
// folder that names it is flushed apart (SyncFolder). The path form opens the
// file for reading (fsync flushes whatever any descriptor wrote); pathForLog
// only names the file in a failure's message.
bool SyncFile(const std::string& path);
bool SyncFile(int fd, const std::string& pathForLog);

// Appending records (MP3 frames, video frames) to a file that grows while it
// is read: a record is on disk whole or not at all.
struct Bytes {
    const void* data;
    size_t size;
};
// Writes the pieces one after another at *length, the file's current size
// (fd's offset stands there, or fd appends). On success *length grows by
// their sizes. When not every byte can be written (a full disk writes a part
// and then fails), the file is cut back to *length, fd's offset put there,
// and the result is false with errno set (ENOSPC for a write that stopped
// short without an error of its own). Should the cut itself fail, *length
// becomes the file's real size so the caller can tell the file ends torn.
bool AppendWhole(int fd, uint64_t* length, std::initializer_list<Bytes> pieces);

// Tests stand a full disk in front of AppendWhole: the hook is asked, per
// write, how many of the wanted bytes the disk still takes; fewer than
// wanted writes those and then fails with ENOSPC. Null (the default) for the
// real disk. Set while no file is being appended to.
using AppendLimitHook = size_t (*)(int fd, size_t wanted);
void SetAppendLimitForTesting(AppendLimitHook hook);

// Tests watch every change this family makes to the disk: the hook is asked
// before each closing of a written file, fsync of a file or folder, rename
// and link (path is the source, target where it goes), unlink, mkdir and rmdir, with
// the path it works on. It answers 0 to let the operation run, or an errno
// value that fails it (the function then reports that error as if the
// system had); it may also end the process there. A temporary file removed
// after a failure is announced too, but cannot be failed. Null (the
// default) for the real disk. Set while no operation of the family runs.
enum class FileOperation { CloseAfterWrite, SyncFile, SyncFolder, Rename, Unlink, MakeFolder, RemoveFolder, Link };
const char* FileOperationName(FileOperation operation);
using FileOperationHook = int (*)(FileOperation operation, const std::string& path, const std::string& target);
void SetFileOperationHookForTesting(FileOperationHook hook);

struct DiskSpace {
    uint64_t freeToCaller = 0;
    uint64_t total = 0;
    uint64_t totalFree = 0;
};
bool GetDiskSpace(const std::string& path, DiskSpace* out);

// The running program's own file, and the folder that holds it.
std::string ProgramFile();
std::string ProgramFolder();
std::string CurrentDirectory();
// The user's home folder ($HOME, else the password database).
std::string HomeFolder();
// Tamberlo's data root: $PROGRAMDATA/Tamberlo when PROGRAMDATA is set, else
// $XDG_DATA_HOME/Tamberlo (XDG_DATA_HOME defaulting to ~/.local/share).
// Empty or relative values are not used; "" when no absolute root can be
// found (never a relative path). The folders below are "" in that case too.
std::string DataRoot();
// The recorder settings folder: DataRoot()/Recorder.
std::string SettingsFolder();
// The registry store's folder: DataRoot()/registry.
std::string RegistryFolder();

}  // namespace plat::fs
