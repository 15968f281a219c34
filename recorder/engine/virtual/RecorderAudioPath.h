#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "CommonLibrary/IAmLoggable.h"
#include "platform/time/engine_clock.h"
#include "recorder/engine/AudioResampler.h"
#include "recorder/engine/CQAudioElement.h"
#include "recorder/engine/CaptureGap.h"
#include "recorder/engine/ChannelBufferCollection.h"
#include "recorder/engine/virtual/IPendingAudioSource.h"

class CCoreRecorderConfig;
class CVirtualRecorder;

// The recorder application's part of the audio path, run on the capture
// thread inside the device's data callback: copy the device's block, convert
// it to 0.1-s blocks at the output rate, measure every input's level and hand
// each block to every virtual recorder. The recorder program's main window
// owns one; tests and tools use the same object.
class RecorderAudioPath : public IPendingAudioSource {
public:
    static constexpr double kBlockSeconds = 0.1;
    static constexpr double kLevelWindowSeconds = 0.01;

    RecorderAudioPath() = default;
    RecorderAudioPath(const RecorderAudioPath&) = delete;
    RecorderAudioPath& operator=(const RecorderAudioPath&) = delete;

    // Before capturing starts. config (not owned) receives the driver status;
    // logger is the application's root loggable object. False when the rate
    // conversion cannot be set up.
    bool Initialize(int32_t inputRate, int32_t channelCount, int32_t outputRate, CCoreRecorderConfig* config,
                    IAmLoggable* logger);
    // Before capturing starts; the recorders must outlive the capture (and
    // this path, which they ask for the converter's tail when they stop).
    void AddRecorder(CVirtualRecorder* recorder);

    // The data callback to register with SetDataCallback, with this object
    // as user pointer. Returns true; nothing happens without a user pointer.
    static bool OnCapturedAudio(CQAudioElement* element, void* user);
    // The gap callback to register with SetGapCallback, with this object as
    // user pointer: every recorder notes the device's gap.
    static void OnCaptureGap(const CaptureGap& gap, void* user);
    // Another reader of every captured block (a program's meters and status),
    // called on the capture thread after the block went to the recorders,
    // with the device's element, valid during the call only. It must copy
    // what it keeps and never wait. Set before capturing starts.
    using CaptureTap = bool (*)(CQAudioElement* element, void* user);
    void SetCaptureTap(CaptureTap tap, void* user) {
        tap_ = tap;
        tapUser_ = user;
    }
    // Capture thread: processes one captured block.
    void ProcessAudioInQueue(CQAudioElement* element);

    // When the stream has paused (a recorder stops and no block reaches its
    // stop instant): hands out what the converter holds, the last block
    // completed with silence, and starts the converter afresh. Any thread.
    void FlushPendingAudio() override;

    // The clock the blocks' times are held against (the system clock
    // unless set); before capturing starts, not owned.
    void SetClock(plat::Clock* clock) { clock_ = clock ? clock : &plat::SystemClock(); }
    // How far the latest block handed out ends behind the clock (seconds;
    // negative when the source runs ahead), and whether that lag has grown by
    // more than kCaptureLagWarningSeconds since the first block: the capture
    // side cannot keep up with real time. Any thread.
    static constexpr double kCaptureLagWarningSeconds = 2.0;
    double GetCaptureLagSeconds() const { return captureLag_.load(); }
    bool IsCaptureFallingBehind() const { return captureBehind_.load(); }

    // Bytes per channel of one output block (3200 at 16000 Hz).
    int32_t GetOutputBlockBytes() const { return outputBytes_; }
    uint64_t GetBlocksHandedOut() const { return blocksOut_.load(); }
    // The latest level of input c (thousandths of full scale).
    double GetInputLevel(int32_t c) const;

private:
    // Copies, converts and hands out one captured block under mutex_.
    void ProcessLocked(CQAudioElement* element);
    // Under mutex_: measures and hands every waiting block to the recorders.
    void HandOutBlocksLocked();
    // Under mutex_: the lag of a block ending at blockEnd.
    void MeasureLagLocked(double blockEnd);

    // The capture thread and a stopping recorder's flush take turns.
    std::mutex mutex_;
    AudioResampler resampler_;
    CQAudioElement element_;
    ChannelBufferCollection block_;
    std::vector<const uint8_t*> sources_;
    std::vector<CVirtualRecorder*> recorders_;
    std::vector<std::atomic<double>> levels_;
    CCoreRecorderConfig* config_ = nullptr;
    IAmLoggable* logger_ = nullptr;
    int32_t channels_ = 0;
    int32_t outputRate_ = 0;
    int32_t outputBytes_ = 0;
    bool firstBlock_ = true;
    std::atomic<uint64_t> blocksOut_{0};
    plat::Clock* clock_ = &plat::SystemClock();
    bool lagMeasured_ = false;
    double firstLag_ = 0.0;
    std::atomic<double> captureLag_{0.0};
    std::atomic<bool> captureBehind_{false};
    CaptureTap tap_ = nullptr;
    void* tapUser_ = nullptr;
};
