// Damaged channel files: reading, decoding, dumping and splitting them never
// crashes and never reads out of bounds (the sanitizers watch), and they give
// what can be taken from them.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <sstream>
#include <string>

#include "CommonLibrary/audioVideo/KelVorakMp3CompressedAudioFile.h"
#include "CommonLibrary/audioVideo/MpegAudioCompressor.h"
#include "CommonLibrary/audioVideo/tests/Mp3Fixtures.h"
#include "recorder/engine/tests/Mp3TestSupport.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using mediatest::NumberedFrames;

// Real encoded frames (a tone), so the codec has audio to decode.
std::string ToneFrames(int frames) {
    // The extra 2304 samples are four more frames of input, because the encoder holds samples back
    // before its first output. For 20 frames the tone has 13824 samples, fed as 24 blocks of 576.
    const std::vector<int16_t> tone = mp3test::Tone(440, 16000, 0, frames * 576 + 2304);
    MpegAudioCompressor codec(16000, 16000, 32, 7);
    std::string stream;
    for (int at = 0; at + 576 <= static_cast<int>(tone.size()); at += 576) {
        DecodedAudioChunk pcm(576, 16000, 2, "PCM", 0.0, false, 0, 0);
        pcm.allocateBuffer(false);
        // Sizes are in bytes here: 576 samples of 2 bytes each make 1152.
        pcm.appendData(tone.data() + at, 1152);
        pcm.addBytesUsed(1152);
        EncodedAudioChunk* out = nullptr;
        // A false return gives no chunk to append or delete, and the loop goes on with the next
        // block.
        if (codec.CompressChunk(&pcm, &out, 0, 0)) {
            stream.append(reinterpret_cast<const char*>(out->getBuffer()), out->getBytesUsed());
            delete out;
        }
    }
    // Cuts off the surplus frames, so 20 frames give exactly 2880 bytes. If the encoder gave less,
    // the result would be shorter, which the caller's size check catches.
    return stream.substr(0, static_cast<size_t>(frames) * 144);
}

// What could be taken from a file, summed over all chunks read.
struct Outcome {
    size_t framesRead = 0;
    size_t samplesDecoded = 0;
};

// A split callback that ignores the data and reports success.
bool Discard(void*, double, const char*, unsigned, const std::string*, bool) { return true; }

// Runs one file through reading, decoding, dumping, splitting and positioning. Only the read
// counts are returned; the results of the other calls are ignored, since with damaged input it
// matters only that they come back.
Outcome Exercise(const std::string& path) {
    Outcome outcome;
    KelVorakMp3CompressedAudioFile file(path, true);
    MpegAudioCompressor codec(16000, 16000, 32, 7);
    // The bound ends the loop even if damage makes the reader deliver chunks without end.
    for (int guard = 0; guard < 10000; ++guard) {
        EncodedAudioChunk* raw = nullptr;
        bool eof = false;
        if (!file.getNextEncodedChunk(&raw, &eof, 0.144f)) break;
        std::unique_ptr<EncodedAudioChunk> chunk(raw);
        // Counted from samples, not bytes, because a damaged header can announce frames that are
        // not 144 bytes long.
        outcome.framesRead += chunk->getSampleCount() / 576;
        // The result is ignored: a refused chunk must not stop the reading of those after it.
        codec.feedEncodedChunk(chunk.get());
        DecodedAudioChunk* out = nullptr;
        while (codec.getNextDecodedChunk(static_cast<int>(chunk->getSampleCount()), &out) ==
               AudioCompressor::kChunkReady) {
            outcome.samplesDecoded += out->getSampleCount();
            delete out;
        }
    }
    std::ostringstream csv;
    file.dumpTimingDataAsCsv(&csv);
    double actual = 0;
    // Splits at the middle of the duration the reader reports, which for a file without frames may
    // be no valid split point.
    file.copyAndSplitAtOffset(file.getStartTime() + file.getDuration() / 2, &actual, "a", "b", 0.05f, &Discard,
                              nullptr, kSplitAllParts, false);
    file.setPositionByEpochTime(file.getStartTime() + 0.2, 0.05f, &actual);
    return outcome;
}

