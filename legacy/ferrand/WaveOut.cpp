/*
 * Looks up sample rates, opens an output for a wave-out handler and hands out the serials that
 * tell one handler's notices from another's.
 */
#include "legacy/ferrand/WaveOut.h"

#include <atomic>
#include <cstdio>

#include "legacy/gavinor/FormatTable.h"
#include "platform/audio/alsa_pcm_output.h"
#include "platform/audio/null_pcm_output.h"

namespace ferrand {

uint32_t PcmRateOfFormatIndex(int formatIndex) {
    return gavinor::GetFormatFromTypeIndex(formatIndex)->nSamplesPerSec;
}

std::unique_ptr<plat::audio::PcmOutput> OpenWaveOut(uint32_t rate, const std::string& deviceName,
                                                    plat::audio::PcmOutput::DoneHandler onDone) {
    std::string error;
    auto alsa = std::make_unique<plat::audio::AlsaPcmOutput>(deviceName);
    if (alsa->Open(rate, onDone, &error)) return alsa;
    std::fprintf(stderr, "Ferrand: %s; playing on the null output\n", error.c_str());
    auto null = std::make_unique<plat::audio::NullPcmOutput>();
    // The ALSA attempt was given onDone without a move, so the handler can still be moved in here.
    null->Open(rate, std::move(onDone), &error);
    return null;
}

uint64_t NextWaveOutSerial() {
    static std::atomic<uint64_t> next{1};
    // The atomic add gives handlers opened at the same time on different threads different
    // numbers.
    return next.fetch_add(1);
}

}  // namespace ferrand
