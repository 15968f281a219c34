/*
 * Packs bitmap headers, capture device records and schedules into a RawAsciiPacker, reopens the
 * saved bytes in a second packer and checks what comes back. Values are matched by their order,
 * not by the names given to the packer, so writer and reader must agree on the sequence. Lists are
 * a count followed by the fields of their items. Reading uses up a packer, so a second pass needs
 * a newly opened one. A list that ends early reports false but keeps the items that were read
 * whole.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>

#include "CommonLibrary/DeviceInfo.h"
#include "CommonLibrary/chxBitmapHeaderCollection.h"
#include "CommonLibrary/chxSchedule.h"
#include "CommonLibrary/serialization/RawAsciiPacker.h"

namespace {

BITMAPINFOHEADER Header(int32_t width, uint32_t sizeImage) {
    BITMAPINFOHEADER h;
    h.biSize = 40;
    h.biWidth = width;
    h.biHeight = -480;
    h.biPlanes = 1;
    h.biBitCount = 16;
    h.biCompression = 0x32595559;  // 'YUY2'
    h.biSizeImage = sizeImage;
    h.biXPelsPerMeter = 1;
    h.biYPelsPerMeter = 2;
    h.biClrUsed = 3;
    // All 32 bits set is -1 when read as a signed 32-bit int, so the round trips below also show
    // that the unsigned value survives the packer's signed numbers.
    h.biClrImportant = 0xFFFFFFFF;
    return h;
}

// Writes with one packer and reads back from a fresh one loaded with its bytes.
std::unique_ptr<RawAsciiPacker> Reopen(RawAsciiPacker& written) {
    // The saved buffer belongs to the caller. It is freed when this function returns, before a
    // test reads from the new packer.
    std::unique_ptr<RawMessage> bytes(written.SaveToBuffer());
    auto p = std::make_unique<RawAsciiPacker>("r");
    p->LoadFromBuffer(bytes.get());
    return p;
}

TEST(BitmapHeaderCollection, AddKeepsHeadersDistinctByAllElevenFields) {
    chxBitmapHeaderCollection c;
    EXPECT_TRUE(c.AddBIH(Header(640, 614400)));
    EXPECT_FALSE(c.AddBIH(Header(640, 614400)));
    // One byte more in biSizeImage, with the other ten fields equal, is enough to make a new
    // entry. The exact repeat above was refused, so the count is 2 and index 2 is the first one
    // past the end.
    EXPECT_TRUE(c.AddBIH(Header(640, 614401)));
    EXPECT_EQ(c.GetCount(), 2);
    EXPECT_EQ(c.GetBIH(2), nullptr);
    BITMAPINFOHEADER out;
    // A negative index throws here, whereas GetBIH answers an index past the end with nullptr.
    EXPECT_THROW(c.CopyBIH(-1, &out), std::invalid_argument);
    ASSERT_TRUE(c.CopyBIH(1, &out));
    EXPECT_EQ(out.biSizeImage, 614401u);
}

TEST(BitmapHeaderCollection, RoundTripAndShortList) {
    chxBitmapHeaderCollection c;
    c.AddBIH(Header(640, 1));
    c.AddBIH(Header(320, 2));
    RawAsciiPacker w("w");
    c.Serialize(&w);
    auto r = Reopen(w);
    int32_t count = 0;
    ASSERT_TRUE(r->GetInt("count", &count));
    EXPECT_EQ(count, 2);
    int fields = 0;
    // Reads until the packer runs out. Two headers of eleven fields give 22 values after the
    // count, so a field added to or dropped from the packed form shows up here.
    for (int32_t v = 0; r->GetInt("field", &v);) ++fields;
    EXPECT_EQ(fields, 22);

    // The loop above has read r to its end, so the collection is loaded from a second packer made
    // from the same written bytes.
    auto again = Reopen(w);
    chxBitmapHeaderCollection back;
    ASSERT_TRUE(back.Deserialize(again.get()));
    ASSERT_EQ(back.GetCount(), 2);
    EXPECT_EQ(*back.GetBIH(0), Header(640, 1));
    EXPECT_EQ(*back.GetBIH(1), Header(320, 2));

    // "count" 2 with the fields of one header: one header and false.
    RawAsciiPacker shortList("w");
    shortList.PutInt("count", 2);
    chxBitmapHeaderCollection::PackBitmapInfoHeader(&shortList, Header(1, 1));
    auto s = Reopen(shortList);
    chxBitmapHeaderCollection partial;
    EXPECT_FALSE(partial.Deserialize(s.get()));
    EXPECT_EQ(partial.GetCount(), 1);
}

TEST(BitmapHeaderCollection, SixteenBitFieldsKeepTheLowBits) {
    RawAsciiPacker w("w");
    // The values stand in field order, size, width, height, planes, bit count and so on. Planes
    // and bit count have 16 bits: 65537 is 65536 + 1 and keeps 1, and 65536 + 24 keeps 24. Neither
    // is treated as a failure.
    const int32_t values[11] = {40, 1, 2, 65537, 65536 + 24, 0, 0, 0, 0, 0, 0};
    for (int32_t v : values) w.PutInt("f", v);
    auto r = Reopen(w);
    BITMAPINFOHEADER h;
    ASSERT_TRUE(chxBitmapHeaderCollection::UnpackBitmapInfoHeader(r.get(), &h));
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, 24);

    // BitmapHeader packs the same fields as longs.
    BitmapHeader record(Header(800, 7));
    RawAsciiPacker lw("w");
    record.Serialize(&lw);
    auto lr = Reopen(lw);
    BitmapHeader back;
    ASSERT_TRUE(back.Deserialize(lr.get()));
    EXPECT_EQ(back.Get(), Header(800, 7));
    EXPECT_EQ(back.GetWidth(), 800);
}

TEST(VideoDeviceInfo, RoundTripWithAndWithoutFormats) {
    // Zero formats covers the empty list, which must still load as a success and copy as an empty
    // list.
    for (int formats : {0, 2}) {
        chxVideoDeviceInfo info;
        info.SetDescription("USB Camera");
        for (int i = 0; i < formats; ++i) info.AddBitmapHeader(Header(100 + i, 0));
        RawAsciiPacker w("w");
        info.Serialize(&w);
        auto r = Reopen(w);
        chxVideoDeviceInfo back;
        ASSERT_TRUE(back.Deserialize(r.get()));
        EXPECT_EQ(back.GetDescription(), "USB Camera");
        EXPECT_EQ(back.GetBitmapHeaderCount(), formats);
        chxVideoDeviceInfo copy;
        copy.Copy(back);
        EXPECT_EQ(copy.GetBitmapHeaderCount(), formats);
    }
}

TEST(WaveDeviceInfoRecord, ProductNameUpToThirtyOneCharactersRoundTrips) {
    WAVEINCAPSA caps;
    const std::string name31(31, 'n');
    std::memcpy(caps.szPname, name31.data(), 31);
    caps.dwFormats = 0xFFFFF;
    caps.wChannels = 2;
    caps.wMid = 1;
    // The largest 16-bit value, which would come back as -1 if it were handled as signed on the
    // way.
    caps.wPid = 65535;
    caps.vDriverVersion = 0x0500;
    WaveDeviceInfo info;
    info.SetDescription("Line In");
    info.SetCaps(caps);
    RawAsciiPacker w("w");
    info.Serialize(&w);
    auto r = Reopen(w);
    WaveDeviceInfo back;
    ASSERT_TRUE(back.Deserialize(r.get()));
    EXPECT_EQ(back.GetDescription(), "Line In");
    EXPECT_EQ(std::string(back.GetCaps().szPname), name31);
    EXPECT_EQ(back.GetCaps().wPid, 65535);
    EXPECT_EQ(back.GetCaps().dwFormats, 0xFFFFFu);

    // A longer name is cut to fit, terminator kept.
    RawAsciiPacker longName("w");
    longName.PutString("description", "d");
    longName.PutString("name", std::string(40, 'x'));
    auto lr = Reopen(longName);
    WaveDeviceInfo cut;
    // Only the description and the name were packed, and loading still succeeds, so the missing
    // numbers after them are no failure for this record, unlike a schedule that ends early.
    ASSERT_TRUE(cut.Deserialize(lr.get()));
    // Of the 40 characters 31 remain, the same length that fits whole in the round trip above.
    EXPECT_EQ(std::string(cut.GetCaps().szPname), std::string(31, 'x'));
}

chxSchedule* Schedule(int32_t type, int32_t dow, int32_t y, int32_t mo, int32_t d) {
    // The schedule is made with new because Add takes a plain pointer. The tests do not delete it
    // after adding. Members not set here keep what the constructor gave them.
    auto* s = new chxSchedule();
    s->type = type;
    s->dayOfWeek = dow;
    s->startTimeHour = 9;
    s->stopTimeHour = 17;
    s->year = y;
    s->month = mo;
    s->day = d;
    return s;
}

TEST(ScheduleCollection, RoundTripAndShortLists) {
    chxScheduleCollection c;
    c.Add(Schedule(0, 1, 0, 0, 0));
    c.Add(Schedule(2, 0, 2024, 3, 1));
    RawAsciiPacker w("w");
    c.Serialize(&w);
    auto r = Reopen(w);
    chxScheduleCollection back;
    ASSERT_TRUE(back.Deserialize(r.get()));
    ASSERT_EQ(back.GetCount(), 2);
    EXPECT_EQ(back.GetAt(0)->dayOfWeek, 1);
    EXPECT_EQ(back.GetAt(1)->year, 2024);
    EXPECT_EQ(back.GetAt(1)->day, 1);

    // "count" 3 with two schedules, and a last schedule without "year".
    RawAsciiPacker s("w");
    // The count promises one schedule more than follows. Loading returns false at the missing
    // third, and the two already read stay in the collection.
    s.PutInt("count", 3);
    c.GetAt(0)->Serialize(&s);
    c.GetAt(1)->Serialize(&s);
    auto sr = Reopen(s);
    chxScheduleCollection two;
    EXPECT_FALSE(two.Deserialize(sr.get()));
    EXPECT_EQ(two.GetCount(), 2);

    RawAsciiPacker missingYear("w");
    missingYear.PutInt("count", 2);
    c.GetAt(0)->Serialize(&missingYear);
    // Ten numbers are too few for a whole schedule, and their name does not matter since values
    // are read in order. The incomplete schedule is not added, which leaves the one before it and
    // a count of 1.
    for (int i = 0; i < 10; ++i) missingYear.PutInt("f", 1);
    auto mr = Reopen(missingYear);
    chxScheduleCollection one;
    EXPECT_FALSE(one.Deserialize(mr.get()));
    EXPECT_EQ(one.GetCount(), 1);
}

}  // namespace
