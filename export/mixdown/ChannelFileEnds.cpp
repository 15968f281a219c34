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

// Every readable channel-file of the group (frames that last), channel by
// channel in start order.
template <typename Visit>
void ForEachReadableFile(AudioDecoderGroup* group, Visit visit) {
    const int channels = group->getDecoderCount();
    for (int c = 0; c < channels; ++c) {
        AudioDecoder* decoder = group->getDecoder(c);
        if (!decoder) continue;
        std::list<CompressedAudioFile*> listed;
        decoder->getAllFilesInTimeRange(-kWholeDay, kWholeDay, &listed, false);
        for (CompressedAudioFile* file : listed) {
            auto* mp3 = dynamic_cast<KelVorakMp3CompressedAudioFile*>(file);
            if (mp3 && mp3->getDuration() > 0.0f) visit(c, mp3);
        }
    }
}

std::string FormatText(const MpegFrameHeader& header) {
    return std::to_string(header.sampleRate) + " Hz " + (header.channelMode == 3 ? "mono" : "stereo");
}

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
    std::vector<File> own;
    int channel = -1;
    // Listed in start order; a file that starts with its predecessor (a copy
    // under another name) bounds nothing.
    const auto boundChannel = [&] {
        for (size_t i = 0; i + 1 < own.size(); ++i)
            for (size_t j = i + 1; j < own.size(); ++j)
                if (own[j].start > own[i].start) {
                    own[i].nextStart = own[j].start;
                    break;
                }
        files.insert(files.end(), own.begin(), own.end());
        own.clear();
    };
    ForEachReadableFile(group, [&](int c, KelVorakMp3CompressedAudioFile* mp3) {
        if (c != channel) boundChannel();
        channel = c;
        own.push_back({mp3, mp3->getStartTime(), mp3->getEndTime(), std::numeric_limits<double>::infinity(), c});
    });
    boundChannel();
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

std::vector<OtherFormat> LeaveOutOtherFormats(AudioDecoderGroup* group) {
    std::vector<OtherFormat> left;
    if (!group) return left;
    std::vector<KelVorakMp3CompressedAudioFile*> others;
    ForEachReadableFile(group, [&](int, KelVorakMp3CompressedAudioFile* mp3) {
        const MpegFrameHeader& header = mp3->getMpegFile().getFirstFrameHeader();
        if (header.sampleRate != kDaySampleRate || header.channelMode != 3) {
            left.push_back({mp3->getPath(), FormatText(header)});
            others.push_back(mp3);
        }
    });
    // Read no further than its start: no frame of it is decoded.
    for (KelVorakMp3CompressedAudioFile* mp3 : others) mp3->limitEndTime(mp3->getStartTime());
    return left;
}

double CoveredSeconds(AudioDecoderGroup* group, size_t* files) {
    std::vector<std::pair<double, double>> spans;
    if (group)
        ForEachReadableFile(group, [&](int, KelVorakMp3CompressedAudioFile* mp3) {
            spans.emplace_back(mp3->getStartTime(), mp3->getStartTime() + static_cast<double>(mp3->getDuration()));
        });
    if (files) *files = spans.size();
    std::sort(spans.begin(), spans.end());
    double covered = 0.0;
    double reached = -std::numeric_limits<double>::infinity();
    for (const auto& [start, end] : spans) {
        const double from = std::max(start, reached);
        if (end > from) covered += end - from;
        reached = std::max(reached, end);
    }
    return covered;
}

}  // namespace channelfileends
