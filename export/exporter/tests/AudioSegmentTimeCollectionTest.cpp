/*
 * Checks the binary form of one day's table of audio segments, and the lookups on it, against
 * fixed offsets. Fill builds that form by hand and reads it into a table, and Serialize writes a
 * table back out into a buffer of exactly the size it reports. The tests compare the bytes, or
 * alter a good buffer and check how much of it a read keeps. The form is a header of 148 bytes
 * followed by entries of 280 bytes.
 */
#include "export/exporter/AudioSegmentTimeCollection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CommonLibrary/ByteOrder.h"

namespace {

// Offsets within the header: year 0, month 4, day 8, label 12 to 139, capacity 140, count 144,
// which ends at 148. Within an entry: start 0, end 8, path 16 to 271, size 272, extra 276, which
// ends at 280.
constexpr uint32_t kHeader = AudioSegmentTimeCollection::kHeaderBytes;
constexpr uint32_t kEntry = AudioSegmentTimeCollection::kEntryBytes;

std::string PathOf(int i) { return "/rec/Recordings/000/20240422/Court~" + std::to_string(0x66260000 + i) + "~2~0~102~0.mp3"; }

// A day of n segments, one a minute, read from its binary form (the table
// takes its count from a read or a scan).
void Fill(AudioSegmentTimeCollection& c, int n) {
    // The vector starts as zeros, which gives the label and the paths their terminators: only the
    // characters are copied in below.
    std::vector<uint8_t> all(kHeader + kEntry * static_cast<uint32_t>(n));
    WriteUInt32BE(2024, all.data());
    WriteUInt32BE(4, all.data() + 4);
    WriteUInt32BE(22, all.data() + 8);
    std::memcpy(all.data() + 12, "Court 1", 7);
    WriteUInt32BE(1440, all.data() + 140);
    WriteUInt32BE(static_cast<uint32_t>(n), all.data() + 144);
    for (int i = 0; i < n; ++i) {
        uint8_t* out = all.data() + kHeader + kEntry * static_cast<uint32_t>(i);
        WriteDouble(1713744000.25 + 60.0 * i, out);
        WriteDouble(1713744000.25 + 60.0 * i + 59.5, out + 8);
        const std::string path = PathOf(i);
        std::memcpy(out + 16, path.data(), path.size());
        WriteUInt32BE(238000u + static_cast<uint32_t>(i), out + 272);
        WriteUInt32BE(static_cast<uint32_t>(i * 3), out + 276);
    }
    uint32_t consumed = 0;
    // A failed assertion leaves only Fill, not the test that called it.
    ASSERT_TRUE(c.DeserializeFrom(all.data(), static_cast<uint32_t>(all.size()), &consumed));
    ASSERT_EQ(c.GetCount(), n);
}

std::vector<uint8_t> Serialize(AudioSegmentTimeCollection& c) {
    std::vector<uint8_t> bytes(c.GetSerializedSize());
    uint32_t written = 0;
    // EXPECT rather than ASSERT: a fatal assertion needs a function that returns void.
    EXPECT_TRUE(c.SerializeTo(bytes.data(), static_cast<uint32_t>(bytes.size()), &written));
    EXPECT_EQ(written, bytes.size());
    return bytes;
}

TEST(AudioSegmentTimeCollection, EmptyCollectionIsTheBareHeader) {
    AudioSegmentTimeCollection c;
    c.SetSession("Court 1", 2024, 4, 22);
    const std::vector<uint8_t> bytes = Serialize(c);
    ASSERT_EQ(bytes.size(), 148u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 12),
              (std::vector<uint8_t>{0, 0, 0x07, 0xE8, 0, 0, 0, 4, 0, 0, 0, 22}));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 12)), "Court 1");
    EXPECT_EQ(bytes[12 + 127], 0);
    EXPECT_EQ(ReadUInt32BE(bytes.data(), 140), 1440u);
    EXPECT_EQ(ReadUInt32BE(bytes.data(), 144), 0u);

    // Too small a buffer: false, written 0, not a byte touched.
    std::vector<uint8_t> small(147, 0xAB);
    // Preset to a value the call must overwrite, so a refusal that leaves it alone would fail.
    uint32_t written = 99;
    EXPECT_FALSE(c.SerializeTo(small.data(), 147, &written));
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(small, std::vector<uint8_t>(147, 0xAB));
}

