/*
 * Writes and reads the small XML record that names the session day to open. Read accepts a record
 * in stages, from loading through the presence of the fields to their values, and reports the
 * first stage that fails. The element names in Write and Read must match.
 */
#include "CommonLibrary/AutoloadFile.h"

#include "CommonLibrary/SafeNames.h"
#include "CommonLibrary/SystemHelpers.h"
#include "CommonLibrary/serialization/XmlPacker.h"
#include "platform/fmt/c_format.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"

namespace autoloadfile {

Record ForJob(const std::string& root, const std::string& job, int year, int month, int day) {
    return Record{plat::path::Join(root, job), job, year, month, day};
}

std::string DefaultPath() {
    const std::string folder = GetProgramDataFolder("Tamberlo", "Recorder");
    return folder.empty() ? std::string() : plat::path::Join(folder, kFileName);
}

bool Write(const std::string& path, const Record& record) {
    // DefaultPath gives an empty path when there is no settings folder, so its result can be
    // passed on unchecked.
    if (path.empty()) return false;
    XmlPacker packer("vindrel_autoload");
    packer.PutString("rootpath", record.rootPath);
    packer.PutString("location", record.location);
    packer.PutInt("year", record.year);
    packer.PutInt("month", record.month);
    packer.PutInt("day", record.day);
    // The file is created with access for its owner only.
    return packer.SaveToFile(path, plat::fs::NewFileAccess::OwnerOnly);
}

bool Read(const std::string& path, Record* record, std::string* reason) {
    std::string why;
    // Gives the messages below a target even when the caller passes no reason.
    std::string* out = reason ? reason : &why;
    XmlPacker packer("vindrel_autoload");
    if (!packer.LoadFromFile(path)) {
        *out = "no autoload file " + path;
        return false;
    }
    if (!packer.HasRoot()) {
        *out = "the autoload file " + path + " is not XML";
        return false;
    }
    // Filled in place of the caller's record, which is assigned only after the last check.
    Record r;
    int32_t year = 0, month = 0, day = 0;
    if (!packer.GetString("rootpath", &r.rootPath) || !packer.GetString("location", &r.location) ||
        !packer.GetInt("year", &year) || !packer.GetInt("month", &month) || !packer.GetInt("day", &day)) {
        *out = "the autoload file " + path + " lacks one of rootpath, location, year, month and day";
        return false;
    }
    if (!IsSafeNameComponent(r.location, &why)) {
        *out = "the autoload location \"" + r.location + "\" is refused: " + why;
        return false;
    }
    // A relative root would depend on the working directory of the process that reads it.
    if (r.rootPath.empty() || r.rootPath[0] != '/') {
        *out = "the autoload root \"" + r.rootPath + "\" is not an absolute path";
        return false;
    }
    if (year < 1970 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) {
        *out = plat::Format("the autoload date %d-%d-%d is no day", year, month, day);
        return false;
    }
    r.year = year;
    r.month = month;
    r.day = day;
    *record = std::move(r);
    return true;
}

}  // namespace autoloadfile
