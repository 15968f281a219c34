#include "recorder/engine/VirtualRecorderEncoder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/fmt/c_format.h"
#include "platform/sync/thread.h"
#include "recorder/engine/Mp3FrameHeader.h"

VirtualRecorderEncoder::VirtualRecorderEncoder() : IAmLoggable("VirtualRecorderEncoder") {}

VirtualRecorderEncoder::~VirtualRecorderEncoder() { Stop(); }

LameMpegAudioEncoder* VirtualRecorderEncoder::GetEncoder(int32_t channel) {
    if (channel < 0 || channel >= static_cast<int32_t>(encoders_.size())) return nullptr;
    return encoders_[static_cast<size_t>(channel)].get();
}

int32_t VirtualRecorderEncoder::GetEncodedBytes(int32_t channel) const {
    if (channel < 0 || channel >= static_cast<int32_t>(encodedBytes_.size())) return 0;
    return encodedBytes_[static_cast<size_t>(channel)];
}

bool VirtualRecorderEncoder::InitializeEncoders(int32_t channelCount, int32_t quality, int32_t outputRate,
                                                int32_t elementBytes, double secondsPerBlock,
                                                EncodedCallback callback, void* context, bool timeStamping,
                                                int16_t bitsPerSample) {
    LogDiagnostic(" -Enter- InitializeEncoders() ");
    channelCount_ = channelCount;
    quality_ = quality;
    outputRate_ = outputRate;
    elementBytes_ = elementBytes;
    secondsPerBlock_ = secondsPerBlock;
    callback_ = callback;
    context_ = context;
    timeStamping_ = timeStamping;
    bitRate_ = outputRate / 1000 * 2;
    bool ok = true;

    // The pool's elements are shaped without their blocks: each takes them
    // when the queue first grows as deep (ProvisionFree), so a recorder
    // whose encoder keeps up holds a few elements' memory, not the bound's.
    CQAudioElement prototype;
    GenericCircularQueueElement::List copies;
    bool queueOk = channelCount > 0 && elementBytes > 0;
    if (queueOk) prototype.SetShape(channelCount, elementBytes, secondsPerBlock);
    queueOk = queueOk && prototype.CreateCopies(&copies, kQueueDepth);
    for (GenericCircularQueueElement* element : copies) pool_.emplace_back(element);
    queueOk = queueOk && queue_.Initialize(copies, &queueEvent_) && ProvisionFree(kWarmElements);
    if (!queueOk) {
        LogError(" ***ERROR: Queue allocation Failed!");
        ok = false;
    }
    if (!accessElement_.AllocateChannels(channelCount, elementBytes, secondsPerBlock) ||
        !workingElement_.AllocateChannels(channelCount, elementBytes, secondsPerBlock)) {
        LogError(" ***ERROR: Queue access buffer allocation Failed!");
        ok = false;
    }
    // The queue trades blocks between these and the pool's most recently
    // freed elements: written once now, their pages are in memory before the
    // capture thread first fills them.
    accessElement_.Clear();
    workingElement_.Clear();
    for (size_t i = 0; i < pool_.size() && i < static_cast<size_t>(kWarmElements); ++i) pool_[i]->Clear();

    bool allEncoders = true;
    int32_t largestStaging = 0;
    encodedBytes_.assign(static_cast<size_t>(std::max(channelCount, 0)), 0);
    for (int32_t c = 0; c < channelCount; ++c) {
        auto encoder = std::make_unique<LameMpegAudioEncoder>();
        encoder->ShareLogQueue(this);
        if (!encoder->Initialize(outputRate, outputRate, bitRate_, quality, elementBytes, bitsPerSample)) {
            LogError("ERROR: Channel Encoder failed to initialize!");
            allEncoders = false;
        }
        largestStaging = std::max(largestStaging, encoder->GetStagingSize());
        encoders_.push_back(std::move(encoder));
    }
    if (!allEncoders) {
        LogError(" ***ERROR: Encoders failed to initialize!");
        ok = false;
    }
    if (!encoders_.empty()) {
        // LAME gives back whole frames for all but its last frame's worth of
        // input, and the last sample pushed decodes its delay and the
        // decoder's later.
        const LameMpegAudioEncoder& first = *encoders_.front();
        flushFrameSamples_ = first.GetFrameSamples();
        flushTailSamples_ = first.GetEncoderDelay() + kDecoderDelaySamples + first.GetFrameSamples();
    }
    if (largestStaging <= 0 || !outputElement_.AllocateChannels(channelCount, largestStaging, secondsPerBlock)) {
        LogError(" ***ERROR: Encoded audio buffer allocation Failed!");
        ok = false;
    }
    outputElement_.Clear();
    for (int32_t c = 0; c < channelCount; ++c) {
        if (!encoders_[static_cast<size_t>(c)]->IsInitialized() || largestStaging <= 0) continue;
        uint8_t* block = new (std::nothrow) uint8_t[static_cast<size_t>(largestStaging)];
        if (block) encodedRecords_.Add(new SimpleBufferParmsXML(block, largestStaging, 16, outputRate, 0.0, c));
    }
    if (!thread_.Start(&VirtualRecorderEncoder::ProcessQueueCallback, "VirtualRecorderEncoderQueue", this,
                       &queueEvent_, kThreadTimeoutMs)) {
        LogError(" ***ERROR: Queue processing thread failed to start!");
        ok = false;
    }
    LogDiagnostic(" -Exit- InitializeEncoders() ");
    return ok;
}

