/*
 * Judges a folder tree by what its files decode to. Walk feeds each file it accepts to a callback,
 * and the callbacks choose the MP3 or video reader by the name's ending. PlainFilesPlaying asks
 * whether decoded content falls inside a time range, while Streams builds a map that can be
 * compared before and after a seal and unseal, independent of how a stream is split into files.
 */
#include "sealing/tests/NothingPlain.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "CommonLibrary/audioVideo/KelVorakMp3CompressedAudioFile.h"
#include "CommonLibrary/audioVideo/hxv/HxvCompressedVideoFile.h"
#include "CommonLibrary/audioVideo/hxv/tests/HxvTestFiles.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "recorder/engine/tests/Mp3TestSupport.h"
#include "tools/testsupport/temp_dir.h"

namespace sealingtest {

namespace {

// The channels' codec delay: LAME's encoder and the decoder's, in samples
// at 16 kHz (a sample's time is the name's time plus its place less this).
constexpr double kCodecDelaySamples = 576 + 529;
// Well inside: the cuts lie on frames at or outside the edges, and a cut
// stream's first frames may decode to a little noise.
constexpr double kInside = 0.15;
// Compared with 16-bit samples, whose peak is 32767, so about 3 percent of full scale; quieter
// samples don't count as playing.
constexpr int kLoud = 1000;

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() > tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool IsMp3Kind(const std::string& path) {
    return EndsWith(path, ".mp3") || EndsWith(path, ".mix") || EndsWith(path, ".asr");
}

// Names starting with a dot or containing ".lock" are skipped for files only; a folder with such a
// name is still entered.
void Walk(const std::string& folder, const std::function<void(const std::string&)>& file) {
    std::vector<plat::fs::DirEntry> entries;
    plat::fs::ListDirectory(folder, &entries);
    for (const auto& e : entries) {
        const std::string path = plat::path::Join(folder, e.name);
        if (e.isDirectory) {
            Walk(path, file);
        } else if (e.name[0] != '.' && e.name.find(".lock") == std::string::npos) {
            file(path);
        }
    }
}

// Anything but 16 kHz mono that decodes is reported as playing, so an unreadable file cannot pass
// as silent.
bool Mp3Plays(const std::string& path, double start, double end) {
    KelVorakMp3CompressedAudioFile file(path, true);
    const double t0 = file.getStartTime();
    std::vector<int16_t> pcm;
    long rate = 0;
    int channels = 0;
    if (!mp3test::Decode(testsupport::ReadWholeFile(path), &pcm, &rate, &channels) || rate != 16000 ||
        channels != 1)
        return true;
    for (size_t i = 0; i < pcm.size(); ++i) {
        // Sample 17105 of a file starting at t0 lies at t0 + (17105 - 1105) / 16000, one second
        // in. The cast to double comes before the subtraction because i is unsigned and the first
        // 1105 samples fall before t0.
        const double t = t0 + (static_cast<double>(i) - kCodecDelaySamples) / 16000.0;
        if (t > start + kInside && t < end - kInside && std::abs(pcm[i]) > kLoud) return true;
    }
    return false;
}

// A file that yields no frames counts as playing. Frames within a millisecond of either edge do
// not, which leaves room for rounding in the times.
bool VideoPlays(const std::string& path, double start, double end) {
    HxvCompressedVideoFile file(path.c_str());
    const auto frames = ReadFrames(&file);
    if (frames.empty()) return true;
    for (const auto& [time, bytes] : frames)
        if (time > start + 1e-3 && time < end - 1e-3) return true;
    return false;
}

}  // namespace

std::vector<std::string> PlainFilesPlaying(const std::string& folder, double start, double end) {
    std::vector<std::string> playing;
    Walk(folder, [&](const std::string& path) {
        if ((IsMp3Kind(path) && Mp3Plays(path, start, end)) || (EndsWith(path, ".hxv") && VideoPlays(path, start, end)))
            playing.push_back(path);
    });
    return playing;
}

std::map<std::string, std::string> Streams(const std::string& folder) {
    std::map<std::string, std::vector<std::pair<double, std::string>>> files;
    std::map<std::string, std::string> streams;
    Walk(folder, [&](const std::string& path) {
        // Keys are relative to folder, so copies of one tree in different places can be compared.
        const std::string relative = path.substr(folder.size() + 1);
        const std::string key = plat::path::Parent(relative) + "/*" + plat::path::Extension(path);
        if (IsMp3Kind(path)) {
            KelVorakMp3CompressedAudioFile file(path, true);
            files[key].emplace_back(file.getStartTime(), path);
        } else if (EndsWith(path, ".hxv")) {
            HxvCompressedVideoFile file(path.c_str());
            // Whole microseconds make a stable key: a frame at 1.5 s ends in "@1500000". The
            // file's name is left out, so moving a frame to another file of the same folder
            // changes nothing.
            for (const auto& [time, bytes] : ReadFrames(&file))
                streams[key + "@" + std::to_string(std::llround(time * 1e6))] = std::string(bytes.begin(), bytes.end());
        } else {
            streams["sealed " + path.substr(folder.size() + 1)] = "";
        }
    });
    for (auto& [key, list] : files) {
        // Pairs sort by start time, then by path, so the joined bytes do not depend on the order
        // the directory lists its files.
        std::sort(list.begin(), list.end());
        for (const auto& [start, path] : list) streams[key] += testsupport::ReadWholeFile(path);
    }
    return streams;
}

int CountFilesEndingIn(const std::string& folder, const std::string& tail) {
    int count = 0;
    Walk(folder, [&](const std::string& path) { count += EndsWith(path, tail); });
    return count;
}

}  // namespace sealingtest
