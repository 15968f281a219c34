#include <gtest/gtest.h>

#include <memory>

#include "CommonLibrary/CRecorderConfig.h"
#include "CommonLibrary/ChxVirtualChannel.h"
#include "CommonLibrary/serialization/RawAsciiPacker.h"

namespace {

std::unique_ptr<RawAsciiPacker> Reopen(RawAsciiPacker& written) {
    std::unique_ptr<RawMessage> bytes(written.SaveToBuffer());
    auto p = std::make_unique<RawAsciiPacker>("r");
    p->LoadFromBuffer(bytes.get());
    return p;
}

ChxVirtualChannel* Channel(int32_t index, const char* label, std::initializer_list<int32_t> map) {
    auto* c = new ChxVirtualChannel();
    c->channelIndex = index;
    c->description = label;
    for (int32_t m : map) c->AddMap(m);
    return c;
}

TEST(VirtualChannel, MapKeepsOrderAndStaysDistinct) {
    std::unique_ptr<ChxVirtualChannel> c(Channel(1, "Judge", {2, 0, 2}));
    EXPECT_EQ(c->GetMap(), (std::vector<int32_t>{2, 0}));
    EXPECT_TRUE(c->HasMappped(0));
    EXPECT_FALSE(c->HasMappped(1));
    RawAsciiPacker w("w");
    c->Serialize(&w);
    auto r = Reopen(w);
    ChxVirtualChannel back;
    ASSERT_TRUE(back.Deserialize(r.get()));
    EXPECT_EQ(back.GetMap(), (std::vector<int32_t>{2, 0}));
    EXPECT_EQ(back.GetDescription(), "Judge");
    EXPECT_EQ(back.channelIndex, 1);
}

TEST(VirtualChannel, ShortMapReadsWhatIsThereAndStillSucceeds) {
    RawAsciiPacker w("w");
    w.PutInt("channelIndex", 0);
    w.PutString("description", "x");
    w.PutInt("channelMapCount", 3);
    w.PutInt("channelMap", 4);
    w.PutInt("channelMap", 5);
    auto r = Reopen(w);
    ChxVirtualChannel c;
    EXPECT_TRUE(c.Deserialize(r.get()));
    EXPECT_EQ(c.GetMap(), (std::vector<int32_t>{4, 5}));

    RawAsciiPacker missing("w");
    missing.PutInt("channelIndex", 0);
    auto mr = Reopen(missing);
    ChxVirtualChannel incomplete;
    EXPECT_FALSE(incomplete.Deserialize(mr.get()));
}

TEST(RecorderConfig, FullRecordRoundTrips) {
    CRecorderConfig c;
    c.Location = "Courtroom 4";
    c.AudioPath = "/srv/recordings";
    c.ConnectionPort = 19801;
    c.Quality = 7;
    c.EnableVideoRecorder = true;
    c.dwDefaultPreRecordDuration = 250;
    c.lDefaultAudioOffLevel = -70;
    c.AddChannel(Channel(0, "Judge", {0}));
    c.AddChannel(Channel(1, "Witness", {1, 3}));
    auto* s = new chxSchedule();
    s->type = 1;
    s->stopTimeHour = 12;
    c.GetSchedules()->Add(s);
    c.SelectedVideoFormat.biWidth = 1280;
    c.SelectedVideoFormat.biBitCount = 24;
    RawAsciiPacker w("w");
    ASSERT_TRUE(c.Serialize(&w));
    auto r = Reopen(w);
    CRecorderConfig back;
    ASSERT_TRUE(back.Deserialize(r.get()));
    EXPECT_FALSE(r->HasMoreData());
    EXPECT_EQ(back.Location, "Courtroom 4");
    EXPECT_EQ(back.AudioPath, "/srv/recordings");
    EXPECT_EQ(back.ConnectionPort, 19801);
    EXPECT_EQ(back.Quality.load(), 7);
    EXPECT_TRUE(back.EnableVideoRecorder.load());
    EXPECT_EQ(back.dwDefaultPreRecordDuration, 250);
    EXPECT_EQ(back.lDefaultAudioOffLevel, -70);
    ASSERT_EQ(back.GetChannelCount(), 2);
    EXPECT_EQ(back.GetChannel(1)->GetMap(), (std::vector<int32_t>{1, 3}));
    ASSERT_EQ(back.GetSchedules()->GetCount(), 1);
    EXPECT_EQ(back.GetSchedules()->GetAt(0)->stopTimeHour, 12);
    EXPECT_EQ(back.SelectedVideoFormat.biWidth, 1280);
    EXPECT_EQ(back.SelectedVideoFormat.biBitCount, 24);
    EXPECT_TRUE(back.TakeLoadNotes().empty());

    back.RemoveChannel(0);
    EXPECT_EQ(back.GetChannelCount(), 1);
    EXPECT_EQ(back.GetChannel(0)->description, "Witness");
    EXPECT_EQ(back.GetChannel(1), nullptr);
}

// Values that would break the recorder fall back to their defaults, each with
// a log line; a location that would leave its folder is refused.
TEST(RecorderConfig, InvalidValuesFallBackToDefaults) {
    CRecorderConfig bad;
    bad.AnnotatorPort = 0;
    bad.ConnectionPort = 70000;
    bad.PlayerPort = -1;
    bad.NetCommanderPort = 0;  // allowed: no command client
    bad.Quality = 101;
    bad.FrameRate = -5;
    bad.dwDefaultPreRecordDuration = -1;
    bad.Location = "../../etc";
    bad.AddChannel(Channel(0, "x", {1, -3}));
    RawAsciiPacker w("w");
    bad.Serialize(&w);
    auto r = Reopen(w);
    CRecorderConfig back;
    back.Deserialize(r.get());
    EXPECT_EQ(back.AnnotatorPort, 19900);
    EXPECT_EQ(back.ConnectionPort, 19800);
    EXPECT_EQ(back.PlayerPort, 19700);
    EXPECT_EQ(back.NetCommanderPort, 0);
    EXPECT_EQ(back.Quality.load(), 3);
    EXPECT_EQ(back.FrameRate, 0);
    EXPECT_EQ(back.dwDefaultPreRecordDuration, 100);
    EXPECT_EQ(back.Location, "");
    EXPECT_EQ(back.GetChannel(0)->GetMap(), (std::vector<int32_t>{1}));
    const std::vector<std::string> notes = back.TakeLoadNotes();
    EXPECT_EQ(notes.size(), 8u);
    EXPECT_NE(notes[0].find("AnnotatorPort"), std::string::npos);
    EXPECT_TRUE(back.TakeLoadNotes().empty());
}

}  // namespace