bool VirtualRecorderEncoder::ProvisionFree(int32_t count) {
    int32_t made = 0;
    const bool ok = queue_.ProvisionFree(count, &made);
    elementsWithMemory_.fetch_add(made);
    return ok;
}

size_t VirtualRecorderEncoder::GetQueueMemoryBytes() const {
    return static_cast<size_t>(std::max(elementsWithMemory_.load(), 0)) * static_cast<size_t>(std::max(channelCount_, 0)) *
           static_cast<size_t>(std::max(elementBytes_, 0));
}

bool VirtualRecorderEncoder::ReserveFor(int32_t bytesPerChannel) {
    if (elementBytes_ <= 0 || !queue_.IsValid()) return true;
    const int64_t filled = int64_t{accessElement_.GetFilledBytes()} + std::max(bytesPerChannel, 0);
    return ProvisionFree(static_cast<int32_t>(filled / elementBytes_) + kFlushElements);
}

void VirtualRecorderEncoder::PushAccessElement() {
    // The element it goes into holds memory before the exchange, so that the
    // access element comes back with blocks to fill. Without memory the
    // queue overwrites its oldest element, as at its bound (ReserveFor keeps
    // the recorder from getting here).
    ProvisionFree(1);
    accessElement_.SetSequence(queued_.load() + 1);
    bool overwrote = false;
    // The full element's blocks go into the queue as they are; the access
    // element comes back with a used element's blocks, filled from the start
    // again (Append writes every byte up to the filled count; Flush pads).
    if (queue_.PushExchange(&accessElement_, &overwrote)) {
        queued_.fetch_add(1);
        // The oldest waiting element was lost; it will never be encoded.
        if (overwrote) overwritten_.fetch_add(1);
    }
    accessElement_.SetFilledBytes(0);
}

bool VirtualRecorderEncoder::Push(const uint8_t* const* channels, int32_t channelCount, int32_t bytesPerChannel,
                                  double startTime) {
    if (!channels || channelCount != accessElement_.GetChannelCount() || channelCount == 0) return false;
    const double bytesPerSecond = outputRate_ > 0 ? outputRate_ * 2.0 : 1.0;
    bool any = false;
    int32_t offset = 0;
    while (offset < bytesPerChannel) {
        // An element carries the time of its own first sample, not that of the
        // block that completed it.
        const double time = accessElement_.GetFilledBytes() == 0 ? startTime + offset / bytesPerSecond
                                                                 : accessElement_.GetStartTime();
        int32_t taken = 0;
        accessElement_.AppendChannelData(channels, channelCount, offset, bytesPerChannel - offset, time, &taken);
        if (taken <= 0) break;
        any = true;
        unflushed_ = true;
        pushedSamples_ += taken / 2;
        offset += taken;
        pushedEnd_ = startTime + offset / bytesPerSecond;
        if (accessElement_.GetFilledBytes() >= accessElement_.GetBytesPerChannel()) PushAccessElement();
    }
    return any;
}

