#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "CommonLibrary/CallbackByEventTrigger.h"
#include "CommonLibrary/GenericCircularQueue.h"
#include "CommonLibrary/IAmLoggable.h"
#include "platform/sync/event.h"
#include "recorder/engine/CQAudioElement.h"
#include "recorder/engine/LameMpegAudioEncoder.h"
#include "recorder/engine/SimpleBufferParmsXML.h"

// Encodes every channel of one virtual recorder to MP3 on a thread of its
// own. The capture thread appends mixed blocks (Push) into elements of a fixed
// size (6912 bytes: whole MPEG frames at every rate) that go through a pooled
// queue by exchanging blocks, never copied again; the thread encodes each
// element channel by channel and hands the encoded element to the callback.
// Channel 0's stream carries wall-clock stamps: at most once a second, the
// last whole frame of an encoded block gets its private bit set and its last
// 10 bytes (zero padding) replaced by 'V', a little-endian double, 'T'. The double is the capture time of the
// first sample that frame decodes to: frames lag their input by LAME's
// encoder delay plus the decoder's delay and by the look-ahead LAME holds
// back, so the encoder counts the samples it has fed and the frames it has
// received and dates the frame from the elements' start times. A block whose
// time departs from what the stream's last stamp gives a reader (silence a
// flush inserted, elements lost to a full queue, a jump in the capture's
// times) is stamped at once, whatever the interval.
class VirtualRecorderEncoder : public IAmLoggable {
public:
    // Runs on the encoder thread: the encoded element (MP3 bytes per channel,
    // filled bytes = channel 0's count, start time, duration), the elements
    // still queued, and the context given at initialisation.
    using EncodedCallback = void (*)(CQAudioElement* encoded, int32_t stillQueued, void* context);

    // The queue's bound: elements waiting beyond it overwrite the oldest.
    // An element takes its memory (a block per channel) only when the queue
    // first grows that deep, and keeps it in the pool after the burst.
    static constexpr int32_t kQueueDepth = 1000;
    static constexpr int32_t kThreadTimeoutMs = 1000;
    // Pool elements given their memory, and written, at initialisation: the
    // ones a queue that keeps up trades blocks with.
    static constexpr int32_t kWarmElements = 4;
    // Elements a flush may push (the partly filled one and one of silence).
    static constexpr int32_t kFlushElements = 2;
    static constexpr double kStampIntervalSeconds = 1.0;
    static constexpr int32_t kStampBytes = 10;
    // Samples by which a Layer III decoder's output trails the frames' own
    // start (its synthesis filter bank); added to LAME's encoder delay.
    static constexpr int32_t kDecoderDelaySamples = 529;
    // How far a block's time may depart from the reader's reckoning from the
    // last stamp before it is stamped ahead of the interval.
    static constexpr double kStampResyncSeconds = 0.005;

    VirtualRecorderEncoder();
    ~VirtualRecorderEncoder() override;

    bool InitializeEncoders(int32_t channelCount, int32_t quality, int32_t outputRate, int32_t elementBytes,
                            double secondsPerBlock, EncodedCallback callback, void* context,
                            bool timeStamping, int16_t bitsPerSample);
    // Capture thread: appends bytesPerChannel bytes from every channel pointer
    // (one per channel, list order) captured at startTime; full elements go to
    // the queue. True when anything was taken.
    bool Push(const uint8_t* const* channels, int32_t channelCount, int32_t bytesPerChannel, double startTime);
    // Capture thread: sends the audio pushed since the last flush on to be
    // encoded whole, followed by enough silence to push what LAME holds back
    // out as frames (its delay, the decoder's and a frame's rounding): the
    // stream then decodes to every sample pushed. The silence goes into the
    // partly filled element, and into one element more when it has no room.
    // Returns the number of elements queued so far, for WaitUntilEncoded.
    uint64_t Flush();
    // Capture thread, before a Push of bytesPerChannel: makes sure the queue
    // has memory for the elements that push and a flush after it can fill.
    // False when that memory cannot be had: the block must not be pushed
    // (the memory for a flush was made sure of by the push before).
    bool ReserveFor(int32_t bytesPerChannel);
    // Waits until count elements have been encoded and handed to the callback.
    bool WaitUntilEncoded(uint64_t count, int timeoutMs);
    void Stop();
    // The byte rate per channel used for the recorder's disk-time estimate.
    static int32_t GetBytesPerSecond() { return 12000; }

    // Writes a stamp into the last whole frame of mp3 (count bytes) when the
    // interval allows (or force is set) and that frame ends in 10 zero bytes.
    // True when written.
    bool EmbedTimeStamp(uint8_t* mp3, int32_t count, int32_t frameBytes, double time, bool force = false);

