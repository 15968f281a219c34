#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "CommonLibrary/serialization/RawAsciiPacker.h"
#include "CommonLibrary/serialization/RawMessage.h"

// Reads the audio messages of the meeting application. A message is a raw
// packer stream: the int "channels" C, then C entries of the int "channel"
// (0-7), the string "name" and the packed field "buffer" (16-bit mono PCM at
// 32000 Hz). The bytes come from another program, so a message is checked in
// full before any of it is used: one with a bad field, a channel outside 0-7,
// fewer entries than announced, bytes after the last entry, or a buffer longer
// than the recorder's block is refused as a whole.
class StreamingAudioMessage {
public:
    static constexpr int32_t kMaxMessageBytes = 102400;
    static constexpr int kChannelCount = 8;

    // blockBytes: the recorder's block per channel; longer buffers are refused.
    explicit StreamingAudioMessage(int32_t blockBytes = 0);
    void SetBlockBytes(int32_t blockBytes);

    // Reads one message. False with the reason when it is refused; the result
    // of an earlier read is then gone too.
    bool Read(const uint8_t* bytes, int32_t count, std::string* reason);

    // After a successful read: whether the message carried channel c, its
    // name and samples (a repeated channel's later buffer overwrites the
    // earlier bytes from the start), and the longest buffer of the message.
    bool HasChannel(int c) const { return present_[static_cast<size_t>(c)]; }
    const std::string& Name(int c) const { return names_[static_cast<size_t>(c)]; }
    const uint8_t* Samples(int c) const { return blocks_[static_cast<size_t>(c)].data(); }
    int32_t Length(int c) const { return lengths_[static_cast<size_t>(c)]; }
    int32_t FilledBytes() const { return filledBytes_; }

private:
    void Forget();

    int32_t blockBytes_ = 0;
    RawAsciiPacker packer_{"Audio"};
    RawMessage field_;
    std::array<std::vector<uint8_t>, kChannelCount> blocks_;
    std::array<int32_t, kChannelCount> lengths_{};
    std::array<bool, kChannelCount> present_{};
    std::array<std::string, kChannelCount> names_;
    int32_t filledBytes_ = 0;
};
