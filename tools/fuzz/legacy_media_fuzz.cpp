// Fuzz target: a file as the legacy playback manager reads it, both as a
// wave-wrapped GSM channel file (its RIFF header) and as a video file of the
// older .hxv layout (walked to its last frame, then frame by frame): every
// size it claims is held to the file.
#include <cstdint>
#include <string>
#include <vector>

#include "legacy/gavinor/ChannelFiles.h"
#include "legacy/gavinor/GavinorManager.h"
#include "legacy/gavinor/VideoFiles.h"
#include "tools/fuzz/support/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const std::string path = fuzz::WriteInput("Hall~6936c080~0~0~49.wav", data, size);
    int64_t dataOffset = 0, dataBytes = 0;
    if (gavinor_files::ReadWaveDataChunk(path, 0x31, &dataOffset, &dataBytes))
        fuzz::Check(dataOffset >= 20 && dataOffset + dataBytes <= static_cast<int64_t>(size),
                    "a wave file's data chunk lies outside the file");

    BITMAPINFOHEADER header;
    long end = 0, start = 0;
    gavinor::GetVideoFileTimes(path, &header, &end, &start);
    cGavinorManager manager(plat::msg::kNoTarget);
    if (manager.SelectVideoFile(path)) {
        std::vector<uint8_t> frame(1 << 16);
        int64_t copied = 0;
        for (int frames = 0; frames < 1000; ++frames) {
            const int n = manager.CopyCurrentVideoFrame(frame.data(), static_cast<int>(frame.size()));
            if (n > 0) copied += n;
            if (manager.MoveFrameToNextHeader() != 1) break;
        }
        fuzz::Check(copied <= static_cast<int64_t>(size), "more frame bytes copied than the file holds");
    }
    fuzz::ClearPrivateFolder();
    return 0;
}
