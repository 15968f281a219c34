/*
 * Sets up the player's channels, decoders and output handler, and answers the notices that the
 * handler sends back. Init makes either a ring handler for PCM or a block queue for decoded input,
 * so at most one of the two pointers is set. A finished buffer reaches OnWavePlayDone through the
 * window and leads to the next waiting block or to a request to the owner. State is read and
 * changed under lock_, with feed_ taken first where both are needed.
 */
#include "legacy/ferrand/cFerrand.h"

#include <algorithm>

#include "CommonLibrary/audioVideo/MpegAudioCompressor.h"
#include "legacy/ferrand/CWaveBufferQueue.h"
#include "legacy/ferrand/CWavePlaybackHandler.h"
#include "legacy/ferrand/FerrandSlots.h"
#include "legacy/ferrand/FerrandWindow.h"
#include "legacy/ferrand/WaveOut.h"
#include "legacy/gavinor/AudioConverter.h"
#include "legacy/gavinor/FormatTable.h"
#include "platform/messages/message_target.h"

cAudioChannel::~cAudioChannel() = default;

cFerrand::cFerrand(plat::msg::TargetId owner) : chxWnd("AUD_PLYR"), owner_(owner) {
    // One decoder for each possible channel, so any index that SetChannelCountLocked accepts has
    // one; they are reopened there, not made again.
    for (int k = 0; k < kMaxChannels; ++k) decoders_.push_back(std::make_unique<MpegAudioCompressor>(16000, 16000, 32, 7));
    window_ = std::make_unique<ferrand::FerrandWindow>(
        std::initializer_list<uint32_t>{ferrand::kWaveOutDone, ferrand::kWaveNoMemory, ferrand::kWaveQueueEmpty},
        [this](uint32_t id, plat::msg::WParam w, plat::msg::LParam l) { OnWindowMessage(id, w, l); });
}

cFerrand::~cFerrand() {
    CloseHandlers();
    // The window goes first, so no notice is handled while the rest goes.
    window_.reset();
}

void cFerrand::CloseHandlers() {
    std::shared_ptr<CWavePlaybackHandler> pcm;
    std::shared_ptr<CWaveBufferQueue> queue;
    {
        // The pointers are emptied under lock_ but closed after it is released, because closing
        // can block while getters and window notices need the lock. A second call finds both null
        // and does nothing.
        std::lock_guard<std::mutex> guard(lock_);
        pcm = std::move(pcmHandler_);
        queue = std::move(queueHandler_);
    }
    // Closing wakes a feeder waiting for a ring buffer; the device threads
    // are joined here.
    if (pcm) pcm->Close();
    if (queue) queue->Close();
}

bool cFerrand::IsWAVFormat(int index) {
    return index == 6 || index == 7 || index == 49 || index == 66 || index == 307;
}

const gavinor::WaveFormatEx* cFerrand::GetPCMFormatFromTypeIndex(int index) {
    return gavinor::GetFormatFromTypeIndex(index);
}

