// The common library's day database: a face of the recorder's own day file,
// shared with the recorder's store in another process and with the player.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "CommonLibrary/Annotation.h"
#include "CommonLibrary/audioVideo/annotations/ChxSession.h"
#include "common/AnnotationDatabase.h"
#include "platform/fs/fs.h"
#include "platform/proc/process.h"
#include "tools/testsupport/build_tree.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using testsupport::TempDir;

// 2024-03-01 12:00:00 UTC; the tests run in UTC.
constexpr int32_t kNoon = 1709294400;

class AnnotationDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }
    std::string File() const { return dir_.file("Court 1~20240301.xml"); }
    TempDir dir_;
};

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> out;
    if (text.empty()) return out;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        out.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return out;
        start = at + 1;
    }
}

TEST_F(AnnotationDatabaseTest, ADayWithoutAFileIsOpenAndEmptyUntilTheFirstAdd) {
    CAnnotationDatabase db;
    ASSERT_TRUE(db.Open(dir_.path(), "Court 1", kNoon)) << db.GetLastError();
    CAnnotationDatabase slash;
    ASSERT_TRUE(slash.Open(dir_.path() + "/", "Court 1", kNoon));
    EXPECT_EQ(db.GetPath(), File());
    EXPECT_EQ(slash.GetPath(), File());
    EXPECT_EQ(db.GetDatabaseName(), "Court 1~20240301");
    EXPECT_EQ(db.GetItemCount(), 0);
    EXPECT_FALSE(plat::fs::Exists(File()));

    CAnnotation a("clerk", "speaker", "Judge", "Opening", "Court 1", kNoon, 0);
    ASSERT_TRUE(db.AddAnnotation(&a)) << db.GetLastError();
    EXPECT_TRUE(plat::fs::Exists(File()));
    CAnnotation back;
    ASSERT_TRUE(db.GetItem(0, back));
    EXPECT_EQ(back.index, a.index);  // the caller's record carries the stored index
    EXPECT_GE(a.index, 0);
    EXPECT_LE(a.index, 999);
    EXPECT_EQ(back.event, "Opening");
    EXPECT_TRUE(db.CheckIfExists(&a));
    EXPECT_FALSE(db.GetItem(1, back));

    // The element form keeps its attribute order.
    EXPECT_EQ(db.CreateElementFromAnnotation(&a).substr(0, 29), "<annotation ts=\"1709294400\" d");
    CAnnotationDatabase closed;
    EXPECT_EQ(closed.CreateElementFromAnnotation(&a), "");
    EXPECT_FALSE(closed.AddAnnotation(&a));
}

// A burst of new records within one millisecond (each made alike, with the
// key of that moment): each gets a free index, never the one it came with,
// so none is taken for an edit of another. An edit replaces the record of
// its key whatever it changes, the speaker and author too.
TEST_F(AnnotationDatabaseTest, NewRecordsOfOneSecondGetFreeIndicesAndEditsReplaceTheRecordOfTheirKey) {
    CAnnotationDatabase db;
    ASSERT_TRUE(db.Open(dir_.path(), "Court 1", kNoon));
    std::set<int> indices;
    for (int i = 0; i < 50; ++i) {
        CAnnotation a("clerk", "speaker", "Judge", "same second " + std::to_string(i), "Court 1", kNoon, 250);
        ASSERT_TRUE(db.ReplaceIfExists(&a) || db.AddAnnotation(&a));
        EXPECT_NE(a.index, 250);
        EXPECT_TRUE(indices.insert(a.index).second) << "index " << a.index << " given twice";
    }
    ASSERT_EQ(db.GetItemCount(), 50);

    CAnnotation edit;
    ASSERT_TRUE(db.GetItem(10, edit));
    const int32_t index = edit.index;
    edit.event = "edited";
    edit.labeldata = "Witness";  // the speaker corrected
    edit.user = "reporter";
    ASSERT_TRUE(db.ReplaceIfExists(&edit));
    CAnnotation missing = edit;
    missing.ts += 100;
    EXPECT_FALSE(db.ReplaceIfExists(&missing));

    EXPECT_EQ(db.GetItemCount(), 50);
    int edited = 0;
    for (long n = 0; n < 50; ++n) {
        CAnnotation r;
        ASSERT_TRUE(db.GetItem(n, r));
        if (r.event == "edited") {
            ++edited;
            EXPECT_EQ(r.index, index);
            EXPECT_EQ(r.labeldata, "Witness");
            EXPECT_EQ(r.user, "reporter");
        }
    }
    EXPECT_EQ(edited, 1);
}

