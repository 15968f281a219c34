// The player's mixing and level metering.
#include <algorithm>
#include <cstdlib>

#include "legacy/ferrand/cFerrand.h"
#include "platform/messages/message_target.h"

namespace {

// The limits must lie within the range of int16_t, or the cast would change the value.
int16_t Clamp(int32_t value, int32_t low, int32_t high) {
    return static_cast<int16_t>(std::clamp(value, low, high));
}

}  // namespace

// Returns a percentage that rises in steps, not smoothly: 99 gives 99, 100 gives 200 (twice the
// sample), 120 gives 240, 121 gives 363 and 191 gives 3056.
int cFerrand::GainOfVolume(int v) {
    if (v < 100) return v;
    if (v <= 120) return 2 * v;
    if (v <= 140) return 3 * v;
    if (v <= 150) return 4 * v;
    if (v <= 160) return 5 * v;
    if (v <= 170) return 6 * v;
    if (v <= 180) return 7 * v;
    if (v <= 190) return 10 * v;
    return 16 * v;
}

// Equal samples pass through instead of doubling: 1000 and 1000 give 1000, while 1000 and 1001
// give 2001. The sum is formed in 32 bits, so 30000 and 10000 clamp to 32767 rather than wrap.
void cFerrand::Mix16(const int16_t* a, const int16_t* b, int16_t* out, int bytes) {
    for (int i = 0; i < bytes / 2; ++i)
        out[i] = a[i] == b[i] ? a[i] : Clamp(int32_t{a[i]} + b[i], -32768, 32767);
}

// Averages instead of clamping. The division truncates toward zero, so 3 and 4 give 3, and -3 and
// -4 give -3.
void cFerrand::Mix16X2(const int16_t* a, const int16_t* b, int16_t* out, int bytes) {
    for (int i = 0; i < bytes / 2; ++i) out[i] = a[i] == b[i] ? a[i] : static_cast<int16_t>((int32_t{a[i]} + b[i]) / 2);
}

// The mean of the absolute values: 100, -300 and 200 give 200. Widening first keeps -32768 valid,
// whose absolute value does not fit in 16 bits. An odd last byte is ignored.
int cFerrand::CalculateSoundEnergy(const int16_t* samples, int bytes) {
    if (samples == nullptr || bytes < 2) return 0;
    const int count = bytes / 2;
    int64_t sum = 0;
    for (int i = 0; i < count; ++i) sum += std::abs(int32_t{samples[i]});
    return static_cast<int>(sum / count);
}

void cFerrand::QueueLevel(int channel, int level) {
    if (channel < 0 || channel >= kMaxChannels) return;
    plat::msg::PostMessage(owner_, kLevel, static_cast<plat::msg::WParam>(channel), level);
}

void cFerrand::QueueEnergy(int channel, const int16_t* samples, int bytes) {
    if (channel < 0 || channel >= kMaxChannels) return;
    QueueLevel(channel, CalculateSoundEnergy(samples, bytes));
}

void cFerrand::Mix16XN(const int16_t* const* inputs, int count, int16_t* out, int bytes) {
    count = std::clamp(count, 0, kMaxChannels);
    const int samples = bytes / 2;
    for (int i = 0; i < samples; ++i) {
        // Before a sample is computed, each full window of 30 scaled
        // samples (carried over from the chunk before, too) posts its level.
        for (int k = 0; k < count; ++k) {
            std::vector<int16_t>& window = meterWindows_[k];
            if (window.size() < static_cast<size_t>(kLevelWindow)) continue;
            QueueEnergy(k, window.data(), static_cast<int>(window.size() * 2));
            window.clear();
        }
        int32_t sum = 0;
        for (int k = 0; k < count; ++k) {
            int32_t s = inputs[k][i];
            // An input without a matching channel is mixed at its own level. A muted channel still
            // adds zeros to its window, so its meter falls to 0 instead of freezing.
            if (static_cast<size_t>(k) < channels_.size()) {
                const cAudioChannel& channel = *channels_[static_cast<size_t>(k)];
                if (channel.IsMuted())
                    s = 0;
                else
                    s = static_cast<int32_t>(static_cast<float>(s) * static_cast<float>(GainOfVolume(channel.GetVolume())) /
                                             100.0f);
            }
            meterWindows_[k].push_back(Clamp(s, -32768, 32767));
            // The sum takes the unclamped value. A sample of 20000 at volume 100 becomes 40000 and
            // is metered as 32767, but with -10000 from another channel the mix is 30000.
            sum += s;
        }
        out[i] = Clamp(sum, -32767, 32767);
    }
}
