/*
 * Builds audio messages with the recorder's own packer and sends them over a Unix socket, as a
 * client process would. A test calls Connect, then passes each BuildMessage result to Send;
 * BlockSamples supplies audio that can be recognised again at the far end.
 */
#include "recorder/engine/capture/tests/MeetingAppFeeder.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "CommonLibrary/serialization/RawAsciiPacker.h"
#include "CommonLibrary/serialization/RawMessage.h"

namespace feeder {

std::string BuildMessage(const std::vector<Entry>& entries) {
    return BuildMessage(static_cast<int32_t>(entries.size()), entries);
}

// The announced count is written as given and not compared with the entries, so the two can
// disagree on purpose.
std::string BuildMessage(int32_t announcedChannels, const std::vector<Entry>& entries) {
    RawAsciiPacker packer("Audio");
    packer.PutInt("channels", announcedChannels);
    for (const Entry& entry : entries) {
        packer.PutInt("channel", entry.channel);
        packer.PutString("name", entry.name);
        RawMessage samples(entry.samples.data(), static_cast<int32_t>(entry.samples.size() * 2));
        packer.PutPacked("buffer", &samples);
    }
    RawMessage* bytes = packer.SaveToBuffer();
    std::string out(reinterpret_cast<const char*>(bytes->GetData()), static_cast<size_t>(bytes->GetLength()));
    // The packed buffer is the caller's to delete, which is why its bytes are copied into the
    // string first.
    delete bytes;
    return out;
}

std::vector<int16_t> BlockSamples(int32_t channel, int32_t block, int32_t count) {
    std::vector<int16_t> samples(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        // Channel 1, block 3, sample 8 gives 1000 + 30 + 1 - 20000 = -18969. Block numbers must
        // stay below 100, or they run into the next channel's values.
        samples[static_cast<size_t>(i)] = static_cast<int16_t>(channel * 1000 + block * 10 + (i % 7) - 20000);
    }
    return samples;
}

Client::~Client() { Close(); }

bool Client::Connect(const std::string& path) {
    Close();
    // SOCK_SEQPACKET keeps message boundaries, so one send arrives as one message.
    fd_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        Close();
        return false;
    }
    return true;
}

bool Client::Send(const std::string& message) {
    if (fd_ < 0) return false;
    // MSG_NOSIGNAL turns a closed peer into a false result instead of a SIGPIPE that would end the
    // test process.
    return send(fd_, message.data(), message.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(message.size());
}

void Client::Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

}  // namespace feeder
