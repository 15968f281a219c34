/*
 * Pins the XML packer's text format and its reading rules. A put appends a child element under the
 * root, and a get takes the first child of that name, converts its text and, on success, removes
 * it, so equal names are read like a queue. Tests therefore put a field several times or load the
 * text again when they want to read it more than once. A packer whose text did not parse has no
 * root: puts are dropped and gets fail until Reset gives it a new one.
 */
#include "CommonLibrary/serialization/XmlPacker.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <climits>
#include <cstring>
#include <vector>

#include "CommonLibrary/serialization/tests/XmlTestSupport.h"

namespace {

using xmltest::Load;
using xmltest::Saved;

TEST(XmlPacker, PrintsOneLineChildrenIndentedByFourBlanksWithoutDeclaration) {
    XmlPacker p("R");
    p.PutInt("a", 5);
    p.PutString("b", "x");
    EXPECT_EQ(Saved(p), "<R>\n    <a>5</a>\n    <b>x</b>\n</R>\n");
}

// Every kind's text, written and read in the C locale whatever the process
// locale is (a decimal-comma locale must not turn 0.1 into "0,100000").
class XmlPackerInLocale : public ::testing::TestWithParam<const char*> {};

TEST_P(XmlPackerInLocale, WritesAndReadsEveryKindInTheCLocale) {
    // Has to be in place before the first put and last until the final get, since both printing
    // and parsing of numbers are under test.
    xmltest::ScopedLocale locale(GetParam());
    // A system without the locale skips the case instead of failing it.
    if (!locale.ok()) GTEST_SKIP() << GetParam() << " is not installed";

    XmlPacker p("K");
    p.PutChar("c", 'q');
    // A zero char becomes an empty text, which is why its get fails after the round trip.
    p.PutChar("z", '\0');
    p.PutBool("t", true);
    p.PutBool("f", false);
    p.PutInt("i", -42);
    // Unsigned values print through their signed form, so 4294967295 becomes -1. The gets below
    // cross over, reading "u" as signed and "v" as unsigned, to show that the 32 bits survive
    // either way.
    p.PutUInt("u", 4294967295u);
    p.PutInt("v", -1);
    p.PutLong("l", 2147483647);
    p.PutDouble("d", 0.1);
    p.PutDouble("n", -2.5);
    p.PutDouble("big", 1e20);
    // The count of 1 does not shorten the field here: the text expected below holds all five
    // characters, with the markup characters escaped.
    p.PutChars("s", "a<b&c", 1);
    p.PutString("e", "");
    const std::string text = Saved(p);
    EXPECT_EQ(text,
              "<K>\n"
              "    <c>q</c>\n"
              "    <z></z>\n"
              "    <t>1</t>\n"
              "    <f>0</f>\n"
              "    <i>-42</i>\n"
              "    <u>-1</u>\n"
              "    <v>-1</v>\n"
              "    <l>2147483647</l>\n"
              "    <d>0.100000</d>\n"
              "    <n>-2.500000</n>\n"
              "    <big>100000000000000000000.000000</big>\n"
              "    <s>a&lt;b&amp;c</s>\n"
              "    <e></e>\n"
              "</K>\n");

    XmlPacker r("K");
    Load(r, text);
    char c = 0;
    bool t = false, f = true;
    int32_t i = 0, l = 0, fromUnsigned = 0;
    uint32_t u = 0, fromSigned = 0;
    double d = 0, n = 0, big = 0;
    std::string s, e = "kept";
    EXPECT_TRUE(r.GetChar("c", &c));
    EXPECT_EQ(c, 'q');
    EXPECT_TRUE(r.GetBool("t", &t));
    EXPECT_TRUE(t);
    EXPECT_TRUE(r.GetBool("f", &f));
    EXPECT_FALSE(f);
    EXPECT_TRUE(r.GetInt("i", &i));
    EXPECT_EQ(i, -42);
    EXPECT_TRUE(r.GetUInt("v", &fromSigned));
    EXPECT_EQ(fromSigned, 4294967295u);
    EXPECT_TRUE(r.GetInt("u", &fromUnsigned));
    EXPECT_EQ(fromUnsigned, -1);
    EXPECT_TRUE(r.GetLong("l", &l));
    EXPECT_EQ(l, 2147483647);
    EXPECT_TRUE(r.GetDouble("d", &d));
    EXPECT_DOUBLE_EQ(d, 0.1);
    EXPECT_TRUE(r.GetDouble("n", &n));
    EXPECT_DOUBLE_EQ(n, -2.5);
    EXPECT_TRUE(r.GetDouble("big", &big));
    EXPECT_DOUBLE_EQ(big, 1e20);
    EXPECT_TRUE(r.GetString("s", &s));
    EXPECT_EQ(s, "a<b&c");
    // An empty text does not survive printing and parsing: the element comes
    // back empty, so the char get fails and the string get keeps its value.
    EXPECT_FALSE(r.GetChar("z", &c));
    EXPECT_TRUE(r.GetString("e", &e));
    EXPECT_EQ(e, "kept");

    // The signed get above already removed "u", so reading it as unsigned needs a freshly loaded
    // packer.
    XmlPacker again("K");
    Load(again, text);
    EXPECT_TRUE(again.GetUInt("u", &u));
    EXPECT_EQ(u, 4294967295u);
}

INSTANTIATE_TEST_SUITE_P(Locales, XmlPackerInLocale, ::testing::Values("C", "de_DE.UTF-8"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so the locale string itself, with its dot and dash, cannot
                             // be used.
                             return std::string(info.param[0] == 'C' ? "C" : "DecimalComma");
                         });

// The element between the two equal names must neither disturb their order nor be removed along
// the way.
TEST(XmlPacker, EqualNamesReadBackInTheOrderWritten) {
    XmlPacker p("R");
    p.PutString("s", "one");
    p.PutInt("other", 1);
    p.PutString("s", "two");
    // Has no name of its own, which does not matter for loading: the root's name is not compared
    // with the packer's.
    XmlPacker r;
    Load(r, Saved(p));
    std::string s;
    EXPECT_TRUE(r.GetString("s", &s));
    EXPECT_EQ(s, "one");
    EXPECT_TRUE(r.GetString("s", &s));
    EXPECT_EQ(s, "two");
    EXPECT_FALSE(r.GetString("s", &s));
    EXPECT_EQ(s, "two");
    EXPECT_EQ(Saved(r), "<R>\n    <other>1</other>\n</R>\n") << "unread fields stay";
}

TEST(XmlPacker, NumberTextsConvertLikeTheCLibrary) {
    struct Case {
        const char* text;
        int32_t asInt;
        bool asBool;
        double asDouble;
    };
    // Leading blanks are skipped and conversion stops at the first character that does not fit, so
    // "1.5e3" is 1 as an int but 1500 as a double. Text without digits gives 0 and still counts as
    // read, and a value past the int range is clamped to INT_MAX. A bool is true only when the
    // number is 1, so "2" and "true" are both false.
    const Case cases[] = {
        {"5", 5, false, 5.0},
        {"  -12abc", -12, false, -12.0},
        {"abc", 0, false, 0.0},
        {"1", 1, true, 1.0},
        {"01", 1, true, 1.0},
        {"+1", 1, true, 1.0},
        {"2", 2, false, 2.0},
        {"true", 0, false, 0.0},
        {"yes", 0, false, 0.0},
        {"99999999999", INT_MAX, false, 99999999999.0},
        {"1.5e3", 1, true, 1500.0},
    };
    for (const Case& c : cases) {
        XmlPacker p("R");
        // One copy for each of the three gets below, because each get removes the element it read.
        p.PutString("v", c.text);
        p.PutString("v", c.text);
        p.PutString("v", c.text);
        int32_t i = -7;
        // Starts as the opposite of the expected value, so a get that wrote nothing would be
        // noticed.
        bool b = !c.asBool;
        double d = -7;
        EXPECT_TRUE(p.GetInt("v", &i)) << c.text;
        EXPECT_EQ(i, c.asInt) << c.text;
        EXPECT_TRUE(p.GetBool("v", &b)) << c.text;
        EXPECT_EQ(b, c.asBool) << c.text;
        EXPECT_TRUE(p.GetDouble("v", &d)) << c.text;
        EXPECT_DOUBLE_EQ(d, c.asDouble) << c.text;
    }
    XmlPacker p("R");
    p.PutString("c", "xyz");
    char c = 0;
    EXPECT_TRUE(p.GetChar("c", &c));
    EXPECT_EQ(c, 'x');
}

TEST(XmlPacker, ElementsWithoutTextFailNumberGetsAndStay) {
    XmlPacker r;
    // Two x elements, the empty one first, and an n whose only child is another element.
    Load(r, "<R><x/><x>7</x><n><m>1</m></n></R>");
    int32_t i = 99;
    EXPECT_FALSE(r.GetInt("x", &i)) << "empty element";
    EXPECT_EQ(i, 99);
    EXPECT_FALSE(r.GetInt("x", &i)) << "the empty element stays in front";
    std::string s = "unchanged";
    // The string get treats an empty element as read: it returns true, leaves the target alone and
    // removes the element. That is what unblocks the 7 behind it.
    EXPECT_TRUE(r.GetString("x", &s));
    EXPECT_EQ(s, "unchanged");
    EXPECT_TRUE(r.GetInt("x", &i)) << "the string get removed the empty one";
    EXPECT_EQ(i, 7);

    bool b = true;
    EXPECT_FALSE(r.GetBool("n", &b)) << "first child is an element";
    EXPECT_TRUE(b);
    // The failed bool get left the element in place, unlike a successful one.
    ASSERT_NE(r.FindChild("n"), nullptr);

    EXPECT_FALSE(r.GetInt("absent", &i));
    EXPECT_EQ(i, 7);
}

TEST(XmlPacker, GetCharsStaysWithinCapacity) {
    XmlPacker r;
    Load(r, "<R><s>abc</s><s>abcdefgh</s><x/><n><m>1</m></n></R>");

    // Filled with a visible character, so a missing terminator would show in the string
    // comparison.
    std::vector<char> buffer(10, '#');
    int length = -1;
    ASSERT_TRUE(r.GetChars("s", buffer.data(), 10, &length));
    EXPECT_STREQ(buffer.data(), "abc");
    EXPECT_EQ(length, 3);

    // A heap block of exactly the capacity: a write past it trips the sanitizer.
    auto small = std::make_unique<char[]>(4);
    ASSERT_TRUE(r.GetChars("s", small.get(), 4, &length));
    // A capacity of 4 leaves room for three characters and the terminator, so "abcdefgh" is cut to
    // "abc".
    EXPECT_STREQ(small.get(), "abc");
    EXPECT_EQ(length, 3) << "the length counts what the buffer holds";

    length = -1;
    ASSERT_TRUE(r.GetChars("x", buffer.data(), 10, &length));
    // An element whose first child is not text is returned as its own markup instead of failing.
    EXPECT_STREQ(buffer.data(), "<x />");
    EXPECT_EQ(length, -1) << "markup leaves the length alone";
    ASSERT_TRUE(r.GetChars("n", buffer.data(), 10, &length));
    // The markup is cut by the same rule: nine characters and the terminator fill the capacity of
    // 10.
    EXPECT_STREQ(buffer.data(), "<n><m>1</");
    EXPECT_EQ(r.FindChild("n"), nullptr) << "removed either way";
    // Both s elements were taken by the first two gets.
    EXPECT_FALSE(r.GetChars("s", buffer.data(), 10, &length));
}

TEST(XmlPacker, NonDocumentsLeaveNoRootAndEveryOperationHarmless) {
    const char* texts[] = {
        "",
        "plain text",
        "<R><a>5</a>",  // cut short: the elements read so far must not count
        "<?xml version=\"1.0\"?>",
        "<!-- only a comment -->",
        "<R a=\"1></R>",
        // Ending inside a UTF-8 sequence, where TinyXML steps past the end of
        // its input.
        "<?xml version=\"1.0\" ?>\n<database>\n c<Config>\n0\xd2",
        "<database><annotations>\n<Config\xf0",
    };
    for (const char* text : texts) {
        XmlPacker r("R");
        Load(r, text);
        EXPECT_FALSE(r.HasRoot()) << text;
        EXPECT_FALSE(r.LastParseError().empty()) << text;
        // Without a root there is nowhere to put a field, so these puts have no effect and the
        // gets after them must fail with their targets unchanged.
        r.PutInt("a", 1);
        RawMessage nested("<N/>", 4);
        r.PutPacked("N", &nested);
        int32_t i = 3;
        std::string s = "s";
        RawMessage out;
        EXPECT_FALSE(r.GetInt("a", &i)) << text;
        EXPECT_FALSE(r.GetString("a", &s)) << text;
        EXPECT_FALSE(r.GetPacked("N", &out)) << text;
        EXPECT_EQ(i, 3);
        EXPECT_EQ(s, "s");
        EXPECT_EQ(Saved(r), "<null>") << text;
        EXPECT_EQ(r.FindChild("a"), nullptr);
        EXPECT_EQ(r.FindAttribute("a"), nullptr);
        EXPECT_EQ(r.GetRoot(), nullptr);

        // An empty name means keep the current one: the packer gets a new root and is still called
        // "R".
        r.Reset("");
        EXPECT_TRUE(r.HasRoot());
        EXPECT_EQ(r.GetElementName(), "R");
    }
}

TEST(XmlPacker, LoadTakesTheFirstElementAndKeepsThePackersName) {
    XmlPacker r("Mine");
    Load(r,
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- note -->\n"
         "<Other k=\"v\">\n  <a>1</a>\n</Other>\n<Second />");
    ASSERT_TRUE(r.HasRoot());
    EXPECT_EQ(r.LastParseError(), "");
    // The packer's name and the root's name are separate after a load: saving prints the loaded
    // root, "Other", not "Mine". The declaration, the comment and the second element are not part
    // of what is saved.
    EXPECT_EQ(r.GetElementName(), "Mine");
    EXPECT_STREQ(r.GetRoot()->Value(), "Other");
    EXPECT_STREQ(r.FindAttribute("k"), "v");
    EXPECT_EQ(r.FindAttribute("missing"), nullptr);
    EXPECT_EQ(Saved(r), "<Other k=\"v\">\n    <a>1</a>\n</Other>\n");
}

TEST(XmlPacker, ParsesOnlyTheBytesInUse) {
    const std::string whole = "<R><a>1</a></R>";
    RawMessage m;
    m.Append(whole.data(), static_cast<int32_t>(whole.size()));
    // Rewinding sets the length to 0 but keeps the bytes. After the append of 11 the storage still
    // holds the whole 15-byte document, so a parser that read past the length would find the
    // closing tag and wrongly accept it.
    m.Rewind();
    m.Append(whole.data(), 11);  // "<R><a>1</a>": the closing tag lies beyond the length
    XmlPacker r;
    r.LoadFromBuffer(&m);
    EXPECT_FALSE(r.HasRoot());
}

TEST(XmlPacker, RootAttributesAndContentDecideWhetherThereIsAnythingToSave) {
    XmlPacker p("database");
    // A root without attributes or children saves as "<null>".
    EXPECT_EQ(Saved(p), "<null>");
    p.GetRoot()->SetAttribute("user", "Recorder");
    // One attribute is enough to make the root worth saving, even without children.
    EXPECT_EQ(Saved(p), "<database user=\"Recorder\" />\n");
    EXPECT_STREQ(p.FindAttribute("user"), "Recorder");

    p.Reset("renamed");
    EXPECT_EQ(p.GetElementName(), "renamed");
    // The reset dropped the attribute along with the old root, so there is nothing to save again.
    EXPECT_EQ(Saved(p), "<null>");
    p.Reset("");
    EXPECT_EQ(p.GetElementName(), "renamed");

    XmlPacker unnamed;
    // The default name ends up in saved text, so its exact spelling is part of the format.
    EXPECT_EQ(unnamed.GetElementName(), "unlabled_element");
    unnamed.PutBool("b", true);
    EXPECT_EQ(Saved(unnamed), "<unlabled_element>\n    <b>1</b>\n</unlabled_element>\n");
}

TEST(XmlPacker, NestedDocumentsKeepTheirOwnNameAndComeBackByteForByte) {
    XmlPacker parent("P");
    ObjectPacker* raw = nullptr;
    ASSERT_TRUE(parent.CreatePacker(&raw, "Child"));
    std::unique_ptr<ObjectPacker> child(raw);
    // A packer creates children of its own kind, so nested documents are in the format the parent
    // can take in.
    ASSERT_NE(dynamic_cast<XmlPacker*>(child.get()), nullptr);
    child->PutInt("n", 3);
    child->PutString("t", "a & b");
    std::unique_ptr<RawMessage> nested(child->SaveToBuffer());

    // The field name is ignored: the nested element goes in under its own root name, so it can
    // only be read back as "Child".
    parent.PutPacked("fieldName", nested.get());
    // A null message and, below, one that does not parse add nothing and leave the parent intact.
    parent.PutPacked("none", nullptr);
    RawMessage garbage("<<<", 3);
    parent.PutPacked("bad", &garbage);
    EXPECT_EQ(Saved(parent),
              "<P>\n"
              "    <Child>\n"
              "        <n>3</n>\n"
              "        <t>a &amp; b</t>\n"
              "    </Child>\n"
              "</P>\n");

    RawMessage out;
    // One byte already in the message makes it visible that GetPacked appends rather than
    // replaces.
    out.Append("x", 1);
    EXPECT_FALSE(parent.GetPacked("fieldName", &out));
    ASSERT_TRUE(parent.GetPacked("Child", &out));
    ASSERT_EQ(out.GetLength(), nested->GetLength() + 1) << "appended to what out held";
    // The indentation the child had inside the parent does not come back: it is printed as a
    // document of its own, from the left margin.
    EXPECT_EQ(std::memcmp(out.GetData() + 1, nested->GetData(), static_cast<size_t>(nested->GetLength())), 0);
    EXPECT_FALSE(parent.GetPacked("Child", &out)) << "removed";
}

TEST(XmlPacker, WhiteSpaceInTextsIsCondensedWhenRead) {
    XmlPacker p("R");
    p.PutString("s", "  two  blanks   here ");
    EXPECT_EQ(Saved(p), "<R>\n    <s>  two  blanks   here </s>\n</R>\n");
    XmlPacker r;
    Load(r, Saved(p));
    std::string s;
    ASSERT_TRUE(r.GetString("s", &s));
    // Writing keeps the blanks, but parsing trims both ends and reduces each run to one, so a text
    // whose spacing matters does not survive the round trip.
    EXPECT_EQ(s, "two blanks here");
}

}  // namespace
