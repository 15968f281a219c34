// Enciphering a time range of a location's channel files.
#include <sys/stat.h>

#include <cstdio>

#include "CommonLibrary/EncryptionFile.h"
#include "common/CUniqueFile.h"
#include "legacy/gavinor/ChannelFiles.h"
#include "legacy/gavinor/FormatTable.h"
#include "legacy/gavinor/GavinorManager.h"

namespace {

constexpr int kMaxChannels = 5000;

bool IsFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The foundation's WipeSecret is not among the common library's exports.
void Wipe(std::string& secret) {
    volatile char* p = secret.data();
    for (size_t i = 0; i < secret.size(); ++i) p[i] = 0;
    secret.clear();
}

}  // namespace

bool cGavinorManager::EncryptRecordData(long start, long end, std::string password, const std::string& location,
                                        int* failedChannel) {
    if (failedChannel != nullptr) *failedChannel = -1;
    CAudioFileDB* source = SelectDataSource(start, location);
    bool any = false, ok = true;
    if (source != nullptr && start <= end) {
        const std::string& root = source->GetRootPath();
        // Every channel 000 file of the location that meets the range, in
        // the order of the day folder; each channel's file beside it.
        for (const std::string& path : gavinor_files::ListAudioFiles(gavinor_files::ChannelDayFolder(root, 0, start))) {
            const CUniqueFile file(path);
            if (file.GetLocation() != location) continue;
            long fileStart = 0, duration = 0;
            gavinor_files::ReadChannelFileSpan(path, file, &fileStart, &duration);
            if (duration < 1 || end < fileStart || start > fileStart + duration) continue;
            uint32_t key = 0;
            chxEncryptionFile::GenerateKey(key, password, static_cast<uint32_t>(fileStart));
            const int32_t bytesPerSecond = gavinor::GetBytesPerSecondFromTypeIndex(file.GetFileType());
            // The file's day folder name; channel k's file lies in root/kkk/<day>/.
            const std::string folder = path.substr(0, path.find_last_of('/'));
            const std::string day = folder.substr(folder.find_last_of('/') + 1);
            for (int k = 0; ok && k < kMaxChannels; ++k) {
                char channel[16];
                std::snprintf(channel, sizeof channel, "%.3d/", k);
                const std::string channelPath =
                    root + channel + day + "/" + gavinor_files::ChannelFileNameFor(file, k);
                if (!IsFile(channelPath)) break;  // the file's channels end here
                if (!chxEncryptionFile::EncryptInclusive(channelPath, start, end, bytesPerSecond, key)) {
                    ok = false;
                    if (failedChannel != nullptr) *failedChannel = k;
                }
            }
            key = 0;
            any = true;
            if (!ok) break;
        }
    }
    Wipe(password);
    return any && ok;
}
