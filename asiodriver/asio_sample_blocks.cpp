// The driver object's buffers, capture start and stop, and the path of a
// block from the capture threads through the queue to the host.
#include <chrono>
#include <cstring>
#include <new>

#include "asiodriver/asio_sample.h"
#include "asiodriver/debug_out.h"
#include "asiodriver/driver_settings.h"
#include "asiodriver/priority_class.h"
#include "platform/fmt/c_format.h"
#include "platform/registry/key_watch.h"

namespace tessaly {

// Replaces any earlier buffer set with one double buffer per requested input channel. Every
// refusal goes through disposeBuffers(), so a failed call leaves no buffers, no callbacks and no
// running capture, and pointers already written to earlier entries are no longer valid. The nested
// locking works because the mutex is recursive.
ASIOError AsioSample::createBuffers(ASIOBufferInfo* bufferInfos, int32_t numChannels, int32_t bufferSize,
                                    ASIOCallbacks* callbacks) {
    std::lock_guard<std::recursive_mutex> lock(buffersMutex_);
    FreeBuffersLocked();
    // Every captured block fills exactly one half: the only size offered (min
    // = max = preferred) is the block size.
    if (bufferInfos == nullptr || callbacks == nullptr || numChannels <= 0 || bufferSize != blockSize_) {
        disposeBuffers();
        return ASE_InvalidParameter;
    }
    hostBufferSize_ = bufferSize;
    int32_t outputs = 0;
    for (int32_t i = 0; i < numChannels; ++i) {
        ASIOBufferInfo& info = bufferInfos[i];
        // Cleared before the checks, so a refused entry does not keep pointers from an earlier
        // set.
        info.buffers[0] = info.buffers[1] = nullptr;
        int32_t channels = info.isInput ? inputChannels_ : outputChannels_;
        if (info.channelNum < 0 || info.channelNum >= channels) {
            disposeBuffers();
            return ASE_InvalidParameter;
        }
        if (!info.isInput) {
            // There are no outputs: the range check above already refused it.
            ++outputs;
            continue;
        }
        // Caps the set at one buffer for each input channel the driver has.
        if (static_cast<int32_t>(inputBuffers_.size()) == inputChannels_) {
            disposeBuffers();
            return ASE_InvalidParameter;
        }
        ChannelBuffer buffer;
        buffer.channel = info.channelNum;
        try {
            // Two halves of 16-bit samples take 4 bytes per frame: 512 frames need 2048 bytes, and
            // the second half starts at byte 1024. Zeroing makes both halves silent before the
            // first block.
            buffer.memory.assign(4 * static_cast<size_t>(bufferSize), 0);
        } catch (const std::bad_alloc&) {
            disposeBuffers();
            return ASE_NoMemory;
        }
        info.buffers[0] = buffer.memory.data();
        info.buffers[1] = buffer.memory.data() + 2 * static_cast<size_t>(bufferSize);
        // Moving the vector hands over its heap block, so the two pointers just given to the host
        // stay valid even when inputBuffers_ grows.
        inputBuffers_.push_back(std::move(buffer));
    }
    callbacks_ = callbacks;
    // A host that has no message callback or answers 0 is served through the plain bufferSwitch()
    // instead.
    timeInfoMode_ = callbacks->asioMessage != nullptr && callbacks->asioMessage(kAsioSupportsTimeInfo, 0, nullptr, nullptr) != 0;
    asioTime_ = ASIOTime{};
    if (timeInfoMode_) {
        asioTime_.timeInfo.speed = 1.0;
        asioTime_.timeInfo.sampleRate = sampleRate_.load();
        asioTime_.timeInfo.flags = kSystemTimeValid | kSamplePositionValid | kSampleRateValid;
        asioTime_.timeCode.speed = 1.0;
        asioTime_.timeCode.flags = kTcValid | kTcRunning;
    }
    return ASE_OK;
}

// The caller must hold buffersMutex_, since the block thread writes into this memory under the
// same lock.
void AsioSample::FreeBuffersLocked() {
    inputBuffers_.clear();
    inputBuffers_.shrink_to_fit();
}

// Capture stops before the memory goes. A packet still queued afterwards finds no buffers to fill,
// and SwitchBuffers() returns because callbacks_ is null.
ASIOError AsioSample::disposeBuffers() {
    stop();
    std::lock_guard<std::recursive_mutex> lock(buffersMutex_);
    callbacks_ = nullptr;
    FreeBuffersLocked();
    return ASE_OK;
}

ASIOError AsioSample::start() {
    {
        std::lock_guard<std::recursive_mutex> lock(buffersMutex_);
        if (callbacks_ == nullptr) return ASE_NotPresent;
        // Raised under the lock the block thread holds while it compares run numbers, so a restart
        // cannot fall between that check and the delivery. A packet stamped 1 is skipped once the
        // counter reads 2.
        ++run_;
        samplePosition_ = 0.0;
        systemTimeNs_ = 0;
        bufferIndex_ = 0;
    }
    {
        // Blocks of an earlier run are not part of this one.
        std::lock_guard<std::mutex> lock(queueMutex_);
        queue_.clear();
    }
    // Started before the devices run, so their first block is delivered.
    started_ = true;
    // Every device that opens is part of the run before the first one
    // starts, so the first packet holds the first block of each.
    for (int k = 0; k < deviceCount_; ++k) {
        CWaveio& device = *devices_[static_cast<size_t>(k)];
        // A device that fails to open does not join the run, so AssemblePackets() will not wait
        // for it.
        if (device.Open(blockSize_, static_cast<int>(sampleRate_.load()), bufferCount_) == 0) device.JoinRun();
    }
    int running = 0;
    for (int k = 0; k < deviceCount_; ++k) {
        CWaveio& device = *devices_[static_cast<size_t>(k)];
        if (device.InRun() && device.Start() == 0) ++running;
    }
    // One capturing device is enough for success. With none, started_ is taken back so that no
    // switch can reach the host.
    if (running == 0) {
        started_ = false;
        DebugOut(kTraceFailure, "AsioSample::start() no wave-input device is capturing\r\n");
        return ASE_NotPresent;
    }
    return ASE_OK;
}

// Clearing started_ first keeps the block thread from beginning new host calls while the devices
// shut down. Packets may stay in the queue; start() discards them. Calling this again, as the
// destructor does through disposeBuffers(), is expected.
ASIOError AsioSample::stop() {
    started_ = false;
    for (auto& device : devices_) {
        if (device) {
            device->Stop();
            device->Close();
        }
    }
    return ASE_OK;
}

// Checks all recording devices before taking from any, so a packet is never left half filled. If
// device 0 has two blocks waiting and device 1 has one, the first pass queues a packet and the
// second returns, leaving device 0's extra block for a later call.
void AsioSample::AssemblePackets() {
    std::lock_guard<std::mutex> lock(assemblyMutex_);
    for (;;) {
        if (g_diagnosticLevel.load(std::memory_order_relaxed) >= kTraceEmptyBuffers) TraceQueueStatistics();
        // Devices that do not capture (never opened, or failed) hold nothing
        // back; their channels stay silent.
        bool complete = false;
        for (int k = 0; k < deviceCount_; ++k) {
            CWaveio& device = *devices_[static_cast<size_t>(k)];
            if (!device.InRun()) continue;
            if (!device.HasBothChannels()) return;
            complete = true;
        }
        // Without this exit, a run with no recording device would queue empty packets in an
        // endless loop.
        if (!complete) return;
        auto packet = std::make_unique<CWavePacket>();
        // The stamp lets the block thread recognise a packet that outlived its run.
        packet->run = run_.load();
        for (int k = 0; k < deviceCount_; ++k) {
            CWaveio& device = *devices_[static_cast<size_t>(k)];
            if (device.InRun()) device.TakeOldest(packet.get());
        }
        QueuePacket(std::move(packet));
    }
}

// Writes a line only when some device has at least 3 blocks waiting or the level is 6 or more.
// Sizes are labelled with the left channel's number, so device 1 appears as Size[2] but as PC[1].
void AsioSample::TraceQueueStatistics() {
    bool backlog = false;
    std::string line = "CWavNotify::OnWIM_Data() ";
    std::string counters;
    for (int k = 0; k < deviceCount_; ++k) {
        const CWaveio& device = *devices_[static_cast<size_t>(k)];
        size_t waiting = device.LeftCount();
        if (waiting >= 3) backlog = true;
        line += plat::Format("Size[%d] %d, ", 2 * k, static_cast<int>(waiting));
        counters += plat::Format("PC[%d] %d,  ", k, device.PacketCount());
    }
    if (backlog || g_diagnosticLevel.load() >= 6) DebugOut(kTraceEmptyBuffers, "%s%s\r\n", line.c_str(), counters.c_str());
}

bool AsioSample::QueuePacket(std::unique_ptr<CWavePacket> packet) {
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        // At the limit the new packet is freed and the older ones keep their places, so delivery
        // order is unchanged.
        if (queue_.size() >= kQueueLimit) return false;
        queue_.push_back(std::move(packet));
    }
    queueChanged_.notify_one();
    return true;
}

