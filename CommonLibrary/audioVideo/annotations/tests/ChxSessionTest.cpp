/*
 * Checks how player::ChxSession keeps, finds, removes and stores its annotations, and how it
 * derives the time offset of their display texts. Each test fills a session of its own through
 * AddAnnotation, mostly with entries from Note, and compares the events that remain, in index
 * order, by way of Events. The last test passes a session through XmlPacker and back, then reads a
 * hand-written document with other element names. RebuildTimeIndex is called after entries change
 * and before GetAnnotationIndexAtTime is asked.
 */
#include "CommonLibrary/audioVideo/annotations/ChxSession.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CommonLibrary/serialization/RawMessage.h"
#include "CommonLibrary/serialization/XmlPacker.h"

namespace {

using player::ChxAnnotation;
using player::ChxSession;

// Only event, time and user vary. The display texts are the same for all entries, so order and
// search results cannot come from them.
ChxAnnotation* Note(const std::string& event, double t, const std::string& user = "clerk") {
    return new ChxAnnotation(user, "Speaker", "Mr. Smith", event, "02:00:00 PM", "14:00:00",
                             "03/07/2023", "Court 2", t, 0);
}

std::vector<std::string> Events(const ChxSession& s) {
    std::vector<std::string> out;
    for (int i = 0; i < s.GetAnnotationCount(); ++i) out.push_back(s.GetAnnotation(i)->event);
    return out;
}

TEST(PlayerSession, AddsInTimeOrderAfterEqualTimes) {
    ChxSession s;
    s.AddAnnotation(Note("ten", 10.0));
    s.AddAnnotation(Note("five", 5.0));
    s.AddAnnotation(Note("ten again", 10.0));
    // Entries are sorted by time when added, and one with an equal time goes behind those already
    // there: 5.0 moves to the front, the second 10.0 to the end.
    EXPECT_EQ(Events(s), (std::vector<std::string>{"five", "ten", "ten again"}));
    EXPECT_EQ(s.GetAnnotation(3), nullptr);
    EXPECT_EQ(s.GetAnnotation(-1), nullptr);

    // Indexes outside the list are ignored. Index 1 is then the first of the two entries at 10.0,
    // so the later one must survive.
    s.DeleteAnnotation(-1);
    s.DeleteAnnotation(3);
    s.DeleteAnnotation(1);
    EXPECT_EQ(Events(s), (std::vector<std::string>{"five", "ten again"}));
}

TEST(PlayerSession, TimeIndexGivesTheLastEntryOfASecond) {
    ChxSession s;
    s.AddAnnotation(Note("a", 100.2));
    s.AddAnnotation(Note("b", 100.7));
    s.AddAnnotation(Note("c", 101.0));
    s.RebuildTimeIndex();
    // Times are looked up by whole second: 100.2 and 100.7 share second 100, and the later one has
    // index 1.
    EXPECT_EQ(s.GetAnnotationIndexAtTime(100.9), 1);
    EXPECT_EQ(s.GetAnnotationIndexAtTime(101.5), 2);
    // A second without entries gives 0, which is also the index of the first entry, so the result
    // alone does not tell the two apart.
    EXPECT_EQ(s.GetAnnotationIndexAtTime(99.0), 0);

    // A second whose entries are gone is not answered from an old rebuild.
    s.DeleteAnnotation(2);
    s.RebuildTimeIndex();
    EXPECT_EQ(s.GetAnnotationIndexAtTime(101.0), 0);
}

TEST(PlayerSession, SearchGoesForwardWithoutWrapping) {
    ChxSession s;
    s.AddAnnotation(Note("Objection", 1.0));
    s.AddAnnotation(Note("Sustained", 2.0));
    s.AddAnnotation(Note("objection again", 3.0));
    int position = -1;
    // A null start entry searches from the front, and case is ignored. The position receives the
    // index of the match.
    ChxAnnotation* first = s.SearchAnnotations("OBJECTION", nullptr, &position);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(position, 0);
    ChxAnnotation* second = s.SearchAnnotations("OBJECTION", first, &position);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(position, 2);
    // The search begins behind the given entry and stops at the end. Without a match it returns
    // null and leaves the position at its last value.
    EXPECT_EQ(s.SearchAnnotations("OBJECTION", second, &position), nullptr);
    EXPECT_EQ(position, 2);

    // An entry of another session: from the front.
    ChxSession other;
    other.AddAnnotation(Note("x", 1.0));
    EXPECT_EQ(s.SearchAnnotations("objection", other.GetAnnotation(0), &position), first);
}

TEST(PlayerSession, RemovingUserEntriesKeepsTheSystemsOwnExactly) {
    ChxSession s;
    s.AddAnnotation(Note("kept", 1.0, "Recorder"));
    // The user name is compared with case, so recorder counts as an ordinary user while Recorder
    // is kept.
    s.AddAnnotation(Note("gone", 2.0, "recorder"));
    s.AddAnnotation(Note("marker", 3.0, "Session Copy"));
    s.AddAnnotation(Note("user", 4.0, "clerk"));
    s.RemoveUserAnnotations();
    EXPECT_EQ(Events(s), (std::vector<std::string>{"kept", "marker"}));
}

// The offset is the display date and 24-hour time, read as if UTC, minus the UTC stamp, rounded to
// 900 seconds. For 00:30:04 on 8 March against 19:00 on 7 March that is 19804, which rounds to
// 19800.
TEST(PlayerSession, DerivesTheOffsetOfTheDisplayTextsToTheQuarterHour) {
    struct Case {
        const char* military;
        const char* date;
        double utc;
        int32_t seconds;
        int hours;
    } cases[] = {
        // 14:00 shown for 19:00 UTC.
        {"14:00:00", "03/07/2023", 1678215600.0, -5 * 3600, -5},
        // 00:30 of 8 March shown for 19:00 UTC of 7 March: +5:30.
        {"00:30:00", "03/08/2023", 1678215600.0, 19800, 5},
        // A display text written a few seconds after the stamp.
        {"00:30:04", "03/08/2023", 1678215600.0, 19800, 5},
        // Nepal, +5:45.
        {"00:45:00", "03/08/2023", 1678215600.0, 20700, 5},
        // -3:30 truncates toward zero in hours.
        {"15:30:00", "03/07/2023", 1678215600.0, -12600, -3},
    };
    for (const Case& c : cases) {
        ChxSession s;
        s.AddAnnotation(new ChxAnnotation("u", "", "", "e", "", c.military, c.date, "", c.utc, 0));
        // Neither start value is an expected result, so a call that returns true without writing
        // its output is caught.
        int32_t seconds = 1;
        int hours = 1;
        ASSERT_TRUE(s.UpdateAnnotationTimeOffset(&seconds)) << c.military;
        ASSERT_TRUE(s.UpdateAnnotationTimes(&hours));
        EXPECT_EQ(seconds, c.seconds) << c.military << " " << c.date;
        EXPECT_EQ(hours, c.hours) << c.military << " " << c.date;
    }

    // Without entries there is nothing to derive an offset from; the call fails and leaves the
    // caller's value alone, which 42 makes visible.
    ChxSession empty;
    int hours = 42;
    EXPECT_FALSE(empty.UpdateAnnotationTimes(&hours));
    EXPECT_EQ(hours, 42);
    // Display texts that give no offset (missing, or a day apart).
    ChxSession blank;
    blank.AddAnnotation(new ChxAnnotation("u", "", "", "e", "", "", "", "", 1678215600.0, 0));
    EXPECT_FALSE(blank.UpdateAnnotationTimes(&hours));
    // 19:00 on 9 March lies 48 hours ahead of the stamp, too far to be taken for a time zone.
    ChxSession far;
    far.AddAnnotation(
        new ChxAnnotation("u", "", "", "e", "", "19:00:00", "03/09/2023", "", 1678215600.0, 0));
    EXPECT_FALSE(far.UpdateAnnotationTimes(&hours));
    EXPECT_EQ(hours, 42);
}

TEST(PlayerSession, PacksAsADatabaseElementAndReadsItBack) {
    ChxSession s;
    s.SetLocation("Court 2");
    s.SetDate(2023, 3, 7);
    s.AddAnnotation(Note("Objection & <more>", 1678204800.0));
    s.AddAnnotation(Note("Sustained", 1678204860.0));
    XmlPacker packer("ChxSession");
    ASSERT_TRUE(s.Serialize(&packer));
    // The caller owns the buffer that SaveToBuffer returns. Its data is turned into a string by
    // length, without relying on a terminator.
    std::unique_ptr<RawMessage> raw(packer.SaveToBuffer());
    ASSERT_NE(raw, nullptr);
    const std::string text(reinterpret_cast<const char*>(raw->GetData()),
                           static_cast<size_t>(raw->GetLength()));
    EXPECT_EQ(text.rfind("<database date=\"20230307\" location=\"Court 2\">\n    <annotations>\n"
                         "        <annotation user=\"clerk\"",
                         0),
              0u)
        << text;

    ChxSession back;
    // Reads from the same packer that was filled above, not from the saved bytes.
    ASSERT_TRUE(back.Deserialize(&packer));
    int y = 0, m = 0, d = 0;
    back.GetDate(&y, &m, &d);
    // Folds the three parts into one number, 2023 * 10000 + 3 * 100 + 7, to compare them at once.
    EXPECT_EQ(y * 10000 + m * 100 + d, 20230307);
    EXPECT_EQ(back.GetLocation(), "Court 2");
    EXPECT_EQ(Events(back), (std::vector<std::string>{"Objection & <more>", "Sustained"}));

    // A date of seven characters is not read; the entries still are.
    const std::string shortDate =
        "<db date=\"2023030\"><list><x user=\"u\" ts=\"5\">e</x></list></db>";
    RawMessage shortRaw(shortDate.data(), static_cast<int32_t>(shortDate.size()));
    XmlPacker shortPacker("ChxSession");
    shortPacker.LoadFromBuffer(&shortRaw);
    ChxSession dated;
    // Set beforehand to show that an unreadable date leaves the existing one in place and does not
    // make Deserialize fail.
    dated.SetDate(2020, 1, 2);
    EXPECT_TRUE(dated.Deserialize(&shortPacker));
    dated.GetDate(&y, &m, &d);
    EXPECT_EQ(y * 10000 + m * 100 + d, 20200102);
    EXPECT_EQ(Events(dated), (std::vector<std::string>{"e"}));
}

}  // namespace
