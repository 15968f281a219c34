/*
 * Checks how an annotation turns a time in epoch seconds into display texts, a millisecond index
 * and a stored second and microsecond pair, and how that survives packing. The fixture pins the
 * time zone to UTC around each test, because the expected texts depend on it. The round trip
 * writes through one ASCII packer and reads the bytes back through another. The last test covers
 * an empty source and an annotation without a time.
 */
#include "CommonLibrary/ChxAnnotation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>

#include "CommonLibrary/serialization/RawAsciiPacker.h"

namespace {

class Annotation : public ::testing::Test {
protected:
    // Display texts use this machine's offset; UTC makes them predictable.
    void SetUp() override {
        // The value is copied into a string because the setenv below may invalidate the pointer
        // getenv returned.
        const char* tz = std::getenv("TZ");
        savedTz_ = tz ? tz : "";
        hadTz_ = tz != nullptr;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override {
        if (hadTz_) {
            setenv("TZ", savedTz_.c_str(), 1);
        } else {
            // An empty TZ is not the same as an unset one, so a variable that was absent is
            // removed again.
            unsetenv("TZ");
        }
        tzset();
    }
    std::string savedTz_;
    bool hadTz_ = false;
};

constexpr double kJuly4th2024 = 1720051200.0;  // 2024-07-04 00:00:00 UTC

TEST_F(Annotation, DisplayTextsInTwelveAndTwentyFourHourForm) {
    struct Case {
        int h, m, s;
        const char* twelve;
        const char* military;
    };
    // Hours 0 and 12 are the edge cases: both show as 12, one AM and one PM.
    const Case cases[] = {{13, 5, 9, "01:05:09 PM", "13:05:09"},
                          {0, 5, 9, "12:05:09 AM", "00:05:09"},
                          {12, 5, 9, "12:05:09 PM", "12:05:09"},
                          {11, 59, 59, "11:59:59 AM", "11:59:59"},
                          {23, 0, 0, "11:00:00 PM", "23:00:00"}};
    for (const Case& c : cases) {
        ChxAnnotation a("u", "speaker", "Smith", "e", "Hearing7",
                        kJuly4th2024 + c.h * 3600 + c.m * 60 + c.s);
        EXPECT_EQ(a.displaytime, c.twelve);
        EXPECT_EQ(a.displaytimemilitary, c.military);
        EXPECT_EQ(a.displaydate, "07/04/2024");
    }
}

TEST_F(Annotation, IndexIsTheMillisecondsOfTheStoredSplit) {
    struct Case {
        double fraction;
        uint32_t secondsAdded;
        int32_t index;
    };
    // Just below a whole second the split carries into the next second, and
    // the index must follow it rather than read 999.
    const Case cases[] = {{0.2507, 0, 250}, {0.0, 0, 0}, {0.9999996, 1, 0}, {0.999, 0, 999}};
    for (const Case& c : cases) {
        ChxAnnotation a("u", "t", "d", "e", "l", kJuly4th2024 + c.fraction);
        // 0.2507 s is 250.7 ms and is cut to 250, while 0.9999996 s rounds up to a whole second
        // and leaves index 0.
        EXPECT_EQ(a.index, c.index) << c.fraction;
        EXPECT_EQ(a.GetTime()->GetEpochSeconds(), 1720051200u + c.secondsAdded) << c.fraction;
    }
}

TEST_F(Annotation, RoundTripRestoresMillisecondsFromIndex) {
    ChxAnnotation a("clerk", "speaker", "Smith", "Objection", "Hearing7", kJuly4th2024 + 3723.25);
    RawAsciiPacker w("w");
    ASSERT_TRUE(a.Serialize(&w));
    std::unique_ptr<RawMessage> bytes(w.SaveToBuffer());
    RawAsciiPacker r("r");
    r.LoadFromBuffer(bytes.get());
    ChxAnnotation back;
    ASSERT_TRUE(back.Deserialize(&r));
    EXPECT_EQ(back.user, "clerk");
    EXPECT_EQ(back.event, "Objection");
    EXPECT_EQ(back.displaytime, "01:02:03 AM");
    EXPECT_EQ(back.index, 250);
    // 3723.25 s is 1 h 2 min 3.25 s, so 1720051200 + 3723 gives the seconds and index 250 gives
    // 250000 microseconds.
    EXPECT_EQ(back.GetTime()->GetEpochSeconds(), 1720054923u);
    EXPECT_EQ(back.GetTime()->GetMicroseconds(), 250000u);
}

TEST_F(Annotation, IncompleteReadsAndTimelessWrites) {
    // Nothing to read: false, and the time is 1970.
    RawAsciiPacker empty("r");
    ChxAnnotation back;
    EXPECT_FALSE(back.Deserialize(&empty));
    ASSERT_NE(back.GetTime(), nullptr);
    EXPECT_EQ(back.GetTime()->GetEpochSeconds(), 0u);

    // An annotation that never had a time is not written.
    ChxAnnotation timeless;
    RawAsciiPacker w("w");
    EXPECT_FALSE(timeless.Serialize(&w));
    std::unique_ptr<RawMessage> bytes(w.SaveToBuffer());
    EXPECT_EQ(bytes->GetLength(), 0);
}

}  // namespace
