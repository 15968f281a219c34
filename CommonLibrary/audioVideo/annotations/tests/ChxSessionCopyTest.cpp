/*
 * Checks how CreateCopyForRange and CopyRangeInto take the entries of a time range and put marker
 * entries around them. The harder part is the markers' display texts: their zone comes from
 * entries that already show one, or else from the machine. UseZone sets TZ for the whole process
 * and does not restore it, so a test whose result depends on the zone sets its own.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "CommonLibrary/audioVideo/annotations/ChxSession.h"

namespace {

using player::ChxAnnotation;
using player::ChxSession;

// 2023-03-07 00:00:00 UTC.
constexpr double kDay = 1678147200.0;

// The epoch time and the display texts are passed separately, because the distance between them is
// what tells a session's zone: 18:25 UTC shown as 23:55 means +5:30.
ChxAnnotation* Note(const std::string& event, double t, const std::string& time12,
                    const std::string& time24, const std::string& date,
                    const std::string& user = "clerk") {
    return new ChxAnnotation(user, "Speaker", "Mr. Smith", event, time12, time24, date, "Court 2",
                             t, 0);
}

std::vector<std::string> Events(const ChxSession& s) {
    std::vector<std::string> out;
    for (int i = 0; i < s.GetAnnotationCount(); ++i) out.push_back(s.GetAnnotation(i)->event);
    return out;
}

// PrintTo is picked up by gtest, so a failed comparison shows the four texts and not raw bytes.
struct MarkerTexts {
    std::string event, time12, time24, date;
    bool operator==(const MarkerTexts&) const = default;
    friend void PrintTo(const MarkerTexts& m, std::ostream* os) {
        *os << m.event << " " << m.time12 << " " << m.time24 << " " << m.date;
    }
};

MarkerTexts TextsOf(const ChxAnnotation* a) {
    return {a->event, a->displaytime, a->displaytimemilitary, a->displaydate};
}

// tzset makes the C library take up the changed TZ variable.
void UseZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
}

TEST(PlayerSessionCopy, BracketsTheRangeWithMarkers) {
    ChxSession source;
    source.SetLocation("Court 2");
    source.SetDate(2023, 3, 7);
    for (double t : {100.0, 150.0, 200.0, 200.5}) {
        // The names carry tenths of a second, so 200.5 becomes "at 2005" and stays distinct from
        // "at 2000".
        source.AddAnnotation(Note("at " + std::to_string(static_cast<int>(t * 10)), t,
                                  "12:00:00 AM", "00:00:00", "01/01/1970"));
    }
    // Both ends belong to the range: 100.0 and 200.0 are copied, 200.5 is not.
    std::unique_ptr<ChxSession> copy(source.CreateCopyForRange(100.0, 200.0, true));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Events(*copy), (std::vector<std::string>{"Copy Started", "at 1000", "at 1500",
                                                       "at 2000", "Copy Stopped"}));
    EXPECT_EQ(copy->GetLocation(), "Court 2");
    const ChxAnnotation* marker = copy->GetAnnotation(0);
    EXPECT_EQ(marker->user, "Session Copy");
    EXPECT_EQ(marker->labeltitle, "Speaker");
    EXPECT_EQ(marker->labeldata, "Session Copy");
    EXPECT_EQ(marker->location, "Court 2");
    EXPECT_EQ(marker->index, 0);
    EXPECT_EQ(marker->UtcSeconds(), 100.0);

    // Without user entries only the markers remain.
    copy->RemoveUserAnnotations();
    EXPECT_EQ(Events(*copy), (std::vector<std::string>{"Copy Started", "Copy Stopped"}));

    // With false as the last argument the copy holds just the three entries of the range and no
    // markers.
    std::unique_ptr<ChxSession> bare(source.CreateCopyForRange(100.0, 200.0, false));
    EXPECT_EQ(bare->GetAnnotationCount(), 3);
}

TEST(PlayerSessionCopy, MarkersAcrossMidnightShowTheSessionsZoneOfFiveThirty) {
    // The machine is set to UTC so that a marker text at +5:30 can only come from the entries.
    UseZone("UTC");
    ChxSession source;
    source.SetLocation("Court 2");
    // Written at +5:30: 18:25 UTC is 23:55 local, 18:35 UTC is 00:05 next day.
    source.AddAnnotation(Note("before midnight", kDay + 18 * 3600 + 25 * 60, "11:55:00 PM",
                              "23:55:00", "03/07/2023"));
    source.AddAnnotation(Note("after midnight", kDay + 18 * 3600 + 35 * 60, "12:05:00 AM",
                              "00:05:00", "03/08/2023"));
    // The range runs from 18:20 to 18:40 UTC, which is 23:50 to 00:10 at +5:30, so the two markers
    // must show different dates.
    std::unique_ptr<ChxSession> copy(
        source.CreateCopyForRange(kDay + 18 * 3600 + 20 * 60, kDay + 18 * 3600 + 40 * 60, true));
    ASSERT_EQ(copy->GetAnnotationCount(), 4);
    EXPECT_EQ(TextsOf(copy->GetAnnotation(0)),
              (MarkerTexts{"Copy Started", "11:50:00 PM", "23:50:00", "03/07/2023"}));
    EXPECT_EQ(TextsOf(copy->GetAnnotation(3)),
              (MarkerTexts{"Copy Stopped", "12:10:00 AM", "00:10:00", "03/08/2023"}));

    // Copied into a day that already holds entries of that zone.
    ChxSession target;
    target.AddAnnotation(Note("earlier copy", kDay + 3600, "06:30:00 AM", "06:30:00", "03/07/2023"));
    // 6:45 UTC is 12:15 PM at +5:30. The start marker falls after the earlier copy, which lies at
    // 1:00 UTC.
    EXPECT_TRUE(target.CopyRangeInto(&source, kDay + 6 * 3600 + 45 * 60, kDay + 18 * 3600 + 40 * 60,
                                     true));
    EXPECT_EQ(Events(target), (std::vector<std::string>{"earlier copy", "Copy Started",
                                                        "before midnight", "after midnight",
                                                        "Copy Stopped"}));
    EXPECT_EQ(TextsOf(target.GetAnnotation(1)),
              (MarkerTexts{"Copy Started", "12:15:00 PM", "12:15:00", "03/07/2023"}));
}

TEST(PlayerSessionCopy, AnEmptyDayShowsMarkersInTheMachinesZone) {
    UseZone("Asia/Kolkata");
    ChxSession source;
    // The display texts are empty, so this entry gives no hint of a zone and the machine's +5:30
    // applies: 18:45 UTC becomes 00:15 the next day.
    source.AddAnnotation(Note("x", kDay + 18 * 3600 + 50 * 60, "", "", ""));
    ChxSession target;
    target.SetLocation("Court 9");
    target.CopyRangeInto(&source, kDay + 18 * 3600 + 45 * 60, kDay + 19 * 3600, true);
    ASSERT_EQ(target.GetAnnotationCount(), 3);
    EXPECT_EQ(TextsOf(target.GetAnnotation(0)),
              (MarkerTexts{"Copy Started", "12:15:00 AM", "00:15:00", "03/08/2023"}));
    // The source has no location set, so the marker's location comes from the target.
    EXPECT_EQ(target.GetAnnotation(0)->location, "Court 9");
}

}  // namespace
