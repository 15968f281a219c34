/*
 * Times decoding, mixing and encoding as three separate phases, each started only when the threads
 * of the one before have joined. Decoding fills one sample buffer per channel, mixing folds the
 * others into the first, and encoding reads overlapping stretches from it. Threads share those
 * buffers without locks because each writes only its own channel, slice or output; the encoders
 * share just an atomic stretch counter and a byte total. A failure in any phase leaves the wall
 * and CPU figures negative.
 */
#include "bench/MixDownFloors.h"

#include <lame/lame.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

#include "CommonLibrary/ConstantRateMp3Encoder.h"
#include "platform/fs/fs.h"

namespace mixfloor {

// Any step that fails leaves ok_ false, and read() then gives 0 samples at once.
ChannelDecoder::ChannelDecoder(const std::string& path) {
    if (!plat::fs::ReadFile(path, &bytes_)) return;
    handle_ = mpg123_new(nullptr, nullptr);
    if (!handle_) return;
    mpg123_param(handle_, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    // Clears the accepted output formats, so the one set next is the only one left. read() depends
    // on that: it counts two bytes to a sample.
    mpg123_format_none(handle_);
    ok_ = mpg123_format(handle_, kRate, MPG123_MONO, MPG123_ENC_SIGNED_16) == MPG123_OK &&
          mpg123_open_feed(handle_) == MPG123_OK;
}

ChannelDecoder::~ChannelDecoder() {
    if (handle_) mpg123_delete(handle_);
}

// Loops until count samples are there, since one mpg123 call may give fewer or only ask for input.
// A short result is therefore the end or an error, and ok() tells which.
size_t ChannelDecoder::read(int16_t* out, size_t count) {
    size_t got = 0;
    while (ok_ && got < count) {
        size_t done = 0;
        const int status = mpg123_read(handle_, reinterpret_cast<unsigned char*>(out + got), (count - got) * 2, &done);
        // Counted before the status is looked at, as samples can arrive together with a request
        // for more input.
        got += done / 2;
        // Feeds at most 16 KiB at a time. With every byte already fed, this status is the normal
        // end of the file, so ok_ stays true.
        if (status == MPG123_NEED_MORE) {
            if (fed_ >= bytes_.size()) break;
            const size_t piece = std::min<size_t>(bytes_.size() - fed_, 16384);
            ok_ = mpg123_feed(handle_, reinterpret_cast<const unsigned char*>(bytes_.data()) + fed_, piece) ==
                  MPG123_OK;
            fed_ += piece;
        } else if (status != MPG123_OK && status != MPG123_NEW_FORMAT) {
            // MPG123_DONE is an end, not an error; other statuses here make the decoder fail for
            // good. MPG123_NEW_FORMAT only announces the format, and the loop reads on.
            ok_ = status == MPG123_DONE;
            break;
        }
    }
    return got;
}

namespace {

// 18,432 samples, about 1.15 seconds at 16 kHz: the most that one decoder read or one LAME call
// handles here.
constexpr size_t kBlock = 1152 * 16;

// Counts all threads of the process together, so over a parallel phase it can grow faster than
// wall time.
double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs work(t) for t in [0, count) on count threads and joins them.
template <typename Work>
void OnThreads(unsigned count, const Work& work) {
    std::vector<std::thread> threads;
    // The index is copied because t moves on while threads start; work can be a reference because
    // the joins below come before the return.
    for (unsigned t = 0; t < count; ++t) threads.emplace_back([&work, t]() { work(t); });
    for (std::thread& thread : threads) thread.join();
}

// One stretch encoded by a fresh encoder and flushed into *out (the bytes
// of all its frames, primed and trailing ones among them); false when LAME
// failed.
bool EncodeStretch(const ParallelMp3Encoder::Settings& encoding, const int16_t* samples, size_t count,
                   std::vector<unsigned char>* out) {
    lame_global_struct* lame =
        NewConstantRateMp3Encoder(encoding.sampleRate, encoding.sampleRate, encoding.bitrateKbps, encoding.quality);
    if (!lame) return false;
    out->clear();
    bool ok = true;
    for (size_t at = 0; ok && at < count; at += kBlock) {
        const int n = static_cast<int>(std::min(kBlock, count - at));
        const size_t used = out->size();
        // LAME's worst case for n samples is 1.25 n + 7200 bytes: 30,240 for a full block. The
        // buffer is cut back to what was written after the call.
        out->resize(used + static_cast<size_t>(n) * 5 / 4 + 7200);
        const int written = lame_encode_buffer(lame, samples + at, nullptr, n, out->data() + used,
                                               static_cast<int>(out->size() - used));
        ok = written >= 0;
        out->resize(used + (ok ? static_cast<size_t>(written) : 0));
    }
    const size_t used = out->size();
    out->resize(used + 7200);
    // After a failed block the flush is skipped, but lame_close is still reached.
    const int tail = ok ? lame_encode_flush(lame, out->data() + used, 7200) : -1;
    out->resize(used + (tail > 0 ? static_cast<size_t>(tail) : 0));
    lame_close(lame);
    return ok && tail >= 0;
}

}  // namespace

ParallelSeconds ParallelFloorSeconds(const std::vector<std::string>& files, unsigned mixThreads,
                                     const ParallelMp3Encoder::Settings& encoding) {
    ParallelSeconds s;
    const auto encoders = static_cast<unsigned>(std::max(encoding.threads, 0));
    const int framesPerStretch = encoding.framesPerStretch;
    const int primingFrames = encoding.primingFrames;
    const int trailingFrames = encoding.trailingFrames;
    // These returns come before any clock starts, so every figure is still -1.
    if (files.empty() || mixThreads == 0 || encoders == 0 || framesPerStretch <= 0 || mpg123_init() != MPG123_OK)
        return s;
    // Room for each channel (its frames' samples, and a block over), and for
    // each encoder's stretch, taken and touched before anything is timed.
    std::vector<std::vector<int16_t>> channels(files.size());
    for (size_t c = 0; c < files.size(); ++c) {
        uint64_t size = 0;
        if (!plat::fs::FileSize(files[c], &size)) return s;
        channels[c].assign(size / kFrameBytes * kSamplesPerFrame + kBlock, 0);
    }
    const size_t stretchFrames = static_cast<size_t>(framesPerStretch + primingFrames + trailingFrames);
    std::vector<std::vector<unsigned char>> outputs(encoders);
    // EncodeStretch clears this buffer but keeps its capacity, so a thread reuses the memory from
    // stretch to stretch.
    for (auto& output : outputs) output.assign(stretchFrames * kFrameBytes + 2 * 7200 + kBlock, 0);
    std::vector<size_t> decoded(files.size(), 0);
    // Bytes rather than vector<bool>, whose packed bits would make threads race on a shared word.
    // Sized for the larger phase, as both decoders and encoders index it.
    std::vector<uint8_t> failed(std::max(files.size(), static_cast<size_t>(encoders)), 0);

    const double cpuBefore = ProcessCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    OnThreads(static_cast<unsigned>(files.size()), [&](unsigned c) {
        // Made inside the thread, so reading the file counts as decode time.
        ChannelDecoder channel(files[c]);
        std::vector<int16_t>& to = channels[c];
        bool ok = channel.ok();
        while (ok) {
            // A file that decodes to more samples than its frames hold fails.
            const size_t room = std::min(kBlock, to.size() - decoded[c]);
            const size_t got = room == 0 ? 0 : channel.read(to.data() + decoded[c], room);
            ok = channel.ok() && room > 0;
            if (got == 0) break;
            decoded[c] += got;
        }
        failed[c] = ok ? 0 : 1;
    });
    s.decode = SecondsSince(start);
    // Leaves the decode time set but wall and cpu negative. Past this point every flag is 0, so
    // the encoders can reuse them.
    if (std::find(failed.begin(), failed.end(), 1) != failed.end()) return s;

    // The mix goes into the first channel's samples, each channel added and
    // clamped in turn as the mixer adds them.
    const size_t length = *std::max_element(decoded.begin(), decoded.end());
    const auto mixStart = std::chrono::steady_clock::now();
    OnThreads(mixThreads, [&](unsigned t) {
        // Neighbouring slices share a bound, leaving no gap or overlap: 10 samples over 3 threads
        // give 0-3, 3-6 and 6-10.
        const size_t from = length * t / mixThreads;
        const size_t to = length * (t + 1) / mixThreads;
        int16_t* mix = channels[0].data();
        for (size_t c = 1; c < channels.size(); ++c) {
            const int16_t* add = channels[c].data();
            // A channel that ended before this slice gives an end below from, and adds nothing.
            const size_t end = std::min(to, decoded[c]);
            for (size_t i = from; i < end; ++i) {
                // Clamping after each channel makes their order matter: 30000 + 10000 - 10000
                // gives 22767, not 30000.
                const int sum = mix[i] + add[i];
                mix[i] = static_cast<int16_t>(sum > 32767 ? 32767 : sum < -32768 ? -32768 : sum);
            }
        }
    });
    s.mix = SecondsSince(mixStart);

    // Stretches taken in order by whichever encoder is free.
    const auto encodeStart = std::chrono::steady_clock::now();
    // Both divisions round up, so a partial last frame and a partial last stretch are still
    // encoded.
    const size_t frames = (length + kSamplesPerFrame - 1) / kSamplesPerFrame;
    const size_t stretches = (frames + static_cast<size_t>(framesPerStretch) - 1) / static_cast<size_t>(framesPerStretch);
    std::atomic<size_t> nextStretch{0};
    std::atomic<uint64_t> bytes{0};
    OnThreads(encoders, [&](unsigned t) {
        for (size_t k = nextStretch++; k < stretches; k = nextStretch++) {
            const size_t first = k * static_cast<size_t>(framesPerStretch);
            // The first stretch has nothing before it to prime with. With 100 frames a stretch, 5
            // priming and 3 trailing, stretch 0 covers frames 0 to 103 and stretch 2 covers 195 to
            // 303, each upper bound excluded and cut at the mix's end.
            const size_t prime = std::min(first, static_cast<size_t>(primingFrames));
            const size_t from = (first - prime) * kSamplesPerFrame;
            const size_t to = std::min(length, (first + static_cast<size_t>(framesPerStretch + trailingFrames)) *
                                                   kSamplesPerFrame);
            if (!EncodeStretch(encoding, channels[0].data() + from, to - from, &outputs[t])) failed[t] = 1;
            bytes += outputs[t].size();
        }
    });
    s.encode = SecondsSince(encodeStart);
    s.wall = SecondsSince(start);
    s.cpu = ProcessCpuSeconds() - cpuBefore;
    // The phase times stay as measured; wall and cpu carry the failure.
    if (std::find(failed.begin(), failed.end(), 1) != failed.end() || bytes.load() == 0) s.wall = s.cpu = -1.0;
    return s;
}

}  // namespace mixfloor