TEST(DamagedChannelFile, TableOfDamage) {
    testsupport::TempDir dir;
    const std::string good = ToneFrames(20);
    // The cases below cut the stream at multiples of 144, so its length has to be exact.
    ASSERT_EQ(good.size(), 20u * 144);

    std::string lyingHeader = NumberedFrames(10);
    lyingHeader[1] = static_cast<char>(0xFF);  // MPEG-1 layer I: 48 kbit/s frames of another size
    lyingHeader[2] = static_cast<char>(0xE0);
    std::string stampedNan = NumberedFrames(8);
    mediatest::StampFrame(&stampedNan, 2, std::numeric_limits<double>::quiet_NaN());
    std::string stampAtHeader = NumberedFrames(4);
    // Sets the header's private bit, which leaves the frame size as it was. The rest of the first
    // frame is then zeroed, so the two letters are all it holds after its 4 header bytes.
    stampAtHeader[2] = static_cast<char>(stampAtHeader[2] | 1);
    std::memset(stampAtHeader.data() + 4, 0, 140);
    stampAtHeader[14] = 'T';
    stampAtHeader[5] = 'V';

    struct Case {
        const char* what;
        std::string bytes;
        size_t frames;  // whole frames the reader can take
    };
    // The tag's string is built with an explicit length of 10, since it contains zero bytes at
    // which a plain conversion would stop. The truncated case keeps 12 × 144 + 70 = 1798 bytes,
    // and the 70 left over count as no frame. After 37 bytes of garbage the reader has to find the
    // frames again and deliver all 20.
    const Case cases[] = {
        {"zero length", "", 0},
        {"tag in front", std::string("ID3\x03\x00\x00\x00\x00\x00\x10", 10) + good, 0},
        {"truncated mid-frame", good.substr(0, 12 * 144 + 70), 12},
        {"garbage between frames", good.substr(0, 5 * 144) + std::string(37, '\xA5') + good.substr(5 * 144), 20},
        {"lying first header", lyingHeader, 0},
        {"only sync bytes", std::string(1000, '\xFF'), 0},
        {"stamp that is not a number", stampedNan, 8},
        {"stamp marks too close to the header", stampAtHeader, 4},
        {"header alone", good.substr(0, 4), 0},
    };
    // The case's index ends its file name. The check after the loop opens index 6, the stamp that
    // is not a number, so a case inserted before that one shifts the name it needs.
    int n = 0;
    for (const Case& c : cases) {
        const std::string path = dir.file("J~5f5e1000~0~0~102~" + std::to_string(n++) + ".mp3");
        ASSERT_TRUE(testsupport::WriteWholeFile(path, c.bytes));
        const Outcome outcome = Exercise(path);
        // The frame count in the table is not used for this case.
        if (std::string(c.what) == "lying first header") {
            // Frames of the header's own size are read: whatever they hold.
            EXPECT_GT(outcome.framesRead, 0u) << c.what;
        } else {
            EXPECT_EQ(outcome.framesRead, c.frames) << c.what;
        }
    }
    // The stamp checks keep a damaged stamp from carrying the times away.
    KelVorakMp3CompressedAudioFile nan(dir.file("J~5f5e1000~0~0~102~6.mp3"), true);
    EncodedAudioChunk* raw = nullptr;
    bool eof = false;
    // Asks for 0.288 s, which is all eight frames, so the damaged stamp lies within what is read.
    ASSERT_TRUE(nan.getNextEncodedChunk(&raw, &eof, 0.288f));
    delete raw;
    // The last stamp time stays negative as long as no stamp has been accepted.
    EXPECT_LT(nan.getLastStampTime(), 0.0);
}

}  // namespace
