#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/audio/capture_stream.h"
#include "recorder/engine/CQAudioElement.h"
#include "recorder/engine/capture/AudioEndpointLookup.h"

// Reads one endpoint as 16-bit mono at the rate asked for: an input
// directly, or, in loopback mode, what is played on an output (its monitor).
// Every packet goes to the packet handler on the stream's own thread; bytes
// the handler does not take are offered again with the next packet. Packets
// are handed on only once the own element has been shaped.
class CWASAPICapture {
public:
    // (bytes, user, byte count, out bytes taken) → true.
    using PacketHandler = bool (*)(const uint8_t* bytes, void* user, int32_t count, int32_t* taken);
    // Status and failure texts for the owner's log.
    using StatusSink = std::function<void(const std::string& text, bool isError)>;

    CWASAPICapture(const FoundAudioEndpoint& endpoint, bool followDefault, int role);
    ~CWASAPICapture();
    CWASAPICapture(const CWASAPICapture&) = delete;
    CWASAPICapture& operator=(const CWASAPICapture&) = delete;

    void SetStatusSink(StatusSink sink) { status_ = std::move(sink); }
    // Connects the stream, paused. False with the reason reported when the
    // endpoint is of the wrong kind for the mode or the server refuses it.
    bool Initialize(int latencyMs, uint32_t samplingRate, bool loopback);
    bool Start();
    // Ends the stream and its thread; no handler runs after it returns.
    void Stop();

    void SetPacketHandler(PacketHandler handler, void* user);
    // Shapes the own element (channel count × bytes); packets flow from then on.
    bool ShapeOwnElement(int32_t bytesPerChannel, double durationSeconds);

    int32_t GetBufferFrameCount() const { return bufferFrameCount_; }
    int32_t GetChannelCount() const { return 1; }
    int32_t GetFrameSize() const { return 2; }
    uint32_t GetSamplingRate() const { return samplingRate_; }
    bool IsLoopback() const { return loopback_; }
    const FoundAudioEndpoint& Endpoint() const { return endpoint_; }
    plat::audio::CaptureStream& Stream() { return stream_; }

private:
    size_t OnPacket(const uint8_t* bytes, size_t count);
    void Report(const std::string& text, bool isError);

    FoundAudioEndpoint endpoint_;
    bool followDefault_;
    int role_;
    bool loopback_ = false;
    uint32_t samplingRate_ = 0;
    int32_t bufferFrameCount_ = 0;
    plat::audio::CaptureStream stream_;
    std::atomic<PacketHandler> handler_{nullptr};
    std::atomic<void*> handlerUser_{nullptr};
    std::atomic<bool> shaped_{false};
    CQAudioElement element_;
    StatusSink status_;
};
