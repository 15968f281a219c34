#include "export/mixdown/ChannelFileEnds.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <list>

#include "CommonLibrary/audioVideo/KelVorakMp3CompressedAudioFile.h"
#include "CommonLibrary/audioVideo/session/AudioDecoderGroup.h"

namespace channelfileends {
namespace {

constexpr double kWholeDay = 1e12;

struct File {
    KelVorakMp3CompressedAudioFile* mp3 = nullptr;
    double start = 0.0;
    double end = 0.0;      // as its frames say
    double nextStart = 0.0;  // of the next file of its channel; infinity for the last
    int channel = 0;
};

}  // namespace

std::vector<Cut> LimitToNeighbours(AudioDecoderGroup* group) {
    std::vector<Cut> cuts;
    if (!group) return cuts;
    std::vector<File> files;
    const int channels = group->getDecoderCount();
    for (int c = 0; c < channels; ++c) {
        AudioDecoder* decoder = group->getDecoder(c);
        if (!decoder) continue;
        std::list<CompressedAudioFile*> listed;
        decoder->getAllFilesInTimeRange(-kWholeDay, kWholeDay, &listed, false);
        std::vector<File> own;
        for (CompressedAudioFile* file : listed) {
            auto* mp3 = dynamic_cast<KelVorakMp3CompressedAudioFile*>(file);
            if (!mp3 || !(mp3->getDuration() > 0.0f)) continue;
            own.push_back({mp3, mp3->getStartTime(), mp3->getEndTime(), std::numeric_limits<double>::infinity(), c});
        }
        // Listed in start order; a file that starts with its predecessor
        // (a copy under another name) bounds nothing.
        for (size_t i = 0; i + 1 < own.size(); ++i)
            for (size_t j = i + 1; j < own.size(); ++j)
                if (own[j].start > own[i].start) {
                    own[i].nextStart = own[j].start;
                    break;
                }
        files.insert(files.end(), own.begin(), own.end());
    }
    // What each file may hold by its own channel alone.
    const auto channelEnd = [](const File& f) { return std::min(f.end, f.nextStart); };
    for (File& f : files) {
        double allowed = f.nextStart;
        if (std::isinf(allowed)) {
            // The last of its channel: the same recording's files in the
            // other channels.
            double neighbours = -std::numeric_limits<double>::infinity();
            for (const File& g : files)
                if (g.channel != f.channel && std::fabs(g.start - f.start) < kSameRecordingSeconds)
                    neighbours = std::max(neighbours, channelEnd(g));
            if (std::isfinite(neighbours)) allowed = neighbours;
        }
        if (!(f.end > allowed + kSlackSeconds)) continue;
        if (f.mp3->limitEndTime(allowed))
            cuts.push_back({f.mp3->getPath(), f.end - f.start, std::max(0.0, allowed - f.start)});
    }
    return cuts;
}

}  // namespace channelfileends