    int32_t GetChannelCount() const { return channelCount_; }
    int32_t GetElementBytes() const { return elementBytes_; }
    uint64_t GetElementsEncoded() const { return encoded_.load(); }
    uint64_t GetElementsOverwritten() const { return overwritten_.load(); }
    uint64_t GetElementsQueued() const { return queued_.load(); }
    // Elements of the queue's pool that hold their memory, and that memory.
    int32_t GetElementsWithMemory() const { return elementsWithMemory_.load(); }
    size_t GetQueueMemoryBytes() const;
    // Audio queued and not yet encoded (whole elements, the one being encoded
    // included), in seconds. Any thread.
    double GetBacklogSeconds() const;
    LameMpegAudioEncoder* GetEncoder(int32_t channel);
    // Inside the callback: the MP3 bytes channel c produced for the element
    // handed over; 0 when its encode failed (its block then holds nothing new).
    int32_t GetEncodedBytes(int32_t channel) const;
    // Inside the callback: the element's number in the order elements were
    // queued (the first is 1), as GetElementsQueued counted it then: an
    // element numbered at most what Flush returned was queued by then.
    uint64_t GetCurrentElementNumber() const { return currentNumber_; }
    // Inside the callback: stamps channel 0's block handed over whatever the
    // interval, so that a file that begins with it is dated from its first
    // block on. True when the block carries a stamp.
    bool StampCurrentBlock();

private:
    static void ProcessQueueCallback(CallbackByEventTrigger* worker, plat::Event* trigger, void* context);
    void ProcessQueue();
    void EncodeWorkingElement();
    void PushAccessElement();
    // Gives the next count free elements of the pool their memory.
    bool ProvisionFree(int32_t count);
    // The capture time of channel 0's input sample number sample (counted
    // from the first sample fed to its encoder; may be negative).
    double SampleTime(int64_t sample) const;

    // Where an element's samples begin in channel 0's input and when the
    // first of them was captured.
    struct ElementMark {
        int64_t firstSample = 0;
        double startTime = 0.0;
    };
    static constexpr size_t kMarks = 4;

    int32_t channelCount_ = 0;
    int32_t quality_ = 0;
    int32_t outputRate_ = 0;
    int32_t bitRate_ = 0;
    int32_t elementBytes_ = 0;
    double secondsPerBlock_ = 0.0;
    std::vector<std::unique_ptr<LameMpegAudioEncoder>> encoders_;
    std::vector<int32_t> encodedBytes_;

    // The pool outlives the queue that lists it.
    std::vector<std::unique_ptr<GenericCircularQueueElement>> pool_;
    plat::Event queueEvent_{plat::EventReset::Auto};
    GenericCircularQueue queue_;
    CQAudioElement accessElement_;
    CQAudioElement workingElement_;
    CQAudioElement outputElement_;
    ChannelBufferCollectionParmsXML encodedRecords_;
    CallbackByEventTrigger thread_;
    EncodedCallback callback_ = nullptr;
    void* context_ = nullptr;
    bool timeStamping_ = false;
    bool firstRun_ = true;
    // Channel 0's stream: samples fed to its encoder, frames it has given
    // back, and the start marks of the latest elements (a ring; the frames
    // of a block carry samples of this and the previous elements).
    int64_t samplesFed_ = 0;
    // Capture thread: whether audio was pushed since the last flush, the
    // samples per channel pushed so far (a flush's silence included), the
    // capture time just after the last sample pushed, and what a flush needs:
    // the frame size and the samples LAME and the decoder hold back.
    bool unflushed_ = false;
    int64_t pushedSamples_ = 0;
    double pushedEnd_ = 0.0;
    int32_t flushFrameSamples_ = 0;
    int32_t flushTailSamples_ = 0;
    int64_t framesOut_ = 0;
    ElementMark marks_[kMarks];
    size_t markCount_ = 0;
    double lastFrameTime_ = 0.0;
    int64_t lastFrame_ = -1;  // channel 0's frame number of lastFrameTime_
    double lastStampTime_ = 0.0;
    int64_t lastStampFrame_ = 0;  // channel 0's frame that carries it
    bool stamped_ = false;
    uint64_t currentNumber_ = 0;  // encoder thread

    std::atomic<uint64_t> queued_{0};
    std::atomic<uint64_t> encoded_{0};
    std::atomic<uint64_t> overwritten_{0};
    std::atomic<int32_t> elementsWithMemory_{0};
    std::mutex progressMutex_;
    std::condition_variable progress_;
};
