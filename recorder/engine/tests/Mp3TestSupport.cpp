/*
 * Makes test signals, decodes MP3 streams and measures what comes out, so that the encoder tests
 * can judge sound and time stamps without golden files. Tone and Click supply input; Decode turns
 * the encoded bytes back into samples, which the frequency functions and FindPattern then examine.
 * CheckFrames and FindStamps work on the encoded bytes instead and read the times embedded in
 * frame tails. The functions share no state, and results go into vectors that are appended to, not
 * cleared.
 */
#include "recorder/engine/tests/Mp3TestSupport.h"

#include "recorder/engine/Mp3FrameHeader.h"

#include <mpg123.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace mp3test {

// The phase counts from first, so blocks made one after another join without a jump: a block with
// first 1600 goes on where one of 1600 samples from 0 ended.
std::vector<int16_t> Tone(double frequency, int32_t rate, int64_t first, int32_t count) {
    std::vector<int16_t> out(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        out[static_cast<size_t>(i)] =
            static_cast<int16_t>(std::lround(10000 * std::sin(2 * M_PI * frequency * (first + i) / rate)));
    return out;
}

bool Decode(const std::string& mp3, std::vector<int16_t>* pcm, long* rate, int* channels) {
    mpg123_init();
    int error = 0;
    mpg123_handle* handle = mpg123_new(nullptr, &error);
    if (!handle) return false;
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    // Clearing the format list and allowing only 16-bit mono fixes the output layout, which the
    // cast to int16_t and done / 2 below rely on.
    mpg123_format_none(handle);
    for (long mpegRate : {8000L, 11025L, 12000L, 16000L, 22050L, 24000L, 32000L, 44100L, 48000L})
        mpg123_format(handle, mpegRate, MPG123_MONO, MPG123_ENC_SIGNED_16);
    bool ok = mpg123_open_feed(handle) == MPG123_OK &&
              mpg123_feed(handle, reinterpret_cast<const unsigned char*>(mp3.data()), mp3.size()) == MPG123_OK;
    std::vector<unsigned char> chunk(16384);
    while (ok) {
        size_t done = 0;
        const int result = mpg123_read(handle, chunk.data(), chunk.size(), &done);
        const auto* samples = reinterpret_cast<const int16_t*>(chunk.data());
        pcm->insert(pcm->end(), samples, samples + done / 2);
        // The decoder announces the format before it delivers samples of it, so this result means
        // read on. It is also the one place where rate and channels are written.
        if (result == MPG123_NEW_FORMAT) {
            int encoding = 0;
            mpg123_getformat(handle, rate, channels, &encoding);
            continue;
        }
        // The whole stream was fed at once, so a request for more input means the end, not a
        // failure.
        if (result == MPG123_NEED_MORE || result == MPG123_DONE) break;
        if (result != MPG123_OK) ok = false;
    }
    mpg123_delete(handle);
    return ok;
}

double ToneFrequency(const std::vector<int16_t>& pcm, size_t from, size_t to, double rate) {
    size_t first = 0, last = 0;
    int crossings = 0;
    for (size_t i = from + 1; i < to && i < pcm.size(); ++i) {
        if (pcm[i - 1] < 0 && pcm[i] >= 0) {
            if (crossings == 0) first = i;
            last = i;
            ++crossings;
        }
    }
    // n crossings span n - 1 periods: crossings at 40, 80 and 120 at 16000 Hz give 2 * 16000 / 80
    // = 400 Hz. Fewer than two span no period, and last - first would be 0.
    if (crossings < 2) return 0.0;
    return (crossings - 1) * rate / static_cast<double>(last - first);
}

double WindowedToneFrequency(const std::vector<int16_t>& pcm, size_t from, size_t to, double rate) {
    const size_t window = static_cast<size_t>(rate / 4);
    to = std::min(to, pcm.size());
    std::vector<double> estimates;
    // At 16000 Hz a window is 4000 samples, and a shorter rest at the end is left out. The window
    // > 0 test stops the loop from running forever when the rate is below 4.
    for (size_t start = from; window > 0 && start + window <= to; start += window)
        estimates.push_back(ToneFrequency(pcm, start, start + window, rate));
    if (estimates.empty()) return ToneFrequency(pcm, from, to, rate);
    std::sort(estimates.begin(), estimates.end());
    return estimates[estimates.size() / 2];
}

bool CheckFrames(const std::string& mp3, std::vector<Stamp>* stamps, std::string* message) {
    const auto* p = reinterpret_cast<const uint8_t*>(mp3.data());
    if (mp3.size() % 144 != 0) {
        *message = "stream of " + std::to_string(mp3.size()) + " bytes is not whole 144-byte frames";
        return false;
    }
    for (size_t at = 0; at < mp3.size(); at += 144) {
        // 0x49 is 0x48 with the lowest bit, the header's private bit, set; that bit marks a frame
        // carrying a stamp.
        const bool stamped = p[at + 2] == 0x49;
        if (p[at] != 0xFF || p[at + 1] != 0xF3 || (p[at + 2] != 0x48 && !stamped) || p[at + 3] != 0xC0) {
            char text[96];
            std::snprintf(text, sizeof text, "frame at %zu has header %02X %02X %02X %02X", at, p[at], p[at + 1],
                          p[at + 2], p[at + 3]);
            *message = text;
            return false;
        }
        if (stamped && stamps) {
            // A stamp fills the frame's last 10 bytes: 'V', the eight bytes of a double with the
            // lowest first, then 'T'. The loop below therefore starts at the highest byte,
            // tail[8]. When stamps is null the tail is not looked at.
            const uint8_t* tail = p + at + 144 - 10;
            if (tail[0] != 'V' || tail[9] != 'T') {
                *message = "stamped frame at " + std::to_string(at) + " lacks V...T";
                return false;
            }
            uint64_t bits = 0;
            for (int i = 7; i >= 0; --i) bits = (bits << 8) | tail[1 + i];
            stamps->push_back({at, std::bit_cast<double>(bits)});
        }
    }
    return true;
}

bool FindStamps(const std::string& mp3, std::vector<FrameStamp>* stamps, int32_t* frameSamples) {
    const auto* p = reinterpret_cast<const uint8_t*>(mp3.data());
    const auto size = static_cast<int32_t>(mp3.size());
    int32_t at = 0;
    int64_t frame = 0;
    while (at < size) {
        Mp3FrameInfo info;
        // Each step takes the length from the frame's own header, since padding makes lengths
        // differ within one stream. A last frame that is cut short fails here; stamps found before
        // it stay in the vector.
        if (!ParseMp3FrameHeader(p + at, size - at, &info) || at + info.frameBytes > size) return false;
        if (frameSamples) *frameSamples = info.samplesPerFrame;
        if (info.privateBit) {
            const uint8_t* tail = p + at + info.frameBytes - 10;
            if (tail[0] != 'V' || tail[9] != 'T') return false;
            uint64_t bits = 0;
            for (int i = 7; i >= 0; --i) bits = (bits << 8) | tail[1 + i];
            stamps->push_back({frame, std::bit_cast<double>(bits)});
        }
        at += info.frameBytes;
        ++frame;
    }
    return true;
}

std::vector<int16_t> Click(int32_t rate) {
    const auto count = static_cast<int32_t>(rate * 0.02);
    std::vector<int16_t> out(static_cast<size_t>(count));
    const double f0 = 300.0, f1 = 3000.0, seconds = 0.02;
    for (int32_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / rate;
        // This is the integral of a frequency rising evenly from f0 to f1; halfway, at 10 ms, the
        // sweep is at 1650 Hz. Dividing by count - 1 in the window brings both ends to zero, so
        // the click starts and stops without a step.
        const double phase = 2 * M_PI * (f0 * t + (f1 - f0) * t * t / (2 * seconds));
        const double window = 0.5 - 0.5 * std::cos(2 * M_PI * i / (count - 1));
        out[static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(20000 * window * std::sin(phase)));
    }
    return out;
}

int64_t FindPattern(const std::vector<int16_t>& pcm, const std::vector<int16_t>& pattern, int64_t from, int64_t to) {
    const auto length = static_cast<int64_t>(pattern.size());
    from = std::max<int64_t>(from, 0);
    // Keeps the whole pattern inside pcm: with 1000 samples and a pattern of 320, the last start
    // tried is 680.
    to = std::min<int64_t>(to, static_cast<int64_t>(pcm.size()) - length + 1);
    int64_t best = -1;
    double bestScore = 0.0;
    for (int64_t at = from; at < to; ++at) {
        double score = 0.0;
        for (int64_t i = 0; i < length; ++i)
            score += static_cast<double>(pcm[static_cast<size_t>(at + i)]) * pattern[static_cast<size_t>(i)];
        // The first offset is taken whatever its score, even a negative one; on a tie the earlier
        // offset stays.
        if (best < 0 || score > bestScore) {
            best = at;
            bestScore = score;
        }
    }
    return best;
}

}  // namespace mp3test
