// The rule for text from outside (valid UTF-8, no control characters but
// tab and line breaks) and the XML writer that never prints a character XML
// 1.0 forbids, whatever text it was given.
#include "CommonLibrary/serialization/XmlText.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <string>

#include "CommonLibrary/serialization/Utf8.h"
#include "CommonLibrary/serialization/XmlNesting.h"
#include "CommonLibrary/serialization/XmlPacker.h"
#include "CommonLibrary/serialization/tests/XmlTestSupport.h"

namespace {

const std::string kFffd = "\xEF\xBF\xBD";

TEST(XmlText, StorableKeepsValidTextAndMendsTheRest) {
    const struct {
        const char* name;
        std::string in, out;
    } cases[] = {
        {"plain text", "THE COURT: Sustained.", "THE COURT: Sustained."},
        {"tab and line breaks stay", "a\tb\nc\r\nd", "a\tb\nc\r\nd"},
        {"other C0 controls and DEL go", std::string("a\x01" "b\x1B[31m\x7F" "c", 10), "ab[31mc"},
        {"a zero byte goes", std::string("a\0b", 3), "ab"},
        {"C1 controls go", "a\xC2\x85" "b\xC2\x9F", "ab"},
        {"letters of every length stay", "Zo\xC3\xAB \xE2\x9C\x93 \xF0\x9D\x84\x9E", "Zo\xC3\xAB \xE2\x9C\x93 \xF0\x9D\x84\x9E"},
        {"a Latin-1 byte", "Zo\xEB", "Zo" + kFffd},
        {"a sequence cut short at the end", "ab\xE2\x9C", "ab" + kFffd + kFffd},
        {"a stray continuation byte", "a\x80z", "a" + kFffd + "z"},
        {"an overlong slash", "\xC0\xAF", kFffd + kFffd},
        {"a surrogate", "\xED\xA0\x80", kFffd + kFffd + kFffd},
        {"past U+10FFFF", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
        {"the non-characters XML forbids", "\xEF\xBF\xBE\xEF\xBF\xBF", kFffd + kFffd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(xmltext::Storable(c.in), c.out);
        EXPECT_EQ(xmltext::IsStorable(c.in), c.in == c.out);
        EXPECT_TRUE(xmltext::IsStorable(c.out));
        EXPECT_EQ(xmltext::Storable(c.out), c.out);
    }
}

// Whatever a packer was given, what it prints holds only characters XML 1.0
// allows (no reference to a control character, valid UTF-8), and reads back
// as the storable form of what was given; literal text that looks like a
// character reference stays that text.
TEST(XmlText, ThePackerPrintsNothingXmlForbidsAndReadsBackTheStorableText) {
    const std::string given[] = {
        std::string("bell\x07", 5) + "escape\x1B end",
        "Latin-1 \xE9t\xE9",
        "&#x01; and &#x41; and &#xZZ; typed as text",
        "ends in &#x",
        "plain",
    };
    XmlPacker out("R");
    for (size_t i = 0; i < std::size(given); ++i) out.PutString("s" + std::to_string(i), given[i]);
    const std::string printed = xmltest::Saved(out);
    EXPECT_TRUE(xmltext::IsStorable(printed)) << printed;
    for (const char* forbidden : {"&#x07;", "&#x1B;", "&#x01;", "&#xZZ;", "&#x41;"})
        EXPECT_EQ(printed.find(forbidden), std::string::npos) << forbidden << " in " << printed;

    XmlPacker in("R");
    xmltest::Load(in, printed);
    ASSERT_TRUE(in.HasRoot()) << in.LastParseError();
    for (size_t i = 0; i < std::size(given); ++i) {
        std::string value;
        ASSERT_TRUE(in.GetString("s" + std::to_string(i), &value));
        EXPECT_EQ(value, xmltext::Storable(given[i]));
    }
}

// The intake's form: a parsed document made storable in place, attributes,
// texts and comments alike, names left alone.
TEST(XmlText, MakeStorableMendsEveryValueOfADocument) {
    TiXmlDocument document;
    ASSERT_EQ(xmlnesting::Parse(document, "<annotation user=\"a&#x1;b\">x&#x2;y<!-- c --><inner v=\"\xFF\"/></annotation>"),
              "");
    xmltext::MakeStorable(document.RootElement());
    const TiXmlElement* root = document.RootElement();
    EXPECT_STREQ(root->Attribute("user"), "ab");
    EXPECT_STREQ(root->GetText(), "xy");
    EXPECT_EQ(std::string(root->FirstChildElement("inner")->Attribute("v")), kFffd);
}

}  // namespace
