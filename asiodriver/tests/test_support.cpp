/*
 * Builds raw stereo fixtures, an ALSA configuration that serves them as capture devices, a
 * redirected standard error and a minimal ASIO host. A test creates the host's driver, asks for
 * buffers and sets the wanted count before starting, because a count of zero records nothing.
 * Driver callbacks are static and find the live host through g_host, then funnel into Record,
 * which copies each half-buffer under mutex_ and signals done_ at the wanted count. The accessors
 * return copies taken under the same lock, so a test can read while callbacks still arrive.
 */
#include "asiodriver/tests/test_support.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "platform/com/activation.h"
#include "tools/testsupport/temp_dir.h"

namespace tessaly::test {

bool WriteStereoFile(const std::string& path, int frames, const std::function<int16_t(int)>& left,
                     const std::function<int16_t(int)>& right) {
    std::string bytes;
    bytes.reserve(static_cast<size_t>(frames) * 4);
    for (int i = 0; i < frames; ++i) {
        for (int16_t sample : {left(i), right(i)}) {
            // Going through unsigned keeps the shift free of sign bits: -2 becomes 0xFFFE and is
            // written as FE then FF, low byte first.
            auto value = static_cast<uint16_t>(sample);
            bytes += static_cast<char>(value & 0xFF);
            bytes += static_cast<char>(value >> 8);
        }
    }
    return testsupport::WriteWholeFile(path, bytes);
}

bool UseAlsaConfiguration(const std::string& path, const std::vector<FilePcm>& pcms, bool includeSystem) {
    std::string text;
    // Angle brackets are ALSA's include syntax; the system file comes first so that the PCM
    // definitions below add to it.
    if (includeSystem) text += "</usr/share/alsa/alsa.conf>\n";
    for (const FilePcm& pcm : pcms) {
        // The null slave supplies no sound of its own: captured samples come from infile, and
        // anything played is discarded.
        text += "pcm." + pcm.name + " {\n  type file\n  slave.pcm { type null }\n  file \"/dev/null\"\n";
        text += "  infile \"" + pcm.infile + "\"\n  format \"raw\"\n";
        // The hint block is what makes the PCM appear when ALSA's device names are enumerated.
        text += "  hint { show on description \"" + pcm.description + "\" }\n}\n";
    }
    if (!testsupport::WriteWholeFile(path, text)) return false;
    // ALSA consults this variable when it loads its configuration, so call this before the code
    // under test first uses ALSA.
    return ::setenv("ALSA_CONFIG_PATH", path.c_str(), 1) == 0;
}

StderrCapture::StderrCapture(const std::string& path) : path_(path) {
    // Flushing first sends text already buffered to the old destination instead of into the
    // capture file.
    std::fflush(stderr);
    saved_ = ::dup(2);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::dup2(fd, 2);
        ::close(fd);
    }
}

StderrCapture::~StderrCapture() {
    // Pending text must reach the file before descriptor 2 is pointed back at the saved one.
    std::fflush(stderr);
    if (saved_ >= 0) {
        ::dup2(saved_, 2);
        ::close(saved_);
    }
}

std::string StderrCapture::Text() const {
    std::fflush(stderr);
    return testsupport::ReadWholeFile(path_);
}

namespace {
TestHost* g_host = nullptr;  // callbacks carry no context: one host at a time
}

TestHost::TestHost() {
    g_host = this;
    callbacks_.bufferSwitch = &OnBufferSwitch;
    callbacks_.sampleRateDidChange = &OnSampleRateDidChange;
    callbacks_.asioMessage = &OnAsioMessage;
    callbacks_.bufferSwitchTimeInfo = &OnBufferSwitchTimeInfo;
}

TestHost::~TestHost() {
    // The driver goes first, so a callback made during its release still finds a live host through
    // g_host.
    Release();
    g_host = nullptr;
}

bool TestHost::Create() {
    return plat::com::CreateInProcInstance(kClsid, nullptr, kClsid, reinterpret_cast<void**>(&driver_)) ==
               plat::com::S_OK &&
           driver_ != nullptr;
}