TEST(AudioSegmentTimeCollection, FullDayRoundTripsWithEntriesInTheirStoredLayout) {
    AudioSegmentTimeCollection day;
    Fill(day, 1440);
    const std::vector<uint8_t> bytes = Serialize(day);
    ASSERT_EQ(bytes.size(), 148u + 280u * 1440u);
    // Entry 7: doubles little-endian, then the path, then size and extra big-endian.
    const uint8_t* e7 = bytes.data() + 148 + 280 * 7;
    const double start = 1713744000.25 + 420.0;
    uint8_t little[8];
    // The host's own bytes of the double serve as the expected little-endian ones, so this check
    // needs a little-endian host.
    std::memcpy(little, &start, 8);
    EXPECT_EQ(std::memcmp(e7, little, 8), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e7 + 16)), PathOf(7));
    EXPECT_EQ(ReadUInt32BE(e7, 272), 238007u);
    EXPECT_EQ(ReadUInt32BE(e7, 276), 21u);

    AudioSegmentTimeCollection back;
    uint32_t consumed = 0;
    ASSERT_TRUE(back.DeserializeFrom(bytes.data(), static_cast<uint32_t>(bytes.size()), &consumed));
    EXPECT_EQ(consumed, bytes.size());
    EXPECT_EQ(back.GetLabel(), "Court 1");
    EXPECT_EQ(back.GetYear(), 2024);
    EXPECT_EQ(back.GetMonth(), 4);
    EXPECT_EQ(back.GetDay(), 22);
    EXPECT_EQ(back.GetCapacity(), 1440);
    EXPECT_EQ(back.GetCount(), 1440);
    EXPECT_EQ(Serialize(back), bytes);
    EXPECT_EQ(back.FindEntryByPath(PathOf(1439)), 1439);

    // A copy holds the same table.
    AudioSegmentTimeCollection copy;
    copy.CopyFrom(back);
    EXPECT_EQ(Serialize(copy), bytes);
}

TEST(AudioSegmentTimeCollection, EntryNotInUseEndsTheSerializedList) {
    AudioSegmentTimeCollection c;
    Fill(c, 5);
    c.GetEntry(3)->startTime = 1.0;  // not above 1.0: not in use
    // Entries 0 to 2 count, 840 bytes after the header. Entry 4 still has a valid start time but
    // is dropped, since the list stops at the first entry not in use.
    EXPECT_EQ(c.GetSerializedSize(), 148u + 280u * 3);
    const std::vector<uint8_t> bytes = Serialize(c);
    EXPECT_EQ(ReadUInt32BE(bytes.data(), 144), 3u);
    AudioSegmentTimeCollection back;
    uint32_t consumed = 0;
    EXPECT_TRUE(back.DeserializeFrom(bytes.data(), static_cast<uint32_t>(bytes.size()), &consumed));
    EXPECT_EQ(back.GetCount(), 3);
}

