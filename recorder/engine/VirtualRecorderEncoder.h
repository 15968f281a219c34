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
// queue; the thread encodes each element channel by channel and hands the
// encoded element to the callback. Channel 0's stream carries wall-clock
// stamps: at most once a second, the last whole frame of an encoded block gets
// its private bit set and its last 10 bytes (zero padding) replaced by
// 'V', the element's start time as a little-endian double, 'T'.
class VirtualRecorderEncoder : public IAmLoggable {
public:
    // Runs on the encoder thread: the encoded element (MP3 bytes per channel,
    // filled bytes = channel 0's count, start time, duration), the elements
    // still queued, and the context given at initialisation.
    using EncodedCallback = void (*)(CQAudioElement* encoded, int32_t stillQueued, void* context);

    static constexpr int32_t kQueueDepth = 1000;
    static constexpr int32_t kThreadTimeoutMs = 1000;
    static constexpr double kStampIntervalSeconds = 1.0;
    static constexpr int32_t kStampBytes = 10;

    VirtualRecorderEncoder();
    ~VirtualRecorderEncoder() override;

    bool InitializeEncoders(int32_t channelCount, int32_t quality, int32_t outputRate, int32_t elementBytes,
                            double secondsPerBlock, EncodedCallback callback, void* context,
                            bool timeStamping, int16_t bitsPerSample);
    // Capture thread: appends bytesPerChannel bytes from every channel pointer
    // (one per channel, list order) captured at startTime; full elements go to
    // the queue. True when anything was taken.
    bool Push(const uint8_t* const* channels, int32_t channelCount, int32_t bytesPerChannel, double startTime);
    // Capture thread: sends a partly filled element on, padded with silence to
    // a whole element, so that the last blocks before a stop are encoded (and
    // the encoder's look-ahead pushed out). Returns the number of elements
    // queued so far, for WaitUntilEncoded.
    uint64_t Flush();
    // Waits until count elements have been encoded and handed to the callback.
    bool WaitUntilEncoded(uint64_t count, int timeoutMs);
    void Stop();
    // The byte rate per channel used for the recorder's disk-time estimate.
    static int32_t GetBytesPerSecond() { return 12000; }

    // Writes a stamp into the last whole frame of mp3 (count bytes) when the
    // interval allows and that frame ends in 10 zero bytes. True when written.
    bool EmbedTimeStamp(uint8_t* mp3, int32_t count, int32_t frameBytes, double time);

    int32_t GetChannelCount() const { return channelCount_; }
    int32_t GetElementBytes() const { return elementBytes_; }
    uint64_t GetElementsEncoded() const { return encoded_.load(); }
    uint64_t GetElementsOverwritten() const { return overwritten_.load(); }
    uint64_t GetElementsQueued() const { return queued_.load(); }
    // Audio queued and not yet encoded (whole elements, the one being encoded
    // included), in seconds. Any thread.
    double GetBacklogSeconds() const;
    LameMpegAudioEncoder* GetEncoder(int32_t channel);
    // Inside the callback: the MP3 bytes channel c produced for the element
    // handed over; 0 when its encode failed (its block then holds nothing new).
    int32_t GetEncodedBytes(int32_t channel) const;

private:
    static void ProcessQueueCallback(CallbackByEventTrigger* worker, plat::Event* trigger, void* context);
    void ProcessQueue();
    void EncodeWorkingElement();
    void PushAccessElement();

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
    double runningTime_ = 0.0;
    double pendingStart_ = 0.0;
    double lastStampTime_ = 0.0;
    bool stamped_ = false;

    std::atomic<uint64_t> queued_{0};
    std::atomic<uint64_t> encoded_{0};
    std::atomic<uint64_t> overwritten_{0};
    std::mutex progressMutex_;
    std::condition_variable progress_;
};
