/*
 * Works out what the program was started to do. Switches are read from the arguments, and the
 * autoload file is turned into a checked session whose folders and database file exist. Values are
 * all verified before the disk is changed, and the caller's session is written only after the last
 * step has succeeded.
 */
#include "player/PlayerStartup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "CommonLibrary/SafeNames.h"
#include "CommonLibrary/serialization/XmlPacker.h"
#include "platform/fmt/c_format.h"
#include "platform/fs/path.h"

PlayerCommandLine ParsePlayerCommandLine(const std::vector<std::string>& arguments) {
    PlayerCommandLine line;
    // Order and repetition do not matter, both switches may be set together, and other arguments
    // are ignored.
    for (const std::string& a : arguments) {
        if (a == "-sealingMode") line.sealingMode = true;
        if (a == "-autoload") line.autoload = true;
    }
    return line;
}

namespace {

// Creates first and looks afterwards, so a folder that already exists, or that another process
// makes meanwhile, counts as success. The stat tells it from a file of the same name. Just one
// level is made, so the parent must exist.
bool MakeFolder(const std::string& path, std::string* reason) {
    if (mkdir(path.c_str(), 0775) == 0 || errno == EEXIST) {
        struct stat st {};
        if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
        *reason = path + " is not a folder";
        return false;
    }
    *reason = "cannot create " + path + ": " + std::strerror(errno);
    return false;
}

}  // namespace

bool PrepareAutoloadSession(const std::string& autoloadFile, AutoloadSession* session, std::string* reason) {
    XmlPacker packer("vindrel_autoload");
    if (!packer.LoadFromFile(autoloadFile)) {
        *reason = "no autoload file " + autoloadFile;
        return false;
    }
    if (!packer.HasRoot()) {
        *reason = "the autoload file " + autoloadFile + " is not XML";
        return false;
    }
    // Filled in locally, so a failure at any later check leaves the caller's session as it was.
    AutoloadSession s;
    int32_t year = 0, month = 0, day = 0;
    if (!packer.GetString("rootpath", &s.rootPath) || !packer.GetString("location", &s.location) ||
        !packer.GetInt("year", &year) || !packer.GetInt("month", &month) || !packer.GetInt("day", &day)) {
        *reason = "the autoload file " + autoloadFile + " lacks one of rootpath, location, year, month and day";
        return false;
    }
    std::string why;
    // The location becomes part of a file name below, so it has to pass before any path is built
    // from it.
    if (!IsSafeNameComponent(s.location, &why)) {
        *reason = "the autoload location \"" + s.location + "\" is refused: " + why;
        return false;
    }
    if (s.rootPath.empty() || s.rootPath[0] != '/') {
        *reason = "the autoload root \"" + s.rootPath + "\" is not an absolute path";
        return false;
    }
    if (year < 1970 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) {
        *reason = plat::Format("the autoload date %d-%d-%d is no day", year, month, day);
        return false;
    }
    s.year = year;
    s.month = month;
    s.day = day;
    const std::string databases = plat::path::Join(s.rootPath, "Databases");
    // Month and day are padded to two digits and the accepted years have four, so the date is
    // always eight digits: 2024, 3 and 7 give 20240307.
    s.databasePath = plat::path::Join(databases, plat::Format("%s~%d%02d%02d.xml", s.location.c_str(), year, month, day));
    // The root comes first because the other two lie inside it. The chain stops at the first
    // failure, whose reason is kept; folders made before it remain.
    if (!MakeFolder(s.rootPath, reason) || !MakeFolder(databases, reason) ||
        !MakeFolder(plat::path::Join(s.rootPath, "Recordings"), reason)) {
        return false;
    }
    // An empty database when none exists; an existing one keeps every byte.
    const int fd = open(s.databasePath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0664);
    // O_EXCL makes open fail with EEXIST on an existing database, which counts as success here.
    if (fd >= 0) {
        close(fd);
    } else if (errno != EEXIST) {
        *reason = "cannot create " + s.databasePath + ": " + std::strerror(errno);
        return false;
    }
    *session = s;
    return true;
}