bool cFerrand::Init(int inputFormat, int outputFormat, int channelCount, int chunkSize, int minimumBufferCount) {
    // Checked before anything is closed, so a refused call leaves the running setup as it was.
    if (channelCount < 0 || channelCount > kMaxChannels || chunkSize < 1) return false;
    // A handler left from an earlier Init is closed before the new one opens.
    CloseHandlers();

    int mode = 0;
    // Kept for PCM and for MP3 at ordinary rates: a chunk of 1000 gives 8 * 1000 + 1152 = 9152
    // bytes.
    int adjusted = 8 * chunkSize + 1152;
    int output = outputFormat;
    std::shared_ptr<CWavePlaybackHandler> pcm;
    std::shared_ptr<CWaveBufferQueue> queue;
    std::string device;
    uint64_t window = GetWindow();
    {
        std::lock_guard<std::mutex> guard(lock_);
        device = device_;
    }
    const int inputBytesPerSecond = static_cast<int>(gavinor::GetFormatFromTypeIndex(inputFormat)->nAvgBytesPerSec);
    // Tested first, since 6, 7, 49 and 66 lie below 100 and would otherwise be taken as PCM, and
    // 307 as MP3.
    if (IsWAVFormat(inputFormat)) {
        mode = 2;
        output = 0;
        // Scales the chunk's duration to 16000 output bytes per second: 1000 bytes at 8000 per
        // second give 2000 + 1152 = 3152. The product is formed in 64 bits so a large chunk does
        // not overflow it, and max keeps the divisor above zero.
        adjusted = static_cast<int>(int64_t{chunkSize} * 16000 / std::max(inputBytesPerSecond, 1)) + 1152;
        queue = std::make_shared<CWaveBufferQueue>(window, 0, device);
    } else if (inputFormat < 100) {
        mode = 0;
        pcm = std::make_shared<CWavePlaybackHandler>(window, outputFormat, chunkSize, minimumBufferCount, 0, device);
    } else {
        mode = 1;
        // The decoder plays at the rate of the queue's format; a rate above
        // eight times the MP3 bytes leaves room for what a chunk decodes to.
        const int outputBytesPerSecond =
            static_cast<int>(gavinor::GetFormatFromTypeIndex(inputFormat - 100)->nAvgBytesPerSec);
        // With 4000 bytes per second in and 88200 out, 88200 exceeds 32000, so a chunk of 1000
        // gets 22050 + 2304 = 24354 bytes instead of 9152.
        if (outputBytesPerSecond > 8 * inputBytesPerSecond)
            adjusted = static_cast<int>(int64_t{chunkSize} * outputBytesPerSecond / std::max(inputBytesPerSecond, 1)) +
                       2304;
        queue = std::make_shared<CWaveBufferQueue>(window, inputFormat - 100, device);
    }

    // Waits for a feeding call under way, whose buffers would otherwise be replaced beneath it.
    // Handler, mode and sizes then change in one locked stretch, so no getter sees a mixture of
    // two setups.
    std::lock_guard<std::mutex> feed(feed_);
    std::lock_guard<std::mutex> guard(lock_);
    minimumBufferCount_ = minimumBufferCount;
    inputFormat_ = inputFormat;
    outputFormat_ = output;
    chunkSize_ = chunkSize;
    adjustedChunkSize_ = adjusted;
    decodeMode_ = mode;
    pcmHandler_ = std::move(pcm);
    queueHandler_ = std::move(queue);
    initialized_ = true;
    // The count passed the same range test at the top, so this succeeds.
    return SetChannelCountLocked(channelCount);
}

bool cFerrand::SetChannelCount(int n) {
    std::lock_guard<std::mutex> feed(feed_);
    std::lock_guard<std::mutex> guard(lock_);
    return SetChannelCountLocked(n);
}

// The caller holds feed_ and lock_ and has already stored the formats, mode and sizes, from which
// everything here is rebuilt. A refused n changes nothing; 0 leaves no channels or slots, which is
// how Stop uses it.
bool cFerrand::SetChannelCountLocked(int n) {
    if (n < 0 || n > kMaxChannels) return false;
    channels_.clear();
    for (int k = 0; k < n; ++k) channels_.push_back(std::make_unique<cAudioChannel>(k));
    slots_.clear();
    // For input 104 this is the rate of record 4, the same record the queue was opened with, so
    // the decoded samples play at their proper pitch.
    const uint32_t decodeRate = decodeMode_ == 1 ? ferrand::PcmRateOfFormatIndex(inputFormat_ - 100) : 0;
    for (int k = 0; k < n; ++k) {
        auto slot = std::make_unique<ferrand::ChannelSlot>();
        slot->decoded.assign(static_cast<size_t>(adjustedChunkSize_), 0);
        slot->input.assign(static_cast<size_t>(chunkSize_), 0);
        if (decodeMode_ == 1) {
            // The decoders outlive each setup, so the stream of an earlier one is closed before
            // the decoder is opened at the new rate.
            decoders_[static_cast<size_t>(k)]->closeDecoder();
            decoders_[static_cast<size_t>(k)]->openStreamDecoder(static_cast<int>(decodeRate));
        } else if (decodeMode_ == 2) {
            slot->codecInput.assign(static_cast<size_t>(chunkSize_), 0);
            // Init set outputFormat_ to 0 in this mode, matching the format index given to the
            // queue.
            slot->converter = std::make_unique<gavinor::CAudioConverter>(inputFormat_, outputFormat_);
        }
        slots_.push_back(std::move(slot));
    }
    mix_.assign(static_cast<size_t>(adjustedChunkSize_), 0);
    pcmMix_.assign(kPcmMixBytes, 0);
    // Drops samples left in part-filled windows, so the first new level contains nothing of the
    // previous channels. All windows are cleared, including those beyond n.
    for (auto& window : meterWindows_) window.clear();
    return true;
}

