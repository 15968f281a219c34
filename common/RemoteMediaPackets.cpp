/*
 * Builds and clones the audio, video and combined packets. The constructors pass each buffer
 * through CopyBytes, so a packet never points into the caller's memory. Clone starts from the copy
 * constructor or, for a shallow combined packet, from a default one, and returns a heap object the
 * caller must delete.
 */
#include "common/RemoteMediaPackets.h"

namespace {
// The count is 64 bits wide so that both int and uint32_t sizes fit: a negative int stays negative
// and yields nothing, and a large uint32_t stays positive.
template <typename Byte>
std::vector<Byte> CopyBytes(const Byte* bytes, int64_t count) {
    if (bytes == nullptr || count <= 0) return {};
    return std::vector<Byte>(bytes, bytes + count);
}
}  // namespace

// size keeps the number given even when no bytes are copied, so it can differ from data.size().
// first is narrowed to 32 bits.
CRemoteAudioPacket::CRemoteAudioPacket(long first_, int second_, int third_, int fourth_, int size_,
                                       const char* data_, int seventh_)
    : first(static_cast<int32_t>(first_)),
      second(second_),
      seventh(seventh_),
      size(size_),
      third(third_),
      fourth(fourth_),
      data(CopyBytes(data_, size_)) {}

CRemoteAudioPacket* CRemoteAudioPacket::Clone(bool deep) const {
    auto* copy = new CRemoteAudioPacket(*this);
    if (deep) {
        copy->seventh = 0;
    } else {
        // size is left alone and still gives the original byte count, while GetData now returns
        // null.
        copy->data.clear();
    }
    return copy;
}

CRemoteVideoPacket::CRemoteVideoPacket(char kind_, uint32_t size_, uint32_t third_, uint32_t fourth_,
                                       const unsigned char* data_, uint32_t sixth_)
    : kind(kind_), size(size_), sixth(sixth_), third(third_), fourth(fourth_), data(CopyBytes(data_, size_)) {}

CRemoteVideoPacket* CRemoteVideoPacket::Clone(bool deep) const {
    auto* copy = new CRemoteVideoPacket(*this);
    if (!deep) copy->data.clear();
    return copy;
}

// The two buffers are copied independently; either may be null while the other holds data.
CRemoteVideoAudioPacket::CRemoteVideoAudioPacket(char kind_, uint32_t size_, uint32_t third_, uint32_t fourth_,
                                                 const unsigned char* data_, uint32_t sixth_, long audioFirst_,
                                                 int audioSecond_, int audioThird_, int audioFourth_,
                                                 int audioSize_, const char* audioData_)
    : kind(kind_),
      size(size_),
      sixth(sixth_),
      third(third_),
      fourth(fourth_),
      data(CopyBytes(data_, size_)),
      audioFirst(static_cast<int32_t>(audioFirst_)),
      audioSecond(audioSecond_),
      audioSize(audioSize_),
      audioThird(audioThird_),
      audioFourth(audioFourth_),
      audioData(CopyBytes(audioData_, audioSize_)) {}

CRemoteVideoAudioPacket* CRemoteVideoAudioPacket::Clone(bool deep) const {
    if (deep) return new CRemoteVideoAudioPacket(*this);
    // kind and the video numbers keep their defaults here, unlike in a shallow CRemoteVideoPacket
    // clone.
    auto* copy = new CRemoteVideoAudioPacket();
    copy->audioFirst = audioFirst;
    copy->audioSecond = audioSecond;
    copy->audioSize = audioSize;
    copy->audioThird = audioThird;
    copy->audioFourth = audioFourth;
    return copy;
}
