#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace plat::audio {

class CaptureStreamBackend;

// One recording stream of 16-bit signed little-endian mono samples at a
// chosen rate; the server converts from the device's own format. It runs on
// its connection's loop thread: every packet goes to the packet handler
// there. The handler may take fewer bytes than offered; the rest is kept and
// offered again, first, with the next packet (nothing is lost until the
// backlog passes maxBacklogMs, when the oldest bytes are dropped and reported).
//
// A stream opened on a named source stays on it: when that device goes away
// the stream fails and reports it, and is never moved to another device. A
// stream opened on the default source follows the default: the server moves
// it when the user picks another default input, and the move is reported.
class CaptureStream {
public:
    // Returns the bytes taken (at most count).
    using PacketHandler = std::function<size_t(const uint8_t* bytes, size_t count)>;
    // Texts for the owner's log; isError marks failures.
    using StatusHandler = std::function<void(const std::string& text, bool isError)>;

    struct Options {
        std::string source;  // server name of the source; empty: the default input
        uint32_t samplingRate = 16000;
        int latencyMs = 80;  // the size of the packets asked for
        int maxBacklogMs = 2000;
        std::string streamName = "capture";
        int connectTimeoutMs = 5000;
    };

    CaptureStream();
    ~CaptureStream();
    CaptureStream(const CaptureStream&) = delete;
    CaptureStream& operator=(const CaptureStream&) = delete;

    // Both handlers are set before Open and never change afterwards.
    void SetPacketHandler(PacketHandler handler) { packetHandler_ = std::move(handler); }
    void SetStatusHandler(StatusHandler handler) { statusHandler_ = std::move(handler); }

    // Connects the stream; false with the reason when the server or the
    // source refuses it, or the sound module cannot be loaded. The stream
    // runs from here (so the server sets its pace from the start), but
    // packets are handed on only after Start.
    bool Open(const Options& options, std::string* error);
    // Hands packets on from now; false with the reason when the stream ended.
    bool Start(std::string* error);
    // Ends the stream and its thread; no handler runs after it returns.
    void Close();

    bool IsOpen() const;
    bool FollowsDefault() const { return options_.source.empty(); }
    // The source the stream records now.
    std::string CurrentSource();
    // Bytes given to the handler and bytes dropped from an overgrown backlog.
    uint64_t DeliveredBytes() const;
    uint64_t DroppedBytes() const;
    // Packets that came with the silent flag of the server (holes).
    uint64_t HoleBytes() const;
    int FrameBytes() const { return 2; }

private:
    Options options_;
    PacketHandler packetHandler_;
    StatusHandler statusHandler_;
    std::unique_ptr<CaptureStreamBackend> backend_;  // made by the sound module at the first Open
};

}  // namespace plat::audio
