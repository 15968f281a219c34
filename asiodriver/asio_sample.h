#pragma once
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "asiodriver/com_base.h"
#include "asiodriver/wave_in_devices.h"
#include "asiodriver/wave_packet.h"
#include "asiodriver/waveio.h"
#include "platform/asio/asio.h"
#include "platform/sync/event.h"
#include "platform/sync/thread.h"

namespace tessaly {

// {4BBE89D8-499F-40F1-86BC-353C0A047384}: the driver's class, and the
// interface identifier under which hosts ask for its IASIO.
inline constexpr Guid CLSID_Tessaly = {0x4BBE89D8, 0x499F, 0x40F1, {0x86, 0xBC, 0x35, 0x3C, 0x0A, 0x04, 0x73, 0x84}};

// The driver object: every configured wave-input device as one ASIO device
// with two 16-bit input channels per device (device k gives channels 2k and
// 2k + 1) and no outputs. Capture threads fill the devices' FIFOs; whole
// packets (one block of every channel) go through a queue to the block
// thread, which copies each channel into the host's buffer of that channel
// number and calls the host's buffer switch.
class AsioSample final : public IASIO, public CUnknown {
public:
    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

    AsioSample(IUnknown* outer, HRESULT* result);
    ~AsioSample() override;

    // The object's own IUnknown slots go to the owning unknown.
    HRESULT QueryInterface(const Guid& iid, void** object) override { return Owner()->QueryInterface(iid, object); }
    uint32_t AddRef() override { return Owner()->AddRef(); }
    uint32_t Release() override { return Owner()->Release(); }
    HRESULT NonDelegatingQueryInterface(const Guid& iid, void** object) override;

    ASIOBool init(void* sysHandle) override;
    void getDriverName(char* name) override;
    int32_t getDriverVersion() override;
    void getErrorMessage(char* string) override;
    ASIOError start() override;
    ASIOError stop() override;
    ASIOError getChannels(int32_t* numInputChannels, int32_t* numOutputChannels) override;
    ASIOError getLatencies(int32_t* inputLatency, int32_t* outputLatency) override;
    ASIOError getBufferSize(int32_t* minSize, int32_t* maxSize, int32_t* preferredSize, int32_t* granularity) override;
    ASIOError canSampleRate(ASIOSampleRate sampleRate) override;
    ASIOError getSampleRate(ASIOSampleRate* sampleRate) override;
    ASIOError setSampleRate(ASIOSampleRate sampleRate) override;
    ASIOError getClockSources(ASIOClockSource* clocks, int32_t* numSources) override;
    ASIOError setClockSource(int32_t reference) override;
    ASIOError getSamplePosition(ASIOSamples* samplePosition, ASIOTimeStamp* timeStamp) override;
    ASIOError getChannelInfo(ASIOChannelInfo* info) override;
    ASIOError createBuffers(ASIOBufferInfo* bufferInfos, int32_t numChannels, int32_t bufferSize,
                            ASIOCallbacks* callbacks) override;
    ASIOError disposeBuffers() override;
    ASIOError controlPanel() override;
    ASIOError future(int32_t selector, void* opt) override;
    ASIOError outputReady() override;

    // Called by the capture threads after a device appended a block: while
    // every recording device has a block of both channels waiting, moves one
    // of each into a packet and queues it.
    void AssemblePackets();
    // False (and the packet dropped) when the queue is full.
    bool QueuePacket(std::unique_ptr<CWavePacket> packet);

    static constexpr size_t kQueueLimit = 20000;

private:
    struct ChannelBuffer {
        int32_t channel = 0;
        std::vector<uint8_t> memory;  // both halves
    };

    void SelectDevices();
    int AddDevice(const WaveInDevice& device, int deviceId, int deviceCount);
    void BlockThreadProc();
    void RegNotifyProc();
    void CopyPacketToBuffers(const CWavePacket& packet);
    void SwitchBuffers();
    void SwitchBuffersTimeInfo();
    void FreeBuffersLocked();
    void TraceQueueStatistics();

    // Settings read at creation.
    int32_t blockSize_ = 512;
    int32_t bufferCount_ = 20;

    int32_t inputChannels_ = 0;
    int32_t outputChannels_ = 0;
    bool initialised_ = false;
    std::string errorMessage_;

    std::vector<WaveInDevice> deviceList_;
    std::array<std::unique_ptr<CWaveio>, kMaxWaveDevices> devices_;
    int deviceCount_ = 0;
    std::mutex assemblyMutex_;  // one packet at a time across the capture threads

    // Host buffers and callbacks; the block thread holds this lock while it
    // copies into the buffers and calls the host, so buffers are never freed
    // under it. Recursive: a host may dispose from inside its callback.
    std::recursive_mutex buffersMutex_;
    std::vector<ChannelBuffer> inputBuffers_;
    int32_t hostBufferSize_ = 512;
    ASIOCallbacks* callbacks_ = nullptr;
    bool timeInfoMode_ = false;
    bool timeCodeRead_ = false;
    ASIOTime asioTime_{};

    std::atomic<double> sampleRate_{16000.0};
    std::atomic<double> samplePosition_{0.0};
    std::atomic<uint64_t> systemTimeNs_{0};
    std::atomic<int32_t> bufferIndex_{0};
    std::atomic<bool> started_{false};
    // Counts starts: a block captured in an earlier run is never delivered in a later one.
    std::atomic<uint32_t> run_{0};

    // Block queue.
    std::mutex queueMutex_;
    std::condition_variable queueChanged_;
    std::deque<std::unique_ptr<CWavePacket>> queue_;
    bool blockThreadStop_ = false;
    plat::Thread blockThread_;

    plat::Event watchStop_{plat::EventReset::Auto};
    plat::Thread watchThread_;
};

}  // namespace tessaly
