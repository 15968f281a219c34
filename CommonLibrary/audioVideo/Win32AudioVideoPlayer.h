#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include <soundtouch/SoundTouch.h>

#include "CommonLibrary/audioVideo/AudioVideoPlayer.h"
#include "CommonLibrary/audioVideo/Image.h"
#include "CommonLibrary/audioVideo/Win32AudioBuffer.h"
#include "platform/audio/pcm_output.h"
#include "platform/messages/queue_target.h"
#include "platform/sync/event.h"
#include "platform/sync/mutex.h"
#include "platform/sync/semaphore.h"
#include "platform/sync/thread.h"

// Plays correlated pieces through the sound output. The feeder thread queues
// pieces (playChunk, blocking while bufferCount pieces are out when asked to
// wait); the output thread, driven by messages, starts playing once
// prebufferCount + 1 pieces wait, keeps the device fed from the queue as it
// returns pieces, and reports each returned piece to the chunk-played and
// video-frame callbacks (on the output thread). The device opens with the
// first piece: the ALSA device named by setOutputDevice ("default" unless
// set); when it cannot be opened the failure goes to the device-error
// callback and the debug log and the player goes on with the null output,
// which plays in real time without a sound card. Slower playing keeps the
// pitch (the tempo processor). The destructor ends the output thread and
// closes the device before anything it uses goes.
class Win32AudioVideoPlayer : public AudioVideoPlayer {
public:
    using DeviceErrorCallback = void (*)(const char* text, void* argument);
    // Draws an image into the video window: at (x, y), width × height (the
    // image's own size when not scaled).
    using DrawFrameFunction = void (*)(const Image* image, int x, int y, int width, int height, void* argument);

    static constexpr uint32_t kPlayMessage = 0x8000;
    static constexpr uint32_t kStopMessage = 0x8001;
    static constexpr uint32_t kBufferDoneMessage = 0x3BD;
    static constexpr uint32_t kQuitMessage = 0x0012;

    Win32AudioVideoPlayer(int bufferCount, int playedHistoryCount, int prebufferCount);
    virtual ~Win32AudioVideoPlayer();
    Win32AudioVideoPlayer(const Win32AudioVideoPlayer&) = delete;
    Win32AudioVideoPlayer& operator=(const Win32AudioVideoPlayer&) = delete;

    // Before startOutputThread: the ALSA device to play through; "null" plays
    // on the null output directly.
    void setOutputDevice(const std::string& name) { outputDeviceName_ = name; }
    // Before startOutputThread: plays through this output instead (a null
    // output on a test's clock, say); it is opened with the first piece.
    void setOutput(std::unique_ptr<plat::audio::PcmOutput> output) { givenOutput_ = std::move(output); }
    void setDeviceErrorCallback(DeviceErrorCallback callback, void* argument);
    // Starts the output thread; call once before anything else.
    bool startOutputThread();

    bool playChunk(AudioChunkWithCorrelatedVideoFrame* pair, bool waitForFreeBuffer) override;
    float powerLevelForChannelIs(int channel) override;
    int getFreeBufferCount() override;

    bool play();
    bool pause();
    // No more pieces come before the next play or stop: what is queued plays
    // out however few pieces it is, now and whenever the device runs dry,
    // instead of waiting for a prebuffer that will never fill.
    void playOutTheRest();
    // Drops the queued pieces; without noWait returns once the output thread
    // has carried out this stop (or after about 5 s). A stop asked for
    // earlier, without waiting, does not count: the caller queues right after
    // and its pieces must not go with this stop still to come.
    void stop(bool noWait);
    // 2 while waiting to play (paused or prebuffering), 1 while playing.
    int getPlayState() const;
    // 0 is normal; negative percents play slower with the pitch kept.
    void setSpeedPercent(int percent);
    // Hands the newest heard piece's frame to draw; true when one was drawn.
    bool drawCurrentVideoFrame(DrawFrameFunction draw, void* argument, int width, int height);

    // True once the device failed to open and the null output took over.
    bool isUsingNullOutput() const { return usingNullOutput_.load(); }
    int getStopCount() const { return stopCount_.load(); }
    // How often a play request found too few pieces (it then waits for them).
    int getPrebufferRetryCount() const { return prebufferRetries_.load(); }

    // Drops the samples the tempo processor still holds, so that playing on
    // after a stop or a speed change starts with new sound only; under the
    // player's lock, as the stretching runs.
    void flushTempoProcessor();

    // The tempo processor; the owner flushes it after a stop.
    soundtouch::SoundTouch soundTouch;

private:
    void outputThreadProc();
    void handlePlay();
    void handleStop();
    void handleBufferDone();
    bool openWaveDeviceLocked(uint32_t sampleRate);
    void writeOldestQueuedLocked(int count);
    bool holdsPairLocked(const AudioChunkWithCorrelatedVideoFrame* pair) const;
    void stretchLocked(Win32AudioBuffer* buffer);
    void postToOutputThread(uint32_t message);
    // How many queued pieces playing starts with.
    int piecesToStartWith() const;

    std::atomic<int> speed_{0};
    std::atomic<int> stopCount_{0};
    // Stops asked for, numbered in the order their messages were posted (the
    // output thread carries them out in that order).
    std::mutex stopMutex_;
    std::condition_variable stopDone_;
    int stopsAsked_ = 0;
    std::list<Win32AudioBuffer*> queued_;       // made, not written; owned here
    std::list<Win32AudioBuffer*> notFinished_;  // queued or written, not returned; owns the written ones
    std::list<Win32AudioBuffer*> played_;       // returned by the device; owned here
    plat::Mutex mutex_;
    int bufferCount_;
    int playedHistoryCount_;
    int prebufferCount_;
    std::atomic<int> prebufferRetries_{0};
    // A play request waits for the pieces it needs to start with.
    std::atomic<bool> playPending_{false};
    // Set by playOutTheRest, cleared by play and stop.
    std::atomic<bool> dataEnded_{false};
    uint32_t deficit_ = 0;
    std::atomic<uint8_t> state_{1};
    std::unique_ptr<plat::Semaphore> freeBuffers_;
    std::string outputDeviceName_ = "default";
    std::unique_ptr<plat::audio::PcmOutput> givenOutput_;
    std::unique_ptr<plat::audio::PcmOutput> device_;
    std::atomic<bool> usingNullOutput_{false};
    DeviceErrorCallback deviceErrorCallback_ = nullptr;
    void* deviceErrorArgument_ = nullptr;
    plat::msg::QueueTarget messages_;
    plat::Thread outputThread_;
};
