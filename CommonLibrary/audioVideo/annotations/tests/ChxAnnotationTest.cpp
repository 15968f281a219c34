/*
 * Checks how a ChxAnnotation is written as an XML element, read back, searched, ordered and
 * copied. Entries built by Note go through a KelvorakAnnotationsPacker, and Packed returns the
 * resulting text so that it can be compared exactly or fed to Deserialize. An entry's time is held
 * as whole seconds and microseconds, and on reading the index supplies the microseconds.
 */
#include "CommonLibrary/audioVideo/annotations/ChxAnnotation.h"

#include <gtest/gtest.h>

#include <string>

#include "CommonLibrary/KelvorakAnnotationsPacker.h"
#include "CommonLibrary/serialization/RawMessage.h"

namespace {

using player::ChxAnnotation;

// The display texts are fixed and do not follow t, and the index is 0 whatever fraction t has, so
// tests that need another index set it themselves.
ChxAnnotation Note(const std::string& labeldata, const std::string& event, double t) {
    return ChxAnnotation("clerk", "Speaker", labeldata, event, "02:00:00 PM", "14:00:00",
                         "03/07/2023", "Court 2", t, 0);
}

// Takes a non-const reference because Serialize is called on the entry. The buffer from
// SaveToBuffer is released on return, so its bytes are copied out by length first.
std::string Packed(ChxAnnotation& a) {
    KelvorakAnnotationsPacker packer("annotation");
    EXPECT_TRUE(a.Serialize(&packer));
    std::unique_ptr<RawMessage> raw(packer.SaveToBuffer());
    return std::string(reinterpret_cast<const char*>(raw->GetData()),
                       static_cast<size_t>(raw->GetLength()));
}

TEST(PlayerAnnotation, PacksThePlayerTextsOnlyWithACustomText) {
    ChxAnnotation a = Note("Mr. Smith", "Objection", 1678204800.0);
    // Both file texts are set while custom is still empty, so neither may show up in the packed
    // element below.
    a.originalfilename = "exhibit.pdf";
    a.storedfilepath = "/archive/exhibit.pdf";
    EXPECT_EQ(Packed(a),
              "<annotation user=\"clerk\" labeltitle=\"Speaker\" labeldata=\"Mr. Smith\" "
              "displaytime=\"02:00:00 PM\" displaytimemilitary=\"14:00:00\" "
              "displaydate=\"03/07/2023\" location=\"Court 2\" index=\"0\" "
              "ts=\"1678204800\">Objection</annotation>\n");

    a.custom = "exhibit 4";
    const std::string withCustom = Packed(a);
    EXPECT_NE(withCustom.find("ts=\"1678204800\" custom=\"exhibit 4\" "
                              "originalfilename=\"exhibit.pdf\" "
                              "storedfilepath=\"/archive/exhibit.pdf\">"),
              std::string::npos)
        << withCustom;

    // Reads the element that was just written, so writer and reader have to agree on the attribute
    // names.
    KelvorakAnnotationsPacker packer("annotation");
    RawMessage raw(withCustom.data(), static_cast<int32_t>(withCustom.size()));
    packer.LoadFromBuffer(&raw);
    ChxAnnotation back;
    EXPECT_TRUE(back.Deserialize(&packer));
    EXPECT_EQ(back.custom, "exhibit 4");
    EXPECT_EQ(back.storedfilepath, "/archive/exhibit.pdf");
    EXPECT_EQ(back.event, "Objection");
}

// An index of 5 becomes 5000 microseconds. An index of 1000 would be a whole second; it gives 0
// microseconds and does not carry into the seconds.
TEST(PlayerAnnotation, ReadsTheIndexAsMillisecondsOfTheSecond) {
    struct Case {
        const char* text;
        bool complete;
        uint32_t seconds;
        uint32_t micros;
    } cases[] = {
        {"<annotation user=\"u\" labeltitle=\"\" labeldata=\"\" displaytime=\"\" "
         "displaytimemilitary=\"\" displaydate=\"\" location=\"\" index=\"5\" ts=\"100\">e</annotation>",
         true, 100, 5000},
        {"<annotation user=\"u\" labeltitle=\"\" labeldata=\"\" displaytime=\"\" "
         "displaytimemilitary=\"\" displaydate=\"\" location=\"\" index=\"1000\" ts=\"100\">e</annotation>",
         true, 100, 0},
        // No user and no ts: incomplete, yet what is there is read and the time is 0.
        {"<annotation labeltitle=\"t\" labeldata=\"d\" displaytime=\"\" displaytimemilitary=\"\" "
         "displaydate=\"\" location=\"L\" index=\"7\">e</annotation>",
         false, 0, 7000},
    };
    for (const Case& c : cases) {
        KelvorakAnnotationsPacker packer("annotation");
        RawMessage raw(c.text, static_cast<int32_t>(std::string(c.text).size()));
        packer.LoadFromBuffer(&raw);
        ChxAnnotation a;
        EXPECT_EQ(a.Deserialize(&packer), c.complete) << c.text;
        // ASSERT rather than EXPECT, because the next lines go through the pointer. An incomplete
        // element must have a time too.
        ASSERT_NE(a.GetTime(), nullptr);
        EXPECT_EQ(a.GetTime()->GetEpochSeconds(), c.seconds) << c.text;
        EXPECT_EQ(a.GetTime()->GetMicroseconds(), c.micros) << c.text;
        EXPECT_EQ(a.event, "e");
    }
}

// The user and location are given values of their own so that a search in them would show: "jones"
// and "brown" must not match, nor must the label title "Speaker". An empty text matches.
TEST(PlayerAnnotation, MatchesTextInSpeakerEventAndDisplayTextsIgnoringCase) {
    ChxAnnotation a = Note("Mr. Smith", "Objection raised", 1678204800.0);
    a.user = "Jones";
    a.location = "Room Brown";
    struct Case {
        const char* text;
        bool match;
    } cases[] = {{"SMITH", true}, {"objection", true}, {"14:00", true},   {"02:00:00 pm", true},
                 {"03/07", true}, {"", true},          {"jones", false}, {"brown", false},
                 {"Speaker", false}};
    for (const Case& c : cases) EXPECT_EQ(a.MatchesText(c.text), c.match) << c.text;
}

// Equal times are earlier in neither direction, which sorting needs from a strict ordering. The
// fractions .25 and .5 are exact in binary, so rounding cannot blur the comparison.
TEST(PlayerAnnotation, OrdersBySecondsThenMicroseconds) {
    const ChxAnnotation early = Note("", "a", 100.25);
    const ChxAnnotation late = Note("", "b", 100.5);
    const ChxAnnotation same = Note("", "c", 100.5);
    EXPECT_TRUE(ChxAnnotation::IsEarlier(&early, &late));
    EXPECT_FALSE(ChxAnnotation::IsEarlier(&late, &early));
    EXPECT_FALSE(ChxAnnotation::IsEarlier(&late, &same));
    EXPECT_FALSE(ChxAnnotation::IsEarlier(&same, &late));
    // Past 2038 the seconds still order as unsigned numbers.
    const ChxAnnotation future = Note("", "d", 3000000000.0);
    // 3000000000 is above 2147483647; read as a signed 32-bit number it would be negative and sort
    // before 100.
    EXPECT_TRUE(ChxAnnotation::IsEarlier(&late, &future));
}

TEST(PlayerAnnotation, CopyKeepsEveryFieldAndTheExactTime) {
    ChxAnnotation a = Note("Mr. Smith", "Objection", 1678204800.123456);
    a.index = 123;
    a.custom = "c";
    a.originalfilename = "o";
    a.storedfilepath = "s";
    a.foreignAttributes = {{"channel", "3"}};
    const ChxAnnotation copy(a);
    // The cast is needed because Packed takes a non-const entry.
    EXPECT_EQ(Packed(const_cast<ChxAnnotation&>(copy)), Packed(a));
    // Compared with the source and not with 123456, since a double cannot hold that fraction
    // exactly.
    EXPECT_EQ(copy.GetTime()->GetMicroseconds(), a.GetTime()->GetMicroseconds());
    EXPECT_EQ(copy.GetTime()->GetTzOffsetSeconds(), 0);
    EXPECT_EQ(copy.foreignAttributes, a.foreignAttributes);

    // A record without a time copies as time 0 instead of failing.
    ChxAnnotation target;
    target.CopyFrom(ChxAnnotation());
    ASSERT_NE(target.GetTime(), nullptr);
    EXPECT_EQ(target.GetTime()->GetEpochSeconds(), 0u);
}

}  // namespace
