/*
 * Plays separately allocated PCM blocks on one output. A block moves from waiting_ to inDevice_
 * when PlayNext writes it, and is freed when the window's thread answers the posted notice with
 * OnBufferDone. The device's callback only posts, so it never changes the lists itself. The
 * window's thread has to handle the notices: without them finished blocks stay in inDevice_ and no
 * empty notice follows.
 */
#include "legacy/ferrand/CWaveBufferQueue.h"

#include <cstring>
#include <new>

#include "legacy/ferrand/WaveOut.h"
#include "platform/messages/message_target.h"

CWaveBufferQueue::CWaveBufferQueue(plat::msg::TargetId window, int formatIndex, const std::string& deviceName)
    : serial_(ferrand::NextWaveOutSerial()), window_(window) {
    output_ = ferrand::OpenWaveOut(ferrand::PcmRateOfFormatIndex(formatIndex), deviceName,
                                   [this](uint64_t tag) { OnDone(tag); });
    std::lock_guard<std::mutex> guard(mutex_);
    open_ = output_->IsOpen();
}

CWaveBufferQueue::~CWaveBufferQueue() { Close(); }

// Takes no lock and reads only const members, so the output may call it even while Write or Reset
// runs under mutex_.
void CWaveBufferQueue::OnDone(uint64_t blockId) {
    plat::msg::PostMessage(window_, ferrand::kWaveOutDone, serial_, static_cast<plat::msg::LParam>(blockId));
}

bool CWaveBufferQueue::Queue(const uint8_t* data, int length) {
    if (data == nullptr || length <= 0 || length > kBlockBytes) return false;
    // The bytes are copied into the block, so the caller may reuse its buffer at once. Allocation
    // and copy happen before the lock is taken, to keep it short.
    std::unique_ptr<Block> block(new (std::nothrow) Block);
    if (!block) {
        plat::msg::PostMessage(window_, ferrand::kWaveNoMemory, static_cast<plat::msg::WParam>(length), 0);
        return false;
    }
    std::memcpy(block->data, data, static_cast<size_t>(length));
    block->length = static_cast<uint32_t>(length);
    std::lock_guard<std::mutex> guard(mutex_);
    // Numbered under the same lock as the push, so ids rise in the order of the list.
    block->id = nextId_++;
    waiting_.push_back(std::move(block));
    return true;
}

bool CWaveBufferQueue::PlayNext() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (waiting_.empty() || paused_) return false;
    std::unique_ptr<Block> block = std::move(waiting_.front());
    waiting_.pop_front();
    if (!open_) return true;  // a closed device plays nothing; the block is dropped
    Block* raw = block.get();
    // The map takes ownership before the write because the device reads the block after this call
    // returns; raw stays valid since only the pointer moves. A refused block is erased at once.
    // The result is still true: it says a block left the waiting list, not that it is heard.
    inDevice_.emplace(raw->id, std::move(block));
    if (!output_->Write(reinterpret_cast<const int16_t*>(raw->data), raw->length / 2, raw->id)) inDevice_.erase(raw->id);
    return true;
}

void CWaveBufferQueue::OnBufferDone(uint64_t blockId) {
    bool empty = false;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Unknown ids are ignored, so a notice handled after Close cleared the map does not
        // announce an empty queue.
        if (inDevice_.erase(blockId) == 0) return;
        if (inDevice_.empty()) {
            resetting_ = false;
            empty = true;
        }
    }
    if (empty) plat::msg::PostMessage(window_, ferrand::kWaveQueueEmpty, 0, 0);
}

void CWaveBufferQueue::Reset() {
    std::lock_guard<std::mutex> guard(mutex_);
    // Set only when a block is out, because the flag is cleared when the last one is retired; with
    // an empty device no notice would come to end the reset.
    if (!inDevice_.empty()) resetting_ = true;
    if (open_) output_->Reset();
}

bool CWaveBufferQueue::Pause() {
    std::lock_guard<std::mutex> guard(mutex_);
    paused_ = true;
    if (open_) output_->SetPaused(true);
    return true;
}

void CWaveBufferQueue::Restart() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        paused_ = false;
        if (open_) output_->SetPaused(false);
    }
    // Outside the scope above, since PlayNext locks mutex_ itself and a std::mutex cannot be
    // locked twice by one thread.
    PlayNext();
}

bool CWaveBufferQueue::Close() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!open_) return false;
        // Cleared first, so a second Close returns false and PlayNext writes nothing more. Blocks
        // in waiting_ are kept.
        open_ = false;
    }
    // Stops the device's thread: nothing reads the blocks after it. Their
    // notices may still be posted; they find no block here.
    output_->Close();
    std::lock_guard<std::mutex> guard(mutex_);
    inDevice_.clear();
    resetting_ = false;
    return true;
}

int CWaveBufferQueue::GetWaitingCount() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return static_cast<int>(waiting_.size());
}

int CWaveBufferQueue::GetInDeviceCount() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return static_cast<int>(inDevice_.size());
}

bool CWaveBufferQueue::IsResetting() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return resetting_;
}

bool CWaveBufferQueue::IsPaused() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return paused_;
}

bool CWaveBufferQueue::IsOpen() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return open_;
}
