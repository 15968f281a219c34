/*
 * Checks a log record that holds three texts cut to fixed sizes beside a type, two times and a
 * thread number. The tests drive it through its getters, then through cloning, copying and
 * clearing, then through a round trip in packed form. The last test makes a queue's slots from an
 * empty prototype and counts the slots that hold storage between the pushes and the pops, which
 * ties the record's late allocation to the use of the queue.
 */
#include "CommonLibrary/SimpleLogMessage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CommonLibrary/GenericCircularQueue.h"
#include "CommonLibrary/serialization/RawAsciiPacker.h"
#include "platform/sync/event.h"

namespace {

TEST(SimpleLogMessage, TextsAreCutToTheirFieldsAtCharacterBoundaries) {
    const std::string longMessage(2000, 'm');
    // 253 ASCII bytes then a two-byte character that no longer fits in 254.
    std::string entity(253, 'e');
    entity += "\xC3\xA9";
    // The entity is 255 bytes long here. A plain cut at 254 would keep the C3 byte alone, half a
    // character, so the whole character has to go and 253 bytes remain.
    SimpleLogMessage record(entity, longMessage, LogTypeError, "inst", 1.5, 2.5, 77);
    EXPECT_EQ(std::strlen(record.GetMessage()), 1023u);
    EXPECT_EQ(std::string(record.GetEntity()), std::string(253, 'e'));
    EXPECT_STREQ(record.GetInstanceDescription(), "inst");

    // The buffer size counts the terminator: 8 bytes take 7 letters and the zero. The call returns
    // true although the text is cut, and length gives the bytes copied, not the 1023 held.
    char small[8];
    int length = -1;
    ASSERT_TRUE(record.GetMessage(small, sizeof small, &length));
    EXPECT_EQ(length, 7);
    EXPECT_STREQ(small, "mmmmmmm");
    char big[4096];
    ASSERT_TRUE(record.GetMessage(big, sizeof big, &length));
    EXPECT_EQ(length, 1023);
    ASSERT_TRUE(record.GetInstanceDescription(big, sizeof big, &length));
    EXPECT_EQ(length, 4);
}

TEST(SimpleLogMessage, CopiesClonesAndClears) {
    SimpleLogMessage a("Core", "hello", LogTypeAll, "A", 100.25, 3.5, 6699);
    // Clone hands a new object to the caller through the base type, so the smart pointer must free
    // it. The cast below proves that the copy has the full record type.
    std::unique_ptr<GenericCircularQueueElement> clone(a.Clone());
    auto* b = dynamic_cast<SimpleLogMessage*>(clone.get());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetType(), -1);
    EXPECT_EQ(b->GetThreadID(), 6699u);
    EXPECT_STREQ(b->GetMessage(), "hello");

    SimpleLogMessage c;
    EXPECT_FALSE(c.CopyFrom(nullptr));
    EXPECT_TRUE(c.CopyFrom(&a));
    EXPECT_DOUBLE_EQ(c.GetTimeStampInUTCEpoch(), 100.25);
    EXPECT_STREQ(c.GetEntity(), "Core");
    // Clear has to leave a record that can be filled again: CopyTo writes into the same object a
    // few lines later.
    c.Clear();
    EXPECT_EQ(c.GetType(), LogTypeBasicInfo);
    EXPECT_STREQ(c.GetMessage(), "");
    EXPECT_EQ(c.GetThreadID(), 0u);
    EXPECT_TRUE(a.CopyTo(&c));
    EXPECT_STREQ(c.GetInstanceDescription(), "A");
    EXPECT_FALSE(a.CopyTo(nullptr));
}

