/*
 * Prepares the ramp test driver for the host tests and gathers what the capture device delivers.
 * Settings travel through the registry, where the driver reads them back by name, while the clock
 * is handed straight to the driver's library as a pointer. On the receiving side the collector
 * copies every block under its mutex, and a test waits for the expected count before it reads the
 * copies.
 */
#include "recorder/engine/asio/tests/AsioTestSupport.h"

#include <dlfcn.h>

#include "platform/com/guid.h"
#include "platform/registry/registry.h"
#include "recorder/engine/CaptureDevice.h"
#include "recorder/engine/asio/tests/RampSignal.h"
#include "tools/testsupport/build_tree.h"

namespace asio_test {

using plat::registry::Key;
using plat::registry::Result;
using plat::registry::Root;

// Writes two entries: the class key leads from the class id to the library file, the driver key
// from the driver's name to the class id. The first failed write ends it with false and leaves the
// earlier ones in place. "Stop Fails", "Stop Leaves Thread" and "Dispose Fails" are not written
// here; tests set them through SetRampSetting.
bool RegisterRampDriver(const RampSettings& settings) {
    const std::string classText = plat::com::FormatGuid(kRampDriverClsid);
    Key server;
    if (Key::Create(Root::ClassesRoot, "CLSID\\" + classText + "\\InprocServer32", &server) != Result::Ok) return false;
    if (server.SetString("", testsupport::BuildTreeFile(RAMP_DRIVER_LIBRARY)) != Result::Ok) return false;
    Key driver;
    if (Key::Create(Root::LocalMachine, kRampDriverKey, &driver) != Result::Ok) return false;
    return driver.SetString("CLSID", classText) == Result::Ok &&
           driver.SetString("Description", "Ramp Test Driver") == Result::Ok &&
           driver.SetDword("Inputs", settings.inputs) == Result::Ok &&
           driver.SetDword("Buffer Size", settings.bufferSize) == Result::Ok &&
           driver.SetDword("Sample Rate", settings.sampleRate) == Result::Ok &&
           driver.SetDword("Sample Type", settings.sampleType) == Result::Ok &&
           driver.SetDword("Switch Count", settings.switchCount) == Result::Ok &&
           driver.SetDword("Init Fails", settings.initFails) == Result::Ok &&
           driver.SetDword("Stall At", settings.stallAt) == Result::Ok &&
           driver.SetDword("Stall Switches", settings.stallSwitches) == Result::Ok &&
           driver.SetDword("Stall Kind", settings.stallKind) == Result::Ok;
}

// The driver reads the clock once, when its thread starts, so call this before the capture starts.
// The library handle is kept for the life of the process, and a failed load is remembered too.
bool UseRampClock(plat::Clock* clock) {
    // The same library the driver list loads: the loader hands out one copy.
    static void* library = dlopen(testsupport::BuildTreeFile(RAMP_DRIVER_LIBRARY).c_str(), RTLD_NOW);
    if (library == nullptr) return false;
    auto use = reinterpret_cast<void (*)(plat::Clock*)>(dlsym(library, "RampDriverUseClock"));
    if (use == nullptr) return false;
    use(clock);
    return true;
}

// Opens the key and does not create it, so RegisterRampDriver must come first. Most settings are
// read in the driver's init and have no effect on one already initialised.
bool SetRampSetting(const char* name, uint32_t value) {
    Key driver;
    return Key::Open(Root::LocalMachine, kRampDriverKey, &driver) == Result::Ok &&
           driver.SetDword(name, value) == Result::Ok;
}

bool RegisterMissingDriver(const std::string& name) {
    Key driver;
    return Key::Create(Root::LocalMachine, "SOFTWARE\\ASIO\\" + name, &driver) == Result::Ok &&
           driver.SetString("CLSID", "{11111111-2222-3333-4444-555555555555}") == Result::Ok;
}

// The device takes a plain function, so the collector comes back through user. Without one the
// block is dropped and the answer is still true.
bool BlockCollector::Callback(CQAudioElement* element, void* user) {
    if (user == nullptr) return true;
    static_cast<BlockCollector*>(user)->Take(element);
    return true;
}

void BlockCollector::Take(CQAudioElement* element) {
    Block block;
    // Taken before the lock and before the clock is moved on, so that neither shifts the noted
    // time.
    block.callbackTime = clock_ ? clock_->WallSeconds() : CaptureDevice::NowEpochSeconds();
    block.channelCount = element->GetChannelCount();
    block.bytesPerChannel = element->GetBytesPerChannel();
    block.filledBytes = element->GetFilledBytes();
    block.startTime = element->GetStartTime();
    block.duration = element->GetDuration();
    std::lock_guard<std::mutex> lock(mutex_);
    if (samples_.size() < static_cast<size_t>(block.channelCount)) samples_.resize(static_cast<size_t>(block.channelCount));
    for (int32_t c = 0; c < block.channelCount; ++c) {
        const auto* data = reinterpret_cast<const int16_t*>(element->GetChannelBuffer(c));
        // Only the filled part is kept, at two bytes a sample: 1152 filled bytes add 576 samples.
        samples_[static_cast<size_t>(c)].insert(samples_[static_cast<size_t>(c)].end(), data,
                                                data + block.filledBytes / 2);
    }
    blocks_.push_back(block);
    // A partly filled block moves the clock by its filled share only: half of a 0.036 s block
    // counts as 0.018 s. The size check also keeps the division from a zero divisor.
    if (clock_ && paceClock_ && block.duration > 0.0 && block.bytesPerChannel > 0)
        clock_->AdvanceSeconds(block.duration * block.filledBytes / block.bytesPerChannel);
    // Signals once, at exactly the expected block; later blocks are still kept, so a test may find
    // more than it waited for.
    if (static_cast<int>(blocks_.size()) == expected_) done_.Set();
}

// Returns a copy, so the caller can walk it while callbacks go on adding blocks.
std::vector<BlockCollector::Block> BlockCollector::blocks() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return blocks_;
}

std::vector<int16_t> BlockCollector::samples(int channel) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (channel < 0 || static_cast<size_t>(channel) >= samples_.size()) return {};
    return samples_[static_cast<size_t>(channel)];
}

}  // namespace asio_test