void AsioSample::BlockThreadProc() {
    plat::SetCurrentThreadPriority(plat::ThreadPriority::Highest);
    ApplyPriorityClassToCurrentThread();
    for (;;) {
        std::unique_ptr<CWavePacket> packet;
        {
            std::unique_lock<std::mutex> lock(queueMutex_);
            queueChanged_.wait(lock, [this] { return blockThreadStop_ || !queue_.empty(); });
            // Tested before the queue is read, so shutdown does not wait for a backlog to be
            // delivered.
            if (blockThreadStop_) return;
            packet = std::move(queue_.front());
            queue_.pop_front();
        }
        // The queue's mutex is already released here, so capture threads can go on queuing while
        // the host's callback runs.
        std::lock_guard<std::recursive_mutex> lock(buffersMutex_);
        if (packet->run != run_.load()) continue;
        CopyPacketToBuffers(*packet);
        SwitchBuffers();
    }
}

// Fills the half the host is about to receive. With 512 frames a half is 1024 bytes, so index 1
// writes from byte 1024. A chunk of 600 bytes is followed by 424 zero bytes, and a longer chunk is
// cut at 1024.
void AsioSample::CopyPacketToBuffers(const CWavePacket& packet) {
    const size_t half = 2 * static_cast<size_t>(hostBufferSize_);
    const size_t offset = static_cast<size_t>(bufferIndex_.load()) * half;
    for (ChannelBuffer& buffer : inputBuffers_) {
        uint8_t* destination = buffer.memory.data() + offset;
        size_t slot = static_cast<size_t>(buffer.channel);
        size_t copied = 0;
        if (slot < packet.slots.size() && packet.filled[slot]) {
            const Chunk& chunk = packet.slots[slot];
            copied = chunk.size() < half ? chunk.size() : half;
            std::memcpy(destination, chunk.data(), copied);
        }
        // A channel without data in this block is silent, never stale.
        std::memset(destination + copied, 0, half - copied);
    }
}