void TestHost::Release() {
    if (driver_ != nullptr) {
        driver_->Release();
        driver_ = nullptr;
    }
}

ASIOError TestHost::CreateBuffers(const std::vector<int32_t>& channels, int32_t bufferSize) {
    infos_.assign(channels.size(), ASIOBufferInfo{});
    // Entry i keeps the caller's order, so samples(i) belongs to channels[i], whatever its channel
    // number. Create must have succeeded before this call.
    for (size_t i = 0; i < channels.size(); ++i) {
        infos_[i].isInput = ASIOTrue;
        infos_[i].channelNum = channels[i];
    }
    bufferSize_ = bufferSize;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Record indexes samples_ in step with infos_, so both are sized before the driver learns
        // of the callbacks.
        samples_.assign(channels.size(), {});
    }
    return driver_->createBuffers(infos_.data(), static_cast<int32_t>(infos_.size()), bufferSize, &callbacks_);
}

void TestHost::Reset() {
    // The wanted count and the buffers stay as they are, so another run can be recorded without
    // calling Expect again.
    std::lock_guard<std::mutex> lock(mutex_);
    switches_.clear();
    for (auto& channel : samples_) channel.clear();
    done_.Reset();
}

std::vector<TestHost::Switch> TestHost::switches() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return switches_;
}

std::vector<int16_t> TestHost::samples(size_t bufferNumber) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return samples_.at(bufferNumber);
}

void TestHost::Record(int32_t index, ASIOBool directProcess, const ASIOTime* time) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Switches beyond the wanted count are dropped, which keeps the recorded data stable after
    // done_ is set.
    if (static_cast<int>(switches_.size()) >= wanted_) return;
    Switch entry{index, directProcess, time != nullptr, 0, 0, 0};
    if (time != nullptr) {
        entry.samplePosition =
            (uint64_t(time->timeInfo.samplePosition.hi) << 32) | time->timeInfo.samplePosition.lo;
        entry.timeCodeSamples =
            (uint64_t(time->timeCode.timeCodeSamples.hi) << 32) | time->timeCode.timeCodeSamples.lo;
        entry.flags = time->timeInfo.flags;
    } else {
        ASIOSamples position{};
        ASIOTimeStamp stamp{};
        // The plain callback carries no time, so the position is asked of the driver during the
        // switch itself; time code and flags stay 0.
        driver_->getSamplePosition(&position, &stamp);
        entry.samplePosition = (uint64_t(position.hi) << 32) | position.lo;
    }
    switches_.push_back(entry);
    for (size_t i = 0; i < infos_.size(); ++i) {
        const auto* half = static_cast<const int16_t*>(infos_[i].buffers[index]);
        // Each switch appends bufferSize_ samples per channel, so three switches of 512 leave 1536
        // in each list.
        samples_[i].insert(samples_[i].end(), half, half + bufferSize_);
    }
    if (static_cast<int>(switches_.size()) == wanted_) done_.Set();
}

void TestHost::OnBufferSwitch(int32_t index, ASIOBool directProcess) {
    if (g_host != nullptr) g_host->Record(index, directProcess, nullptr);
}

void TestHost::OnSampleRateDidChange(ASIOSampleRate) {
    if (g_host != nullptr) ++g_host->rateChanges_;
}

int32_t TestHost::OnAsioMessage(int32_t selector, int32_t, void*, double*) {
    // The answer is read when the driver asks, so a test must set supportsTimeInfo beforehand.
    // Other selectors get 0.
    if (selector == kAsioSupportsTimeInfo && g_host != nullptr) return g_host->supportsTimeInfo;
    return 0;
}

ASIOTime* TestHost::OnBufferSwitchTimeInfo(ASIOTime* time, int32_t index, ASIOBool directProcess) {
    if (g_host != nullptr) g_host->Record(index, directProcess, time);
    return nullptr;
}

}  // namespace tessaly::test
