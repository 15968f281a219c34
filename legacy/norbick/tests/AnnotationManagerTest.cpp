// The annotation manager over annotation folders made here, linked like any
// user of the libraries (libNorbick.so and libSelmarkD.so only).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "CommonLibrary/Annotation.h"
#include "common/AnnotationDatabase.h"
#include "legacy/norbick/NorbickApp.h"
#include "legacy/norbick/ctqAnnotationManager.h"
#include "platform/bus/suite_messages.h"
#include "platform/messages/message_target.h"
#include "tools/testsupport/build_tree.h"
#include "tools/testsupport/temp_dir.h"

namespace {

// Parts the fields within one serialized record or session; "|" parts the records and sessions
// themselves.
constexpr char kSep = '\x81';
// Day files go by local date, so a midday base lets the tests add or subtract a minute or two
// without crossing into another day's file.
constexpr long kDay = 1709640000;  // 2024-03-05, about midday in most zones

// Gives one piece more than there are separators, empty ones included: "a|" gives "a" and "", and
// an empty text gives one empty piece. The tests count on this to see empty answers.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        // On the last piece at is npos, so the length is far too large and substr cuts it at the
        // end of the text.
        out.push_back(text.substr(start, at - start));
        if (at == std::string::npos) return out;
        start = at + 1;
    }
}

// Stores one record in folder's day database of location.
CAnnotation Store(const std::string& folder, const std::string& location, const std::string& user,
                  const std::string& labeldata, const std::string& text, long ts) {
    // The database is local to the call, so storing a record leaves no manager with that day open.
    // The record is returned after the add and can be used to look up what was stored.
    CAnnotationDatabase db;
    EXPECT_TRUE(db.Open(folder, location, ts)) << db.GetLastError();
    CAnnotation record(user, "Speaker", labeldata, text, location, static_cast<int32_t>(ts), 0);
    EXPECT_TRUE(db.AddAnnotation(&record));
    return record;
}

// The day file's elements as the recorder's own day database reads them,
// as records in stored order.
std::vector<CAnnotation> ReadAsRecorder(const std::string& folder, const std::string& location, long time) {
    std::tm day{};
    const time_t t = time;
    localtime_r(&t, &day);
    // The reader runs as a separate program, so the file is checked from disk and not through a
    // database object of this process. The single quotes keep a path or location with spaces in
    // one argument.
    const std::string command = "'" + testsupport::BuildTreeFile(DAY_READER) + "' '" + folder + "' '" + location +
                                "' " + std::to_string(day.tm_year + 1900) + " " + std::to_string(day.tm_mon + 1) +
                                " " + std::to_string(day.tm_mday);
    std::vector<CAnnotation> out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    // The output is read to its end before this wait, so the reader cannot block on a full pipe.
    // The reader exits with 1 when the file does not load, which fails the test here.
    EXPECT_EQ(::pclose(pipe), 0) << "the recorder's day database did not load the file";
    for (const std::string& line : Split(text, '\n')) {
        // The reader ends each element with a newline, so the split leaves an empty last piece.
        if (line.empty()) continue;
        CAnnotation record;
        EXPECT_TRUE(record.FromXML(line)) << line;
        out.push_back(record);
    }
    return out;
}

std::vector<std::string> Texts(const std::vector<CAnnotation>& records) {
    std::vector<std::string> out;
    for (const CAnnotation& r : records) out.push_back(r.event);
    return out;
}

// Gives each test two empty folders under a temporary directory of its own. dir_ must stay
// declared before the two paths, because members are initialized in declaration order and both
// paths are built from it.
class NorbickTest : public ::testing::Test {
protected:
    testsupport::TempDir dir_;
    std::string first_ = dir_.file("first");
    std::string second_ = dir_.file("second");
    void SetUp() override {
        ASSERT_EQ(::mkdir(first_.c_str(), 0700), 0);
        ASSERT_EQ(::mkdir(second_.c_str(), 0700), 0);
    }
};

}  // namespace

