/*
 * Tests how a collection of packable objects is written to a RawAsciiPacker and read back, and who
 * frees its items. Item is the record stored; its live counter shows whether each object created
 * was also deleted. Document builds input by hand, so that its count field can be wrong, and
 * Values reads a collection back as plain numbers to compare. The last tests cover deletion and
 * use from two threads.
 */
#include "CommonLibrary/serialization/PackableObjectCollection.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "CommonLibrary/serialization/RawAsciiPacker.h"

namespace {

// A record with one int field; a value of 13 refuses to read back, so a
// reading failure can be placed anywhere in a list.
class Item : public PackableObject {
public:
    // Raised by the constructor and lowered by the destructor. It is a plain int, which the
    // threaded test allows for by creating items on its writer thread only.
    static int live;
    explicit Item(int32_t v = 0) : PackableObject("Item"), value(v) { ++live; }
    ~Item() override { --live; }
    bool Serialize(ObjectPacker* p) override {
        p->PutInt("value", value);
        return true;
    }
    bool Deserialize(ObjectPacker* p) override { return p->GetInt("value", &value) && value != 13; }
    PackableObject* CreateNew() override { return new Item(); }
    int32_t value;
};
int Item::live = 0;

// A collection document with the given count field and item values.
std::unique_ptr<RawMessage> Document(int32_t count, std::initializer_list<int32_t> values) {
    RawAsciiPacker p("doc");
    // The count is written apart from the items, so a case can let the two disagree.
    p.PutInt("objectcollectioncount", count);
    for (int32_t v : values) {
        RawAsciiPacker child("Item");
        child.PutInt("value", v);
        std::unique_ptr<RawMessage> nested(child.SaveToBuffer());
        // nested is freed at the end of each turn, so PutPacked must have taken the bytes by then.
        p.PutPacked("Item", nested.get());
    }
    return std::unique_ptr<RawMessage>(p.SaveToBuffer());
}

std::vector<int32_t> Values(PackableObjectCollection& c) {
    std::vector<int32_t> out;
    for (int i = 0; i < c.GetCount(); ++i) out.push_back(static_cast<Item*>(c.GetAt(i))->value);
    return out;
}

TEST(PackableObjectCollection, ReadsItemsUntilNoneIsLeftWhateverTheCount) {
    struct Case {
        const char* what;
        int32_t count;
        std::initializer_list<int32_t> stored;
        bool result;
        std::vector<int32_t> read;
    };
    // In these cases the result is true exactly when at least one item was read. For 1, 2, 3, 13,
    // 5 the three items before 13 stay, and 5 is never reached.
    const Case cases[] = {
        {"count below the items", 3, {1, 2, 3, 4, 5}, true, {1, 2, 3, 4, 5}},
        {"count above the items", 5, {1, 2}, true, {1, 2}},
        {"fourth item fails: fifth not read", 5, {1, 2, 3, 13, 5}, true, {1, 2, 3}},
        {"first item fails", 2, {13, 2}, false, {}},
        {"count 0 stops before any item", 0, {1, 2}, false, {}},
    };
    for (const Case& c : cases) {
        auto doc = Document(c.count, c.stored);
        RawAsciiPacker packer("doc");
        packer.LoadFromBuffer(doc.get());
        PackableObjectCollection collection;
        Item prototype;
        EXPECT_EQ(collection.Deserialize2(&prototype, &packer, nullptr), c.result) << c.what;
        EXPECT_EQ(Values(collection), c.read) << c.what;
    }
    // The collection and the prototype lived inside the loop body, so the counter must be back to
    // 0 here.
    EXPECT_EQ(Item::live, 0) << "a failed item is deleted, the others are owned and freed";
}

TEST(PackableObjectCollection, RoundTripsAndAppendsToWhatItHolds) {
    PackableObjectCollection written("Items");
    written.Add(new Item(4));
    written.Add(new Item(-9));
    RawAsciiPacker out("doc");
    ASSERT_TRUE(written.Serialize(&out));
    std::unique_ptr<RawMessage> doc(out.SaveToBuffer());

    PackableObjectCollection read;
    read.Add(new Item(1));
    RawAsciiPacker in("doc");
    in.LoadFromBuffer(doc.get());
    Item prototype;
    EXPECT_TRUE(read.Deserialize2(&prototype, &in, nullptr));
    // The item held before the read stays in front; the new ones follow in document order.
    EXPECT_EQ(Values(read), (std::vector<int32_t>{1, 4, -9}));
    // With three items held, 3 is the first index past the end.
    EXPECT_EQ(read.GetAt(3), nullptr);
    EXPECT_EQ(read.GetAt(-1), nullptr);

    EXPECT_FALSE(read.Deserialize2(nullptr, &in, nullptr));
    EXPECT_FALSE(read.Deserialize(&in));
    EXPECT_EQ(read.CreateNew(), nullptr);
}

TEST(PackableObjectCollection, EmptyCollectionWritesOnlyTheCount) {
    PackableObjectCollection empty;
    EXPECT_EQ(empty.GetName(), "PackableObjectCollection");
    RawAsciiPacker out;
    EXPECT_EQ(out.GetElementName(), "unlabled_element");
    ASSERT_TRUE(empty.Serialize(&out));
    std::unique_ptr<RawMessage> doc(out.SaveToBuffer());
    ASSERT_EQ(doc->GetLength(), 8);

    RawAsciiPacker in;
    in.LoadFromBuffer(doc.get());
    Item prototype;
    PackableObjectCollection read;
    // The result is the same as when the first item fails, so the return value alone does not tell
    // an empty collection from a failed read.
    EXPECT_FALSE(read.Deserialize2(&prototype, &in, nullptr));
    EXPECT_EQ(read.GetCount(), 0);
}

TEST(PackableObjectCollection, DeleteAtAndDeleteAll) {
    {
        PackableObjectCollection c;
        for (int i = 0; i < 4; ++i) c.Add(new Item(i));
        c.DeleteAt(1);
        // Index 10 is out of range and must change nothing.
        c.DeleteAt(10);
        EXPECT_EQ(Values(c), (std::vector<int32_t>{0, 2, 3}));
        c.DeleteAll();
        EXPECT_EQ(c.GetCount(), 0);
        // Shows that the collection takes items again after DeleteAll, and leaves one for the
        // destructor to free.
        c.Add(new Item(7));
    }
    EXPECT_EQ(Item::live, 0);
}

TEST(PackableObjectCollection, ListOperationsAreSafeFromSeveralThreads) {
    PackableObjectCollection c;
    std::thread writer([&] {
        for (int i = 0; i < 500; ++i) c.Add(new Item(i));
    });
    for (int i = 0; i < 50; ++i) {
        RawAsciiPacker out;
        c.Serialize(&out);
        // The count may grow between the two calls, so the item fetched need not be the last by
        // then; before the first Add the index is -1, which gives null.
        c.GetAt(c.GetCount() - 1);
    }
    writer.join();
    EXPECT_EQ(c.GetCount(), 500);
}

}  // namespace
