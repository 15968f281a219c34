/*
 * Declares a recording stream that holds a server connection of its own and one raw stream handle
 * on it. Events come in through static functions with a void pointer argument, because the C
 * library can only call plain functions. Bytes left over by the packet handler wait in a vector
 * between packets, and the byte totals are atomics so that the getters can read them without the
 * loop lock.
 */
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/audio/audio_backend.h"
#include "platform/audio/backend/pulse_connection.h"

struct pa_stream;

namespace plat::audio {

// A CaptureStream's recording stream on the sound server (capture_stream.h
// says what it does).
class PulseCaptureStream final : public CaptureStreamBackend {
public:
    PulseCaptureStream() = default;
    ~PulseCaptureStream() override;

    bool Open(const CaptureStream::Options& options, CaptureStream::PacketHandler packets,
              CaptureStream::StatusHandler status, std::string* error) override;
    bool Start(std::string* error) override;
    void Close() override;
    bool IsOpen() const override { return stream_ != nullptr; }
    std::string CurrentSource() override;
    uint64_t DeliveredBytes() const override { return delivered_.load(); }
    uint64_t DroppedBytes() const override { return dropped_.load(); }
    uint64_t HoleBytes() const override { return holes_.load(); }

private:
    static void OnRead(pa_stream* stream, size_t bytes, void* user);
    static void OnState(pa_stream* stream, void* user);
    static void OnMoved(pa_stream* stream, void* user);
    static void OnSuspended(pa_stream* stream, void* user);
    bool FollowsDefault() const { return options_.source.empty(); }
    void Deliver(const uint8_t* bytes, size_t count);
    void Report(const std::string& text, bool isError);

    // The destructor of this member stops the loop and drops the context. The stream belongs to
    // that context and stream_ is a raw pointer, so the stream has to be released before this
    // member goes.
    PulseConnection connection_;
    pa_stream* stream_ = nullptr;
    CaptureStream::Options options_;
    CaptureStream::PacketHandler packetHandler_;
    CaptureStream::StatusHandler statusHandler_;
    std::vector<uint8_t> backlog_;  // bytes the handler has not taken yet
    bool started_ = false;  // under the loop lock
    bool overrunReported_ = false;
    bool holeReported_ = false;
    std::atomic<uint64_t> delivered_{0};
    std::atomic<uint64_t> dropped_{0};
    std::atomic<uint64_t> holes_{0};
};

}  // namespace plat::audio
