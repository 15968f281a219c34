#pragma once
#include <cstdint>
#include <functional>
#include <vector>

// Dates the samples of one capture stream that says nothing of when it
// captured them (a sound-server stream, an ASIO driver's buffers, the meeting
// application's messages): a run's first sample was captured at the stream's
// start plus the samples before it over the rate. The wall clock only anchors
// that count: at the start, and again when the two drift apart by more than
// the tolerance (a block).
//
// Samples end at the latest when they arrive, and later when they were held
// up on the way; so the start is the earliest their arrivals allow. The
// first samples are held for the tolerance on the wall clock (Start::Settled),
// and the start is taken from every run that came in that time: a first run
// that came late (a loaded machine at the start of a call) would otherwise
// date the stream late, the runs on time after it would look ahead of the
// wall clock, and dating them back would drop what they overlap. Holding
// needs a wall clock that moves while nothing is handed on; a stream whose
// consumer paces it (a driver read as fast as it is taken) is anchored at
// its first run's arrival instead (Start::AtFirstArrival).
//
// Samples may arrive late and in bursts (a loaded machine holds a stream
// back, then hands over what waited): they keep the times their count gives.
// A stream that stopped capturing for a while (a paused source, a device
// that went away and came back) delivers samples whose count lags the wall
// clock for good: those are dated anew from their arrival. Which of the two
// a run that lags is cannot be told at once, so such samples are held back
// until it can: when the lag shrinks back within the tolerance (the rest of
// a burst arrives) they keep their count; when it has stopped shrinking for
// the tolerance on the wall clock, the stream lost time: a burst of late
// samples that came first (piling up ahead of real time) keeps its count,
// and the stream is re-anchored so that the newest of the others ends when
// it arrived. Samples whose count runs ahead of the wall clock by more
// than the tolerance (a device clock faster than the wall clock) are dated
// back to their arrival. Re-anchored times never precede the previous run's
// start; runs that overlap what came before are the caller's to drop.
//
// One thread at a time (the stream's own, or its owner under a lock).
class CaptureStreamClock {
public:
    // A run of samples, one pointer per channel (16-bit, bytes each), whose
    // first was captured at firstSampleTime (UTC epoch seconds). shift is how
    // far the run was moved from where the count put it (0 unless the stream
    // was re-anchored: positive leaves a hole before it, negative overlaps).
    using Sink = std::function<void(const uint8_t* const* channels, int32_t bytes, double firstSampleTime,
                                    double shift)>;

    enum class Start { Settled, AtFirstArrival };
    // held: how long samples may be held back at most, in seconds (a burst
    // longer than that keeps its count).
    void Reset(int32_t rate, int32_t channels, double toleranceSeconds, Start start = Start::Settled,
               double maxHeldSeconds = 4.0);
    // bytes of every channel arrived at now (UTC epoch seconds).
    void Arrive(const uint8_t* const* channels, int32_t bytes, double now, const Sink& sink);
    // Time passed without samples: samples held long enough are dated.
    void Poll(double now, const Sink& sink);
    // Hands over what is held, dated by its count (the stream ends).
    void Flush(const Sink& sink);

private:
    void Emit(const uint8_t* const* channels, int32_t bytes, double shift, const Sink& sink);
    // Keeps a run among the held samples.
    void Keep(const uint8_t* const* channels, int32_t bytes, double now);
    // Keeps a run that lags, and notes where the lag stopped shrinking.
    void Hold(const uint8_t* const* channels, int32_t bytes, double now);
    // The start is known: the held first samples are dated from it.
    void Settle(const Sink& sink);
    // The first samples have been held for the tolerance on the wall clock.
    bool StartSettled(double now) const { return now - firstArrival_ >= tolerance_ - kRounding; }
    // heldPointers_ at the start of each channel's held samples.
    void PointAtHeld();
    // Forgets the held samples (they were handed on).
    void DropHeld();
    // Dates the held samples: by their count, or (reanchor) the late burst
    // among them by the count and the rest re-anchored to end at the last
    // arrival.
    void Release(bool reanchor, const Sink& sink);
    // The bytes at the start of the held samples that came as a burst of
    // late ones (0: none).
    int64_t LateBurstBytes() const;
    // Times a whole tolerance apart may differ from it by rounding.
    static constexpr double kRounding = 1e-6;
    double Seconds(int64_t bytes) const { return static_cast<double>(bytes) / 2.0 / rate_; }
    // The anchor plus whole samples: consecutive runs meet exactly.
    double Next() const { return anchor_ + static_cast<double>(count_) / rate_; }
    void Anchor(double time) {
        anchor_ = time;
        count_ = 0;
    }

    int32_t rate_ = 0;
    int32_t channels_ = 0;
    double tolerance_ = 0.1;
    double maxHeld_ = 4.0;
    Start start_ = Start::Settled;
    bool anchored_ = false;
    // Before the anchor: when the first samples arrived, and the earliest
    // start the arrivals since allow.
    double firstArrival_ = 0.0;
    double earliestStart_ = 0.0;
    double anchor_ = 0.0;     // the anchor, and the samples dated since
    int64_t count_ = 0;
    double lastStart_ = 0.0;  // date of the previous run's first sample
    double lastArrival_ = 0.0;
    // Samples held back while it is not known whether they lag because they
    // were late or because the stream lost time.
    std::vector<std::vector<uint8_t>> held_;
    std::vector<const uint8_t*> heldPointers_;
    int64_t heldBytes_ = 0;
    struct HeldRun {
        int32_t bytes;
        double arrival;
    };
    std::vector<HeldRun> heldRuns_;
    // The held samples' lag behind the wall clock since it last shrank by
    // half the tolerance, and since when.
    double flatLag_ = 0.0;
    double flatSince_ = 0.0;
};
