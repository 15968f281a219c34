/*
 * Checks that annotations survive the trip through their one-element XML form. An annotation
 * serializes into a packer, whose buffer is compared as text; going the other way, text is loaded
 * into a fresh packer and deserialized. Further cases cover the text form of single values,
 * elements with parts left out, and storing packed text in a day database that a second database
 * object then reads from disk.
 */
#include "CommonLibrary/KelvorakAnnotationsPacker.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>

#include "CommonLibrary/ChxAnnotation.h"
#include "CommonLibrary/KelvorakSessionDatabase.h"
#include "tools/testsupport/temp_dir.h"

namespace {

// The returned message is owned here and freed on return. A null result becomes an empty string,
// so a failed save shows up as a text mismatch instead of a crash.
std::string Text(ObjectPacker& packer) {
    std::unique_ptr<RawMessage> m(packer.SaveToBuffer());
    if (!m) return "";
    return std::string(reinterpret_cast<const char*>(m->GetData()),
                       static_cast<size_t>(m->GetLength()));
}

// The message is a local that ends with this call, yet the tests read values afterwards, so the
// packer must not depend on it once loading returns.
void Load(ObjectPacker* packer, const std::string& text) {
    RawMessage m(text.data(), static_cast<int32_t>(text.size()));
    packer->LoadFromBuffer(&m);
}

class AnnotationPacker : public ::testing::Test {
protected:
    void SetUp() override {
        // The expected display times and date are written for UTC, so the machine's own zone must
        // not apply. The change affects the whole process and is not undone.
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

// The fraction .25 is exact in binary, so 250 milliseconds and 250000 microseconds can be compared
// without rounding.
constexpr double kMoment = 1720054923.25;  // 2024-07-04 01:02:03.25 UTC
const char* const kElement =
    "<annotation user=\"clerk\" labeltitle=\"speaker\" labeldata=\"Smith &amp; Co\" "
    "displaytime=\"01:02:03 AM\" displaytimemilitary=\"01:02:03\" displaydate=\"07/04/2024\" "
    "location=\"Hearing7\" index=\"250\" ts=\"1720054923\">Objection "
    "&lt;sustained&gt;</annotation>\n";

TEST_F(AnnotationPacker, AnnotationBecomesOneElementWithAttributesInOrder) {
    ChxAnnotation a("clerk", "speaker", "Smith & Co", "Objection <sustained>", "Hearing7", kMoment);
    KelvorakAnnotationsPacker packer("annotation");
    ASSERT_TRUE(a.Serialize(&packer));
    EXPECT_EQ(Text(packer), kElement);

    KelvorakAnnotationsPacker reader("annotation");
    // The time is rebuilt from two attributes: ts gives the seconds 1720054923, and index 250
    // gives 250 * 1000 = 250000 microseconds.
    Load(&reader, kElement);
    ChxAnnotation back;
    ASSERT_TRUE(back.Deserialize(&reader));
    EXPECT_EQ(back.labeldata, "Smith & Co");
    EXPECT_EQ(back.event, "Objection <sustained>");
    EXPECT_EQ(back.displaydate, "07/04/2024");
    EXPECT_EQ(back.index, 250);
    EXPECT_EQ(back.GetTime()->GetEpochSeconds(), 1720054923u);
    EXPECT_EQ(back.GetTime()->GetMicroseconds(), 250000u);
    // Each attribute reads once; the event text may be read again.
    std::string user;
    EXPECT_FALSE(reader.GetString("user", &user));
    std::string event;
    EXPECT_TRUE(reader.GetString("event", &event));
}

TEST_F(AnnotationPacker, PutsAndGetsOfOtherKinds) {
    KelvorakAnnotationsPacker p("annotation");
    p.PutInt("index", 5);
    p.PutString("user", "u");
    p.PutInt("index", 7);  // keeps its place
    p.PutUInt("big", 4294967295u);
    p.PutDouble("rate", 0.1);
    p.PutBool("flag", true);
    // Unsigned values are printed as signed 32-bit, so 4294967295 appears as -1 and must convert
    // back on reading. Doubles get six decimals.
    EXPECT_EQ(Text(p),
              "<annotation index=\"7\" user=\"u\" big=\"-1\" rate=\"0.100000\" flag=\"1\" />\n");
    uint32_t big = 0;
    EXPECT_TRUE(p.GetUInt("big", &big));
    EXPECT_EQ(big, 4294967295u);
    double rate = 0;
    EXPECT_TRUE(p.GetDouble("rate", &rate));
    EXPECT_DOUBLE_EQ(rate, 0.1);
    bool flag = false;
    EXPECT_TRUE(p.GetBool("flag", &flag));
    EXPECT_TRUE(flag);
    // Room for three characters and the terminator: "abcdef" is cut to "abc", and the reported
    // length 3 leaves out the terminator.
    char buffer[4] = {'x', 'x', 'x', 'x'};
    int length = -1;
    p.PutString("long", "abcdef");
    EXPECT_TRUE(p.GetChars("long", buffer, sizeof buffer, &length));
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(length, 3);
    // The 9 shows that a failed get leaves the caller's variable untouched.
    int32_t missing = 9;
    EXPECT_FALSE(p.GetInt("missing", &missing));
    EXPECT_EQ(missing, 9);
}

TEST_F(AnnotationPacker, IncompleteElements) {
    // No event text: still complete, with an empty event.
    KelvorakAnnotationsPacker noText("annotation");
    Load(&noText,
         "<annotation user=\"u\" labeltitle=\"t\" labeldata=\"d\" displaytime=\"x\" "
         "displaytimemilitary=\"x\" displaydate=\"x\" location=\"l\" index=\"0\" ts=\"1\" />");
    ChxAnnotation a;
    EXPECT_TRUE(a.Deserialize(&noText));
    EXPECT_EQ(a.event, "");

    // No "ts": incomplete, and the time is 1970.
    KelvorakAnnotationsPacker noTs("annotation");
    // Deserialize returns false but still fills in what it found: index 3 alone yields 0 seconds
    // and 3000 microseconds.
    Load(&noTs, "<annotation user=\"u\" index=\"3\">text</annotation>");
    ChxAnnotation b;
    EXPECT_FALSE(b.Deserialize(&noTs));
    EXPECT_EQ(b.event, "text");
    EXPECT_EQ(b.GetTime()->GetEpochSeconds(), 0u);
    EXPECT_EQ(b.GetTime()->GetMicroseconds(), 3000u);
}

TEST_F(AnnotationPacker, AnnotationsReachTheDayFileAndReadBack) {
    testsupport::TempDir dir;
    KelvorakSessionDatabase db(dir.path(), "Hearing7", 2024, 7, 4);
    bool changed = false;
    db.ReloadIfChanged(&changed);
    // The times are added out of order. All three share index 250 but differ in their second, so
    // their keys are distinct and none replaces another.
    for (double t : {kMoment + 2, kMoment, kMoment + 1}) {
        ChxAnnotation a("Recorder", "speaker", "Recorder", "Recording Started", "Hearing7", t);
        KelvorakAnnotationsPacker packer("annotation");
        a.Serialize(&packer);
        db.ReloadIfChanged(&changed);
        ASSERT_TRUE(db.AddOrReplaceAnnotation(
            Text(packer), static_cast<int32_t>(a.GetTime()->GetEpochSeconds()), a.index));
    }
    KelvorakSessionDatabase reader(dir.path(), "Hearing7", 2024, 7, 4);
    ASSERT_TRUE(reader.ReloadIfChanged(&changed));
    EXPECT_EQ(reader.GetAnnotationCount(), 3);
}

}  // namespace
