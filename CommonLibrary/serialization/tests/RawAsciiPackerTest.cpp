/*
 * Pins the byte stream of the raw packer: each field is a little-endian 32-bit length followed by
 * that many bytes, with no field name in the stream. A reader therefore has to ask for fields in
 * the order they were put. Several tests fill one packer, carry its bytes through Saved and Load
 * into a second one and compare what the gets return. Others feed hand-written bytes or files to
 * see what a failed get, load or save leaves behind.
 */
#include "CommonLibrary/serialization/RawAsciiPacker.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "tools/testsupport/temp_dir.h"

namespace {

// The caller owns the message SaveToBuffer returns, so the bytes are copied out before the
// unique_ptr frees it.
std::vector<uint8_t> Saved(RawAsciiPacker& p) {
    std::unique_ptr<RawMessage> m(p.SaveToBuffer());
    return std::vector<uint8_t>(m->GetData(), m->GetData() + m->GetLength());
}

// The message dies when this returns, while the gets come later, so the tests rely on the packer
// not needing it after LoadFromBuffer.
void Load(RawAsciiPacker& p, const std::vector<uint8_t>& bytes) {
    RawMessage m(bytes.data(), static_cast<int32_t>(bytes.size()));
    p.LoadFromBuffer(&m);
}

TEST(RawAsciiPacker, WritesLengthPrefixedFields) {
    RawAsciiPacker p("msg");
    p.PutInt("a", 7);
    p.PutString("b", "hi");
    p.PutBool("c", false);
    // The int takes a length of 4 plus 4 bytes, the string a length of 2 with no terminator, and
    // the bool a single byte: 8 + 6 + 5 = 19 bytes.
    const std::vector<uint8_t> expected = {4, 0, 0, 0, 7, 0, 0, 0, 2, 0, 0, 0, 'h', 'i', 1, 0, 0, 0, 0};
    EXPECT_EQ(Saved(p), expected);

    RawAsciiPacker q;
    q.PutDouble("d", 1.0);
    q.PutString("e", "");
    q.PutChar("f", 'z');
    // 1.0 is the IEEE double 0x3FF0000000000000, low byte first. The empty string still writes its
    // zero length, which keeps a sequential reader in step.
    const std::vector<uint8_t> more = {8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0, 0, 0, 0, 1, 0, 0, 0, 'z'};
    EXPECT_EQ(Saved(q), more);
}

TEST(RawAsciiPacker, ReadsFieldsBackInOrderAndThenFails) {
    RawAsciiPacker p;
    p.PutInt("a", 7);
    p.PutString("b", "hi");
    p.PutBool("c", false);
    p.PutUInt("d", 4294967295u);
    RawAsciiPacker r;
    Load(r, Saved(p));

    int32_t i = 0;
    std::string s;
    // Starts as true so that reading back false is a visible change.
    bool b = true;
    int32_t asInt = 0;
    EXPECT_TRUE(r.GetInt("a", &i));
    EXPECT_EQ(i, 7);
    EXPECT_TRUE(r.GetString("b", &s));
    EXPECT_EQ(s, "hi");
    EXPECT_TRUE(r.GetBool("c", &b));
    EXPECT_FALSE(b);
    EXPECT_TRUE(r.GetInt("d", &asInt)) << "unsigned reads back as int";
    // The stream records no signedness: 4294967295 is stored as four 0xFF bytes, which as a signed
    // int are -1.
    EXPECT_EQ(asInt, -1);
    EXPECT_FALSE(r.HasMoreData());
    s = "kept?";
    EXPECT_FALSE(r.GetString("e", &s));
    EXPECT_EQ(s, "") << "a failed string get leaves it empty";
}

TEST(RawAsciiPacker, CharsKeepZeroBytesAndRespectCapacity) {
    RawAsciiPacker p;
    p.PutChars("x", "abc", 3);
    const char withZero[] = {'a', 0, 'b'};
    p.PutChars("y", withZero, 3);
    p.PutChars("z", withZero, 3);
    p.PutString("long", "0123456789");
    RawAsciiPacker r;
    Load(r, Saved(p));

    char buffer[10];
    int length = -1;
    ASSERT_TRUE(r.GetChars("x", buffer, 10, &length));
    EXPECT_EQ(length, 3);
    // Comparing all ten bytes shows that the rest of the buffer behind the three characters is
    // filled with zeros, not just terminated.
    EXPECT_EQ(std::memcmp(buffer, "abc\0\0\0\0\0\0\0", 10), 0);

    std::string s;
    ASSERT_TRUE(r.GetString("y", &s));
    EXPECT_EQ(s, std::string(withZero, 3));
    ASSERT_TRUE(r.GetChars("z", buffer, 10, &length));
    // The string comparison stops at the embedded zero and sees only "a"; the length of 3 is what
    // tells a caller that more bytes follow.
    EXPECT_STREQ(buffer, "a");
    EXPECT_EQ(length, 3);

    char small[4];
    ASSERT_TRUE(r.GetChars("long", small, 4, &length));
    EXPECT_EQ(std::string(small), "012") << "never past capacity, terminator included";
    // The length is the field's full size, not the three characters copied, so a caller can detect
    // the cut by comparing it with the capacity.
    EXPECT_EQ(length, 10);
}

TEST(RawAsciiPacker, FieldTooLongForTheStreamIsDropped) {
    RawAsciiPacker p;
    p.PutInt("a", 1);
    // The length alone rules the field out: the text is never read, and the
    // size sum must not overflow on the way.
    p.PutChars("x", "abc", INT32_MAX);
    // This length plus its own 4-byte prefix is INT32_MAX + 1, the first sum that leaves the
    // 32-bit range.
    p.PutChars("y", "abc", INT32_MAX - 3);
    // Only the int field's 8 bytes are there: a dropped field leaves no length prefix behind
    // either.
    EXPECT_EQ(Saved(p).size(), 8u);
}

TEST(RawAsciiPacker, NestedDocumentsRoundTrip) {
    RawAsciiPacker child;
    child.PutInt("n", 3);
    std::unique_ptr<RawMessage> nested(child.SaveToBuffer());
    RawMessage empty;

    RawAsciiPacker p;
    p.PutPacked("child", nested.get());
    p.PutPacked("none", &empty);
    RawAsciiPacker r;
    Load(r, Saved(p));

    RawMessage out;
    ASSERT_TRUE(r.GetPacked("child", &out));
    RawAsciiPacker readChild;
    readChild.LoadFromBuffer(&out);
    int32_t n = 0;
    EXPECT_TRUE(readChild.GetInt("n", &n));
    EXPECT_EQ(n, 3);

    RawMessage out2;
    // An empty message still occupies a field of length 0, so the get succeeds and yields no
    // bytes.
    EXPECT_TRUE(r.GetPacked("none", &out2));
    EXPECT_EQ(out2.GetLength(), 0);
}

// Untrusted input: every malformed stream fails the get, never reads past the
// end, and the packer stays usable.
TEST(RawAsciiPacker, MalformedInputFailsCleanly) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // The prefixes are little-endian: four 0xFF bytes are -1, 0x10 claims 16 bytes where 4 follow,
    // and a last byte of 0x7F makes INT32_MAX.
    const std::vector<Case> cases = {
        {"length cut short", {4, 0, 0}},
        {"value cut short", {4, 0, 0, 0, 1, 2}},
        {"negative length", {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4}},
        {"length past the end", {0x10, 0, 0, 0, 1, 2, 3, 4}},
        {"huge length", {0xFF, 0xFF, 0xFF, 0x7F, 1}},
        {"int field of 2 bytes", {2, 0, 0, 0, 1, 2}},
        {"int field of 8 bytes", {8, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const Case& c : cases) {
        RawAsciiPacker r;
        Load(r, c.bytes);
        int32_t value = 12345;
        EXPECT_FALSE(r.GetInt("v", &value)) << c.what;
        EXPECT_EQ(value, 12345) << c.what;
        EXPECT_FALSE(r.HasMoreData()) << c.what << ": the bad field is consumed";
        std::string s = "x";
        EXPECT_FALSE(r.GetString("s", &s)) << c.what;
    }

    // A wrong-sized field is skipped whole: the next field still reads.
    RawAsciiPacker r;
    // The first field takes 4 + 2 = 6 bytes, so the next get starts at the second length of 4 and
    // reads 9.
    Load(r, {2, 0, 0, 0, 1, 2, 4, 0, 0, 0, 9, 0, 0, 0});
    int32_t value = 0;
    EXPECT_FALSE(r.GetInt("a", &value));
    EXPECT_TRUE(r.GetInt("b", &value));
    EXPECT_EQ(value, 9);
}

TEST(RawAsciiPacker, FilesAreReplacedWholeAndEmptyPackersDoNotClobber) {
    testsupport::TempDir dir;
    const std::string path = dir.file("msg.raw");

    RawAsciiPacker p;
    p.PutString("s", "legal record");
    ASSERT_TRUE(p.SaveToFile(path));

    RawAsciiPacker empty;
    EXPECT_FALSE(empty.SaveToFile(path)) << "an empty packer never replaces a non-empty file";
    // The first save is still there: a 4-byte length plus the 12 characters of "legal record".
    EXPECT_EQ(testsupport::ReadWholeFile(path).size(), 16u);

    RawAsciiPacker r;
    ASSERT_TRUE(r.LoadFromFile(path));
    std::string s;
    EXPECT_TRUE(r.GetString("s", &s));
    EXPECT_EQ(s, "legal record");

    EXPECT_FALSE(r.LoadFromFile(dir.file("missing.raw")));
    // Saving does not create missing folders.
    EXPECT_FALSE(p.SaveToFile(dir.file("no/such/folder/x.raw")));
    testsupport::WriteWholeFile(dir.file("empty.raw"), "");
    EXPECT_FALSE(r.LoadFromFile(dir.file("empty.raw")));
}

}  // namespace
