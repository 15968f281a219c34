#include "export/mixdown/ParallelMp3Encoder.h"

#include <lame/lame.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "CommonLibrary/ConstantRateMp3Encoder.h"

namespace {

// One LAME instance set up for bare constant-bit-rate frames.
struct LameEncoder {
    lame_global_flags* flags = nullptr;
    ~LameEncoder() {
        if (flags) lame_close(flags);
    }
    bool open(int rate, int kbps, int quality) {
        flags = NewConstantRateMp3Encoder(rate, rate, kbps, quality);
        return flags != nullptr;
    }
    // Encodes all of input and flushes; the whole stream of frames in *out,
    // whose memory is used again when it has enough.
    bool encodeAll(const int16_t* input, size_t count, std::vector<uint8_t>* out) {
        const size_t block = 16 * 1152;
        // LAME's bound for a call's output, and its flush's.
        const auto bound = [](size_t samples) { return samples * 5 / 4 + 7200; };
        out->clear();
        for (size_t at = 0; at < count; at += block) {
            const int n = static_cast<int>(std::min(block, count - at));
            const size_t used = out->size();
            out->resize(used + bound(static_cast<size_t>(n)));
            const int written = lame_encode_buffer(flags, input + at, nullptr, n, out->data() + used,
                                                   static_cast<int>(out->size() - used));
            if (written < 0) return false;
            out->resize(used + static_cast<size_t>(written));
        }
        const size_t used = out->size();
        out->resize(used + bound(0));
        const int written = lame_encode_flush(flags, out->data() + used, static_cast<int>(out->size() - used));
        if (written < 0) return false;
        out->resize(used + static_cast<size_t>(written));
        return true;
    }
    size_t frameBytes() const { return static_cast<size_t>(72 * lame_get_brate(flags) * 1000 / lame_get_out_samplerate(flags)); }
};

}  // namespace

ParallelMp3Encoder::ParallelMp3Encoder(const Settings& settings, Sink sink)
    : settings_(settings), sink_(std::move(sink)) {
    threads_ = settings_.threads > 0 ? static_cast<size_t>(settings_.threads)
                                     : std::max(1u, std::thread::hardware_concurrency());
    if (settings_.primingFrames < 0) settings_.primingFrames = 0;
    if (settings_.trailingFrames < 2) settings_.trailingFrames = 2;
    if (settings_.alignToInput) {
        LameEncoder probe;
        if (!probe.open(settings_.sampleRate, settings_.bitrateKbps, settings_.quality)) {
            failed_ = true;
            error_ = "the MP3 encoder could not be set up";
            return;
        }
        // Frames left out at the front cover the whole delay; silence in
        // front of the input makes up the difference to whole frames.
        const uint64_t delay = static_cast<uint64_t>(lame_get_encoder_delay(probe.flags)) + kDecoderDelaySamples;
        droppedFrames_ = (delay + kSamplesPerFrame - 1) / kSamplesPerFrame;
        const uint64_t pad = droppedFrames_ * kSamplesPerFrame - delay;
        pending_.assign(pad, 0);
        totalSamples_ = pad;
    }
}