TEST(AudioSegmentTimeCollection, HostileBuffersAreReadWithinTheTableAndTheBuffer) {
    AudioSegmentTimeCollection source;
    Fill(source, 4);
    const std::vector<uint8_t> good = Serialize(source);
    struct Case {
        const char* what;
        int32_t count;
        int32_t capacity;
        uint32_t length;  // bytes handed over (from a heap copy of exactly that size)
        bool ok;
        // Whole entries the read must leave in the table, also where it returns false.
        int32_t entriesRead;
    };
    const uint32_t whole = static_cast<uint32_t>(good.size());
    // The four entries make 1268 bytes. Cut by 100, 1168 remain: three entries end at 988, and the
    // 180 bytes left are no whole entry. A count of 2000 still yields the four entries present, a
    // negative one yields none, and both return false.
    const Case cases[] = {
        {"as written", 4, 1440, whole, true, 4},
        {"count 2000", 2000, 1440, whole, false, 4},
        {"capacity -1", 4, -1, whole, false, 4},
        {"capacity 2000", 4, 2000, whole, false, 4},
        {"negative count", -5, 1440, whole, false, 0},
        {"cut inside the last entry", 4, 1440, whole - 100, false, 3},
        {"cut inside the first entry", 4, 1440, 148 + 279, false, 0},
        {"header only", 4, 1440, 148, false, 0},
        {"cut inside the header", 4, 1440, 147, false, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        // The cast keeps the bit pattern: -5 is stored as 0xFFFFFFFB and is negative again as a
        // signed number.
        WriteUInt32BE(static_cast<uint32_t>(c.count), bytes.data() + 144);
        WriteUInt32BE(static_cast<uint32_t>(c.capacity), bytes.data() + 140);
        // A heap block of exactly the given length: a read past it is caught by the sanitizers.
        std::unique_ptr<uint8_t[]> block(new uint8_t[c.length]);
        std::memcpy(block.get(), bytes.data(), c.length);
        AudioSegmentTimeCollection target;
        Fill(target, 10);  // stale entries that must not survive a read
        uint32_t consumed = 12345;
        EXPECT_EQ(target.DeserializeFrom(block.get(), c.length, &consumed), c.ok) << c.what;
        // Fill had set the label, so an empty one shows that a header cut short clears the old
        // label too.
        EXPECT_EQ(target.GetLabel(), c.length >= 148 ? "Court 1" : "") << c.what;
        if (c.length < 148) {
            EXPECT_EQ(consumed, 0u) << c.what;
            continue;
        }
        EXPECT_EQ(consumed, 148u + 280u * static_cast<uint32_t>(c.entriesRead)) << c.what;
        EXPECT_EQ(target.GetCount(), c.entriesRead) << c.what;
        EXPECT_EQ(target.GetCapacity(), 1440) << c.what;
        for (int i = 0; i < c.entriesRead; ++i) EXPECT_EQ(target.GetEntry(i)->Path(), PathOf(i)) << c.what;
        // Fill left ten entries, so an old one would show in the first slot after those read.
        EXPECT_FALSE(target.GetEntry(c.entriesRead)->InUse()) << c.what;
        EXPECT_EQ(target.GetSerializedSize(), consumed) << c.what;
    }

    // A path without its terminator is cut within its field.
    std::vector<uint8_t> unterminated = good;
    // The whole field of 256 bytes is filled, so 255 characters remain beside the terminator; the
    // label's 128 bytes give 127 in the same way. The read still succeeds.
    std::memset(unterminated.data() + 148 + 16, 'x', 256);
    std::memset(unterminated.data() + 12, 'y', 128);
    AudioSegmentTimeCollection target;
    uint32_t consumed = 0;
    EXPECT_TRUE(target.DeserializeFrom(unterminated.data(), static_cast<uint32_t>(unterminated.size()), &consumed));
    EXPECT_EQ(target.GetEntry(0)->Path(), std::string(255, 'x'));
    EXPECT_EQ(target.GetLabel(), std::string(127, 'y'));
}

TEST(AudioSegmentTimeCollection, LookupsClearAndCopy) {
    AudioSegmentTimeCollection c;
    AudioSegmentEntry first;
    EXPECT_FALSE(c.GetFirstEntry(&first));
    Fill(c, 3);
    ASSERT_TRUE(c.GetFirstEntry(&first));
    EXPECT_EQ(first.Path(), PathOf(0));
    EXPECT_EQ(c.FindEntryByPath(PathOf(2)), 2);
    std::string upper = PathOf(2);
    upper.replace(upper.find("Court"), 5, "COURT");
    EXPECT_EQ(c.FindEntryByPath(upper), -1);  // letter case counts
    EXPECT_EQ(c.FindEntryByPath(""), -1);

    // A label longer than its field keeps 127 bytes.
    c.SetSession(std::string(200, 'L'), 2024, 4, 22);
    EXPECT_EQ(c.GetLabel(), std::string(127, 'L'));

    AudioSegmentTimeCollection copy;
    copy.CopyFrom(c);
    EXPECT_EQ(copy.GetCount(), 3);
    EXPECT_EQ(copy.GetLabel(), c.GetLabel());

    // An entry with start time 0 is not in use, so the size falls to the bare header although the
    // paths remain.
    c.Clear();
    EXPECT_EQ(c.GetCount(), 0);
    EXPECT_FALSE(c.GetFirstEntry(&first));
    EXPECT_EQ(c.GetEntry(1)->Path(), PathOf(1));  // paths stay
    EXPECT_EQ(c.GetEntry(1)->startTime, 0.0);
    EXPECT_EQ(c.GetSerializedSize(), 148u);
    // Indexes run from 0 to 1439; outside them there is no entry.
    EXPECT_EQ(c.GetEntry(1440), nullptr);
    EXPECT_EQ(c.GetEntry(-1), nullptr);
}

}  // namespace