TEST(NorbickLibraryTest, RegistersSixSuiteMessagesInTheProcessTable) {
    CNorbickApp* app = CNorbickApp::GetApp();
    ASSERT_NE(app, nullptr);
    ASSERT_EQ(app->GetRegisteredMessages().size(), 6u);
    for (const char* name : {plat::bus::kChunkReady, plat::bus::kClientClosing, plat::bus::kFileComplete,
                             plat::bus::kHotkeysUpdated, plat::bus::kStop, plat::bus::kStopServices}) {
        // The same table as every other module of the process.
        EXPECT_EQ(app->GetMessageId(name), plat::msg::RegisterMessage(name)) << name;
        EXPECT_GE(app->GetMessageId(name), plat::msg::kFirstRegisteredMessage);
    }
    // This name is a suite message too, but not one of the six the library registers, so the
    // lookup gives 0.
    EXPECT_EQ(app->GetMessageId(plat::bus::kAddAnnotation), 0u);
}

TEST_F(NorbickTest, ServerListKeepsTheSubstringAndLetterCaseRules) {
    ctqAnnotationManager manager(0, 0);
    manager.AddServer(first_ + "/archive", 0);
    manager.AddServer(first_, 0);  // part of a listed root: nothing
    manager.AddServer("archive", 1);
    // Both later roots are substrings of the listed ".../first/archive", so neither is added,
    // whatever its server type.
    EXPECT_EQ(manager.GetServerCount(), 1);
    manager.AddServer(second_, 1);
    manager.AddServer(dir_.path() + "/SECOND", 0);  // letter case counts for the substring test
    // The list is now first/archive, second, SECOND.
    EXPECT_EQ(manager.GetServerCount(), 3);

    manager.SetNewDatabaseCreationServerPath(second_);  // listed already: a second one, first
    // The insert moves the others down by one: second, first/archive, second, SECOND. That is why
    // indexes 0 and 2 show the same root, and 4 is just past the end.
    ASSERT_EQ(manager.GetServerCount(), 4);
    EXPECT_EQ(manager.GetServerPath(0), second_);
    EXPECT_EQ(manager.GetServerPath(2), second_);
    EXPECT_EQ(manager.GetServerPath(4), "");
    EXPECT_EQ(manager.GetServerPath(-1), "");

    manager.RemoveServer(dir_.path() + "/Second");  // ignoring case: the first match goes
    // Three roots match when case is ignored, but only the one at index 0 goes, which leaves
    // first/archive, second, SECOND.
    ASSERT_EQ(manager.GetServerCount(), 3);
    EXPECT_EQ(manager.GetServerPath(0), first_ + "/archive");
    EXPECT_EQ(manager.GetServerPath(1), second_);
    manager.RemoveServer("/no/such/root");
    EXPECT_EQ(manager.GetServerCount(), 3);
    manager.RemoveAllServers();
    EXPECT_EQ(manager.GetServerCount(), 0);
}

TEST_F(NorbickTest, MergedAnswersJoinEveryServerEvenAfterAnEmptyOne) {
    Store(first_, "Court", "System", "Event", "Recording started", kDay);
    Store(first_, "Court", "ann", "Note", "objection sustained", kDay + 60);
    Store(second_, "Hall", "bob", "Note", "witness sworn in", kDay + 120);

    ctqAnnotationManager manager(0, 0);
    // With no servers there is nothing to join, so the answer is empty and has no separator.
    EXPECT_EQ(manager.SerializeAllEvents(), "");
    manager.AddServer(first_, 0);
    manager.AddServer(second_, 0);

    const std::string events = manager.SerializeAllEvents();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), '|') << "the second server's empty answer still adds its separator";
    // The trailing separator is cut off first, then the tenth field of the record is compared,
    // which holds its text.
    EXPECT_EQ(Split(events.substr(0, events.size() - 1), kSep)[9], "Recording started");

    const std::vector<std::string> labels = Split(manager.SerializeAllSessionLabels(), '|');
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(Split(labels[0], kSep)[0], "Court");
    EXPECT_EQ(Split(labels[0], kSep)[2], first_);
    EXPECT_EQ(Split(labels[1], kSep)[0], "Hall");

    // An empty answer before any other adds nothing.
    const std::vector<std::string> found = Split(manager.SerializeSessionsFromSearch("WITNESS"), '|');
    // Only the second folder has a match. The first server's empty answer comes while the result
    // is still empty, so no "|" is put before the found session.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(Split(found[0], kSep)[0], "Hall");

    // One server's day by its root in other letter case; the file is read again.
    EXPECT_EQ(manager.SerializeSessionData("Court", kDay, dir_.path() + "/third"), "");
    const std::string day = manager.SerializeSessionData("Court", kDay, dir_.path() + "/FIRST");
    // Records within one server's answer are parted by "|" as well, so the two stored records give
    // two pieces.
    EXPECT_EQ(Split(day, '|').size(), 2u);
    // This goes in through a database of its own, behind the manager's back; the count of three
    // below shows that the day is read from disk again.
    Store(first_, "Court", "cid", "Note", "recess", kDay + 90);
    EXPECT_EQ(Split(manager.SerializeSessionData("Court", kDay, first_), '|').size(), 3u);
    EXPECT_EQ(Split(manager.SerializeSessionData("Court", kDay, ""), '|').size(), 4u)
        << "three records of the first server, the second server's empty answer";
}

