// Records with nested records and collections, through the XML packer: the
// exact text they print and the records they read back.
#include <gtest/gtest.h>

#include <memory>

#include "CommonLibrary/serialization/PackableObjectCollection.h"
#include "CommonLibrary/serialization/XmlPacker.h"
#include "CommonLibrary/serialization/tests/XmlTestSupport.h"

namespace {

using xmltest::Load;
using xmltest::Saved;

// Writes a nested record the way every record does: a child packer named after
// the record, its document put as a packed field.
void PutRecord(ObjectPacker* packer, PackableObject& record) {
    // The parent makes the child, so both are of the same packer kind and the nested document
    // suits PutPacked. The caller owns the raw pointer, which goes into a unique_ptr at once.
    ObjectPacker* raw = nullptr;
    packer->CreatePacker(&raw, record.GetName());
    std::unique_ptr<ObjectPacker> child(raw);
    record.Serialize(child.get());
    std::unique_ptr<RawMessage> document(child->SaveToBuffer());
    // The XML packer files the document under its own root name and ignores the name given here.
    // The two agree only because the child was created with the same record name.
    packer->PutPacked(record.GetName(), document.get());
}

// Mirrors PutRecord: takes the nested document out of the parent, loads it into a child packer and
// lets the record read itself from there. Returns false with the record untouched when the parent
// has no such element. A successful get also removes the element, so a second call finds the next
// one of that name, if there is one.
bool GetRecord(ObjectPacker* packer, PackableObject& record) {
    RawMessage document;
    if (!packer->GetPacked(record.GetName(), &document)) return false;
    ObjectPacker* raw = nullptr;
    packer->CreatePacker(&raw, record.GetName());
    std::unique_ptr<ObjectPacker> child(raw);
    child->LoadFromBuffer(&document);
    return record.Deserialize(child.get());
}

// The innermost record. The results of the gets are ignored, so a missing coordinate keeps its
// default of 0 and Deserialize still returns true.
class Point : public PackableObject {
public:
    Point() : PackableObject("Point") {}
    bool Serialize(ObjectPacker* p) override {
        p->PutInt("x", x);
        p->PutInt("y", y);
        return true;
    }
    bool Deserialize(ObjectPacker* p) override {
        p->GetInt("x", &x);
        p->GetInt("y", &y);
        return true;
    }
    PackableObject* CreateNew() override { return new Point(); }
    int32_t x = 0;
    int32_t y = 0;
};

// An item that may hold a nested record.
class Item : public PackableObject {
public:
    Item() : PackableObject("Item") {}
    bool Serialize(ObjectPacker* p) override {
        p->PutString("label", label);
        p->PutDouble("weight", weight);
        // A null point writes no element, and that absence is how reading tells it from a point at
        // 0, 0.
        if (point) PutRecord(p, *point);
        return true;
    }
    bool Deserialize(ObjectPacker* p) override {
        p->GetString("label", &label);
        p->GetDouble("weight", &weight);
        // Read into a temporary first and moved into place only on success, so an item without a
        // Point element keeps a null pointer.
        auto nested = std::make_unique<Point>();
        if (GetRecord(p, *nested)) point = std::move(nested);
        return true;
    }
    PackableObject* CreateNew() override { return new Item(); }
    std::string label;
    double weight = 0;
    std::unique_ptr<Point> point;
};

// A record that keeps its list as a collection inside its own element.
class Job : public PackableObject {
public:
    Job() : PackableObject("Job") {}
    bool Serialize(ObjectPacker* p) override {
        p->PutString("name", name);
        // The collection writes its count and items straight into this record's packer, as
        // siblings of name and closed. Its own name, "Items", does not appear in the text.
        items.Serialize(p);
        p->PutBool("closed", closed);
        return true;
    }
    bool Deserialize(ObjectPacker* p) override {
        p->GetString("name", &name);
        // Shows the collection which record type to read. It is a local, so the items that stay in
        // the collection must be separate objects.
        Item prototype;
        // Must take only the count and the items, because closed is read from the same packer
        // afterwards.
        items.Deserialize2(&prototype, p, nullptr);
        p->GetBool("closed", &closed);
        return true;
    }
    PackableObject* CreateNew() override { return new Job(); }
    std::string name;
    PackableObjectCollection items{"Items"};
    bool closed = false;
};

// The exact text for the job built in the next test: nesting indents by four blanks a level,
// doubles print with six decimals, and the second item, having no point, prints no Point element.
// The same text serves as expected output and as input.
const char* const kJobText =
    "<Job>\n"
    "    <name>Smith &amp; Jones</name>\n"
    "    <objectcollectioncount>2</objectcollectioncount>\n"
    "    <Item>\n"
    "        <label>first</label>\n"
    "        <weight>0.500000</weight>\n"
    "        <Point>\n"
    "            <x>3</x>\n"
    "            <y>-4</y>\n"
    "        </Point>\n"
    "    </Item>\n"
    "    <Item>\n"
    "        <label>second</label>\n"
    "        <weight>2.000000</weight>\n"
    "    </Item>\n"
    "    <closed>1</closed>\n"
    "</Job>\n";

TEST(XmlPackerRecords, NestedCollectionPrintsExactlyAndReadsBack) {
    Job job;
    job.name = "Smith & Jones";
    job.closed = true;
    auto* first = new Item();
    first->label = "first";
    first->weight = 0.5;
    first->point = std::make_unique<Point>();
    first->point->x = 3;
    first->point->y = -4;
    job.items.Add(first);
    auto* second = new Item();
    second->label = "second";
    second->weight = 2;
    job.items.Add(second);

    XmlPacker out("Job");
    ASSERT_TRUE(job.Serialize(&out));
    EXPECT_EQ(Saved(out), kJobText);

    XmlPacker in("Job");
    Load(in, kJobText);
    Job read;
    ASSERT_TRUE(read.Deserialize(&in));
    EXPECT_EQ(read.name, "Smith & Jones");
    EXPECT_TRUE(read.closed) << "the field after the collection is still found";
    ASSERT_EQ(read.items.GetCount(), 2);
    // The casts hold because the prototype given to Deserialize2 is an Item.
    auto* a = static_cast<Item*>(read.items.GetAt(0));
    auto* b = static_cast<Item*>(read.items.GetAt(1));
    EXPECT_EQ(a->label, "first");
    EXPECT_DOUBLE_EQ(a->weight, 0.5);
    ASSERT_NE(a->point, nullptr);
    EXPECT_EQ(a->point->x, 3);
    EXPECT_EQ(a->point->y, -4);
    EXPECT_EQ(b->label, "second");
    EXPECT_EQ(b->point, nullptr);
    // A get removes the element it reads, so "<null>", the text of a packer with nothing to save,
    // shows that no field was missed.
    EXPECT_EQ(Saved(in), "<null>") << "every element was read and removed";

    // Writing the records just read must give the same text again, which also catches a field lost
    // on reading that the checks above do not name.
    XmlPacker again("Job");
    read.Serialize(&again);
    EXPECT_EQ(Saved(again), kJobText);
}

TEST(XmlPackerRecords, MissingFieldsKeepDefaultsAndEmptyCollectionReadsNothing) {
    XmlPacker in("Job");
    // An Item element is present although the count says 0, which shows that the count, not the
    // elements found, decides how many are read.
    Load(in, "<Job><objectcollectioncount>0</objectcollectioncount><Item><label>x</label></Item></Job>");
    Job read;
    read.name = "default";
    read.Deserialize(&in);
    EXPECT_EQ(read.name, "default");
    EXPECT_EQ(read.items.GetCount(), 0) << "a count below 1 reads no item";
    EXPECT_FALSE(read.closed);

    Job empty;
    XmlPacker out("Job");
    empty.Serialize(&out);
    // An empty collection still writes its count, and an empty name still writes its element.
    EXPECT_EQ(Saved(out),
              "<Job>\n"
              "    <name></name>\n"
              "    <objectcollectioncount>0</objectcollectioncount>\n"
              "    <closed>0</closed>\n"
              "</Job>\n");
}

}  // namespace
