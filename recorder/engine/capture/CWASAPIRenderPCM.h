#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/audio/silent_output_stream.h"
#include "recorder/engine/capture/AudioEndpointLookup.h"

// Plays silence on the output whose monitor the loopback client records, so
// that the output keeps running while nothing else plays on it.
class CWASAPIRenderPCM {
public:
    using StatusSink = std::function<void(const std::string& text, bool isError)>;

    CWASAPIRenderPCM(const FoundAudioEndpoint& endpoint, bool followDefault, int role);
    ~CWASAPIRenderPCM();
    CWASAPIRenderPCM(const CWASAPIRenderPCM&) = delete;
    CWASAPIRenderPCM& operator=(const CWASAPIRenderPCM&) = delete;

    void SetStatusSink(StatusSink sink) { status_ = std::move(sink); }
    // False when the endpoint is not an output.
    bool Initialize(int latencyMs, uint32_t samplingRate, bool loopback);
    // Starts the silent stream; false (reported) when the server refuses it.
    bool Start();
    void Stop();
    uint64_t WrittenBytes() const { return stream_.WrittenBytes(); }

private:
    FoundAudioEndpoint endpoint_;
    int latencyMs_ = 0;
    uint32_t samplingRate_ = 0;
    plat::audio::SilentOutputStream stream_;
    StatusSink status_;
};