TEST_F(NorbickTest, AnAddGoesToTheFirstServersDayOrReplacesTheOpenedRecord) {
    ctqAnnotationManager none(0, 0);
    CAnnotation lost("ann", "Speaker", "Note", "nowhere", "Court", static_cast<int32_t>(kDay), 0);
    // Without a server there is no database to add to, so the call reports failure.
    EXPECT_FALSE(none.AddAnnotation("Court", kDay, &lost));

    ctqAnnotationManager manager(0, 0);
    manager.AddServer(first_, 0);
    manager.AddServer(second_, 0);
    CAnnotation record("ann", "Speaker", "Note", "first words", "Court", static_cast<int32_t>(kDay + 5), 0);
    ASSERT_TRUE(manager.AddAnnotation("Court", kDay, record.Serialize()));
    CAnnotation second("ann", "Speaker", "Note", "second words", "Court", static_cast<int32_t>(kDay + 5), 0);
    ASSERT_TRUE(manager.AddAnnotation("Court", kDay, &second));
    // record went in as text, so its own index was not touched by the call, while second was
    // passed by pointer and took the index it was stored with.
    EXPECT_NE(second.index, record.index) << "a new record of the same second gets a free index";

    // A burst of new records within one millisecond, made alike with the
    // key of that moment: each is kept.
    for (int i = 0; i < 5; ++i) {
        CAnnotation burst("ann", "Speaker", "Note", "burst " + std::to_string(i), "Court",
                          static_cast<int32_t>(kDay + 5), 0);
        ASSERT_TRUE(manager.AddAnnotation("Court", kDay, &burst));
    }

    // An edit of a stored record (same ts and index) replaces it, the
    // speaker corrected too, and stores no second record.
    CAnnotation edit = second;
    edit.event = "second words, corrected";
    edit.labeldata = "Witness";
    ASSERT_TRUE(manager.AddAnnotation("Court", kDay, &edit));

    // Records of one second are kept in the order of their indexes.
    const std::vector<CAnnotation> records = ReadAsRecorder(first_, "Court", kDay);
    std::vector<std::string> stored = Texts(records);
    // Sorted by text because these records share one second, and their order by index is not
    // something the test can foresee.
    std::sort(stored.begin(), stored.end());
    // Seven texts: five of the burst, the first record and the corrected one. The uncorrected
    // "second words" must be gone.
    EXPECT_EQ(stored, (std::vector<std::string>{"burst 0", "burst 1", "burst 2", "burst 3", "burst 4",
                                                "first words", "second words, corrected"}));
    for (const CAnnotation& r : records) {
        if (r.event == "second words, corrected") {
            EXPECT_EQ(r.labeldata, "Witness");
        }
    }
    // The second server is listed but gets none of the new records, since adds go through server
    // 0.
    EXPECT_TRUE(ReadAsRecorder(second_, "Court", kDay).empty());

    // The session of a record is known once a server has its day open.
    EXPECT_EQ(manager.GetSessionFromAnnotation(CAnnotation("x", "", "", "", "Hall", kDay, 0).Serialize()), "");
    const std::vector<std::string> session = Split(manager.GetSessionFromAnnotation(edit.Serialize()), kSep);
    // The three fields are location, date and root; the date is left unchecked.
    ASSERT_EQ(session.size(), 3u);
    EXPECT_EQ(session[0], "Court");
    EXPECT_EQ(session[2], first_);
}

TEST_F(NorbickTest, ASessionIsFoundOnlyInOpenedDays) {
    const CAnnotation stored = Store(second_, "Hall", "bob", "Note", "exhibit 4", kDay);
    ctqAnnotationManager manager(0, 0);
    manager.AddServer(first_, 0);
    manager.AddServer(second_, 0);
    EXPECT_EQ(manager.GetSessionFromAnnotation(stored.Serialize()), "") << "no server has opened that day";
    // Called only for its effect: it makes the servers open that day, and the same lookup that
    // failed above then succeeds.
    manager.SerializeSessionData("Hall", kDay, "");
    const std::vector<std::string> session = Split(manager.GetSessionFromAnnotation(stored.Serialize()), kSep);
    ASSERT_EQ(session.size(), 3u);
    EXPECT_EQ(session[0], "Hall");
    EXPECT_EQ(session[2], second_);
}

