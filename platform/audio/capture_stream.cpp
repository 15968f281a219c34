/*
 * Forwards a recording stream's calls to a backend object that the loaded sound module makes at
 * the first Open. Until then the getters answer with false, zero or an empty string, and Start
 * fails with a reason.
 */
#include "platform/audio/capture_stream.h"

#include "platform/audio/audio_backend.h"

namespace plat::audio {

CaptureStream::CaptureStream() = default;

CaptureStream::~CaptureStream() { Close(); }

bool CaptureStream::Open(const Options& options, std::string* error) {
    // Stored before anything can fail, so FollowsDefault reflects the latest Open even if that
    // call returns false.
    options_ = options;
    // Close leaves the backend object in place, so a later Open uses it again.
    if (!backend_) {
        const AudioBackend* audio = LoadedAudioBackend(error);
        if (audio == nullptr) return false;
        backend_ = audio->NewCaptureStream();
    }
    return backend_->Open(options, packetHandler_, statusHandler_, error);
}

bool CaptureStream::Start(std::string* error) {
    if (!backend_) {
        *error = "the stream is not open";
        return false;
    }
    return backend_->Start(error);
}

void CaptureStream::Close() {
    if (backend_) backend_->Close();
}

bool CaptureStream::IsOpen() const { return backend_ && backend_->IsOpen(); }

std::string CaptureStream::CurrentSource() { return backend_ ? backend_->CurrentSource() : std::string(); }

uint64_t CaptureStream::DeliveredBytes() const { return backend_ ? backend_->DeliveredBytes() : 0; }

uint64_t CaptureStream::DroppedBytes() const { return backend_ ? backend_->DroppedBytes() : 0; }

uint64_t CaptureStream::HoleBytes() const { return backend_ ? backend_->HoleBytes() : 0; }

}  // namespace plat::audio
