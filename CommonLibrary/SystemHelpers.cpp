/*
 * Finds the settings folder and the current folder, and works out how much recording time a volume
 * holds. The functions share no state and signal failure by an empty text or false.
 * GetDiskSpaceInfo takes its inputs from the same struct it fills, and SplitDays turns the total
 * and the free bytes into days and hours.
 */
#include "CommonLibrary/SystemHelpers.h"

#include <cmath>
#include <cstring>

#include "CommonLibrary/FoundationWarnings.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"

namespace {

// The rate must be above 0, which the caller checks. For example, 3456000000 bytes at 16000 bytes
// per second are 2.5 days, giving 2 days and 12 hours.
void SplitDays(double bytes, double rate, double* days, double* hours) {
    const double all = bytes / rate / 86400.0;
    *days = std::floor(all);
    *hours = (all - *days) * 24.0;
}

}  // namespace

std::string GetProgramDataFolder(const std::string& company, const std::string& product) {
    const std::string root = plat::fs::DataRoot();
    if (root.empty()) {
        // Never a relative path: settings must not land in the current folder.
        ReportFoundationWarning("No data folder: set PROGRAMDATA or HOME");
        return std::string();
    }
    const std::string productFolder = plat::path::Join(plat::path::Join(plat::path::Parent(root), company), product);
    plat::fs::CreatePrivateFolders(productFolder);
    return productFolder;
}

bool GetCurrentDirectoryText(std::string& folder, char& drive) {
    folder.clear();
    drive = 0;
    folder = plat::fs::CurrentDirectory();
    if (folder.empty()) return false;
    drive = folder[0];
    return true;
}

bool GetDiskSpaceInfo(DiskSpaceInfo& info, int32_t bytesPerSecondPerChannel) {
    // One operand of each product is made a double first, so large factors cannot overflow 32-bit
    // arithmetic.
    const double rate = static_cast<double>(info.videoFactor1) * info.videoFactor2 +
                        static_cast<double>(info.channelCount) * bytesPerSecondPerChannel;
    // Cleared before the first early return, so a failed call leaves no results from an earlier
    // one.
    info.totalDays = info.totalHours = info.freeDays = info.freeHours = 0;

    // The caller may have filled the whole array; the string built next reads up to a zero byte
    // and needs one inside it.
    info.folder[sizeof info.folder - 1] = '\0';
    std::string folder = info.folder;
    if (folder.empty() || !plat::path::IsSeparator(folder.back())) folder += plat::path::kSeparator;
    // Equal size is refused too, since the terminator needs a byte: at most 4095 characters fit.
    if (folder.size() >= sizeof info.folder) return false;
    plat::fs::DiskSpace space;
    if (!plat::fs::GetDiskSpace(folder, &space)) return false;
    // The folder is written back after the volume has answered, and so also when the rate test
    // below returns false.
    std::memcpy(info.folder, folder.c_str(), folder.size() + 1);
    // A zero rate (no channels, no video) would give endless days.
    if (!(rate > 0)) return false;
    SplitDays(static_cast<double>(space.total), rate, &info.totalDays, &info.totalHours);
    SplitDays(static_cast<double>(space.freeToCaller), rate, &info.freeDays, &info.freeHours);
    return true;
}
