// A deterministic ASIO driver for the host's tests, built as an in-process
// server library and registered in the store like any driver. It reads its
// settings from its driver key when it is initialised ("Inputs",
// "Buffer Size", "Sample Rate", "Sample Type", "Switch Count"; "Init Fails",
// and "Stop Fails", "Stop Leaves Thread" and "Dispose Fails" read at each
// call) and, once started,
// delivers "Switch Count" buffer halves of the ramp (RampSignal.h) encoded
// in the chosen sample type: as fast as the host takes them, or, once a test
// gave it a clock (RampDriverUseClock), each when its last sample would
// have been captured on that clock. Paced so, it can stall as hardware does
// from "Stall At" (a switch number) for "Stall Switches": "Stall Kind" 1
// loses those buffers (the driver lost its clock: the ramp goes on at the
// later samples), 2 holds its thread back and hands them over late, all at
// once when the stall is over.
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "platform/asio/asio.h"
#include "platform/com/hresult.h"
#include "platform/registry/registry.h"
#include "platform/time/engine_clock.h"
#include "recorder/engine/asio/tests/RampSignal.h"

using namespace plat::com;

namespace {

std::atomic<int> g_objects{0};
std::atomic<plat::Clock*> g_clock{nullptr};

uint32_t Setting(const char* name, uint32_t fallback) {
    plat::registry::Key key;
    uint32_t value = fallback;
    if (plat::registry::Key::Open(plat::registry::Root::LocalMachine, asio_test::kRampDriverKey, &key) ==
        plat::registry::Result::Ok)
        key.GetDword(name, &value);
    return value;
}

void PutBytes(uint64_t value, int bytes, bool bigEndian, uint8_t* out) {
    for (int i = 0; i < bytes; ++i) {
        const int shift = bigEndian ? 8 * (bytes - 1 - i) : 8 * i;
        out[i] = static_cast<uint8_t>(value >> shift);
    }
}

// A float that the host's scaling by 32767 and truncation turns back into v.
double FloatFor(int16_t v) { return (v >= 0 ? v + 0.5 : v - 0.5) / 32767.0; }

// Encodes v as one sample of type; the bits below the 16 that matter carry
// noise from n, which the host must drop.
int Encode(ASIOSampleType type, int16_t v, int64_t n, uint8_t* out) {
    const bool big = type < ASIOSTInt16LSB;
    const auto u16 = static_cast<uint16_t>(v);
    const auto noise = static_cast<uint32_t>(n * 2654435761u);
    switch (type) {
        case ASIOSTInt16LSB: case ASIOSTInt16MSB: PutBytes(u16, 2, big, out); return 2;
        case ASIOSTInt24LSB: case ASIOSTInt24MSB: PutBytes((uint32_t(u16) << 8) | (noise & 0xFF), 3, big, out); return 3;
        case ASIOSTInt32LSB: case ASIOSTInt32MSB:
            PutBytes((uint32_t(u16) << 16) | (noise & 0xFFFF), 4, big, out);
            return 4;
        case ASIOSTInt32LSB24: case ASIOSTInt32MSB24: {
            const int32_t value = (int32_t(v) << 8) | int32_t(noise & 0xFF);
            PutBytes(static_cast<uint32_t>(value), 4, big, out);
            return 4;
        }
        case ASIOSTFloat32LSB: case ASIOSTFloat32MSB: {
            const auto f = static_cast<float>(FloatFor(v));
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            PutBytes(bits, 4, big, out);
            return 4;
        }
        case ASIOSTFloat64LSB: case ASIOSTFloat64MSB: {
            const double d = FloatFor(v);
            uint64_t bits;
            std::memcpy(&bits, &d, 8);
            PutBytes(bits, 8, big, out);
            return 8;
        }
        default: return 0;
    }
}

int WidthOf(ASIOSampleType type) {
    uint8_t scratch[8];
    return Encode(type, 0, 0, scratch);
}

class RampDriver final : public IASIO {
public:
    RampDriver() { ++g_objects; }
    ~RampDriver() {
        stopRequested_ = true;
        wake_.Request();
        if (thread_.joinable()) thread_.join();
        --g_objects;
    }