TEST_F(AnnotationDatabaseTest, SerializeBoundsElementsAndSearchesAnswerAsTheStoreShould) {
    // Written as an older program would: attributes in another order, one
    // element without location, one with a single attribute, values with
    // "&" and "=", a system event.
    ASSERT_TRUE(testsupport::WriteWholeFile(
        File(),
        "<database><annotations>"
        "<annotation index=\"0\" ts=\"1709294400\" user=\"clerk\" labeltitle=\"speaker\" "
        "labeldata=\"Smith &amp; Jones = counsel\" displaytime=\"12:00:00 PM\" displaytimemilitary=\"12:00:00\" "
        "displaydate=\"03/01/2024\" location=\"Court 1\">A &amp; B</annotation>"
        "<annotation ts=\"1709294460\" displaytime=\"12:01:00 PM\" displaytimemilitary=\"12:01:00\" "
        "displaydate=\"03/01/2024\" user=\"System\" labeltitle=\"\" labeldata=\"Event\" index=\"5\">Recording "
        "Started</annotation>"
        "<annotation ts=\"1709294520\">lonely</annotation>"
        "<annotation ts=\"1709294580\" displaytime=\"12:03:00 PM\" displaytimemilitary=\"12:03:00\" "
        "displaydate=\"03/01/2024\" user=\"system\" labeltitle=\"\" labeldata=\"Event\" index=\"0\" "
        "location=\"Court 1\">not the system's</annotation>"
        "</annotations></database>"));
    CAnnotationDatabase db;
    ASSERT_TRUE(db.Open(dir_.path(), "Court 1", kNoon)) << db.GetLastError();

    CAnnotation first;
    ASSERT_TRUE(db.GetItem(0, first));
    EXPECT_EQ(first.labeldata, "Smith & Jones = counsel");
    EXPECT_EQ(first.event, "A & B");
    EXPECT_EQ(first.user, "clerk");
    EXPECT_EQ(first.displaytime, "12:00:00 PM");

    // Eight attributes without location: the database's location.
    CAnnotation event;
    ASSERT_TRUE(db.GetItem(1, event));
    EXPECT_EQ(event.location, "Court 1");
    EXPECT_EQ(event.index, 5);
    // One attribute: what it names, by name, and the database's location.
    CAnnotation lonely;
    ASSERT_TRUE(db.GetItem(2, lonely));
    EXPECT_EQ(lonely.ts, 1709294520);
    EXPECT_EQ(lonely.event, "lonely");
    EXPECT_EQ(lonely.user, "");
    EXPECT_EQ(lonely.location, "Court 1");

    const struct {
        long from, to;
        size_t count;
    } bounds[] = {{0, 1709294460, 4},          {1709294460, 0, 4},          {1709294520, 1709294400, 0},
                  {1709294400, 1709294460, 2}, {1709294460, 1709294460, 1}, {-5, -1, 4}};
    for (const auto& b : bounds) {
        const std::vector<std::string> records = Split(db.Serialize(b.from, b.to), '|');
        EXPECT_EQ(records.size(), b.count) << b.from << ", " << b.to;
    }
    const std::vector<std::string> all = Split(db.Serialize(0, 0), '|');
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(CAnnotation(all[0]).labeldata, "Smith & Jones = counsel");

    // Only the system's own events, by exact user and labeldata.
    const std::vector<std::string> events = Split(db.SerializeEvents(), '|');
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(CAnnotation(events[0]).event, "Recording Started");

    // Text and labeldata values only, ignoring case.
    const struct {
        const char* text;
        bool found;
    } searches[] = {{"label", false}, {"labeldata", false}, {"JONES", true}, {"started", true},
                    {"clerk", false}, {"", false},          {"12:00", false}};
    for (const auto& s : searches) EXPECT_EQ(db.SearchForInstances(s.text), s.found) << s.text;
}