uint64_t VirtualRecorderEncoder::Flush() {
    // Silence up to the first whole frame of input past the tail.
    int32_t silence = 0;
    if (unflushed_ && flushFrameSamples_ > 0) {
        const int64_t frame = flushFrameSamples_;
        const int64_t fed = (pushedSamples_ + flushTailSamples_ + frame - 1) / frame * frame;
        silence = static_cast<int32_t>(2 * (fed - pushedSamples_));
        pushedSamples_ = fed;
    }
    unflushed_ = false;
    const double bytesPerSecond = outputRate_ > 0 ? outputRate_ * 2.0 : 1.0;
    const int32_t size = accessElement_.GetBytesPerChannel();
    // Elements normally go whole; these carry their filled count, which the
    // encoder thread encodes, so the stream holds no more silence than needed.
    while (size > 0 && (silence > 0 || accessElement_.GetFilledBytes() > 0)) {
        const int32_t filled = accessElement_.GetFilledBytes();
        if (filled == 0) accessElement_.SetStartTime(pushedEnd_);
        const int32_t add = std::min(size - filled, silence);
        for (int32_t c = 0; c < accessElement_.GetChannelCount(); ++c)
            std::memset(accessElement_.GetChannelBuffer(c) + filled, 0, static_cast<size_t>(add));
        accessElement_.SetFilledBytes(filled + add);
        silence -= add;
        pushedEnd_ = accessElement_.GetStartTime() + (filled + add) / bytesPerSecond;
        PushAccessElement();
    }
    return queued_.load();
}

bool VirtualRecorderEncoder::WaitUntilEncoded(uint64_t count, int timeoutMs) {
    std::unique_lock<std::mutex> lock(progressMutex_);
    return progress_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return encoded_.load() + overwritten_.load() >= count; });
}

double VirtualRecorderEncoder::GetBacklogSeconds() const {
    if (outputRate_ <= 0) return 0.0;
    // Read in this order: the done count can only pass a queued count read later.
    const uint64_t done = encoded_.load() + overwritten_.load();
    const uint64_t queued = queued_.load();
    const uint64_t waiting = queued > done ? queued - done : 0;
    return static_cast<double>(waiting) * elementBytes_ / 2.0 / outputRate_;
}

void VirtualRecorderEncoder::Stop() {
    if (thread_.IsRunning()) thread_.Stop();
}

void VirtualRecorderEncoder::ProcessQueueCallback(CallbackByEventTrigger* /*worker*/, plat::Event* /*trigger*/,
                                                  void* context) {
    static_cast<VirtualRecorderEncoder*>(context)->ProcessQueue();
}

void VirtualRecorderEncoder::ProcessQueue() {
    if (firstRun_) {
        firstRun_ = false;
        plat::SetCurrentThreadPriority(plat::ThreadPriority::Highest);
    }
    const int32_t waiting = queue_.GetFilledCount();
    for (int32_t i = 0; i < waiting; ++i) {
        if (!queue_.PopExchange(&workingElement_)) break;
        EncodeWorkingElement();
        {
            std::lock_guard<std::mutex> lock(progressMutex_);
            encoded_.fetch_add(1);
        }
        progress_.notify_all();
    }
}

void VirtualRecorderEncoder::EncodeWorkingElement() {
    bool any = false;
    lastFrameTime_ = 0.0;
    lastFrame_ = -1;
    const double start = workingElement_.GetStartTime();
    currentNumber_ = workingElement_.GetSequence();
    const int32_t capacity = outputElement_.GetBytesPerChannel();
    // A whole element, or the audio and silence of a flush.
    const int32_t inputBytes = std::clamp(workingElement_.GetFilledBytes(), 0, elementBytes_) & ~1;

    for (int32_t c = 0; c < channelCount_; ++c) {
        encodedBytes_[static_cast<size_t>(c)] = 0;
        LameMpegAudioEncoder* encoder = encoders_[static_cast<size_t>(c)].get();
        uint8_t* out = outputElement_.GetChannelBuffer(c);
        const uint8_t* in = workingElement_.GetChannelBuffer(c);
        if (!encoder->IsInitialized() || !out || !in) continue;
        int32_t mp3Bytes = 0;
        int32_t bytesLeft = 0;
        double seconds = 0.0;
        bool produced = encoder->Encode(in, inputBytes, c, out, capacity, &mp3Bytes, &seconds, &bytesLeft);
        if (inputBytes < elementBytes_) {
            // A flush: what is staged short of a whole element goes to LAME
            // now, the silence after the audio pushing the audio out.
            int32_t staged = 0;
            if (encoder->EncodeStaged(out + mp3Bytes, capacity - mp3Bytes, &staged)) {
                mp3Bytes += staged;
                produced = true;
            }
        }
        if (c == 0) {
            // The samples went into LAME whether or not frames came out yet.
            ElementMark& mark = marks_[markCount_++ % kMarks];
            mark.firstSample = samplesFed_;
            mark.startTime = start;
            samplesFed_ += inputBytes / 2;
        }
        if (!produced) continue;
        encodedBytes_[static_cast<size_t>(c)] = mp3Bytes;
        any = true;
        if (c != 0) continue;
        int32_t frames = 0;
        const int32_t last = FindLastWholeFrame(out, mp3Bytes, &frames);
        outputElement_.SetFilledBytes(mp3Bytes);
        outputElement_.SetStartTime(start);
        outputElement_.SetDuration(frames * encoder->GetSecondsPerFrame());
        if (last >= 0) {
            // Frame n of the stream decodes to samples from n × frame samples
            // on, which carry the input from the encoder's and decoder's
            // delays earlier.
            const int64_t lastFrame = framesOut_ + frames - 1;
            const int64_t firstSample = lastFrame * encoder->GetFrameSamples() -
                                        (encoder->GetEncoderDelay() + kDecoderDelaySamples);
            lastFrameTime_ = SampleTime(firstSample);
            lastFrame_ = lastFrame;
            // What a reader makes of this frame from the last stamp: its time
            // plus the frames in between.
            const double reckoned =
                lastStampTime_ + static_cast<double>(lastFrame - lastStampFrame_) * encoder->GetSecondsPerFrame();
            const bool astray = stamped_ && std::fabs(reckoned - lastFrameTime_) > kStampResyncSeconds;
            if (timeStamping_ &&
                EmbedTimeStamp(out, mp3Bytes, encoder->GetFrameBytes(), lastFrameTime_, astray))
                lastStampFrame_ = lastFrame;
        }
        framesOut_ += frames;
    }
    if (any && encodedRecords_.GetCount() > 0 && callback_)
        callback_(&outputElement_, queue_.GetFilledCount(), context_);
}

