/*
 * Keeps an output busy with a silent stream. Initialize checks that the endpoint is an output and
 * stores the rate and latency; the stream itself is opened in Start, so a refusal by the server
 * shows up there. Failures are printed and also go to the status sink when one is set.
 */
#include "recorder/engine/capture/CWASAPIRenderPCM.h"

#include <cstdio>

CWASAPIRenderPCM::CWASAPIRenderPCM(const FoundAudioEndpoint& endpoint, bool, int) : endpoint_(endpoint) {}

CWASAPIRenderPCM::~CWASAPIRenderPCM() {
    Stop();
}

bool CWASAPIRenderPCM::Initialize(int latencyMs, uint32_t samplingRate, bool) {
    if (endpoint_.endpoint.kind != plat::audio::AudioEndpoint::Kind::Output) {
        const std::string text = "Unable to initialize audio client: \"" + endpoint_.endpoint.description +
                                 "\" is not an output";
        std::printf("%s\n", text.c_str());
        if (status_) status_(text, true);
        return false;
    }
    latencyMs_ = latencyMs;
    samplingRate_ = samplingRate;
    return true;
}

bool CWASAPIRenderPCM::Start() {
    // A rate of zero means that Initialize has not succeeded yet, or was given no usable rate.
    if (samplingRate_ == 0) return false;
    std::string error;
    if (!stream_.Open(endpoint_.endpoint.name, samplingRate_, latencyMs_, &error)) {
        const std::string text = "Unable to start render client: " + error;
        std::printf("%s\n", text.c_str());
        if (status_) status_(text, true);
        return false;
    }
    return true;
}

void CWASAPIRenderPCM::Stop() {
    stream_.Close();
}
