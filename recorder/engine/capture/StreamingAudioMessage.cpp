/*
 * Unpacks one message into a fixed block per channel. A message holds a channel count, then for
 * each entry an index, a name and a packed buffer. Read forgets the previous message first, and
 * again on a failure midway, so a rejected message leaves no channel marked present.
 */
#include "recorder/engine/capture/StreamingAudioMessage.h"

#include <cstring>

#include "platform/fmt/c_format.h"

StreamingAudioMessage::StreamingAudioMessage(int32_t blockBytes) {
    SetBlockBytes(blockBytes);
}

void StreamingAudioMessage::SetBlockBytes(int32_t blockBytes) {
    blockBytes_ = blockBytes < 0 ? 0 : blockBytes;
    for (auto& block : blocks_) block.assign(static_cast<size_t>(blockBytes_), 0);
    Forget();
}

// Block bytes and names stay as they were; present_ and lengths_ decide what is valid.
void StreamingAudioMessage::Forget() {
    present_.fill(false);
    lengths_.fill(0);
    filledBytes_ = 0;
}

bool StreamingAudioMessage::Read(const uint8_t* bytes, int32_t count, std::string* reason) {
    Forget();
    if (bytes == nullptr || count <= 0 || count > kMaxMessageBytes) {
        *reason = plat::Format("message of %d bytes", count);
        return false;
    }
    RawMessage message(bytes, count);
    packer_.LoadFromBuffer(&message);
    int32_t entries = 0;
    if (!packer_.GetInt("channels", &entries) || entries < 0) {
        *reason = "no valid channel count";
        return false;
    }
    for (int32_t i = 0; i < entries; ++i) {
        int32_t index = -1;
        std::string name;
        field_.Rewind();
        if (!packer_.GetInt("channel", &index) || !packer_.GetString("name", &name) ||
            !packer_.GetPacked("buffer", &field_)) {
            Forget();
            *reason = plat::Format("entry %d of %d is incomplete", i, entries);
            return false;
        }
        if (index < 0 || index >= kChannelCount) {
            Forget();
            *reason = plat::Format("channel index %d", index);
            return false;
        }
        const int32_t length = field_.GetLength();
        // This must come before the copy, since the block holds just blockBytes_ bytes.
        if (length > blockBytes_) {
            Forget();
            *reason = plat::Format("buffer of %d bytes for a block of %d", length, blockBytes_);
            return false;
        }
        const auto c = static_cast<size_t>(index);
        if (length > 0) std::memcpy(blocks_[c].data(), field_.GetData(), static_cast<size_t>(length));
        // When a channel occurs twice, the longer length stays: 200 bytes followed by 120 leave
        // length 200, with bytes 120 to 199 from the first entry and the name from the second.
        if (!present_[c] || length > lengths_[c]) lengths_[c] = length;
        present_[c] = true;
        names_[c] = std::move(name);
        if (length > filledBytes_) filledBytes_ = length;
    }
    if (packer_.HasMoreData()) {
        Forget();
        *reason = "bytes after the last entry";
        return false;
    }
    return true;
}
