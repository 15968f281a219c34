/*
 * Looks for a finished .mp3 in the folder of this length and, when there is none, has the engine
 * record nine channels' worth of arguments anew from kStart. Lengths that print alike to a
 * thousandth of an hour share a folder.
 */
#include "bench/MediaBenchFiles.h"

#include <cstdlib>
#include <filesystem>

#include "CommonLibrary/audioVideo/tests/EngineChannelFile.h"
#include "bench/BenchFigures.h"
#include "platform/fmt/c_format.h"

namespace mediabench {

std::string ChannelFile(double hours) {
    const std::filesystem::path root = std::filesystem::path(benchfig::TempFolder()) / "tamberlo-media-bench" /
                                       plat::Format("%.3fh", hours);
    const std::filesystem::path folder = root / "Recordings" / "000" / "20240422";
    // A complete file holds at least 3900 bytes a second (4000 at 32 kbit/s).
    const auto least = static_cast<std::uintmax_t>(hours * 3600 * 3900);
    std::error_code error;
    if (std::filesystem::exists(folder, error)) {
        // For one hour the bar is 14,040,000 bytes, against 14,400,000 in a full file.
        for (const auto& entry : std::filesystem::directory_iterator(folder, error))
            if (entry.path().extension() == ".mp3" && entry.file_size(error) >= least) return entry.path().string();
        std::filesystem::remove_all(root, error);  // an interrupted run's file
    }
    // kStart is 18:05:30 on 22 April in UTC; far enough east, the local date is already the 23rd,
    // not the folder searched above.
    setenv("TZ", "UTC", 1);
    return mediatest::MakeEngineChannelFile((root / "Recordings/").string(), "Bench", kStart, hours * 3600, 9);
}

}  // namespace mediabench
