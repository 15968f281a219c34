#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/audio/pcm_output.h"

namespace ferrand {

// Messages of the wave-out handlers to their notification window.
// kWaveOutDone: wParam the handler's serial number (the device it came from),
// lParam the finished buffer (ring index or queue block id).
constexpr uint32_t kWaveOutDone = 0x3BD;
// A buffer could not be had for lack of memory: wParam its byte length.
constexpr uint32_t kWaveNoMemory = 1025;
// The queue retired a buffer and none is left in the device.
constexpr uint32_t kWaveQueueEmpty = 1026;

// The sample rate of a PCM format type index's record.
uint32_t PcmRateOfFormatIndex(int formatIndex);

// Opens a playing output for 16-bit mono PCM at rate: the ALSA device of
// that name, or the null output (which keeps real time) when the device
// does not open; the reason goes to the debug output. Never null.
std::unique_ptr<plat::audio::PcmOutput> OpenWaveOut(uint32_t rate, const std::string& deviceName,
                                                    plat::audio::PcmOutput::DoneHandler onDone);

// A serial number for each handler opened in the process, never 0.
uint64_t NextWaveOutSerial();

}  // namespace ferrand
