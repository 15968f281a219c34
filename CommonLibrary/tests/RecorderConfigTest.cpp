/*
 * Sends virtual channels through the ASCII packer and back: values are put into one packer, saved
 * to a buffer, loaded into a second packer and read from there. The tests cover the order and
 * distinctness of the channel map and what happens when stored fields run short.
 */
#include <gtest/gtest.h>

#include <memory>

#include "CommonLibrary/ChxVirtualChannel.h"
#include "CommonLibrary/serialization/RawAsciiPacker.h"

namespace {

std::unique_ptr<RawAsciiPacker> Reopen(RawAsciiPacker& written) {
    // The caller owns the saved buffer. It is freed on return while the new packer lives on.
    std::unique_ptr<RawMessage> bytes(written.SaveToBuffer());
    auto p = std::make_unique<RawAsciiPacker>("r");
    p->LoadFromBuffer(bytes.get());
    return p;
}

// Returns an owning raw pointer that the caller must hold or delete. Entries go through AddMap,
// which drops repeats: {2, 0, 2} becomes {2, 0}.
ChxVirtualChannel* Channel(int32_t index, const char* label, std::initializer_list<int32_t> map) {
    auto* c = new ChxVirtualChannel();
    c->channelIndex = index;
    c->description = label;
    for (int32_t m : map) c->AddMap(m);
    return c;
}

TEST(VirtualChannel, MapKeepsOrderAndStaysDistinct) {
    std::unique_ptr<ChxVirtualChannel> c(Channel(1, "Judge", {2, 0, 2}));
    EXPECT_EQ(c->GetMap(), (std::vector<int32_t>{2, 0}));
    EXPECT_TRUE(c->HasMappped(0));
    EXPECT_FALSE(c->HasMappped(1));
    RawAsciiPacker w("w");
    c->Serialize(&w);
    auto r = Reopen(w);
    ChxVirtualChannel back;
    ASSERT_TRUE(back.Deserialize(r.get()));
    EXPECT_EQ(back.GetMap(), (std::vector<int32_t>{2, 0}));
    EXPECT_EQ(back.GetDescription(), "Judge");
    EXPECT_EQ(back.channelIndex, 1);
}

TEST(VirtualChannel, ShortMapReadsWhatIsThereAndStillSucceeds) {
    RawAsciiPacker w("w");
    w.PutInt("channelIndex", 0);
    w.PutString("description", "x");
    // The count promises three entries but two follow; the map ends up with those two and no
    // filler.
    w.PutInt("channelMapCount", 3);
    w.PutInt("channelMap", 4);
    w.PutInt("channelMap", 5);
    auto r = Reopen(w);
    ChxVirtualChannel c;
    EXPECT_TRUE(c.Deserialize(r.get()));
    EXPECT_EQ(c.GetMap(), (std::vector<int32_t>{4, 5}));

    RawAsciiPacker missing("w");
    missing.PutInt("channelIndex", 0);
    auto mr = Reopen(missing);
    ChxVirtualChannel incomplete;
    // Unlike a short map, a missing description and map count make the read fail.
    EXPECT_FALSE(incomplete.Deserialize(mr.get()));
}

}  // namespace