TEST_F(AnnotationDatabaseTest, AnUnparsableDayFileFailsTheOpenAndIsNeverWrittenOver) {
    const std::string broken = "<database><annotations><annotation ts=\"1\">cut off";
    ASSERT_TRUE(testsupport::WriteWholeFile(File(), broken));
    CAnnotationDatabase db;
    EXPECT_FALSE(db.Open(dir_.path(), "Court 1", kNoon));
    EXPECT_FALSE(db.GetLastError().empty());
    CAnnotation a("clerk", "speaker", "Judge", "lost?", "Court 1", kNoon, 0);
    EXPECT_FALSE(db.AddAnnotation(&a));

    // A file that breaks after the open: the add fails with the reason.
    ASSERT_TRUE(testsupport::WriteWholeFile(File(), "<database><annotations/></database>"));
    ASSERT_TRUE(db.Open(dir_.path(), "Court 1", kNoon));
    ASSERT_TRUE(testsupport::WriteWholeFile(File(), broken));
    EXPECT_FALSE(db.AddAnnotation(&a));
    EXPECT_FALSE(db.GetLastError().empty());
    EXPECT_EQ(testsupport::ReadWholeFile(File()), broken);
    EXPECT_EQ(db.Serialize(0, 0), "");

    CAnnotationDatabase unsafe;
    EXPECT_FALSE(unsafe.Open(dir_.path(), "../elsewhere", kNoon));
}

TEST_F(AnnotationDatabaseTest, TheRecorderAndThisDatabaseTakeTurnsOnOneDayFileFromTwoProcesses) {
    constexpr int kEach = 200;
    plat::proc::ChildProcess recorder;
    ASSERT_TRUE(recorder.Start(testsupport::BuildTreeFile(RECORDER_WRITER),
                               {dir_.path(), "Court 1", std::to_string(kNoon), std::to_string(kEach)}));
    CAnnotationDatabase db;
    ASSERT_TRUE(db.Open(dir_.path(), "Court 1", kNoon));
    std::vector<CAnnotation> ours;
    for (int k = 0; k < kEach; ++k) {
        CAnnotation a("clerk", "speaker", "Judge", "library " + std::to_string(k), "Court 1", kNoon + k, 0);
        ASSERT_TRUE(db.AddAnnotation(&a)) << db.GetLastError();
        ours.push_back(a);
        if (k % 20 == 19) {  // an edit of an earlier one of ours
            CAnnotation edit = ours[static_cast<size_t>(k - 10)];
            edit.event += " edited";
            ASSERT_TRUE(db.ReplaceIfExists(&edit));
        }
    }
    ASSERT_TRUE(recorder.Wait(120000));
    ASSERT_EQ(recorder.ExitCode(), 0);

    ASSERT_EQ(db.GetItemCount(), 2 * kEach);
    std::set<std::string> texts;
    std::pair<int32_t, int32_t> previous{-1, -1};
    for (long n = 0; n < 2 * kEach; ++n) {
        CAnnotation r;
        ASSERT_TRUE(db.GetItem(n, r));
        texts.insert(r.event);
        const std::pair<int32_t, int32_t> key{r.ts, r.index};
        EXPECT_LT(previous, key) << n;
        previous = key;
        if (r.user == "recorder") {
            EXPECT_EQ(r.labeldata, "Smith & Jones = counsel");
        }
    }
    for (int k = 0; k < kEach; ++k) {
        EXPECT_TRUE(texts.count("recorder " + std::to_string(k))) << k;
        const bool edited = k % 20 == 9;
        EXPECT_TRUE(texts.count("library " + std::to_string(k) + (edited ? " edited" : ""))) << k;
    }

    // The player's day file reads the same entries.
    player::ChxSession player;
    ASSERT_TRUE(player::ChxSession::LoadFromFolder(dir_.path(), "Court 1", 2024, 3, 1, &player));
    EXPECT_EQ(player.GetAnnotationCount(), 2 * kEach);
}

}  // namespace
