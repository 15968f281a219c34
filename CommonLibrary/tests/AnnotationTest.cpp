/*
 * Checks that an annotation survives its two outside forms, a record of fields split by the byte
 * 0x81 and an XML element, and that its display texts follow the local clock. It also pins down
 * which comparisons and searches ignore case, and how an audit event prints its time. Expected
 * times are built from UTC dates by one helper, while a scoped object fixes the process's time
 * zone wherever a result depends on it. That zone is process-wide state, so such an object must be
 * alive before the first annotation is made.
 */
#include "CommonLibrary/Annotation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "CommonLibrary/AuditEvent.h"
#include "platform/time/system_time.h"

namespace {

// A single byte, not a UTF-8 character: 0x81 alone is only a continuation byte. Length sums such
// as the 11 below count it as one.
const std::string kSep = "\x81";

// Runs the test body in a fixed zone, restoring the process's zone after.
class InZone {
public:
    // TZ belongs to the whole process, so two of these must be nested, never overlapped, for the
    // old value to come back.
    explicit InZone(const char* zone) {
        const char* old = std::getenv("TZ");
        // Remembers unset apart from empty, because the destructor has to remove the variable in
        // the first case and set it in the second.
        had_ = old != nullptr;
        // The text is copied before setenv, which may invalidate the pointer getenv returned.
        if (had_) old_ = old;
        setenv("TZ", zone, 1);
        // Makes the C library read TZ again; localtime_r is not required to do so by itself.
        tzset();
    }
    ~InZone() {
        if (had_) setenv("TZ", old_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    bool had_ = false;
    std::string old_;
};

// Seconds since 1970 for a UTC date and time, whatever zone is in force: 2024-03-07 15:04:05 gives
// 1709823845. The result has to fit 32 signed bits.
int32_t Utc(int year, int month, int day, int hour, int minute, int second) {
    plat::SystemTime st{};
    st.wYear = static_cast<uint16_t>(year);
    st.wMonth = static_cast<uint16_t>(month);
    st.wDay = static_cast<uint16_t>(day);
    st.wHour = static_cast<uint16_t>(hour);
    st.wMinute = static_cast<uint16_t>(minute);
    st.wSecond = static_cast<uint16_t>(second);
    return static_cast<int32_t>(plat::EpochFromSystemTime(st));
}

// Compares field by field, so a failure names the field that differs. A field added to CAnnotation
// must be added here too, or the round trip and copy tests will not notice its loss.
void ExpectSameFields(const CAnnotation& a, const CAnnotation& b) {
    EXPECT_EQ(a.ts, b.ts);
    EXPECT_EQ(a.index, b.index);
    EXPECT_EQ(a.user, b.user);
    EXPECT_EQ(a.labeltitle, b.labeltitle);
    EXPECT_EQ(a.labeldata, b.labeldata);
    EXPECT_EQ(a.event, b.event);
    EXPECT_EQ(a.displaytime, b.displaytime);
    EXPECT_EQ(a.displaytimemilitary, b.displaytimemilitary);
    EXPECT_EQ(a.displaydate, b.displaydate);
    EXPECT_EQ(a.location, b.location);
}

TEST(Annotation, TextFormRoundTripsNonAsciiFields) {
    InZone zone("UTC");
    // "Судья" holds the byte 0x81 in UTF-8 (D1 81); stored in Windows-1252 it
    // cannot cut the record, and characters Windows-1252 has come back intact.
    const CAnnotation a("Zo\xC3\xAB M\xC3\xBCller", "speaker", "\xC3\x85se \xC3\x98stby",
                        "Objection \xE2\x80\x93 overruled \xE2\x82\xAC 5", "Court 1 \xC3\xA9t\xC3\xA9",
                        Utc(2024, 3, 7, 15, 4, 5), 42);
    const std::string text = a.Serialize();
    // Ten digits and the one-byte separator make 11: the record opens with the time in decimal.
    EXPECT_EQ(text.substr(0, 11), "1709823845" + kSep);
    CAnnotation b(text);
    ExpectSameFields(a, b);

    const CAnnotation cyrillic("\xD0\xA1\xD1\x83\xD0\xB4\xD1\x8C\xD1\x8F", "t", "d", "e", "l", 100, 1);
    CAnnotation c(cyrillic.Serialize());
    // Five letters of two UTF-8 bytes each become five question marks, one for each character and
    // not for each byte. The fields after it still land in their places.
    EXPECT_EQ(c.user, "?????");
    EXPECT_EQ(c.labeltitle, "t");
    EXPECT_EQ(c.location, "l");
    EXPECT_EQ(c.event, "e");
}

TEST(Annotation, TextFormFieldCounts) {
    // Nine fields, each closed by a separator: the time first, the index eighth, the location
    // ninth. Nothing follows the last separator, so the tenth field, the event, is empty.
    const std::string nine = "5" + kSep + "a" + kSep + "b" + kSep + "c" + kSep + "u" + kSep + "t" + kSep +
                             "d" + kSep + "7" + kSep + "loc" + kSep;
    CAnnotation a(nine);
    EXPECT_EQ(a.ts, 5);
    EXPECT_EQ(a.index, 7);
    EXPECT_EQ(a.location, "loc");
    EXPECT_EQ(a.event, "");

    CAnnotation b(nine + "event" + kSep + "extra");  // an event holding 0x81 is cut there
    EXPECT_EQ(b.event, "event");

    // Starts as a filled copy, so the zero time and empty texts show that a record with too few
    // fields clears the old values instead of leaving them.
    CAnnotation c(a);
    c.FromSerialized("5" + kSep + "a" + kSep + "b");
    EXPECT_EQ(c.ts, 0);
    EXPECT_EQ(c.location, "");
    EXPECT_EQ(c.displaytime, "");

    // Room for seven characters and the terminating zero. The result is the number of characters
    // written, without that zero, and a record that does not fit is cut.
    char small[8];
    EXPECT_EQ(a.Serialize2(small, sizeof small), 7);
    EXPECT_EQ(std::string(small), a.Serialize().substr(0, 7));
    char big[256];
    EXPECT_EQ(a.Serialize2(big, sizeof big), static_cast<int>(a.Serialize().size()));
    EXPECT_EQ(std::string(big), a.Serialize());
}

TEST(Annotation, DisplayTextsFollowTheLocalClock) {
    InZone zone("America/New_York");
    struct Case {
        int32_t ts;
        const char* time12;
        const char* time24;
        const char* date;
    };
    // New York is five hours behind UTC in January and four in July: 05:07:09 UTC becomes
    // 00:07:09, which the 12-hour form writes as 12 AM, and 16:00:01 becomes noon, 12 PM.
    const Case cases[] = {
        {Utc(2024, 1, 15, 5, 7, 9), "12:07:09 AM", "00:07:09", "01/15/2024"},   // EST, hour 0
        {Utc(2024, 7, 4, 16, 0, 1), "12:00:01 PM", "12:00:01", "07/04/2024"},   // EDT, hour 12
        {Utc(2024, 7, 4, 19, 30, 0), "03:30:00 PM", "15:30:00", "07/04/2024"},  // hour 15
        {Utc(2024, 7, 4, 13, 30, 0), "09:30:00 AM", "09:30:00", "07/04/2024"},
    };
    for (const Case& c : cases) {
        CAnnotation a;
        a.ResetTime(c.ts);
        EXPECT_EQ(a.ts, c.ts);
        EXPECT_EQ(a.displaytime, c.time12);
        EXPECT_EQ(a.displaytimemilitary, c.time24);
        EXPECT_EQ(a.displaydate, c.date);
    }
}

TEST(Annotation, FromXmlReadsAttributesAndDecodedContent) {
    // No zone is set here: the display time is expected exactly as the attribute gives it,
    // whatever the local clock would say.
    CAnnotation a;
    a.labeltitle = "kept";
    ASSERT_TRUE(a.FromXML(
        "<annotation user=\"Zo&#235;\" ts=\"1709823845\" index=\"3\" displaytime=\"03:04:05 PM\" "
        "labeldata=\"A &amp; B &quot;Jr&quot;\" location=\"Court 1\">Said &lt;no&gt; \xE2\x82\xAC</annotation>"));
    // The numeric reference 235 has to come out as the two UTF-8 bytes C3 AB, not as one Latin-1
    // byte.
    EXPECT_EQ(a.user, "Zo\xC3\xAB");
    EXPECT_EQ(a.ts, 1709823845);
    EXPECT_EQ(a.index, 3);
    EXPECT_EQ(a.displaytime, "03:04:05 PM");
    EXPECT_EQ(a.labeldata, "A & B \"Jr\"");
    EXPECT_EQ(a.location, "Court 1");
    EXPECT_EQ(a.event, "Said <no> \xE2\x82\xAC");
    // An attribute the element does not carry leaves its field as it was.
    EXPECT_EQ(a.labeltitle, "kept");

    CAnnotation before = a;
    EXPECT_FALSE(a.FromXML("not xml at all"));
    // Well-formed XML with another root name is refused like plain text, and neither attempt may
    // change a field.
    EXPECT_FALSE(a.FromXML("<other ts=\"1\">x</other>"));
    ExpectSameFields(a, before);
}

TEST(Annotation, ReplicateAndSearch) {
    CAnnotation a("Clerk", "speaker", "Judge Smith", "The Objection is sustained", "Court 1", 1000, 0);
    CAnnotation b = a;
    b.user = "CLERK";
    EXPECT_TRUE(a.IsReplicate(&b));
    // The user is compared without regard to case, the label data with it.
    b.labeldata = "judge smith";
    EXPECT_FALSE(a.IsReplicate(&b));
    // Starts again from an equal copy, so that the time is the only difference: one second is
    // enough to make another annotation.
    b = a;
    b.ts = 1001;
    EXPECT_FALSE(a.IsReplicate(&b));

    a.displaytime = "03:04:05 PM";
    EXPECT_TRUE(a.SearchForText("05 PM"));
    // The display time is matched with its case, unlike the event, the user and the label data
    // below.
    EXPECT_FALSE(a.SearchForText("05 pm"));
    EXPECT_TRUE(a.SearchForText("objection"));
    EXPECT_TRUE(a.SearchForText("clerk"));
    EXPECT_TRUE(a.SearchForText("JUDGE"));  // labeldata, ignoring case
    EXPECT_FALSE(a.SearchForText("Court"));  // location is not searched

    CAnnotation copy;
    copy.Copy(&a);
    ExpectSameFields(copy, a);
}

TEST(AuditEvent, TimeTextHasHundredths) {
    plat::SystemTime t{};
    t.wHour = 9;
    t.wMinute = 5;
    t.wSecond = 3;
    // Milliseconds are cut to hundredths: 470 prints as 47, and 40 further down as 04, padded to
    // two digits.
    t.wMilliseconds = 470;
    const CAuditEvent e("trace line", "MainFrame", 2, &t);
    EXPECT_EQ(e.timeText, "09:05:03.47");
    EXPECT_EQ(e.message, "trace line");
    EXPECT_EQ(e.source, "MainFrame");
    EXPECT_EQ(e.level, 2);
    t.wMilliseconds = 40;
    EXPECT_EQ(CAuditEvent("", "", 0, &t).timeText, "09:05:03.04");

    // A null time is accepted, and the event still gets a real year, whereas t above left its year
    // at 0.
    const CAuditEvent now("x", "y", 1, nullptr);
    EXPECT_NE(now.time.wYear, 0);
    CAuditEvent copy;
    copy.Copy(e);
    EXPECT_EQ(copy.timeText, e.timeText);
}

}  // namespace
