#pragma once
// Fixtures of the driver tests: file-backed capture PCMs, a captured standard
// error, and a small ASIO host.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/asio/asio.h"
#include "platform/sync/event.h"

namespace tessaly::test {

inline constexpr plat::com::Guid kClsid = {0x4BBE89D8, 0x499F, 0x40F1, {0x86, 0xBC, 0x35, 0x3C, 0x0A, 0x04, 0x73, 0x84}};

// A capture PCM that reads 16-bit stereo frames from a raw file.
struct FilePcm {
    std::string name;         // ALSA name
    std::string description;  // the product name the driver matches
    std::string infile;       // raw interleaved S16_LE stereo
};

// Writes frames of (left(i), right(i)) to path.
bool WriteStereoFile(const std::string& path, int frames, const std::function<int16_t(int)>& left,
                     const std::function<int16_t(int)>& right);
// Writes an ALSA configuration declaring the PCMs (with the system's
// configuration first when includeSystem) and points ALSA_CONFIG_PATH at it.
bool UseAlsaConfiguration(const std::string& path, const std::vector<FilePcm>& pcms, bool includeSystem);

// Sends this process's standard error into a file while it lives.
class StderrCapture {
public:
    explicit StderrCapture(const std::string& path);
    ~StderrCapture();
    std::string Text() const;

private:
    std::string path_;
    int saved_ = -1;
};

// An ASIO host with one driver: records what every buffer switch delivers.
class TestHost {
public:
    TestHost();
    ~TestHost();

    // Creates the driver through its registered class; false when that fails.
    bool Create();
    IASIO* driver() const { return driver_; }
    // Asks for input buffers of these channels; the driver's answer.
    ASIOError CreateBuffers(const std::vector<int32_t>& channels, int32_t bufferSize);
    // Keeps the first `switches` buffer switches after start and signals done.
    void Expect(int switches) { wanted_ = switches; }
    // Forgets what was recorded.
    void Reset();
    bool WaitDone(int timeoutMs) { return done_.Wait(timeoutMs); }
    void Release();

    // What the host answers to kAsioSupportsTimeInfo.
    int32_t supportsTimeInfo = 1;

    struct Switch {
        int32_t index;
        ASIOBool directProcess;
        bool timeInfo;
        uint64_t samplePosition;
        uint64_t timeCodeSamples;
        uint32_t flags;
    };
    std::vector<Switch> switches() const;
    // The samples each requested channel delivered, in order.
    std::vector<int16_t> samples(size_t bufferNumber) const;
    int sampleRateChanges() const { return rateChanges_.load(); }

private:
    static void OnBufferSwitch(int32_t index, ASIOBool directProcess);
    static void OnSampleRateDidChange(ASIOSampleRate rate);
    static int32_t OnAsioMessage(int32_t selector, int32_t value, void* message, double* opt);
    static ASIOTime* OnBufferSwitchTimeInfo(ASIOTime* time, int32_t index, ASIOBool directProcess);
    void Record(int32_t index, ASIOBool directProcess, const ASIOTime* time);

    IASIO* driver_ = nullptr;
    ASIOCallbacks callbacks_{};
    std::vector<ASIOBufferInfo> infos_;
    int32_t bufferSize_ = 0;
    int wanted_ = 0;
    mutable std::mutex mutex_;
    std::vector<Switch> switches_;
    std::vector<std::vector<int16_t>> samples_;
    std::atomic<int> rateChanges_{0};
    plat::Event done_{plat::EventReset::Manual};
};

}  // namespace tessaly::test
