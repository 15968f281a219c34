#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Encodes 16-bit mono PCM into one continuous stream of bare MPEG Layer III
// frames (constant bit rate, no bit reservoir, no tag) on several threads.
// The stream is cut into stretches of whole frames; each stretch is encoded
// by its own LAME instance that starts a few frames early (priming) and runs
// a few frames past the end, and only the stretch's own frames are kept.
// Without the reservoir every frame carries its own data, so the kept frames
// join into one stream that decodes like a single encoder's output.
// Frames reach the sink in stream order, on the thread that calls append or
// finish. The stretches run on a fixed set of worker threads started with the
// encoder, and their input buffers are used again, so that a long stream
// costs neither a thread nor fresh memory per stretch. A few stretches more
// than there are workers may wait their turn; when that many are on their
// way, the calling thread encodes the oldest waiting one itself instead of
// sleeping until a worker gets to it, so a stream goes on while other work
// keeps the workers off the cores. Not for use from several threads at once.
class ParallelMp3Encoder {
public:
    struct Settings {
        int sampleRate = 16000;
        int bitrateKbps = 32;
        int quality = 7;
        // Frames per stretch; 0 encodes everything with one encoder on the
        // calling thread (the reference form). Each stretch costs a LAME
        // set-up (about 0.8 ms) and its primed and trailing frames, and a
        // fresh encoder runs slower until its tables are in the cache: 2048
        // frames (74 s at 16 kHz, 2.4 MB of input) keep that to a few per
        // cent.
        int framesPerStretch = 2048;
        int primingFrames = 4;
        int trailingFrames = 8;
        // Worker threads; 0 = one per core.
        int threads = 0;
        // Stretches on their way (waiting or being encoded) beyond the
        // workers' count before the caller encodes one itself: each holds
        // its input (2.4 MB at 2048 frames).
        int stretchesWaiting = 2;
        // The decoded stream starts with the first input sample and ends
        // with the frame that holds the last: the codec's delay (encoder and
        // decoder) is taken off by silence in front of the input and the
        // first frames left out, and the frames past the input are not
        // written. Without it the stream is LAME's own, delay included.
        bool alignToInput = true;
        // Tests: called by a worker before it takes a stretch.
        std::function<void()> beforeWorkerTakes;
    };
    // Receives encoded bytes in order; false stops the encoder (a write failure).
    using Sink = std::function<bool(const uint8_t* data, size_t bytes)>;

    ParallelMp3Encoder(const Settings& settings, Sink sink);
    ~ParallelMp3Encoder();

    // False after the sink or LAME failed.
    bool append(const int16_t* samples, size_t count);
    // Encodes what is left, flushes the encoders' tails and waits for every
    // stretch; false when anything failed.
    bool finish();

    const std::string& error() const { return error_; }
    uint64_t bytesWritten() const { return bytesWritten_; }
    static constexpr int kSamplesPerFrame = 576;
    // The delay of an MPEG audio decoder's synthesis (the decoders the suite
    // plays with), beyond the encoder's own delay.
    static constexpr int kDecoderDelaySamples = 529;

private:
    struct Result {
        bool ok = false;
        // Every frame the stretch's encoder gave; frames [from, to) are the
        // stretch's own.
        std::vector<uint8_t> bytes;
        size_t from = 0;
        size_t to = 0;
        size_t frameBytes = 0;
        // The stretch's input, handed back to be filled again (as bytes is).
        std::vector<int16_t> input;
    };
    void dispatchReadyStretches(bool final);
    // Writes finished stretches in order until at most keepInFlight are on
    // their way; while the oldest is not finished, the caller encodes
    // waiting stretches itself, and sleeps only when none waits.
    bool drain(size_t keepInFlight);
    // Runs the oldest stretch no worker has taken on this thread; false when none waits.
    bool encodeWaitingStretch();
    // Hands a finished stretch's kept frames to the sink.
    void write(const Result& r);
    Result encodeStretch(std::vector<int16_t> input, std::vector<uint8_t> output, size_t dropFrames,
                         size_t keepFrames, bool toEnd) const;
    void startWorkers();
    void workerLoop();

    Settings settings_;
    Sink sink_;
    size_t threads_;
    // Samples not yet needed by a dispatched stretch; pending_[0] is stream sample pendingBase_.
    std::vector<int16_t> pending_;
    uint64_t pendingBase_ = 0;
    uint64_t totalSamples_ = 0;
    // Input samples appended (without the alignment's silence).
    uint64_t inputSamples_ = 0;
    // Frames of the whole encoded stream handed to drain so far; those
    // before droppedFrames_ and from frameLimit_ on are not written.
    uint64_t streamFrames_ = 0;
    uint64_t droppedFrames_ = 0;
    uint64_t frameLimit_ = UINT64_MAX;
    uint64_t nextStretch_ = 0;
    std::deque<std::future<Result>> inFlight_;
    // Input and output buffers of finished stretches.
    std::vector<std::vector<int16_t>> spareInputs_;
    std::vector<std::vector<uint8_t>> spareOutputs_;
    // The workers and the stretches waiting for one.
    std::vector<std::thread> workers_;
    std::mutex jobsMutex_;
    std::condition_variable jobsChanged_;
    std::deque<std::packaged_task<Result()>> jobs_;
    bool stopping_ = false;
    bool failed_ = false;
    bool finished_ = false;
    uint64_t bytesWritten_ = 0;
    std::string error_;
};