    HRESULT QueryInterface(const Guid& iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (iid == asio_test::kRampDriverClsid || iid == plat::com::Guid{0, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}}) {
            AddRef();
            *object = static_cast<IASIO*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        const uint32_t left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    ASIOBool init(void*) override {
        inputs_ = static_cast<int32_t>(Setting("Inputs", 2));
        bufferSize_ = static_cast<int32_t>(Setting("Buffer Size", 256));
        rate_ = static_cast<int32_t>(Setting("Sample Rate", 48000));
        type_ = static_cast<ASIOSampleType>(Setting("Sample Type", ASIOSTInt32LSB));
        switchCount_ = static_cast<int32_t>(Setting("Switch Count", 100));
        stallAt_ = static_cast<int64_t>(Setting("Stall At", 0xFFFFFFFFu));
        stallSwitches_ = static_cast<int64_t>(Setting("Stall Switches", 0));
        stallKind_ = Setting("Stall Kind", 0);
        if (Setting("Init Fails", 0) != 0) {
            std::strcpy(error_, "The ramp driver was told to fail");
            return ASIOFalse;
        }
        return ASIOTrue;
    }
    void getDriverName(char* name) override { std::strcpy(name, "Ramp Test Driver"); }
    int32_t getDriverVersion() override { return 3; }
    void getErrorMessage(char* text) override { std::strcpy(text, error_); }

    ASIOError start() override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (callbacks_ == nullptr || thread_.joinable()) return ASE_NotPresent;
        stopRequested_ = false;
        wake_.Reset();
        thread_ = std::thread([this] { Run(); });
        return ASE_OK;
    }
    ASIOError stop() override {
        if (Setting("Stop Fails", 0) != 0) return ASE_HWMalfunction;
        std::lock_guard<std::mutex> lock(mutex_);
        stopRequested_ = true;
        wake_.Request();
        // As some hardware drivers do, it may return while its thread is
        // still inside a switch (joined at the next stop or on release).
        if (Setting("Stop Leaves Thread", 0) == 0 && thread_.joinable()) thread_.join();
        return ASE_OK;
    }
    ASIOError getChannels(int32_t* inputs, int32_t* outputs) override {
        *inputs = inputs_;
        *outputs = 0;
        return ASE_OK;
    }
    ASIOError getLatencies(int32_t* in, int32_t* out) override {
        *in = *out = bufferSize_;
        return ASE_OK;
    }
    ASIOError getBufferSize(int32_t* minSize, int32_t* maxSize, int32_t* preferred, int32_t* granularity) override {
        *minSize = *maxSize = *preferred = bufferSize_;
        *granularity = 0;
        return ASE_OK;
    }
    ASIOError canSampleRate(ASIOSampleRate rate) override { return rate == rate_ ? ASE_OK : ASE_NoClock; }
    ASIOError getSampleRate(ASIOSampleRate* rate) override {
        *rate = rate_;
        return ASE_OK;
    }
    ASIOError setSampleRate(ASIOSampleRate rate) override { return canSampleRate(rate); }
    ASIOError getClockSources(ASIOClockSource*, int32_t* count) override {
        *count = 0;
        return ASE_OK;
    }
    ASIOError setClockSource(int32_t) override { return ASE_OK; }
    ASIOError getSamplePosition(ASIOSamples*, ASIOTimeStamp*) override { return ASE_NotPresent; }
    ASIOError getChannelInfo(ASIOChannelInfo* info) override {
        if (info->channel < 0 || info->channel >= inputs_ || !info->isInput) return ASE_InvalidParameter;
        info->isActive = ASIOTrue;
        info->channelGroup = 0;
        info->type = type_;
        std::strcpy(info->name, "Ramp");
        return ASE_OK;
    }
    ASIOError createBuffers(ASIOBufferInfo* infos, int32_t count, int32_t size, ASIOCallbacks* callbacks) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (size != bufferSize_ || count > inputs_) return ASE_InvalidMode;
        const int width = WidthOf(type_);
        memory_.assign(static_cast<size_t>(count), std::vector<uint8_t>(2 * static_cast<size_t>(size) * width));
        channels_.clear();
        for (int32_t i = 0; i < count; ++i) {
            infos[i].buffers[0] = memory_[static_cast<size_t>(i)].data();
            infos[i].buffers[1] = memory_[static_cast<size_t>(i)].data() + static_cast<size_t>(size) * width;
            channels_.push_back(infos[i].channelNum);
        }
        callbacks_ = callbacks;
        timeInfo_ = callbacks->asioMessage(kAsioSupportsTimeInfo, 0, nullptr, nullptr) != 0;
        return ASE_OK;
    }
    ASIOError disposeBuffers() override {
        stop();
        if (Setting("Dispose Fails", 0) != 0) return ASE_InvalidMode;
        std::lock_guard<std::mutex> lock(mutex_);
        callbacks_ = nullptr;
        memory_.clear();
        return ASE_OK;
    }
    ASIOError controlPanel() override { return ASE_NotPresent; }
    ASIOError future(int32_t, void*) override { return ASE_InvalidParameter; }
    ASIOError outputReady() override { return ASE_NotPresent; }

private:
    void Run() {
        const int width = WidthOf(type_);
        plat::Clock* clock = g_clock.load();
        const int64_t origin = clock ? clock->CounterNs() : 0;
        const double switchNs = 1e9 * bufferSize_ / rate_;
        const int64_t stallEnd = stallAt_ + stallSwitches_;
        for (int32_t k = 0; k < switchCount_ && !stopRequested_.load(); ++k) {
            const bool stalled = k >= stallAt_ && k < stallEnd;
            if (clock) {
                // A late switch waits for the stall's end, then comes at once.
                const int64_t due = stalled && stallKind_ == 2 ? stallEnd : k + 1;
                if (!clock->WaitUntil(origin + static_cast<int64_t>(due * switchNs), wake_)) return;
                if (stalled && stallKind_ == 1) continue;
            }
            const int index = k % 2;
            for (size_t i = 0; i < memory_.size(); ++i) {
                uint8_t* half = memory_[i].data() + static_cast<size_t>(index) * bufferSize_ * width;
                for (int32_t j = 0; j < bufferSize_; ++j) {
                    const int64_t n = int64_t(k) * bufferSize_ + j;
                    Encode(type_, asio_test::RampValue(channels_[i], n), n, half + static_cast<size_t>(j) * width);
                }
            }
            if (timeInfo_) {
                ASIOTime time{};
                callbacks_->bufferSwitchTimeInfo(&time, index, ASIOTrue);
            } else {
                callbacks_->bufferSwitch(index, ASIOTrue);
            }
        }
    }