bool VirtualRecorderEncoder::StampCurrentBlock() {
    const int32_t count = encodedBytes_.empty() ? 0 : encodedBytes_[0];
    uint8_t* mp3 = outputElement_.GetChannelBuffer(0);
    if (!timeStamping_ || lastFrame_ < 0 || !mp3 || count <= 0) return false;
    const int32_t last = FindLastWholeFrame(mp3, count);
    if (last < 0) return false;
    if ((mp3[last + 2] & 0x01) != 0) return true;
    if (!EmbedTimeStamp(mp3, count, 0, lastFrameTime_, true)) return false;
    lastStampFrame_ = lastFrame_;
    return true;
}

double VirtualRecorderEncoder::SampleTime(int64_t sample) const {
    const size_t kept = std::min(markCount_, kMarks);
    if (kept == 0 || outputRate_ <= 0) return 0.0;
    // The latest element that starts at or before the sample; before every
    // kept element (the encoder's priming) the oldest one is extended back.
    const ElementMark* best = nullptr;
    const ElementMark* oldest = nullptr;
    for (size_t i = 0; i < kept; ++i) {
        const ElementMark& mark = marks_[(markCount_ - 1 - i) % kMarks];
        oldest = &mark;
        if (!best && mark.firstSample <= sample) best = &mark;
    }
    if (!best) best = oldest;
    return best->startTime + static_cast<double>(sample - best->firstSample) / outputRate_;
}

bool VirtualRecorderEncoder::EmbedTimeStamp(uint8_t* mp3, int32_t count, int32_t /*frameBytes*/, double time,
                                            bool force) {
    if (!mp3 || count <= 0) return false;
    if (!force && stamped_ && time - lastStampTime_ <= kStampIntervalSeconds) return false;
    // The last frame is found by walking the headers: frame sizes vary with
    // padding at some rates, so "frame bytes before the end" could land in audio.
    const int32_t last = FindLastWholeFrame(mp3, count);
    Mp3FrameInfo info;
    if (last < 0 || !ParseMp3FrameHeader(mp3 + last, count - last, &info)) return false;
    if (info.frameBytes < 4 + kStampBytes) return false;
    uint8_t* tail = mp3 + last + info.frameBytes - kStampBytes;
    for (int32_t i = 0; i < kStampBytes; ++i)
        if (tail[i] != 0) return false;
    const uint64_t bits = std::bit_cast<uint64_t>(time);
    tail[0] = 'V';
    for (int i = 0; i < 8; ++i) tail[1 + i] = static_cast<uint8_t>(bits >> (8 * i));
    tail[9] = 'T';
    mp3[last + 2] |= 0x01;
    lastStampTime_ = time;
    stamped_ = true;
    return true;
}
