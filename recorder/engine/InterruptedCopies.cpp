/*
 * Turns the ".asr" copies that a recorder left behind into ".mp3" files and notes when each was
 * last written. The folder walk only gathers matching paths; a second loop then reads each file's
 * time, renames it and adds one result, whether or not the rename worked. A missing copy tree or
 * an empty argument gives an empty result.
 */
#include "recorder/engine/InterruptedCopies.h"

#include <sys/stat.h>

#include <ctime>

#include "CommonLibrary/FolderWalk.h"
#include "CommonLibrary/RecordingFileNames.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "recorder/engine/VirtualRecorder_AudioChannel.h"

namespace interruptedcopies {

std::vector<Recovered> RecoverLeftoverCopies(const std::string& recordingsRoot,
                                             const std::string& prefix) {
    std::vector<Recovered> found;
    if (recordingsRoot.empty() || prefix.empty()) return found;
    const std::string copies = VirtualRecorder_AudioChannel::BuildAsrRoot(recordingsRoot);
    if (!plat::fs::IsDirectory(copies)) return found;
    // A copy is named as its channel file, with the extension "asr"; its
    // prefix field is compared whole, so another recorder's prefix that
    // begins with this one ("Hearing7_2") is not taken.
    std::vector<std::string> leftovers;
    // Paths are gathered first, so that no file is renamed while the walk is still reading its
    // folder.
    WalkFolderFiles(copies, true, [&](const std::string& folder, const plat::fs::DirEntry& entry) {
        MediaFileNameFields name;
        if (ReadMediaFileName(entry.name, &name) && name.fieldCount >= 2 && name.prefix == prefix &&
            name.extension == "asr") {
            leftovers.push_back(plat::path::Join(folder, entry.name));
        }
    });
    for (const std::string& path : leftovers) {
        Recovered r;
        r.asrPath = path;
        struct stat st {};
        // Read before the rename, since afterwards nothing is left under this path. When stat
        // fails, endsAt stays 0.0.
        if (::stat(path.c_str(), &st) == 0) {
            r.endsAt = static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9;
        }
        const std::string target = plat::path::ReplaceExtension(path, ".mp3");
        if (plat::fs::MoveNoReplace(path, target)) r.mp3Path = target;
        found.push_back(std::move(r));
    }
    return found;
}

std::string LocalTimeText(double epochSeconds) {
    // The cast drops the fraction of a second.
    const time_t t = static_cast<time_t>(epochSeconds);
    struct tm local {};
    localtime_r(&t, &local);
    char text[32];
    if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) == 0) return "";
    return text;
}

}  // namespace interruptedcopies
