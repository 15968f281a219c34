// Remote audio, video and combined packets: defaults, clones and copies.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/RemoteMediaPackets.h"

namespace {

TEST(RemoteMediaPacketAudio, ClonesKeepOrDropTheDataAndTheSeventhField) {
    const char bytes[] = "abcdef";
    const CRemoteAudioPacket p(1, 2, 3, 4, 6, bytes, 77);
    // The packet must hold its own copy of the bytes, not the caller's pointer.
    ASSERT_NE(p.GetData(), bytes);
    EXPECT_EQ(std::string(p.GetData(), 6), "abcdef");

    std::unique_ptr<CRemoteAudioPacket> deep(p.Clone(true));
    // The deep clone carries the data but resets this field to 0; the shallow one below does the
    // opposite and keeps 77.
    EXPECT_EQ(deep->seventh, 0);
    EXPECT_EQ(deep->size, 6);
    EXPECT_EQ(deep->fourth, 4);
    ASSERT_NE(deep->GetData(), nullptr);
    EXPECT_NE(deep->GetData(), p.GetData());
    EXPECT_EQ(std::string(deep->GetData(), 6), "abcdef");

    std::unique_ptr<CRemoteAudioPacket> shallow(p.Clone(false));
    EXPECT_EQ(shallow->seventh, 77);
    // The size stays 6 although the bytes are gone, so a size above 0 does not prove that GetData
    // gives a buffer.
    EXPECT_EQ(shallow->size, 6);
    EXPECT_EQ(shallow->GetData(), nullptr);

    const CRemoteAudioPacket empty;
    EXPECT_EQ(empty.first, -1);
    EXPECT_EQ(empty.size, -1);
    EXPECT_EQ(empty.GetData(), nullptr);
    // A size the buffer does not back and a null buffer copy nothing.
    EXPECT_EQ(CRemoteAudioPacket(1, 2, 3, 4, -5, bytes, 0).GetData(), nullptr);
    EXPECT_EQ(CRemoteAudioPacket(1, 2, 3, 4, 5, nullptr, 0).GetData(), nullptr);
}

TEST(RemoteMediaPacketVideo, DefaultsClonesAndCombinedPackets) {
    const CRemoteVideoPacket empty;
    EXPECT_EQ(empty.kind, 'J');
    // These fields are unsigned, so the "not set" value of -1 reads as 0xFFFFFFFF.
    EXPECT_EQ(empty.size, 0xFFFFFFFFu);
    EXPECT_EQ(empty.sixth, 0xFFFFFFFFu);
    EXPECT_EQ(empty.third, 0xFFFFFFFFu);
    EXPECT_EQ(empty.fourth, 0xFFFFFFFFu);

    const unsigned char frame[4] = {1, 2, 3, 4};
    const CRemoteVideoPacket v('M', 4, 640, 480, frame, 9);
    // Clone returns a new object that the caller must delete.
    std::unique_ptr<CRemoteVideoPacket> deep(v.Clone(true)), shallow(v.Clone(false));
    EXPECT_EQ(deep->kind, 'M');
    ASSERT_NE(deep->GetData(), nullptr);
    EXPECT_EQ(deep->GetData()[3], 4);
    EXPECT_EQ(shallow->sixth, 9u);
    EXPECT_EQ(shallow->GetData(), nullptr);

    const char sound[3] = {'x', 'y', 'z'};
    const CRemoteVideoAudioPacket both('M', 4, 640, 480, frame, 9, 11, 12, 13, 14, 3, sound);
    // Unlike the plain video clone, which keeps its sixth field at 9, a combined packet cloned
    // without data puts the video fields back to their defaults. The audio numbers stay, audioSize
    // included, while both buffers are empty.
    std::unique_ptr<CRemoteVideoAudioPacket> flat(both.Clone(false));
    EXPECT_EQ(flat->kind, 'J');
    EXPECT_EQ(flat->size, 0xFFFFFFFFu);
    EXPECT_TRUE(flat->data.empty());
    EXPECT_TRUE(flat->audioData.empty());
    EXPECT_EQ(flat->audioFirst, 11);
    EXPECT_EQ(flat->audioSize, 3);
    std::unique_ptr<CRemoteVideoAudioPacket> full(both.Clone(true));
    EXPECT_EQ(full->kind, 'M');
    EXPECT_EQ(full->sixth, 9u);
    EXPECT_EQ(std::string(full->audioData.begin(), full->audioData.end()), "xyz");

    // Copies own their bytes: the original outlives a copy and the other way round.
    auto copy = std::make_unique<CRemoteVideoAudioPacket>(both);
    CRemoteVideoAudioPacket assigned;
    // Assigning and then destroying the source shows that the bytes were copied: a shared buffer
    // would be gone when the last two checks read it.
    assigned = *copy;
    copy.reset();
    EXPECT_EQ(assigned.data.size(), 4u);
    EXPECT_EQ(assigned.audioData[2], 'z');
}

}  // namespace
