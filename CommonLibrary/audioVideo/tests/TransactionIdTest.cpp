/*
 * Checks how a TransactionId survives packing to XML, copying and CreateNew. The number is
 * unsigned in memory but written as a signed integer, so the tests look at the printed text as
 * well as the value read back.
 */
#include "CommonLibrary/audioVideo/TransactionId.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "CommonLibrary/serialization/XmlPacker.h"

namespace {

// Takes ownership of the buffer SaveToBuffer returns; a null one gives an empty string, so the
// caller's search fails without a crash.
std::string Printed(ObjectPacker& packer) {
    std::unique_ptr<RawMessage> text(packer.SaveToBuffer());
    return text ? std::string(reinterpret_cast<const char*>(text->GetData()), text->GetLength()) : std::string();
}

TEST(TransactionId, LargestNumberIsStoredAsSigned32BitAndReadsBack) {
    TransactionId id;
    id.setNumber(4294967295u);
    XmlPacker packer("TransactionId");
    ASSERT_TRUE(id.Serialize(&packer));
    const std::string text = Printed(packer);
    EXPECT_NE(text.find("<thisIdNumber>-1</thisIdNumber>"), std::string::npos) << text;

    // A second packer, filled only from the text, ensures the number comes from the XML.
    XmlPacker reader("TransactionId");
    RawMessage buffer;
    buffer.Append(text.data(), static_cast<int32_t>(text.size()));
    reader.LoadFromBuffer(&buffer);
    TransactionId back;
    EXPECT_TRUE(back.Deserialize(&reader));
    EXPECT_EQ(back.getNumber(), 4294967295u);
}

TEST(TransactionId, MissingFieldGivesFalseAndZero) {
    XmlPacker packer("TransactionId");
    packer.PutInt("other", 5);
    TransactionId id;
    // Starting from 77 shows that a failed Deserialize resets the number.
    id.setNumber(77);
    EXPECT_FALSE(id.Deserialize(&packer));
    EXPECT_EQ(id.getNumber(), 0u);
}

TEST(TransactionId, CopiesCarryTheNumberAndCreateNewStartsAtZero) {
    TransactionId a;
    a.setNumber(12);
    TransactionId b(a);
    EXPECT_EQ(b.getNumber(), 12u);
    TransactionId c;
    c = a;
    // Self-assignment must leave the 12 in place.
    c = c;
    EXPECT_EQ(c.getNumber(), 12u);
    std::unique_ptr<PackableObject> fresh(a.CreateNew());
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->GetName(), "TransactionId");
    EXPECT_EQ(static_cast<TransactionId*>(fresh.get())->getNumber(), 0u);
}

}  // namespace