    std::atomic<uint32_t> refs_{0};
    int32_t inputs_ = 0, bufferSize_ = 0, rate_ = 0, switchCount_ = 0;
    ASIOSampleType type_ = ASIOSTInt32LSB;
    char error_[124] = "";
    std::mutex mutex_;
    std::thread thread_;
    std::atomic<bool> stopRequested_{false};
    plat::ClockWake wake_;
    int64_t stallAt_ = 0, stallSwitches_ = 0;
    uint32_t stallKind_ = 0;
    std::vector<std::vector<uint8_t>> memory_;
    std::vector<int32_t> channels_;
    ASIOCallbacks* callbacks_ = nullptr;
    bool timeInfo_ = false;
};

class Factory final : public IClassFactory {
public:
    HRESULT QueryInterface(const Guid&, void** object) override {
        AddRef();
        *object = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        const uint32_t left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT CreateInstance(IUnknown* outer, const Guid& iid, void** object) override {
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        auto* driver = new (std::nothrow) RampDriver();
        if (driver == nullptr) return E_OUTOFMEMORY;
        driver->AddRef();
        const HRESULT hr = driver->QueryInterface(iid, object);
        driver->Release();
        return hr;
    }
    HRESULT LockServer(int32_t) override { return S_OK; }

private:
    std::atomic<uint32_t> refs_{0};
};

}  // namespace

#define RAMP_EXPORT extern "C" __attribute__((visibility("default")))

RAMP_EXPORT HRESULT DllGetClassObject(const Guid* clsid, const Guid* /*iid*/, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (clsid == nullptr || *clsid != asio_test::kRampDriverClsid) return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new (std::nothrow) Factory();
    if (factory == nullptr) return E_OUTOFMEMORY;
    factory->AddRef();
    *object = static_cast<IClassFactory*>(factory);
    return S_OK;
}

RAMP_EXPORT HRESULT DllCanUnloadNow() { return g_objects.load() > 0 ? S_FALSE : S_OK; }

// The clock the drivers started from now on pace their buffer switches by
// (a test's manual clock, which must outlive them); null: as fast as taken.
RAMP_EXPORT void RampDriverUseClock(plat::Clock* clock) { g_clock.store(clock); }
