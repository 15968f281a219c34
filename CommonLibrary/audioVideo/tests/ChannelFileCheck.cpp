/*
 * Checks one channel file in three stages: the frame layout of its raw bytes, a read through the
 * media library's reader and codec, and an mpg123 decode of the same bytes. The first failure ends
 * the check with its reason in problem, and fields filled before it keep their values. The clean
 * flag is set only after all three stages have passed.
 */
#include "CommonLibrary/audioVideo/tests/ChannelFileCheck.h"

#include <memory>
#include <vector>

#include "CommonLibrary/audioVideo/KelVorakMp3CompressedAudioFile.h"
#include "CommonLibrary/audioVideo/MpegAudioCompressor.h"
#include "recorder/engine/tests/Mp3TestSupport.h"
#include "tools/testsupport/temp_dir.h"

namespace mediatest {

ChannelFileCheck CheckChannelFile(const std::string& path) {
    ChannelFileCheck check;
    const std::string bytes = testsupport::ReadWholeFile(path);
    std::vector<mp3test::Stamp> stamps;
    if (bytes.empty()) {
        check.problem = "empty or unreadable";
        return check;
    }
    if (!mp3test::CheckFrames(bytes, &stamps, &check.problem)) return check;
    check.frames = bytes.size() / 144;
    if (!stamps.empty()) check.firstStampFrame = stamps.front().frameOffset / 144;
    check.seconds = static_cast<double>(check.frames) * 0.036;

    KelVorakMp3CompressedAudioFile file(path, true);
    check.start = file.getStartTime();
    MpegAudioCompressor codec(16000, 16000, 32, 7);
    size_t framesRead = 0;
    // Empties the codec after each feed. Each decoded chunk belongs to the caller, so it is
    // counted and then deleted.
    const auto drain = [&](int samples) {
        DecodedAudioChunk* out = nullptr;
        while (codec.getNextDecodedChunk(samples, &out) == AudioCompressor::kChunkReady) {
            check.samplesDecoded += out->getSampleCount();
            delete out;
        }
    };
    // A read asks for 0.144 s, which is four frames of 0.036 s. Even at one frame per read, frames
    // + 1 rounds reach the end, so a reader that never reports it cannot hang the check.
    for (size_t guard = 0; guard <= check.frames; ++guard) {
        EncodedAudioChunk* raw = nullptr;
        bool eof = false;
        if (!file.getNextEncodedChunk(&raw, &eof, 0.144f)) break;
        std::unique_ptr<EncodedAudioChunk> chunk(raw);
        framesRead += chunk->getBytesUsed() / 144;
        if (!codec.feedEncodedChunk(chunk.get())) {
            check.problem = "the codec refused a chunk at frame " + std::to_string(framesRead);
            return check;
        }
        drain(static_cast<int>(chunk->getSampleCount()));
    }
    // Announces the end of the input so that the last drain can also count what the codec still
    // holds.
    codec.endOfInput();
    drain(576 * 4);
    if (framesRead != check.frames) {
        check.problem = "the media library read " + std::to_string(framesRead) + " of " +
                        std::to_string(check.frames) + " frames";
        return check;
    }
    std::vector<int16_t> pcm;
    long rate = 0;
    int channels = 0;
    if (!mp3test::Decode(bytes, &pcm, &rate, &channels)) {
        check.problem = "mpg123 reports an error";
        return check;
    }
    check.clean = true;
    return check;
}

}  // namespace mediatest