// Runs with buffersMutex_ held by the block thread. The host may dispose of everything inside its
// callback, so nothing after the call may use callbacks_ or the buffers.
void AsioSample::SwitchBuffers() {
    if (!started_.load() || callbacks_ == nullptr) return;
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    systemTimeNs_ = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
    // Advanced before the host is called, so the first 512-frame block of a run reports position
    // 512, not 0.
    samplePosition_ = samplePosition_.load() + hostBufferSize_;
    int32_t index = bufferIndex_.load();
    if (timeInfoMode_) {
        SwitchBuffersTimeInfo();
    } else if (callbacks_->bufferSwitch != nullptr) {
        callbacks_->bufferSwitch(index, ASIOFalse);
    }
    // Flipped only after the callback, because the host has to be given the half that was just
    // filled; the next packet goes into the other one.
    bufferIndex_ = 1 - index;
}

void AsioSample::SwitchBuffersTimeInfo() {
    getSamplePosition(&asioTime_.timeInfo.samplePosition, &asioTime_.timeInfo.systemTime);
    if (timeCodeRead_) {
        // Time code runs ten minutes (600 s) ahead of the sample position.
        uint64_t position = (static_cast<uint64_t>(asioTime_.timeInfo.samplePosition.hi) << 32) |
                            asioTime_.timeInfo.samplePosition.lo;
        // At 16000 Hz the lead is 9600000 frames, so position 512 gives time code 9600512.
        uint64_t timeCode = position + static_cast<uint64_t>(600.0 * sampleRate_.load());
        asioTime_.timeCode.timeCodeSamples.hi = static_cast<uint32_t>(timeCode >> 32);
        asioTime_.timeCode.timeCodeSamples.lo = static_cast<uint32_t>(timeCode & 0xFFFFFFFFu);
    }
    if (callbacks_->bufferSwitchTimeInfo != nullptr) {
        callbacks_->bufferSwitchTimeInfo(&asioTime_, bufferIndex_.load(), ASIOTrue);
    }
    // Change flags are dropped once the host has been called, so one change is not reported again
    // with every later block.
    asioTime_.timeInfo.flags &= ~static_cast<uint32_t>(kSampleRateChanged | kClockSourceChanged);
}

// Follows changes to the driver's settings until watchStop_ is set. If the key cannot be opened or
// watched, the thread just ends: capture goes on, but the trace level no longer follows the
// settings.
void AsioSample::RegNotifyProc() {
    ApplyPriorityClassToCurrentThread();
    DebugOut(kTraceDevices, "AsioSample::RegNotifyProc BEGIN thread\r\n");
    plat::registry::Key key;
    if (!OpenDriverKey(kDriverName, &key)) return;
    plat::registry::KeyWatch watch;
    if (!watch.Start(key)) return;
    while (watch.Wait(watchStop_) == plat::registry::KeyWatch::WaitResult::Changed) {
        uint32_t level = ReadDwordSettingOrDefault(kDriverName, "Diagnostic Level", 3);
        // As in the constructor, 0 keeps the level in force, while a deleted value brings back 3.
        if (level != 0) g_diagnosticLevel = static_cast<int32_t>(level);
        DebugOut(kTraceLevelChange, "AsioSample::RegNotifyProc DiagnosticLevel %d\r\n", static_cast<int>(level));
    }
}

}  // namespace tessaly
