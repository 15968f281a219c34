/*
 * Connects one endpoint to a capture stream and passes the stream's packets to a plain function
 * pointer. Initialize checks the endpoint's kind against the mode, picks the source and opens the
 * stream; Start then sets it running. OnPacket takes nothing until both SetPacketHandler and
 * ShapeOwnElement have been called, and these share atomics with it because packets arrive on the
 * stream's thread.
 */
#include "recorder/engine/capture/CWASAPICapture.h"

#include <cstdio>

#include "platform/fmt/c_format.h"

CWASAPICapture::CWASAPICapture(const FoundAudioEndpoint& endpoint, bool followDefault, int role)
    : endpoint_(endpoint), followDefault_(followDefault), role_(role) {}

CWASAPICapture::~CWASAPICapture() {
    // The stream is declared before element_ and status_ and so would be destroyed after them;
    // closing it here ends the callbacks while the members they use still exist.
    Stop();
}

void CWASAPICapture::Report(const std::string& text, bool isError) {
    // Failures are logged, never shown in a box: this may run on the
    // stream's thread, which must not wait for a person.
    if (isError) std::printf("%s\n", text.c_str());
    if (status_) status_(text, isError);
}

bool CWASAPICapture::Initialize(int latencyMs, uint32_t samplingRate, bool loopback) {
    using plat::audio::AudioEndpoint;
    loopback_ = loopback;
    samplingRate_ = samplingRate;
    const AudioEndpoint& device = endpoint_.endpoint;
    plat::audio::CaptureStream::Options options;
    if (loopback) {
        if (device.kind != AudioEndpoint::Kind::Output || device.monitorSource.empty()) {
            Report("Unable to initialize audio client: \"" + device.description +
                       "\" is an input; a loopback device must be an output",
                   true);
            return false;
        }
        options.source = device.monitorSource;
    } else {
        if (device.kind != AudioEndpoint::Kind::Input) {
            Report("Unable to initialize audio client: \"" + device.description +
                       "\" is an output; record it as the loopback device",
                   true);
            return false;
        }
        // An empty source stands for the default input, so the device's own name is passed only
        // when the default is not followed.
        options.source = followDefault_ ? std::string() : device.name;
    }
    options.samplingRate = samplingRate;
    options.latencyMs = latencyMs;
    options.streamName = loopback ? "loopback" : "capture";
    stream_.SetPacketHandler([this](const uint8_t* bytes, size_t count) { return OnPacket(bytes, count); });
    stream_.SetStatusHandler([this](const std::string& text, bool isError) { Report(text, isError); });
    std::string error;
    if (!stream_.Open(options, &error)) {
        Report("Unable to initialize audio client: " + error, true);
        return false;
    }
    // The engine's buffer: latency worth of frames.
    bufferFrameCount_ = static_cast<int32_t>(static_cast<int64_t>(samplingRate) * latencyMs / 1000);
    Report(plat::Format(" * %s client on \"%s\" (%s), %u Hz, %d frames", loopback ? "loopback" : "capture",
                        device.description.c_str(), options.source.empty() ? "default input" : options.source.c_str(),
                        samplingRate, bufferFrameCount_),
           false);
    return true;
}

bool CWASAPICapture::Start() {
    if (!stream_.IsOpen()) return false;
    std::string error;
    if (!stream_.Start(&error)) {
        Report("Unable to start capture client: " + error, true);
        return false;
    }
    return true;
}

void CWASAPICapture::Stop() {
    stream_.Close();
}

void CWASAPICapture::SetPacketHandler(PacketHandler handler, void* user) {
    // The user pointer is stored first because OnPacket loads the handler first: once it sees a
    // newly installed handler, that handler's user pointer is already there.
    handlerUser_.store(user);
    handler_.store(handler);
}

bool CWASAPICapture::ShapeOwnElement(int32_t bytesPerChannel, double durationSeconds) {
    // The shape is fixed by the first success. Later calls return true without allocating again,
    // whatever size they ask for; a size of zero or less before that returns false.
    if (shaped_.load() || bytesPerChannel <= 0) return shaped_.load();
    if (!element_.AllocateChannels(GetChannelCount(), bytesPerChannel, durationSeconds)) return false;
    shaped_.store(true);
    return true;
}

size_t CWASAPICapture::OnPacket(const uint8_t* bytes, size_t count) {
    PacketHandler handler = handler_.load();
    // Before the device has shaped the element nothing is taken; the stream
    // keeps the bytes.
    if (handler == nullptr || !shaped_.load()) return 0;
    int32_t taken = 0;
    // The handler counts in 32 bits, so a larger packet is offered only up to INT32_MAX and the
    // rest counts as not taken. A handler that leaves taken alone, or sets it negative, has taken
    // nothing.
    const auto offered = static_cast<int32_t>(count > static_cast<size_t>(INT32_MAX) ? INT32_MAX : count);
    handler(bytes, handlerUser_.load(), offered, &taken);
    return taken < 0 ? 0 : static_cast<size_t>(taken);
}
