#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Plays the meeting application in tests: builds its audio messages and
// sends them, one message per send, over the recorder's socket.
namespace feeder {

struct Entry {
    int32_t channel = 0;
    std::string name;
    std::vector<int16_t> samples;
};

// The message bytes: "channels", then per entry "channel", "name", "buffer".
std::string BuildMessage(const std::vector<Entry>& entries);
// The same with the channel count given separately (for damaged messages).
std::string BuildMessage(int32_t announcedChannels, const std::vector<Entry>& entries);
// 3200 samples (one 6400-byte block) whose values identify channel and block.
std::vector<int16_t> BlockSamples(int32_t channel, int32_t block, int32_t count = 3200);

class Client {
public:
    Client() = default;
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    bool Connect(const std::string& path);
    bool Send(const std::string& message);
    void Close();

private:
    int fd_ = -1;
};

}  // namespace feeder
