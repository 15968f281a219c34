/*
 * Adds the 16-bit samples of one time step from several channels into a single chunk. Chunks enter
 * a queue in channel order with their gain and mute state, and a later mix call empties that
 * queue, adding each audible chunk onto a zero-filled buffer shaped by the first non-null one.
 * Ownership follows the same path: from the caller's list to a queue entry, then to the result as
 * a component. The queue is shared under one lock, and a mix takes whatever it finds there, so a
 * whole step is queued before its mix is requested.
 */
#include "CommonLibrary/audioVideo/AudioMixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "CommonLibrary/PointerChecks.h"
#include "CommonLibrary/audioVideo/AvDebugLogger.h"

namespace {

// sum[i] += the i-th 16-bit sample of source, each sum clamped to 16 bits
// (a saturating add; the source may lie at any alignment).
void AddClamped(int16_t* sum, const uint8_t* source, uint32_t count) {
    // The index is shared by both loops: the vector loop takes whole groups of eight and the plain
    // loop finishes the rest, or does everything without SSE2. With a count of 20, two vector
    // rounds cover 16 samples and the plain loop the last 4.
    uint32_t i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= count; i += 8) {
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 2 * i));
        __m128i* at = reinterpret_cast<__m128i*>(sum + i);
        _mm_storeu_si128(at, _mm_adds_epi16(_mm_loadu_si128(at), in));
    }
#endif
    for (; i < count; ++i) {
        int16_t sample;
        std::memcpy(&sample, source + 2 * i, 2);
        // The addition is done in 32 bits and clamped before narrowing, which gives the same
        // result as the vector add: 30000 + 10000 = 40000 is stored as 32767 instead of wrapping
        // to a negative sample.
        sum[i] = static_cast<int16_t>(std::clamp(sum[i] + int32_t{sample}, -32768, 32767));
    }
}

}  // namespace

AudioMixer::AudioMixer(bool performSanityChecks) : performSanityChecks_(performSanityChecks) {}

AudioMixer::~AudioMixer() {
    plat::MutexLock lock(mutex_);
    queue_.clear();
}

bool AudioMixer::addChunksToMix(std::list<DecodedAudioChunk*>* chunks, const std::vector<float>* gains,
                                const std::vector<bool>* mutes) {
    CHECK_POINTER(chunks, false);
    // Frees only the list object on return; the chunk pointers in it pass to the queue entries
    // below.
    std::unique_ptr<std::list<DecodedAudioChunk*>> owned(chunks);
    const size_t n = chunks->size();
    // A container of the wrong size is dropped as a whole, so the lookups by index below stay in
    // range and the channels fall back to unmuted, or to a gain of 1 in the case of gains.
    if (mutes && mutes->size() != n) {
        AvDebugLogger::getInstance()->log(
            AvDebugLogger::kWarning,
            "AudioMixer::addChunksToMix(): Mute container count (%d) does not match chunk container size (%d).  "
            "Ignoring mutes.",
            static_cast<int>(mutes->size()), static_cast<int>(n));
        mutes = nullptr;
    }
    if (gains && gains->size() != n) {
        AvDebugLogger::getInstance()->log(
            AvDebugLogger::kWarning,
            "AudioMixer::addChunksToMix(): Gain container count (%d) does not match chunk container size (%d).  "
            "Ignoring gains.",
            static_cast<int>(gains->size()), static_cast<int>(n));
        gains = nullptr;
    }
    bool allQueued = true;
    size_t i = 0;
    for (DecodedAudioChunk* chunk : *chunks) {
        const float gain = gains ? (*gains)[i] : 1.0f;
        const bool muted = mutes ? static_cast<bool>((*mutes)[i]) : false;
        ++i;
        if (!chunk) allQueued = false;
        plat::MutexLock lock(mutex_);
        queue_.emplace_back(chunk, gain, muted);
    }
    return allQueued;
}