ParallelMp3Encoder::~ParallelMp3Encoder() {
    {
        // Stretches not started are dropped (their futures report a broken
        // promise, which nobody reads any more); running ones finish.
        std::lock_guard<std::mutex> lock(jobsMutex_);
        stopping_ = true;
        jobs_.clear();
    }
    jobsChanged_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

void ParallelMp3Encoder::startWorkers() {
    if (!workers_.empty()) return;
    for (size_t i = 0; i < threads_; ++i) workers_.emplace_back([this]() { workerLoop(); });
}

void ParallelMp3Encoder::workerLoop() {
    for (;;) {
        if (settings_.beforeWorkerTakes) settings_.beforeWorkerTakes();
        std::packaged_task<Result()> job;
        {
            std::unique_lock<std::mutex> lock(jobsMutex_);
            jobsChanged_.wait(lock, [this]() { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

bool ParallelMp3Encoder::append(const int16_t* samples, size_t count) {
    if (failed_ || finished_) return false;
    pending_.insert(pending_.end(), samples, samples + count);
    totalSamples_ += count;
    inputSamples_ += count;
    if (settings_.framesPerStretch > 0) dispatchReadyStretches(false);
    return !failed_;
}

bool ParallelMp3Encoder::finish() {
    if (finished_) return !failed_;
    finished_ = true;
    // The stream ends with the frame that holds the last input sample.
    if (settings_.alignToInput) frameLimit_ = droppedFrames_ + (inputSamples_ + kSamplesPerFrame - 1) / kSamplesPerFrame;
    if (failed_) {
        drain(0);
        return false;
    }
    if (settings_.framesPerStretch <= 0) {
        Result r = encodeStretch(std::move(pending_), {}, 0, 0, true);
        pending_.clear();
        if (!r.ok) {
            failed_ = true;
            error_ = "the MP3 encoder failed";
            return false;
        }
        inFlight_.push_back(std::async(std::launch::deferred, [r]() { return r; }));
        return drain(0);
    }
    dispatchReadyStretches(true);
    return drain(0);
}

void ParallelMp3Encoder::dispatchReadyStretches(bool final) {
    const uint64_t f = kSamplesPerFrame;
    const uint64_t len = static_cast<uint64_t>(settings_.framesPerStretch);
    while (!failed_) {
        const uint64_t first = nextStretch_ * len;                       // first kept frame
        const uint64_t prime = std::min<uint64_t>(first, settings_.primingFrames);
        const uint64_t startSample = (first - prime) * f;
        const uint64_t endSample = (first + len + settings_.trailingFrames) * f;
        bool last = false;
        if (totalSamples_ < endSample) {
            if (!final) return;
            if (totalSamples_ <= first * f && nextStretch_ > 0) return;  // nothing of this stretch
            last = true;
        }
        const uint64_t stop = last ? totalSamples_ : endSample;
        std::vector<int16_t> input;
        std::vector<uint8_t> output;
        if (!spareInputs_.empty()) {
            input = std::move(spareInputs_.back());
            spareInputs_.pop_back();
        }
        if (!spareOutputs_.empty()) {
            output = std::move(spareOutputs_.back());
            spareOutputs_.pop_back();
        }
        // Room for the longest stretch (one with priming), so that a buffer
        // is never grown when it is filled again.
        input.reserve(static_cast<size_t>((len + settings_.primingFrames + settings_.trailingFrames) * f));
        input.assign(pending_.begin() + static_cast<ptrdiff_t>(startSample - pendingBase_),
                     pending_.begin() + static_cast<ptrdiff_t>(stop - pendingBase_));
        // The next stretch starts its priming at (first + len - priming) frames.
        const uint64_t nextStart = (first + len - std::min<uint64_t>(first + len, settings_.primingFrames)) * f;
        if (!last && nextStart > pendingBase_) {
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(nextStart - pendingBase_));
            pendingBase_ = nextStart;
        }
        if (!drain(threads_ + static_cast<size_t>(std::max(0, settings_.stretchesWaiting)) - 1)) return;
        startWorkers();
        std::packaged_task<Result()> job([this, in = std::move(input), out = std::move(output), prime, len,
                                          last]() mutable {
            return encodeStretch(std::move(in), std::move(out), prime, len, last);
        });
        inFlight_.push_back(job.get_future());
        {
            std::lock_guard<std::mutex> lock(jobsMutex_);
            jobs_.push_back(std::move(job));
        }
        jobsChanged_.notify_one();
        ++nextStretch_;
        if (last) {
            pending_.clear();
            return;
        }
    }
}

bool ParallelMp3Encoder::encodeWaitingStretch() {
    std::packaged_task<Result()> job;
    {
        std::lock_guard<std::mutex> lock(jobsMutex_);
        if (jobs_.empty()) return false;
        job = std::move(jobs_.front());
        jobs_.pop_front();
    }
    job();
    return true;
}

bool ParallelMp3Encoder::drain(size_t keepInFlight) {
    while (inFlight_.size() > keepInFlight) {
        std::future<Result>& oldest = inFlight_.front();
        // A worker may be off the cores with the stretch it took; the
        // stretches no worker has taken yet are encoded here meanwhile (the
        // oldest first, so the one needed next is done soonest).
        while (oldest.wait_for(std::chrono::seconds(0)) != std::future_status::ready && encodeWaitingStretch()) {
        }
        Result r = oldest.get();
        inFlight_.pop_front();
        if (!failed_) write(r);
        // The stretch's buffers are filled again by a later one.
        if (r.input.capacity() > 0) spareInputs_.push_back(std::move(r.input));
        if (r.bytes.capacity() > 0) spareOutputs_.push_back(std::move(r.bytes));
    }
    return !failed_;
}

void ParallelMp3Encoder::write(const Result& r) {
    if (!r.ok) {
        failed_ = true;
        error_ = "the MP3 encoder failed";
        return;
    }
    // The frames of the stream that are kept: those past the delay and,
    // once the end is known, up to the limit.
    const uint64_t frames = r.to - r.from;
    const uint64_t first = streamFrames_;
    streamFrames_ += frames;
    const uint64_t from = std::clamp<uint64_t>(droppedFrames_, first, first + frames) - first;
    const uint64_t to = std::clamp<uint64_t>(frameLimit_, first, first + frames) - first;
    if (to <= from) return;
    const uint8_t* data = r.bytes.data() + (r.from + from) * r.frameBytes;
    const size_t bytes = static_cast<size_t>((to - from) * r.frameBytes);
    if (!sink_(data, bytes)) {
        failed_ = true;
        error_ = "the encoded audio could not be written";
        return;
    }
    bytesWritten_ += bytes;
}

ParallelMp3Encoder::Result ParallelMp3Encoder::encodeStretch(std::vector<int16_t> input, std::vector<uint8_t> output,
                                                             size_t dropFrames, size_t keepFrames, bool toEnd) const {
    Result r;
    LameEncoder lame;
    const bool encoded = lame.open(settings_.sampleRate, settings_.bitrateKbps, settings_.quality) &&
                         lame.encodeAll(input.data(), input.size(), &output);
    r.input = std::move(input);
    r.bytes = std::move(output);
    if (!encoded) return r;
    const size_t frame = lame.frameBytes();
    // Constant bit rate without padding: every frame has the same length.
    if (frame == 0 || r.bytes.size() % frame != 0) return r;
    const size_t frames = r.bytes.size() / frame;
    r.from = std::min(frames, dropFrames);
    r.to = toEnd ? frames : std::min(frames, dropFrames + keepFrames);
    r.frameBytes = frame;
    r.ok = true;
    return r;
}
