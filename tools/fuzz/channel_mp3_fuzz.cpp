// Fuzz target: a channel MP3 file as the player and the mix-down read it. The
// input's first bytes choose the calls; the rest is the file, under a channel
// file name. It is read chunk by chunk to its end (time stamps followed), then
// positioned by time and by byte, and split at two times into memory.
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "CommonLibrary/audioVideo/EncodedAudioChunk.h"
#include "CommonLibrary/audioVideo/KelVorakMp3CompressedAudioFile.h"
#include "tools/fuzz/support/FuzzParams.h"
#include "tools/fuzz/support/FuzzSupport.h"

namespace {

// The name's start time (0x5f5e1000 = 1600000000) and milliseconds.
constexpr const char* kName = "CH~5f5e1000~5~3~2~250.mp3";
// Both as one number of seconds: 1600000000 + 250 / 1000. The positions and split times below are
// counted from it, so it must change together with the name.
constexpr double kNameStart = 1600000000.25;

struct SplitTotals {
    uint64_t bytes = 0;
    int finished = 0;
};

// The split's callback; context is the SplitTotals passed along with it. Data may be null only in
// a call that reports a part as finished.
bool CountPart(void* context, double, const char* data, unsigned length, const std::string*, bool finished) {
    auto* totals = static_cast<SplitTotals*>(context);
    fuzz::Check(finished || data != nullptr, "a split hands over bytes without data");
    totals->bytes += length;
    totals->finished += finished ? 1 : 0;
    return true;
}

// Reads from wherever the file stands, so after a seek the total covers only the rest and fileSize
// is still an upper limit.
void ReadToEnd(KelVorakMp3CompressedAudioFile& file, uint64_t fileSize, float chunkSeconds) {
    uint64_t total = 0;
    // A round that goes on has taken at least one byte, so a file of 3 bytes can give at most 3
    // such rounds and one that ends. The loop allows 5; running out of them means that the reading
    // never ends.
    for (uint64_t round = 0; round <= fileSize + 1; ++round) {
        EncodedAudioChunk* raw = nullptr;
        bool endOfFile = false;
        const bool ok = file.getNextEncodedChunk(&raw, &endOfFile, chunkSeconds);
        // Takes ownership before anything is checked, so a chunk handed over together with a
        // failure is freed too.
        std::unique_ptr<EncodedAudioChunk> chunk(raw);
        if (chunk) {
            fuzz::Check(chunk->getBytesUsed() <= chunk->getBufferSize(), "a chunk uses more than its buffer");
            total += chunk->getBytesUsed();
            fuzz::Check(total <= fileSize, "chunks hand out more bytes than the file holds");
            fuzz::Check(std::isfinite(chunk->getEpochTime()), "a chunk's time is not finite");
        }
        if (!ok || endOfFile || !chunk || chunk->getBytesUsed() == 0) return;
    }
    fuzz::Check(false, "reading a file to its end does not end");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (4u << 20)) return 0;
    // 6 is the number of parameters used below, indexes 0 to 5; another one needs a higher count.
    const fuzz::Params params(data, size, 6);
    const std::string path = fuzz::WriteInput(kName, data, size);
    {
        // The inner block ends before ClearPrivateFolder, so this reader and the split's parts are
        // destroyed before their folder is emptied.
        KelVorakMp3CompressedAudioFile file(path, (params.Byte(0) & 1) != 0);
        const double duration = file.getDuration();
        fuzz::Check(std::isfinite(duration) && duration >= 0, "a file's duration is not a length of time");
        // Gives 0.05 to 2.0 seconds in steps of 0.05: a byte of 45 leaves 5 and gives 0.3.
        const float chunkSeconds = 0.05f + static_cast<float>(params.Byte(1) % 40) * 0.05f;
        ReadToEnd(file, size, chunkSeconds);

        double actual = 0.0;
        file.setPositionByEpochTime(kNameStart + params.Fraction(2) * duration, 0.036f, &actual);
        fuzz::Check(std::isfinite(actual), "a position by time gives a time that is not finite");
        ReadToEnd(file, size, chunkSeconds);
        // The offset is any byte, so it may fall in the middle of a frame.
        file.getMpegFile().seekToByteOffset(static_cast<uint32_t>(params.Fraction(3) * static_cast<double>(size)));
        ReadToEnd(file, size, chunkSeconds);

        double first = kNameStart + params.Fraction(4) * duration;
        double second = kNameStart + params.Fraction(5) * duration;
        // Puts the times in order. They can still be equal, as with a duration of 0.
        if (second < first) std::swap(first, second);
        SplitTotals totals;
        CompressedAudioFile *a = nullptr, *b = nullptr, *c = nullptr;
        file.copyAndSplitAtEpochTime(first, second, fuzz::PrivateFolder(), &a, &b, &c, 0.036f, CountPart, &totals,
                                     kSplitAllParts);
        // Owns whatever parts came back; one left null does no harm.
        std::unique_ptr<CompressedAudioFile> pa(a), pb(b), pc(c);
        fuzz::Check(totals.bytes <= size, "a split hands out more bytes than the file holds");
    }
    fuzz::ClearPrivateFolder();
    return 0;
}
