// The driver's side of AsioCaptureDevice: the four callbacks and the
// conversion of each buffer half into blocks.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/time/clock.h"
#include "recorder/engine/asio/AsioCaptureDevice.h"
#include "recorder/engine/asio/AsioSampleFormat.h"

void AsioCaptureDevice::BufferSwitch(int32_t bufferIndex, ASIOBool /*directProcess*/) {
    // A switch that does not ask for direct processing still hands over a
    // half that the driver refills next: it is taken now, or lost.
    AsioCaptureDevice* device = streaming_.load();
    if (device) device->_processASIOStream_WithAutomaticBitConversion(bufferIndex);
}

ASIOTime* AsioCaptureDevice::BufferSwitchTimeInfo(ASIOTime* /*params*/, int32_t bufferIndex, ASIOBool directProcess) {
    BufferSwitch(bufferIndex, directProcess);
    return nullptr;
}

void AsioCaptureDevice::SampleRateChanged(ASIOSampleRate /*rate*/) {
    std::printf("  - AsioDecodedAudioCaptureDevice::asioSampleRateChangedCallback(): Entered ...\n");
    std::fflush(stdout);
}

int32_t AsioCaptureDevice::AsioMessage(int32_t selector, int32_t value, void* /*message*/, double* /*opt*/) {
    std::printf("  - AsioDecodedAudioCaptureDevice::asioMessagesCallback(): Entered ...\n");
    std::fflush(stdout);
    switch (selector) {
        case kAsioSelectorSupported:
            return (value == kAsioEngineVersion || value == kAsioResetRequest || value == kAsioResyncRequest ||
                    value == kAsioLatenciesChanged || value == kAsioSupportsTimeInfo ||
                    value == kAsioSupportsTimeCode || value == kAsioSupportsInputMonitor)
                       ? 1
                       : 0;
        case kAsioEngineVersion: return 2;
        case kAsioResetRequest: return 1;
        case kAsioBufferSizeChange: return 0;
        case kAsioResyncRequest: return 1;
        case kAsioLatenciesChanged: return 1;
        case kAsioSupportsTimeInfo: return 1;
        case kAsioSupportsTimeCode: return 0;
        default: return 0;
    }
}

void AsioCaptureDevice::_processASIOStream_WithAutomaticBitConversion(int32_t bufferIndex) {
    if (bufferIndex != 0 && bufferIndex != 1) return;
    switchesInFlight_.fetch_add(1);
    // The last switch to leave wakes a stop waiting for none to be inside;
    // the notice under the lock cannot fall between its check and its wait.
    struct Leave {
        AsioCaptureDevice& device;
        ~Leave() {
            if (device.switchesInFlight_.fetch_sub(1) != 1) return;
            std::lock_guard<std::mutex> lock(device.inFlightMutex_);
            device.noSwitchInFlight_.notify_all();
        }
    } leave{*this};
    switchThread_.store(std::this_thread::get_id());
    if (stopping_.load()) return;
    // When the newest sample arrived; the stream clock dates the buffer by
    // its count and keeps that count to the wall clock.
    const double now = Now();
    std::unique_lock<std::mutex> lock(switchMutex_);
    const int32_t P = bufferSize_;
    if (startMarker_ == 0) {
        startMarker_ = plat::PerformanceCounter();
        if (samplingRate_ > 0 && P > 0) bufferDuration_ = static_cast<double>(P) / samplingRate_;
    }
    if (samplesPerCountedBlock_.load() == 0 && P > 0) {
        const int32_t whole = samplingRate_ / P * P;
        samplesPerCountedBlock_.store(whole > 0 ? whole : P);
    }
    samplesCounted_ += P;
    if (samplesCounted_ >= samplesPerCountedBlock_.load()) {
        blocksReceived_.fetch_add(1);
        samplesCounted_ = 0;
    }

    // Not shaped by the owner yet: nothing to fill.
    if (converted_.size() != static_cast<size_t>(inputs_) || blockBytes_ <= 0) return;
    const int32_t switchBytes = 2 * P;
    for (int32_t i = 0; i < inputs_; ++i) {
        const void* half = bufferInfos_[static_cast<size_t>(i)].buffers[bufferIndex];
        uint8_t* target = converted_[static_cast<size_t>(i)].data();
        if (half == nullptr || !ConvertToInt16(channelTypes_[static_cast<size_t>(i)], half, P, target))
            std::memset(target, 0, static_cast<size_t>(switchBytes));
    }
    // The converted half belongs to this thread until the next switch: the
    // data callback runs outside the switch lock. Samples beyond a block
    // wait in the staging element for the next one.
    lock.unlock();
    TakeArrivedSamples(convertedPointers_.data(), switchBytes, now, Delivery::WholeBlocks);
}