// The caller must hold the lock. Every entry is compared with the first non-null chunk, null
// entries are skipped, and the first difference found is logged and ends the check. A queue of
// nulls alone passes, and the mix then discards it.
bool AudioMixer::sanityChecksPassLocked() const {
    const DecodedAudioChunk* first = nullptr;
    for (const auto& entry : queue_) {
        if (entry.chunk) {
            first = entry.chunk.get();
            break;
        }
    }
    if (!first) return true;
    const std::string firstFormat = first->getFormatName();
    for (const auto& entry : queue_) {
        const DecodedAudioChunk* other = entry.chunk.get();
        if (!other) continue;
        std::ostringstream why;
        why << "AudioMixer::mixedResultIs(): Sanity check failed. ";
        if (other->getSampleRate() != first->getSampleRate()) {
            why << "firstSampleRate was " << first->getSampleRate() << " found another rate of "
                << other->getSampleRate();
        } else if (other->getSampleCountPerChannel() != first->getSampleCountPerChannel()) {
            why << "firstSampleCount was " << first->getSampleCountPerChannel() << " found another count of "
                << other->getSampleCountPerChannel();
        } else if (std::fabs(other->getEpochTime() - first->getEpochTime()) > timeTolerance_) {
            why.precision(6);
            why << "firstTimeStamp was " << first->getEpochTime() << " found another time of "
                << other->getEpochTime() << " which exceeded the allowed bound of " << timeTolerance_;
        } else if (other->getFormatName() != firstFormat) {
            why << "firstFormat was \"" << firstFormat << "\" found another format of \"" << other->getFormatName()
                << "\"";
        } else {
            continue;
        }
        // The text goes in as an argument, since it contains a format name that could hold a
        // percent sign.
        AvDebugLogger::getInstance()->log(AvDebugLogger::kSevere, "%s", why.str().c_str());
        return false;
    }
    return true;
}

MixedDecodedAudioChunk* AudioMixer::mixedResultIs() {
    plat::MutexLock lock(mutex_);
    if (queue_.empty()) return nullptr;
    if (performSanityChecks_ && !sanityChecksPassLocked()) return nullptr;

    // The oldest chunk present sets the shape of the result; a step where
    // every channel is missing has nothing to mix.
    const DecodedAudioChunk* first = nullptr;
    for (const auto& entry : queue_) {
        if (entry.chunk) {
            first = entry.chunk.get();
            break;
        }
    }
    if (!first) {
        // Null entries still occupy the queue; without this they would be counted as extra
        // channels of the next step.
        queue_.clear();
        return nullptr;
    }
    std::unique_ptr<MixedDecodedAudioChunk> result(
        new (std::nothrow) MixedDecodedAudioChunk(first->getSampleCountPerChannel(), first->getSampleRate(),
                                                  first->getChannelCount(), first->getFormatName().c_str(),
                                                  first->getEpochTime()));
    CHECK_ALLOCATION(result.get(), nullptr);
    // The zero fill is needed because the channels are added onto this buffer. It also makes a
    // step with every channel muted come out as silence.
    CHECK_ALLOCATION(result->allocateBuffer(true) ? result->getBuffer() : nullptr, nullptr);
    result->copyTransactionId(first->getTransactionId());
    result->reserveComponents(queue_.size());

    const uint32_t count = result->getSampleCountPerChannel();
    auto* sum = reinterpret_cast<int16_t*>(result->getBuffer());
    while (!queue_.empty()) {
        MixerEntry entry = std::move(queue_.front());
        queue_.pop_front();
        if (!entry.chunk) {
            result->addComponent(new DecodedAudioChunk(0.0f));
            continue;
        }
        // A muted chunk, or one without a buffer, skips the sum but still reaches the addComponent
        // at the end of the loop, so component numbers keep matching channel numbers.
        if (!entry.muted && entry.chunk->getBuffer()) {
            // A chunk shorter than the first adds only the samples it has.
            const uint32_t have = std::min(count, entry.chunk->getBufferSize() / 2);
            const uint8_t* source = entry.chunk->getBuffer();
            if (entry.gain == 1.0f) {
                // Unscaled: the same sums, without the float round trip.
                AddClamped(sum, source, have);
                result->addComponent(entry.chunk.release());
                continue;
            }
            for (uint32_t i = 0; i < have; ++i) {
                int16_t sample;
                std::memcpy(&sample, source + 2 * i, 2);
                // The product is kept within twice the 16-bit range before the
                // conversion, so that any gain gives a defined clamped sum.
                float product = static_cast<float>(sample) * entry.gain;
                // A gain that is no number (or infinite against a zero
                // sample) adds nothing rather than an undefined conversion.
                if (std::isnan(product)) product = 0.0f;
                // Twice the range is enough to reach either limit from any running sum: with a sum
                // of -32768 and a product cut to 65536 the result is 32768, which is then clamped
                // to 32767, just as the uncut product would be.
                product = std::clamp(product, -65536.0f, 65536.0f);
                // The conversion drops the fraction towards zero: 101 at a gain of 0.5 adds 50,
                // and -101 adds -50.
                int32_t s = sum[i] + static_cast<int32_t>(product);
                // Clamping after each channel makes the queue order matter: 30000, 10000 and
                // -20000 give 32767 and then 12767, not 20000.
                if (s > 32767) s = 32767;
                if (s < -32768) s = -32768;
                sum[i] = static_cast<int16_t>(s);
            }
        }
        result->addComponent(entry.chunk.release());
    }
    return result.release();
}