void cFerrand::Stop() {
    // Comes before feed_ is taken: a feeder waiting for a ring buffer holds feed_, and closing
    // wakes it, so the other order could hold this call up. The formats and decode mode are kept,
    // and their getters still report the last Init.
    CloseHandlers();
    std::lock_guard<std::mutex> feed(feed_);
    std::lock_guard<std::mutex> guard(lock_);
    SetChannelCountLocked(0);
    adjustedChunkSize_ = 0;
    masterVolume_ = 0;
    masterMuted_ = false;
    initialized_ = false;
}

bool cFerrand::IsInitialized() const {
    std::lock_guard<std::mutex> guard(lock_);
    return initialized_;
}

int cFerrand::GetInputFormat() const {
    std::lock_guard<std::mutex> guard(lock_);
    return inputFormat_;
}

int cFerrand::GetOutputFormat() const {
    std::lock_guard<std::mutex> guard(lock_);
    return outputFormat_;
}

int cFerrand::GetEncoderAdjustedChunkSize() const {
    std::lock_guard<std::mutex> guard(lock_);
    return adjustedChunkSize_;
}

int cFerrand::GetMinimumBufferCount() const {
    std::lock_guard<std::mutex> guard(lock_);
    return minimumBufferCount_;
}

// Takes effect at the queue's next finished buffer, where OnWavePlayDone reads it; the PCM handler
// received its count when Init created it.
void cFerrand::SetMinimumBufferCount(int n) {
    std::lock_guard<std::mutex> guard(lock_);
    minimumBufferCount_ = n;
}

int cFerrand::GetDecodeMode() const {
    std::lock_guard<std::mutex> guard(lock_);
    return decodeMode_;
}

// The ring's own buffer size with PCM, the fixed block size with a queue, and 0 before Init or
// after Stop.
int cFerrand::GetPlayBufferSize() const {
    std::lock_guard<std::mutex> guard(lock_);
    if (pcmHandler_) return pcmHandler_->GetBufferSize();
    return queueHandler_ ? CWaveBufferQueue::kBlockBytes : 0;
}

// Counts blocks in the device and those still waiting. PCM has no queue, so it reports 0.
int cFerrand::GetQueuedCount() const {
    std::lock_guard<std::mutex> guard(lock_);
    return queueHandler_ ? queueHandler_->GetInDeviceCount() + queueHandler_->GetWaitingCount() : 0;
}

void cFerrand::SetOutputDevice(const std::string& name) {
    std::lock_guard<std::mutex> guard(lock_);
    device_ = name;
}

// The player takes ownership, so the channel must come from new and the caller must not delete it.
// Null is ignored.
void cFerrand::AddAudioChannel(cAudioChannel* channel) {
    std::lock_guard<std::mutex> guard(lock_);
    if (channel != nullptr) channels_.emplace_back(channel);
}

// The player keeps ownership; the pointer is valid only until Init, SetChannelCount, Stop or
// RemoveAllAudioChannels empties the list.
cAudioChannel* cFerrand::GetAudioChannel(int index) {
    std::lock_guard<std::mutex> guard(lock_);
    if (index < 0 || static_cast<size_t>(index) >= channels_.size()) return nullptr;
    return channels_[static_cast<size_t>(index)].get();
}

int cFerrand::GetChannelCount() const {
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<int>(channels_.size());
}

void cFerrand::RemoveAllAudioChannels() {
    std::lock_guard<std::mutex> guard(lock_);
    channels_.clear();
}

// An index without a channel is ignored, and the volume is stored as given, with no range check.
void cFerrand::SetChannelVolume(int index, int volume) {
    std::lock_guard<std::mutex> guard(lock_);
    if (index >= 0 && static_cast<size_t>(index) < channels_.size()) channels_[static_cast<size_t>(index)]->SetVolume(volume);
}

int cFerrand::GetChannelVolume(int index) const {
    std::lock_guard<std::mutex> guard(lock_);
    if (index < 0 || static_cast<size_t>(index) >= channels_.size()) return -1;
    return channels_[static_cast<size_t>(index)]->GetVolume();
}

void cFerrand::MuteChannel(int index) {
    std::lock_guard<std::mutex> guard(lock_);
    if (index >= 0 && static_cast<size_t>(index) < channels_.size()) channels_[static_cast<size_t>(index)]->SetMuted(true);
}

void cFerrand::UnmuteChannel(int index) {
    std::lock_guard<std::mutex> guard(lock_);
    if (index >= 0 && static_cast<size_t>(index) < channels_.size()) channels_[static_cast<size_t>(index)]->SetMuted(false);
}

void cFerrand::SetMasterVolume(int volume) {
    std::lock_guard<std::mutex> guard(lock_);
    masterVolume_ = volume;
}

