// tamberlo-tonewav <file.wav> <frequency Hz> <seconds> [rate Hz]: writes a
// mono 16-bit sine at half of full scale, the test sound of the main job.
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "platform/fmt/c_format.h"
#include "recorder/engine/WaveFileWriter.h"

int main(int argc, char** argv) {
    double frequency = 0.0, seconds = 0.0;
    int32_t rate = 16000;
    // argc is tested first because the later tests read argv[2] to argv[4]. The frequency must
    // stay below half the rate, or the samples would describe another, lower tone: at the default
    // 16000 Hz, 7999 passes and 8000 is refused.
    if ((argc != 4 && argc != 5) || !plat::ParseDouble(argv[2], &frequency) || frequency <= 0.0 ||
        !plat::ParseDouble(argv[3], &seconds) || seconds <= 0.0 || seconds > 3600.0 ||
        (argc == 5 && (!plat::ParseInt32(argv[4], &rate) || rate < 8000 || rate > 192000)) ||
        frequency >= rate / 2.0) {
        std::fprintf(stderr, "usage: tamberlo-tonewav <file.wav> <frequency Hz> <seconds> [rate Hz]\n");
        return 2;
    }
    WaveFileWriter writer;
    if (!writer.Open(MakePcmFormat(static_cast<uint32_t>(rate), 1, 16), argv[1])) {
        std::fprintf(stderr, "tamberlo-tonewav: cannot create %s\n", argv[1]);
        return 1;
    }
    // 0.5 s at 16000 Hz makes 8000 frames, written as one block of 4096 and one of 3904.
    const int64_t frames = std::llround(seconds * rate);
    std::vector<int16_t> block;
    for (int64_t i = 0; i < frames;) {
        block.clear();
        // i counts on across the blocks, so the sine's phase has no jump where one block ends and
        // the next begins.
        for (; i < frames && block.size() < 4096; ++i)
            block.push_back(static_cast<int16_t>(
                std::lround(16384.0 * std::sin(2.0 * std::numbers::pi * frequency * double(i) / rate))));
        const int32_t bytes = static_cast<int32_t>(block.size() * sizeof(int16_t));
        if (writer.Write(block.data(), bytes) != bytes) {
            std::fprintf(stderr, "tamberlo-tonewav: cannot write %s\n", argv[1]);
            return 1;
        }
    }
    writer.Close();
    return 0;
}
