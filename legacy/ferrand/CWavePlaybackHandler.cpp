/*
 * Copies a byte stream into a ring of equal buffers and writes each full one to the output. The
 * flags in inDevice_ link the two sides: Write sets one when it hands a buffer over, and OnDone
 * clears it and wakes whoever waits on played_. All ring state is guarded by mutex_, which the
 * waits release so that OnDone can get in.
 */
#include "legacy/ferrand/CWavePlaybackHandler.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "legacy/ferrand/WaveOut.h"
#include "platform/messages/message_target.h"

// A negative size becomes 0, which Write refuses. The vectors are sized from bufferSize_ and
// bufferCount_, so those two must stay declared before them in the class.
CWavePlaybackHandler::CWavePlaybackHandler(plat::msg::TargetId window, int formatIndex, int bufferSize,
                                           int bufferCount, int /*unused*/, const std::string& deviceName)
    : serial_(ferrand::NextWaveOutSerial()), window_(window), bufferSize_(std::max(bufferSize, 0)),
      bufferCount_(std::max(bufferCount, 1)),
      buffers_(static_cast<size_t>(bufferCount_), std::vector<uint8_t>(static_cast<size_t>(bufferSize_))),
      fill_(static_cast<size_t>(bufferCount_), 0), inDevice_(static_cast<size_t>(bufferCount_), false) {
    output_ = ferrand::OpenWaveOut(ferrand::PcmRateOfFormatIndex(formatIndex), deviceName,
                                   [this](uint64_t tag) { OnDone(tag); });
    std::lock_guard<std::mutex> guard(mutex_);
    open_ = output_->IsOpen();
}

CWavePlaybackHandler::~CWavePlaybackHandler() { Close(); }

// Locks mutex_, so it must not be called on a thread that already holds it, such as one inside
// Write or Reset. The flag is cleared before the notice is posted, so the window's thread finds
// the buffer free.
void CWavePlaybackHandler::OnDone(uint64_t index) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (index < inDevice_.size()) inDevice_[index] = false;
    }
    played_.notify_all();
    plat::msg::PostMessage(window_, ferrand::kWaveOutDone, serial_, static_cast<plat::msg::LParam>(index));
}

bool CWavePlaybackHandler::WaitForBuffer(std::unique_lock<std::mutex>& lock, int i) {
    const size_t at = static_cast<size_t>(i);
    played_.wait_for(lock, std::chrono::milliseconds(kMaxWaitMs), [&] { return !open_ || !inDevice_[at]; });
    // The wait ends on a played buffer, a close or the time limit; testing both conditions again
    // tells the first from the other two.
    return open_ && !inDevice_[at];
}

bool CWavePlaybackHandler::Write(const uint8_t* data, int length) {
    if (data == nullptr || length <= 0 || bufferSize_ == 0) return false;
    std::unique_lock<std::mutex> lock(mutex_);
    int remaining = length;
    while (remaining > 0) {
        const int i = current_;
        const size_t at = static_cast<size_t>(i);
        // Only an untouched buffer can still be in the device, so the wait is needed just when a
        // buffer is begun. With buffers of 1000 bytes and an empty ring, 2500 bytes send two
        // buffers off and leave 500 in the third: the result is false. With 2000 bytes it is true.
        if (fill_[at] == 0 && !WaitForBuffer(lock, i)) return false;
        const int space = bufferSize_ - fill_[at];
        if (remaining < space) {
            std::memcpy(buffers_[at].data() + fill_[at], data, static_cast<size_t>(remaining));
            fill_[at] += remaining;
            return false;
        }
        std::memcpy(buffers_[at].data() + fill_[at], data, static_cast<size_t>(space));
        fill_[at] = bufferSize_;
        data += space;
        remaining -= space;
        // If the output refuses the buffer the mark is taken back, or the next turn of the ring
        // would wait for it in vain; its sound is dropped.
        inDevice_[at] = true;
        if (output_->Write(reinterpret_cast<const int16_t*>(buffers_[at].data()), static_cast<size_t>(bufferSize_) / 2,
                           static_cast<uint64_t>(i)))
            writing_ = true;
        else
            inDevice_[at] = false;
        current_ = (i + 1) % bufferCount_;
        // A fill of 0 makes the next pass wait for this buffer. With a single buffer the index
        // wraps to itself, so each write waits for the one before.
        fill_[static_cast<size_t>(current_)] = 0;
    }
    return true;
}

void CWavePlaybackHandler::Reset() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (open_) {
        output_->Reset();
        // The device hands every buffer back at once; none is touched after.
        played_.wait_for(lock, std::chrono::milliseconds(kMaxWaitMs), [&] {
            return !open_ || std::none_of(inDevice_.begin(), inDevice_.end(), [](bool in) { return in; });
        });
    }
    // Zeroed only after the wait, because the device reads these buffers directly.
    for (auto& buffer : buffers_) std::fill(buffer.begin(), buffer.end(), 0);
    std::fill(fill_.begin(), fill_.end(), 0);
    current_ = 0;
}

bool CWavePlaybackHandler::Close() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!open_) return false;
        open_ = false;
    }
    // Wakes a Write or Reset waiting on played_, which then sees open_ false instead of sitting
    // out the time limit.
    played_.notify_all();
    // Hands back what was still out (its notices are posted) and stops the
    // device's thread; nothing reads the buffers after it.
    output_->Close();
    std::lock_guard<std::mutex> guard(mutex_);
    std::fill(inDevice_.begin(), inDevice_.end(), false);
    return true;
}

bool CWavePlaybackHandler::IsOpen() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return open_;
}

bool CWavePlaybackHandler::IsWriting() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return writing_;
}

void CWavePlaybackHandler::ClearWriting() {
    std::lock_guard<std::mutex> guard(mutex_);
    writing_ = false;
}

int CWavePlaybackHandler::GetInDeviceCount() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return static_cast<int>(std::count(inDevice_.begin(), inDevice_.end(), true));
}