TEST(SimpleLogMessage, PacksAndUnpacksAllSevenFields) {
    // The thread number is 4294967280, above the signed 32-bit maximum, so it must come back as
    // the same unsigned value. The quarter second is exact in binary and shows that the fraction
    // of the time is packed too.
    SimpleLogMessage a("Core", "packed text", LogTypeDiagnostic, "A", 1713809130.25, 1.5, 0xFFFFFFF0u);
    RawAsciiPacker packer("SimpleLogMessage");
    ASSERT_TRUE(a.Serialize(&packer));
    std::unique_ptr<RawMessage> bytes(packer.SaveToBuffer());
    ASSERT_NE(bytes, nullptr);

    RawAsciiPacker reader("SimpleLogMessage");
    reader.LoadFromBuffer(bytes.get());
    SimpleLogMessage b;
    ASSERT_TRUE(b.Deserialize(&reader));
    EXPECT_EQ(b.GetType(), LogTypeDiagnostic);
    EXPECT_DOUBLE_EQ(b.GetTimeStampInUTCEpoch(), 1713809130.25);
    EXPECT_DOUBLE_EQ(b.GetTimeElapsedSinceFirstLog(), 1.5);
    EXPECT_EQ(b.GetThreadID(), 0xFFFFFFF0u);
    EXPECT_STREQ(b.GetEntity(), "Core");
    EXPECT_STREQ(b.GetInstanceDescription(), "A");
    EXPECT_STREQ(b.GetMessage(), "packed text");

    // A document without the last field does not count as read.
    RawAsciiPacker partial("SimpleLogMessage");
    // Two of the seven fields are present and well formed, so nothing but the missing ones can
    // make Deserialize return false.
    partial.PutInt("type", 1);
    partial.PutDouble("timeStampInUTCEpoch", 1);
    std::unique_ptr<RawMessage> shortBytes(partial.SaveToBuffer());
    RawAsciiPacker shortReader("SimpleLogMessage");
    shortReader.LoadFromBuffer(shortBytes.get());
    SimpleLogMessage c;
    EXPECT_FALSE(c.Deserialize(&shortReader));

    std::unique_ptr<PackableObject> fresh(a.CreateNew());
    EXPECT_EQ(fresh->GetName(), "SimpleLogMessage");
}

// A log queue is deep (the recorder's holds 1000 records) and mostly idle:
// its slots take memory for their texts only when first filled, and a record
// without that memory behaves as one with empty texts.
TEST(SimpleLogMessage, QueuedRecordsTakeTheirTextsWhenFirstFilled) {
    SimpleLogMessage prototype;
    EXPECT_FALSE(prototype.HoldsStorage());
    EXPECT_STREQ(prototype.GetMessage(), "");
    // The buffer starts with a letter so that the empty result proves that the terminator is
    // written even when the record holds no storage.
    char buffer[8] = "x";
    int length = -1;
    EXPECT_TRUE(prototype.GetEntity(buffer, sizeof buffer, &length));
    EXPECT_EQ(length, 0);
    EXPECT_STREQ(buffer, "");

    GenericCircularQueueElement::List slots;
    ASSERT_TRUE(prototype.CreateCopies(&slots, 1000));
    // This list owns the slots, while slots keeps plain pointers for the queue and for the
    // counting. It is declared before the queue, so the queue is destroyed first and the slots
    // after it.
    std::vector<std::unique_ptr<GenericCircularQueueElement>> owned(slots.begin(), slots.end());
    for (GenericCircularQueueElement* slot : slots) ASSERT_FALSE(slot->HoldsStorage());

    plat::Event event{plat::EventReset::Auto};
    GenericCircularQueue queue;
    ASSERT_TRUE(queue.Initialize(slots, &event));
    for (int i = 0; i < 3; ++i) {
        SimpleLogMessage record("Core", "message " + std::to_string(i), LogTypeError, "A", i, i, 7);
        ASSERT_TRUE(queue.Push(&record, nullptr));
    }
    // Each pushed record was a local that is gone by now, so the texts popped below can come only
    // from the storage of these three slots.
    int holding = 0;
    for (GenericCircularQueueElement* slot : slots) holding += slot->HoldsStorage() ? 1 : 0;
    EXPECT_EQ(holding, 3);

    SimpleLogMessage out;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(queue.Pop(&out));
        EXPECT_EQ(std::string(out.GetMessage()), "message " + std::to_string(i));
        EXPECT_STREQ(out.GetEntity(), "Core");
    }
    // A record copied from one without texts reads empty again; so does
    // its packed form.
    ASSERT_TRUE(out.CopyFrom(&prototype));
    // Copying from a record without texts does not give storage back: out keeps what it took while
    // popping, and just its texts become empty.
    EXPECT_TRUE(out.HoldsStorage());
    EXPECT_STREQ(out.GetMessage(), "");
    RawAsciiPacker packer("SimpleLogMessage");
    ASSERT_TRUE(prototype.Serialize(&packer));
    std::unique_ptr<RawMessage> bytes(packer.SaveToBuffer());
    RawAsciiPacker reader("SimpleLogMessage");
    reader.LoadFromBuffer(bytes.get());
    SimpleLogMessage unpacked;
    ASSERT_TRUE(unpacked.Deserialize(&reader));
    EXPECT_STREQ(unpacked.GetInstanceDescription(), "");
}

}  // namespace
