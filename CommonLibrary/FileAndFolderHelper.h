#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The foundation's static file and folder operations. Paths are built with
// "/" and taken apart at either "/" or "\"; a path's case is never changed.
// Listings append full paths (the folder, one separator, the name) in sorted
// name order, skip "." and "..", and add nothing for a folder that cannot be read.
class CFileAndFolderHelper {
public:
    CFileAndFolderHelper() = default;
    CFileAndFolderHelper(const CFileAndFolderHelper&) = default;
    CFileAndFolderHelper& operator=(const CFileAndFolderHelper&) = default;
    virtual ~CFileAndFolderHelper();

    // Appends the files of folder whose name has at least 5 characters and
    // contains filter (case-sensitive; any name when filter is empty); with
    // recurse, the files of every sub-folder too. The output is not emptied.
    // False when folder cannot be read.
    static bool EnumerateFiles(std::vector<std::string>& out, std::string folder, std::string filter,
                               bool recurse);
    static bool EnumerateFiles(std::vector<std::string>& out, std::string folder, bool recurse,
                               std::string filter);
    // The same listing appended as strings the caller owns and deletes.
    static bool EnumerateFiles(std::vector<std::string*>& out, std::string folder, bool recurse,
                               std::string filter);
    // Appends the direct sub-folders of folder.
    static bool EnumerateDirectories(std::vector<std::string>& out, std::string folder);
    // The files (recursively, with filter) of root/NNN/YYYYMMDD for channel NNN;
    // second is not used. True.
    static bool EnumerateSessionFiles(std::vector<std::string>& out, std::string root,
                                      std::string second, int year, int month, int day,
                                      std::string filter, int channel);
    // Appends the files below folder that still need archiving: every file
    // whose path does not contain "Prelog" and that changed since
    // ClearArchiveFlag was last run on it (or never had it run).
    static void BuildFilesToArchiveList(std::vector<std::string>& out, std::string folder);
    // Marks the file as archived in its present state (an extended attribute
    // holding its modification time, size and inode); false when the file
    // system refuses.
    static bool ClearArchiveFlag(std::string path);
    // Whether the file changed since ClearArchiveFlag was last run on it (or
    // never had it run): the archive flag of the file.
    static bool HasArchiveFlag(std::string path);

    // The folder part with a trailing separator: for a path whose fourth
    // character from the end is "." (a file with a three-letter extension)
    // the text up to its last separator, otherwise the path itself.
    static std::string ParseDirectoryFromPath(std::string path);
    // The first two items of the path, each followed by a separator ("C:\Data\").
    static std::string ParseFirstDirectoryFromPath(std::string path);
    // The last item of the path; a trailing separator adds no empty item.
    static std::string ParseFilenameFromPath(std::string path);
    // Creates the missing folders before the path's last separator; true when
    // that folder exists afterwards.
    static bool BuildPathToFile(std::string path);
    static std::string GetCurrentPath();
    // The current folder joined with relative.
    static std::string AddCurrentPath(std::string relative);
    // The program's folder with a trailing "/".
    static std::string GetExePath();
    // Deletes exactly the named folder with everything in it (symbolic links
    // are removed, never followed). Refuses an empty path, the file-system
    // root, a path with "." or ".." items, anything that is not a folder, and,
    // when allowedRoot is given, a folder that is not inside it. Failures of
    // single entries do not stop the walk; true when the folder is gone.
    static bool DeleteDirectory(std::string folder, std::string allowedRoot = std::string());
    // Renames every file below folder whose extension is from to the same
    // name with the extension to, never over an existing file. Stops at the
    // first failure and returns false.
    static bool RenameFileExtensions(std::string folder, std::string from, std::string to,
                                     bool recurse);

    // The size in bytes; -1 when the file cannot be read.
    static int64_t GetFileSize(std::string path);
    // The file's text up to its first zero byte; text unchanged and false when
    // it cannot be read.
    static bool ReadConfigFile(std::string path, std::string& text);
    // Replaces the file with the text, atomically.
    static bool WriteConfigFile(std::string path, std::string text);
    // The deciphered version text of a version file ("" when missing or empty).
    static std::string ReadVersionFromFile(std::string path);
    // Writes a version file that ReadVersionFromFile reads back (at most 1023 characters).
    static bool WriteVersionToFile(std::string path, std::string version);
    // The same under a given pass string (the build uses the built-in one,
    // whatever the building machine's settings say).
    static bool WriteVersionToFile(std::string path, std::string version, std::string passString);
    // The version of the running program: "ver.dat" in its folder, which the
    // build writes from the project's version ("" when missing).
    static std::string ReadProgramVersion();
    // Free bytes for the caller and total bytes of the path's volume; 0 when
    // the volume cannot be queried.
    static uint64_t GetBytesAvailable(std::string path);
    static uint64_t GetVolumeSize(std::string path);
    // Index of the first occurrence of pattern in the length bytes of data;
    // -1 when none; an empty pattern matches at 0.
    static int32_t IndexOfFind(const char* data, int32_t length, std::string pattern);
};

// The connection parameters the recorder's network connection manager keeps
// for one request.
struct ConnectionRequestInfo {
    void* owner = nullptr;  // the manager the record belongs to
    std::string address;    // host or address
    int32_t firstNumber = 0;
    int32_t secondNumber = 0;
};
