// The nesting scan that keeps deeply nested documents away from the
// recursive parser: what counts as a level and what is stepped over, and the
// packer refusing such a document as one that does not parse.
#include <gtest/gtest.h>

#include <string>

#include "CommonLibrary/serialization/RawMessage.h"
#include "CommonLibrary/serialization/XmlNesting.h"
#include "CommonLibrary/serialization/XmlPacker.h"

namespace {

std::string Nested(int levels) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += "<a>";
    for (int i = 0; i < levels; ++i) text += "</a>";
    return text;
}

TEST(XmlNesting, CountsElementLevelsOnly) {
    const struct {
        const char* name;
        std::string text;
        bool deeperThanThree;
    } cases[] = {
        {"three levels", Nested(3), false},
        {"four levels", Nested(4), true},
        {"siblings do not add up", "<a><b/><b></b><b><c/></b><b x='1'/></a>", false},
        {"self-closing tags open nothing", "<a><b><c><d/><d /></c></b></a>", false},
        {"closed levels are left", "<a><b><c></c></b><b><c></c></b></a>", false},
        {"comments hide tags", "<a><b><c><!-- <d><e> --></c></b></a>", false},
        {"CDATA hides tags", "<a><b><c><![CDATA[<d><e>]]></c></b></a>", false},
        {"declarations and doctype", "<?xml version=\"1.0\"?><!DOCTYPE a><a><b><c/></b></a>",
         false},
        {"'>' inside a quoted value", "<a><b v=\"/>\"><c w='>'><d/></c></b></a>", false},
        {"a quoted '/>' does not close", "<a><b v=\"/>\"><c><d></d></c></b></a>", true},
        {"unclosed opens count", "<a><b><c><d>", true},
        {"a tag cut short", "<a><b><c><d", false},
        {"a comment cut short", "<a><b><c><!-- <d>", false},
        {"text between tags", "<a>1 &lt; 2<b>x</b>y<b>z</b></a>", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(xmlnesting::NestedDeeperThan(c.text, 3), c.deeperThanThree) << c.name;
    }
    EXPECT_FALSE(xmlnesting::NestedDeeperThan(Nested(xmlnesting::kMaxXmlNesting)));
    EXPECT_TRUE(xmlnesting::NestedDeeperThan(Nested(xmlnesting::kMaxXmlNesting + 1)));
}

// Fifty thousand levels overflow the parser's stack; the packer answers
// without parsing, with the reason.
TEST(XmlNesting, ThePackerRefusesDeepDocumentsAsNotParsing) {
    std::string opensOnly;
    for (int i = 0; i < 50000; ++i) opensOnly += "<a>";
    const std::string limit = Nested(xmlnesting::kMaxXmlNesting);
    for (const std::string& text :
         {Nested(50000), opensOnly, Nested(xmlnesting::kMaxXmlNesting + 1), limit}) {
        RawMessage message(text.data(), static_cast<int32_t>(text.size()));
        XmlPacker packer("a");
        packer.LoadFromBuffer(&message);
        const bool accepted = text == limit;
        EXPECT_EQ(packer.HasRoot(), accepted) << text.size();
        EXPECT_EQ(packer.LastParseError(), accepted ? "" : xmlnesting::TooDeepReason());
    }
}

// Attributes and elements past their bounds are refused before the parser
// (which looks for a duplicate of each attribute among the earlier ones of
// its element) sees them; a document at the bounds loads.
TEST(XmlBounds, AttributesElementsAndSizeAreBoundedBeforeParsing) {
    const auto element = [](int attributes) {
        std::string text = "<CoreRecorderConfig";
        for (int i = 0; i < attributes; ++i) text += " a" + std::to_string(i) + "=\"x=y\"";
        return text + "><Port>1</Port></CoreRecorderConfig>";
    };
    const auto siblings = [](size_t count) {
        std::string text = "<a>";
        for (size_t i = 0; i + 1 < count; ++i) text += "<b/>";
        return text + "</a>";
    };
    const struct {
        const char* name;
        std::string text;
        const char* refusal;
    } cases[] = {
        {"256 attributes", element(xmlnesting::kMaxXmlAttributesPerElement), ""},
        {"257 attributes", element(xmlnesting::kMaxXmlAttributesPerElement + 1),
         "an element has more than 256 attributes"},
        {"200000 attributes", element(200000), "an element has more than 256 attributes"},
        {"'=' in quoted values is no attribute", "<a v=\"" + std::string(1000, '=') + "\"/>", ""},
        {"a million elements", siblings(xmlnesting::kMaxXmlElements), ""},
        {"one more", siblings(xmlnesting::kMaxXmlElements + 1), "the document holds more than 1000000 elements"},
        {"too large", std::string(xmlnesting::kMaxXmlBytes + 1, ' '), "the document is larger than 64 MiB"},
        {"too deep", Nested(xmlnesting::kMaxXmlNesting + 1), xmlnesting::TooDeepReason()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(xmlnesting::Refusal(c.text), c.refusal);
        if (c.text.size() > 4u * 1024u * 1024u) continue;
        RawMessage message(c.text.data(), static_cast<int32_t>(c.text.size()));
        XmlPacker packer("CoreRecorderConfig");
        packer.LoadFromBuffer(&message);
        EXPECT_EQ(packer.HasRoot(), std::string(c.refusal).empty());
        if (!std::string(c.refusal).empty()) {
            EXPECT_EQ(packer.LastParseError(), c.refusal);
        }
    }
}

// The parser steps over a UTF-8 sequence by the length its lead byte
// announces, even past the text's end, and then reads on in whatever memory
// follows (TinyXML itself is not built with the sanitizers: only a copy it
// makes from there is seen, as in the fuzzer's finding kept with the
// listing target). Every reader parses through xmlnesting::Parse, whose
// copy ends in zero bytes: texts cut inside a sequence wherever the parser
// reads one (element text, a name, an attribute value, after a declaration
// that says UTF-8) are refused as cut, whatever lies after the copy.
TEST(XmlParse, TextsEndingInsideAUtf8SequenceStayInsideTheCopy) {
    const std::string endings[] = {"\xcf", "\xe2\x82", "\xf0\x9f\x98", "\xcf\xcf\xcf\xcf\xff\xff\xcf"};
    const std::string openings[] = {"<a>", "<a>text", "<a", "<a b=\"", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>",
                                    "<ListBucketResult><Contents><Key>k</Key><LastModified>2026-12-01T08"};
    for (const std::string& opening : openings) {
        for (const std::string& ending : endings) {
            for (TiXmlEncoding encoding : {TIXML_ENCODING_UTF8, TIXML_DEFAULT_ENCODING}) {
                const std::string text = opening + ending;
                SCOPED_TRACE(text);
                TiXmlDocument document;
                EXPECT_NE(xmlnesting::Parse(document, text, encoding), "");
                EXPECT_TRUE(document.Error());
            }
        }
    }
    // A whole document parses as TinyXML's own call would, and a zero byte
    // ends the text there.
    TiXmlDocument whole;
    ASSERT_EQ(xmlnesting::Parse(whole, "<a b=\"\xcf\x80\">\xe2\x82\xac</a>", TIXML_ENCODING_UTF8), "");
    ASSERT_FALSE(whole.Error());
    EXPECT_STREQ(whole.RootElement()->GetText(), "\xe2\x82\xac");
    TiXmlDocument cut;
    EXPECT_EQ(xmlnesting::Parse(cut, std::string_view("<a/>\0<b>", 8)), "");
    EXPECT_FALSE(cut.Error());
    EXPECT_STREQ(cut.RootElement()->Value(), "a");
}

}  // namespace
