/*
 * Gathers delivered audio blocks so that a test can examine them later. Callback casts its user
 * pointer back to the recorder and hands the element to Take, which stores a copy under the mutex
 * and wakes WaitForBlocks. Readers take the same mutex, so they can run while another thread is
 * still delivering.
 */
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "recorder/engine/CQAudioElement.h"

// The owner's side in tests: a data callback that copies every block it is
// given, and waits for a number of blocks.
struct ReceivedBlock {
    int32_t channels = 0;
    int32_t bytesPerChannel = 0;
    int32_t filled = 0;
    double time = 0.0;
    double duration = 0.0;
    std::vector<std::vector<int16_t>> samples;  // filled bytes of every channel
};

class CaptureRecorder {
public:
    // The user pointer must be a CaptureRecorder that outlives the deliveries; with null the block
    // is accepted but not kept.
    static bool Callback(CQAudioElement* element, void* user) {
        if (!user) return true;
        static_cast<CaptureRecorder*>(user)->Take(*element);
        return true;
    }

    // Counts all blocks since construction, as nothing clears the list, so blocks that came before
    // the call count too. Returns false if the time runs out first.
    bool WaitForBlocks(size_t count, int timeoutMs = 5000) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return blocks_.size() >= count; });
    }
    std::vector<ReceivedBlock> Blocks() {
        std::lock_guard<std::mutex> lock(mutex_);
        return blocks_;
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return blocks_.size();
    }

private:
    void Take(const CQAudioElement& element) {
        ReceivedBlock block;
        block.channels = element.GetChannelCount();
        block.bytesPerChannel = element.GetBytesPerChannel();
        block.filled = element.GetFilledBytes();
        block.time = element.GetStartTime();
        block.duration = element.GetDuration();
        for (int32_t c = 0; c < block.channels; ++c) {
            const auto* data = reinterpret_cast<const int16_t*>(element.GetChannelBuffer(c));
            // The filled size is in bytes and samples take two: 6400 bytes give 3200 samples.
            block.samples.emplace_back(data, data + block.filled / 2);
        }
        std::lock_guard<std::mutex> lock(mutex_);
        blocks_.push_back(std::move(block));
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<ReceivedBlock> blocks_;
};
