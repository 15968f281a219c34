#pragma once
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <string_view>
#include <utility>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/asio/asio.h"
#include "recorder/engine/CaptureDevice.h"

// The capture device of the kind "ASIO": an installed ASIO driver loaded by
// name, one input buffer pair per driver input. Every buffer half that the
// driver completes is converted to 16-bit samples, dated by the device's
// stream clock (its count of samples, kept to the wall clock: a burst of
// late buffer switches keeps its times, a driver that lost time is dated
// anew and the time it lost is filled with silence and reported as a gap)
// and placed on the device's timeline; whenever a block of the size the
// owner asked for is complete it goes to the data callback, stamped with the
// wall-clock time of its first sample. Samples beyond a block stay for the
// next one, so nothing is lost whatever the block size.
//
// The driver's thread runs the buffer switch under the device's switch lock
// (never the device lock) and calls the data callback outside it. The owner calls
// AllocateChannelBuffers before StartCapture and CloseCurrentDevice only
// after StopCapture succeeded.
class AsioCaptureDevice : public CaptureDevice, public CaptureDeviceKind<AsioCaptureDevice> {
public:
    AsioCaptureDevice();
    // Stops and releases a driver that is still loaded.
    ~AsioCaptureDevice() override;

    // Creates the instance when needed and initialises it with the driver
    // name. False, with nothing changed, when the instance is open already
    // (CloseCurrentDevice first); an instance whose last open failed is
    // initialised again. On success the out-values receive the driver's rate, the bytes
    // per driver sample, the driver buffer bytes per channel (pass them to
    // AllocateChannelBuffers), the format code and the sample type; on
    // failure they stay untouched. status receives the steps. mode: 0, the
    // only mode there is.
    static bool OpenDeviceByName(const std::string& driverName, int32_t* samplingRate, int32_t* bytesPerSample,
                                 int32_t* bufferBytesPerChannel, int32_t* formatCode, int32_t* sampleType,
                                 std::string* status, int32_t mode);
    // Stops, disposes the driver's buffers and releases the driver; the
    // instance is destroyed when that succeeded. False, with everything
    // kept, when the driver cannot be stopped.
    static bool CloseCurrentDevice();
    // Asks the driver for its rate (integer part); untouched when it cannot tell.
    static void GetSamplingRate(int32_t* rate);
    // The rate read at open.
    static void GetCurrentSamplingRate(int32_t* rate);
    static void GetDriverName(std::string* name);
    // Blocks of about one second (whole driver buffers) received so far, and
    // their size in samples; 0 without instance.
    static int32_t GetReceivedBlockCount();
    static int32_t GetSamplesPerReceivedBlock();

    // The driver callbacks (driver thread).
    static void BufferSwitch(int32_t bufferIndex, ASIOBool directProcess);
    static ASIOTime* BufferSwitchTimeInfo(ASIOTime* params, int32_t bufferIndex, ASIOBool directProcess);
    static void SampleRateChanged(ASIOSampleRate rate);
    static int32_t AsioMessage(int32_t selector, int32_t value, void* message, double* opt);

    bool _initialize(const std::string& driverName);
    int32_t InputChannelCount() override;
    bool AllocateBuffers(int32_t bytesPerChannel, double durationSeconds) override;
    bool Start() override;
    bool Stop() override;

    // Converts buffer half bufferIndex of every input into the staging
    // buffers and dispatches every block that is complete.
    void _processASIOStream_WithAutomaticBitConversion(int32_t bufferIndex);

private:
    // The device's own lines, through the error log.
    void Report(std::string_view message, int32_t type) { ErrorLog(message, type); }

    // Disposes the buffers (when created) and releases the driver (when
    // loaded); the callbacks record stops being used. Device lock held.
    bool ReleaseDriver(bool logResult);

    // The device whose buffers the driver fills, for the driver callbacks,
    // which carry no context.
    static inline std::atomic<AsioCaptureDevice*> streaming_{nullptr};

    ASIODriverInfo driverInfo_{};
    ASIOCallbacks callbacks_{};
    std::vector<ASIOBufferInfo> bufferInfos_;
    std::vector<ASIOChannelInfo> channelInfos_;
    std::vector<ASIOSampleType> channelTypes_;  // the conversion of each input
    int32_t inputs_ = 0;
    int32_t outputs_ = 0;
    int32_t minSize_ = 0;
    int32_t maxSize_ = 0;
    int32_t preferredSize_ = 0;
    int32_t granularity_ = 0;
    int32_t bufferSize_ = 0;  // P: samples per channel in one buffer half
    ASIOSampleType sampleType_ = -1;  // T: channel 0's type
    int32_t formatCode_ = 0;
    int32_t bytesPerDriverSample_ = 0;
    int32_t samplingRate_ = 0;
    int32_t mode_ = 0;
    bool driverLoaded_ = false;
    bool buffersCreated_ = false;
    std::atomic<bool> running_{false};
    // Buffer switches under way, and whether a stop has asked them to hand
    // nothing more over: a stop flushes the stream clock only once no switch
    // is inside it (the driver may return from its stop while its thread is
    // still in a switch).
    std::atomic<int> switchesInFlight_{0};
    std::mutex inFlightMutex_;
    std::condition_variable noSwitchInFlight_;
    std::atomic<bool> stopping_{false};
    std::atomic<std::thread::id> switchThread_{};

    // The buffer switch's own state, under switchMutex_: one buffer half
    // converted to 16 bits per input, the block size asked for (B).
    std::mutex switchMutex_;
    std::vector<std::vector<uint8_t>> converted_;
    std::vector<const uint8_t*> convertedPointers_;
    int32_t blockBytes_ = 0;
    int64_t startMarker_ = 0;
    double bufferDuration_ = 0.0;
    std::atomic<int32_t> samplesPerCountedBlock_{0};  // S
    int32_t samplesCounted_ = 0;                       // A
    std::atomic<int32_t> blocksReceived_{0};           // K
};