TEST_F(NorbickTest, CopySessionWritesItsMarkersAroundTheRange) {
    // Against the range kDay - 5 to kDay + 50 used below, the first and last of these records fall
    // outside and the four between them inside.
    Store(first_, "Court", "ann", "Note", "before", kDay - 10);
    Store(first_, "Court", "System", "Event", "Recording started", kDay);
    Store(first_, "Court", "ann", "Note", "inside one", kDay + 10);
    Store(first_, "Court", "RECORDER", "Note", "from the recorder", kDay + 20);
    Store(first_, "Court", "bob", "Note", "inside two", kDay + 30);
    Store(first_, "Court", "ann", "Note", "after", kDay + 100);
    const std::string source = first_ + "/Court~anything.xml";
    const std::string target = second_ + "/Court~anything.xml";

    // One copy mode and the texts expected from it, in stored order.
    struct Case {
        bool copyAll;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {true,
         {"Copied Session Begin", "Recording started", "inside one", "from the recorder", "inside two",
          "Copied Session End"}},
        {false, {"Copied Session Begin", "inside one", "inside two", "Copied Session End"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.copyAll ? "every record" : "people's records");
        // A fresh target for each case, as a copy adds to what is there and the second case would
        // otherwise find the first one's records.
        testsupport::TempDir out;
        ctqAnnotationManager manager(0, 0);
        ASSERT_TRUE(
            manager.CopySession("Court", kDay - 5, kDay + 50, source, out.path() + "/Court~x.xml", c.copyAll));
        EXPECT_EQ(manager.GetServerCount(), 0) << "the copy works on servers of its own";
        const std::vector<CAnnotation> copied = ReadAsRecorder(out.path(), "Court", kDay);
        // Compared without sorting: the times all differ, so the stored order is fixed, with the
        // markers at -5 and +50 around records at 0, 10, 20 and 30.
        EXPECT_EQ(Texts(copied), c.texts);
        ASSERT_FALSE(copied.empty());
        // The markers carry the ends of the requested range, not the times of the first and last
        // copied records.
        EXPECT_EQ(copied.front().user, "system");
        EXPECT_EQ(copied.front().ts, kDay - 5);
        EXPECT_EQ(copied.back().user, "system");
        EXPECT_EQ(copied.back().ts, kDay + 50);
    }

    // Records are added, never replaced: a second copy stores them again.
    ctqAnnotationManager manager(0, 0);
    // The range of two seconds holds only "inside one" at kDay + 10, so each copy writes three
    // records and two copies write six.
    ASSERT_TRUE(manager.CopySession("Court", kDay + 9, kDay + 11, source, target, true));
    ASSERT_TRUE(manager.CopySession("Court", kDay + 9, kDay + 11, source, target, true));
    std::vector<std::string> twice = Texts(ReadAsRecorder(second_, "Court", kDay));
    std::sort(twice.begin(), twice.end());
    EXPECT_EQ(twice, (std::vector<std::string>{"Copied Session Begin", "Copied Session Begin", "Copied Session End",
                                               "Copied Session End", "inside one", "inside one"}));
    // A folder whose day file does not parse is refused and kept as it was.
    testsupport::TempDir damaged;
    std::tm day{};
    const time_t t = kDay;
    localtime_r(&t, &day);
    char name[64];
    // The name must match the day file the database will look for: location, "~", then the local
    // date as eight digits. With another name the copy would start a new file and succeed.
    std::snprintf(name, sizeof name, "Court~%04d%02d%02d.xml", day.tm_year + 1900, day.tm_mon + 1, day.tm_mday);
    ASSERT_TRUE(testsupport::WriteWholeFile(damaged.file(name), "<database><annotations>"));
    // Only the folder of "x.xml" counts, so the copy meets the damaged day file there. The source
    // is sound, so the refusal comes from the target.
    EXPECT_FALSE(manager.CopySession("Court", kDay, kDay + 50, source, damaged.file("x.xml"), true));
    EXPECT_EQ(testsupport::ReadWholeFile(damaged.file(name)), "<database><annotations>");
}