int cFerrand::GetMasterVolume() const {
    std::lock_guard<std::mutex> guard(lock_);
    return masterVolume_;
}

void cFerrand::MuteMaster() {
    std::lock_guard<std::mutex> guard(lock_);
    masterMuted_ = true;
}

void cFerrand::UnmuteMaster() {
    std::lock_guard<std::mutex> guard(lock_);
    masterMuted_ = false;
}

bool cFerrand::IsMasterMuted() const {
    std::lock_guard<std::mutex> guard(lock_);
    return masterMuted_;
}

plat::msg::TargetId cFerrand::GetWindow() const { return window_ ? window_->Id() : plat::msg::kNoTarget; }

int cFerrand::DispatchMessages(int timeoutMs) { return window_ ? window_->Dispatch(timeoutMs) : 0; }

// Acts on the queue only, so it does nothing with PCM. The local shared pointer keeps the queue
// alive if Stop or Init drops it meanwhile.
void cFerrand::Pause() {
    std::shared_ptr<CWaveBufferQueue> queue;
    {
        std::lock_guard<std::mutex> guard(lock_);
        queue = queueHandler_;
    }
    if (queue) queue->Pause();
}

void cFerrand::Resume() {
    std::shared_ptr<CWaveBufferQueue> queue;
    {
        std::lock_guard<std::mutex> guard(lock_);
        queue = queueHandler_;
    }
    if (queue) queue->Restart();
}

// Waiting blocks start again through OnWaveResetCompleted, once the queue reports that its device
// is empty.
void cFerrand::Clear() {
    std::shared_ptr<CWaveBufferQueue> queue;
    {
        std::lock_guard<std::mutex> guard(lock_);
        queue = queueHandler_;
    }
    if (queue) queue->Reset();
}

void cFerrand::ResetData() {
    std::shared_ptr<CWavePlaybackHandler> pcm;
    {
        std::lock_guard<std::mutex> guard(lock_);
        pcm = pcmHandler_;
    }
    if (pcm) pcm->Reset();
}

void cFerrand::OnWindowMessage(uint32_t id, plat::msg::WParam wParam, plat::msg::LParam lParam) {
    if (id == ferrand::kWaveOutDone)
        OnWavePlayDone(wParam, static_cast<uint64_t>(lParam));
    else if (id == ferrand::kWaveNoMemory)
        OnWaveNoMemory(static_cast<int>(wParam));
    else if (id == ferrand::kWaveQueueEmpty)
        OnWaveResetCompleted();
}

// Notices can still lie in the window after their handler was replaced. Serials are not reused, so
// such a notice matches neither current handler and is dropped.
void cFerrand::OnWavePlayDone(uint64_t serial, uint64_t finished) {
    std::shared_ptr<CWavePlaybackHandler> pcm;
    std::shared_ptr<CWaveBufferQueue> queue;
    int minimum = 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        pcm = pcmHandler_;
        queue = queueHandler_;
        minimum = minimumBufferCount_;
    }
    const auto self = reinterpret_cast<plat::msg::WParam>(this);
    // With PCM each finished buffer asks the owner for one more chunk, whatever the minimum count.
    if (pcm && pcm->GetSerial() == serial) {
        pcm->ClearWriting();
        plat::msg::PostMessage(owner_, kNeedData, self, 0);
        return;
    }
    if (!queue || queue->GetSerial() != serial) return;  // a notice of a closed handler
    // Each pass plays a waiting block or, if there is none, asks the owner for data. With a
    // minimum of 3 and only the finished block in the device, n takes 1 and 2: one waiting block
    // is played and one request goes out.
    if (!queue->IsResetting() && !queue->IsPaused()) {
        // The finished buffer still counts as in the device.
        for (int n = queue->GetInDeviceCount(); n < minimum; ++n)
            if (!queue->PlayNext()) plat::msg::PostMessage(owner_, kNeedData, self, 0);
    }
    // Retired after the refill, so a waiting block is already in the device when the finished one
    // leaves it. This also runs while resetting or paused, when the refill is skipped.
    queue->OnBufferDone(finished);
}

void cFerrand::OnWaveNoMemory(int bytes) {
    plat::msg::PostMessage(owner_, kNoMemory, static_cast<plat::msg::WParam>(bytes), 0);
}

void cFerrand::OnWaveResetCompleted() {
    std::shared_ptr<CWaveBufferQueue> queue;
    {
        std::lock_guard<std::mutex> guard(lock_);
        queue = queueHandler_;
    }
    if (queue) queue->PlayNext();
}
