/*
 * Checks how a ChxSession is stored as one XML file per location and day, and how it shares that
 * file with other sessions and with KelvorakSessionDatabase. The usual path is to build or load a
 * session, change it, save it, and load the file into a fresh session to see what was stored. In
 * the merge tests the order matters: a session has to know the day before another writer changes
 * it, because its next save must tell its own additions and deletions from the other's. A save
 * also brings the session's own list up to date.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CommonLibrary/KelvorakSessionDatabase.h"
#include "CommonLibrary/audioVideo/annotations/ChxSession.h"
#include "platform/fs/fs.h"
#include "tools/testsupport/build_tree.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using player::ChxAnnotation;
using player::ChxSession;
using testsupport::ReadWholeFile;
using testsupport::TempDir;
using testsupport::WriteWholeFile;

// The display texts stay at 11:00 whatever t is, and the index is 0 even when t has a fraction, so
// tests that care about the index set it themselves.
ChxAnnotation* Note(const std::string& event, double t, const std::string& user = "clerk",
                    const std::string& labeldata = "Mr. Smith") {
    return new ChxAnnotation(user, "Speaker", labeldata, event, "11:00:00 AM", "11:00:00",
                             "03/07/2023", "Court 2", t, 0);
}

// Reduces a session to its event texts in list order, so one comparison covers content, order and
// count.
std::vector<std::string> Events(const ChxSession& s) {
    std::vector<std::string> out;
    for (int i = 0; i < s.GetAnnotationCount(); ++i) out.push_back(s.GetAnnotation(i)->event);
    return out;
}

// The file name is the location, a tilde and the date as yyyymmdd. It has to agree with NewDay and
// with the arguments of the load calls.
std::string DayFile(const TempDir& dir) { return dir.file("Court 2~20230307.xml"); }

// SaveToFolder takes no location or date, so a session that was not loaded needs both set before
// it is saved.
void NewDay(ChxSession* s) {
    s->SetLocation("Court 2");
    s->SetDate(2023, 3, 7);
}

TEST(PlayerDayFile, PrintsExactlyTheStoredLayout) {
    TempDir dir;
    ChxSession s;
    NewDay(&s);
    // The event holds characters that XML has to escape, and index 250 matches the .25 of the
    // time.
    ChxAnnotation* first = Note("Objection & <sustained>", 1678204800.25);
    first->index = 250;
    s.AddAnnotation(first);
    ChxAnnotation* empty = new ChxAnnotation("Recorder", "Speaker", "Recorder", "", "11:01:00 AM",
                                             "11:01:00", "03/07/2023", "Court 2", 1678204860.0, 0);
    // These two player texts are filled in to show that they leave no trace in the day file.
    empty->custom = "not stored";
    empty->originalfilename = "not stored either";
    s.AddAnnotation(empty);
    ASSERT_TRUE(ChxSession::SaveToFolder(dir.path(), &s, 0.0, 0.0)) << s.GetLastError();
    // Compares whole files, so a change in attribute order, indentation or line ends fails as well
    // and needs the golden file changed with it.
    EXPECT_EQ(ReadWholeFile(DayFile(dir)),
              ReadWholeFile(testsupport::SourceTreeFile(GOLDEN_DIR) + "/day_database.xml"));
}

TEST(PlayerDayFile, SavedAndLoadedKeepsTextsIndexAndWholeSeconds) {
    TempDir dir;
    ChxSession s;
    NewDay(&s);
    // The time has a fraction of .75 that the stored day does not give back as microseconds; after
    // loading it survives only as index 750.
    ChxAnnotation* a = Note("Said \"no\" & left", 1678204800.75);
    a->index = 750;
    a->custom = "player only";
    s.AddAnnotation(a);
    // An entry with an empty event has to come back as an entry, not vanish.
    s.AddAnnotation(Note("", 1678204801.0));
    ASSERT_TRUE(ChxSession::SaveToFolder(dir.path(), &s, 0.0, 0.0));

    ChxSession back;
    ASSERT_TRUE(ChxSession::LoadFromFolder(dir.path(), "Court 2", 2023, 3, 7, &back));
    ASSERT_EQ(back.GetAnnotationCount(), 2);
    const ChxAnnotation* b = back.GetAnnotation(0);
    EXPECT_EQ(b->event, "Said \"no\" & left");
    EXPECT_EQ(b->index, 750);
    EXPECT_EQ(b->displaytime, "11:00:00 AM");
    EXPECT_EQ(b->labeldata, "Mr. Smith");
    EXPECT_EQ(b->GetTime()->GetEpochSeconds(), 1678204800u);
    // Unlike Deserialize on a packed element, loading a day does not turn the index into
    // microseconds: index 750 goes with 0 here.
    EXPECT_EQ(b->GetTime()->GetMicroseconds(), 0u);
    EXPECT_TRUE(b->custom.empty());
    EXPECT_EQ(back.GetAnnotation(1)->event, "");
}

TEST(PlayerDayFile, AMissingDayLoadsNothingButNamesTheDay) {
    TempDir dir;
    ChxSession s;
    EXPECT_FALSE(ChxSession::LoadFromFolder(dir.path(), "Court 2", 2023, 3, 7, &s));
    int y = 0, m = 0, d = 0;
    s.GetDate(&y, &m, &d);
    // Packs the date into one number to compare: 2023 * 10000 + 3 * 100 + 7 is 20230307.
    EXPECT_EQ(y * 10000 + m * 100 + d, 20230307);
    EXPECT_EQ(s.GetLocation(), "Court 2");
    EXPECT_EQ(s.GetAnnotationCount(), 0);

    // A file of zero bytes is treated like a missing day: the load returns false.
    ASSERT_TRUE(WriteWholeFile(DayFile(dir), ""));
    EXPECT_FALSE(ChxSession::LoadFromFolder(dir.path(), "Court 2", 2023, 3, 7, &s));
    // A location that would leave the folder is refused on both sides.
    EXPECT_FALSE(ChxSession::LoadFromFolder(dir.path(), "../x", 2023, 3, 7, &s));
    s.SetLocation("../x");
    EXPECT_FALSE(ChxSession::SaveToFolder(dir.path(), &s, 0.0, 0.0));
}

TEST(PlayerDayFile, ReadsTheRecordersFileAndKeepsWhatItDoesNotKnow) {
    TempDir dir;
    // The text departs from the player's own layout in several ways: the root is "databases", one
    // entry is a "note" with a child element, one has an unknown channel attribute and one has no
    // ts.
    ASSERT_TRUE(WriteWholeFile(
        DayFile(dir),
        "<?xml version=\"1.0\" ?>\n"
        "<databases>\n"
        "    <annotations>\n"
        "        <annotation createdbyuser=\"clerk\" labeltitle=\"speaker\" labeldata=\"Judge\" "
        "channel=\"3\" index=\"10\" ts=\"1678204800\">Order</annotation>\n"
        "        <note createdbyuser=\"a\" user=\"b\" ts=\"1678204700\">Earlier<exhibit id=\"4\" /></note>\n"
        "        <annotation user=\"c\" labeldata=\"Clerk\">No time</annotation>\n"
        "    </annotations>\n"
        "    <settings keep=\"me\" />\n"
        "</databases>\n"));
    ChxSession s;
    ASSERT_TRUE(ChxSession::LoadFromFolder(dir.path(), "Court 2", 2023, 3, 7, &s));
    // Entries are sorted by time and not by place in the file: no ts counts as 0 and comes first,
    // then 1678204700, then 1678204800.
    ASSERT_EQ(Events(s), (std::vector<std::string>{"No time", "Earlier", "Order"}));
    EXPECT_EQ(s.GetAnnotation(0)->GetTime()->GetEpochSeconds(), 0u);
    // This element has both createdbyuser="a" and user="b", and user wins. The next entry has only
    // createdbyuser, which then serves as the user.
    EXPECT_EQ(s.GetAnnotation(1)->user, "b");
    EXPECT_EQ(s.GetAnnotation(2)->user, "clerk");
    EXPECT_EQ(s.GetAnnotation(2)->index, 10);

    s.AddAnnotation(Note("Added by the player", 1678204900.0));
    ASSERT_TRUE(ChxSession::SaveToFolder(dir.path(), &s, 0.0, 0.0)) << s.GetLastError();
    const std::string saved = ReadWholeFile(DayFile(dir));
    // Root, other elements and unknown attributes stay; nothing is lost.
    EXPECT_NE(saved.find("<databases date=\"20230307\" location=\"Court 2\">"), std::string::npos)
        << saved;
    EXPECT_NE(saved.find("<settings keep=\"me\" />"), std::string::npos);
    EXPECT_NE(saved.find("<exhibit id=\"4\" />"), std::string::npos);
    // The entry that had only createdbyuser is written with a user attribute beside it, so both
    // names are there for later readers.
    EXPECT_NE(saved.find("createdbyuser=\"clerk\" user=\"clerk\""), std::string::npos) << saved;
    // The missing location is written as an empty attribute, and the unknown channel follows the
    // known ones.
    EXPECT_NE(saved.find("location=\"\" channel=\"3\">Order</annotation>"), std::string::npos)
        << saved;
    // The entry without a ts now has an explicit time of 0, which keeps it first when the day is
    // loaded again.
    EXPECT_NE(saved.find("ts=\"0.000000\""), std::string::npos);
    ChxSession again;
    ASSERT_TRUE(ChxSession::LoadFromFolder(dir.path(), "Court 2", 2023, 3, 7, &again));
    EXPECT_EQ(Events(again),
              (std::vector<std::string>{"No time", "Earlier", "Order", "Added by the player"}));
    EXPECT_EQ(again.GetAnnotation(1)->user, "b");
    EXPECT_EQ(again.GetAnnotation(2)->user, "clerk");
}

TEST(PlayerDayFile, RecorderAndPlayerEachReadWhatTheOtherWrites) {
    TempDir dir;
    // This object stays open while the player rewrites the file, so it has to notice the change
    // and pick up the new content.
    KelvorakSessionDatabase recorder(dir.path(), "Court 2", 2023, 3, 7);
    ASSERT_TRUE(recorder.AddOrReplaceAnnotation(
        "<annotation user=\"Recorder\" labeldata=\"Recorder\" index=\"0\" "
        "ts=\"1678204800\">Recording Started</annotation>",
        1678204800, 0));

    ChxSession s;
    ASSERT_TRUE(ChxSession::LoadFromFolder(dir.path(), "Court 2", 2023, 3, 7, &s));
    s.AddAnnotation(Note("From the player", 1678204900.0));
    ASSERT_TRUE(ChxSession::SaveToFolder(dir.path(), &s, 0.0, 0.0));

    bool changed = false;
    EXPECT_TRUE(recorder.ReloadIfChanged(&changed));
    // The flag shows that the reload really saw a rewritten file; the count of 2 shows that the
    // player's entry was read from it.
    EXPECT_TRUE(changed);
    EXPECT_EQ(recorder.GetAnnotationCount(), 2);
    // Time 1678204850 lies between the two stored entries, so the expected order below holds only
    // if time decides and not the order of writing.
    ASSERT_TRUE(recorder.AddOrReplaceAnnotation(
        "<annotation user=\"clerk\" labeldata=\"Judge\" index=\"0\" ts=\"1678204850\">"
        "Between</annotation>",
        1678204850, 0));

    ChxSession back;
    ASSERT_TRUE(ChxSession::LoadFromFolder(dir.path(), "Court 2", 2023, 3, 7, &back));
    EXPECT_EQ(Events(back),
              (std::vector<std::string>{"Recording Started", "Between", "From the player"}));
}

// Another program edits an entry the player holds, correcting its speaker:
// the player's next save keeps the edit in place of the old entry, not both.
TEST(PlayerDayFile, AnotherWritersEditOfTheSpeakerTakesTheOldEntrysPlace) {
    TempDir dir;
    KelvorakSessionDatabase recorder(dir.path(), "Court 2", 2023, 3, 7);
    ASSERT_TRUE(recorder.AddOrReplaceAnnotation(
        "<annotation user=\"clerk\" labeldata=\"Judge\" index=\"250\" ts=\"1678204800\">Objection</annotation>",
        1678204800, 250));
    ChxSession s;
    ASSERT_TRUE(ChxSession::LoadFromFolder(dir.path(), "Court 2", 2023, 3, 7, &s));
    bool replaced = false;
    // Time and index are the same as before and only labeldata differs, so the player's save has
    // to recognise the entry without relying on its speaker.
    ASSERT_TRUE(recorder.ReplaceAnnotation(
        "<annotation user=\"clerk\" labeldata=\"Counsel\" index=\"250\" ts=\"1678204800\">Objection</annotation>",
        1678204800, 250, &replaced));
    ASSERT_TRUE(replaced);
    s.AddAnnotation(Note("player note", 1678204805.0));
    ASSERT_TRUE(ChxSession::SaveToFolder(dir.path(), &s, 0.0, 0.0)) << s.GetLastError();

    ChxSession back;
    ASSERT_TRUE(ChxSession::LoadFromFolder(dir.path(), "Court 2", 2023, 3, 7, &back));
    // The session still held the "Judge" version when it saved. Writing that one back as well
    // would give three entries here.
    EXPECT_EQ(Events(back), (std::vector<std::string>{"Objection", "player note"}));
    EXPECT_EQ(back.GetAnnotation(0)->labeldata, "Counsel");
}

TEST(PlayerDayFile, SaveMergesWhatAnotherWriterAddedAndKeepsThePlayersDeletions) {
    TempDir dir;
    KelvorakSessionDatabase recorder(dir.path(), "Court 2", 2023, 3, 7);
    // The three entries lie one second apart, from 1678204800 to 1678204802, so list positions 0,
    // 1 and 2 are entries 0, 1 and 2.
    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(recorder.AddOrReplaceAnnotation(
            "<annotation user=\"clerk\" labeldata=\"Judge\" index=\"0\" ts=\"" +
                std::to_string(1678204800 + k) + "\">entry " + std::to_string(k) + "</annotation>",
            1678204800 + k, 0));
    }
    ChxSession s;
    ASSERT_TRUE(ChxSession::LoadFromFolder(dir.path(), "Court 2", 2023, 3, 7, &s));
    // Meanwhile the recorder adds one entry and edits another.
    ASSERT_TRUE(recorder.AddOrReplaceAnnotation(
        "<annotation user=\"clerk\" labeldata=\"Judge\" index=\"0\" ts=\"1678204810\">"
        "late entry</annotation>",
        1678204810, 0));
    // Same second and index as entry 2, so this call replaces that entry and does not add a
    // fourth.
    ASSERT_TRUE(recorder.AddOrReplaceAnnotation(
        "<annotation user=\"clerk\" labeldata=\"Judge\" index=\"0\" ts=\"1678204802\">"
        "entry 2 corrected</annotation>",
        1678204802, 0));
    // The player deletes entry 1 and adds its own.
    s.DeleteAnnotation(1);
    s.AddAnnotation(Note("player note", 1678204805.0));
    ASSERT_TRUE(ChxSession::SaveToFolder(dir.path(), &s, 0.0, 0.0)) << s.GetLastError();

    // In time order the seconds end in 800, 802, 805 and 810.
    const std::vector<std::string> expected{"entry 0", "entry 2 corrected", "player note",
                                            "late entry"};
    // The merged result has to be in memory too and not just in the file, because the deletion by
    // position further down counts on it.
    EXPECT_EQ(Events(s), expected);
    ChxSession back;
    ASSERT_TRUE(ChxSession::LoadFromFolder(dir.path(), "Court 2", 2023, 3, 7, &back));
    EXPECT_EQ(Events(back), expected);

    // Saving again changes nothing, and a deletion after that sticks.
    ASSERT_TRUE(ChxSession::SaveToFolder(dir.path(), &s, 0.0, 0.0));
    // A second save with nothing changed must not double the entries merged in by the first.
    EXPECT_EQ(Events(s), expected);
    // Position 0 is "entry 0", which was stored before the session loaded and has been through two
    // saves since.
    s.DeleteAnnotation(0);
    ASSERT_TRUE(ChxSession::SaveToFolder(dir.path(), &s, 0.0, 0.0));
    ChxSession last;
    ASSERT_TRUE(ChxSession::LoadFromFolder(dir.path(), "Court 2", 2023, 3, 7, &last));
    EXPECT_EQ(Events(last), (std::vector<std::string>{"entry 2 corrected", "player note",
                                                      "late entry"}));
}

// Two players hold the same day; one deletes an entry. The other's next
// save, of an entry of its own, keeps the deletion: neither brings back
// what another deleted, and neither loses what another added.
TEST(AnnotationsBetweenPrograms, AnEntryAnotherPlayerDeletedIsNotWrittenBack) {
    TempDir dir;
    ChxSession seed;
    NewDay(&seed);
    for (int k = 0; k < 3; ++k) seed.AddAnnotation(Note("entry " + std::to_string(k), 1678204800.0 + k));
    ASSERT_TRUE(ChxSession::SaveToFolder(dir.path(), &seed, 0.0, 0.0));
    ChxSession a, b;
    // Both sessions load the same three entries before either changes anything, so b still holds
    // "entry 1" when a deletes it.
    ASSERT_TRUE(ChxSession::LoadFromFolder(dir.path(), "Court 2", 2023, 3, 7, &a));
    ASSERT_TRUE(ChxSession::LoadFromFolder(dir.path(), "Court 2", 2023, 3, 7, &b));

    a.DeleteAnnotation(1);
    ASSERT_TRUE(ChxSession::SaveToFolder(dir.path(), &a, 0.0, 0.0)) << a.GetLastError();
    // The new entry gives b a change of its own to store; the deleted one is still in its list at
    // this moment.
    b.AddAnnotation(Note("from B", 1678204900.0));
    ASSERT_TRUE(ChxSession::SaveToFolder(dir.path(), &b, 0.0, 0.0)) << b.GetLastError();
    const std::vector<std::string> expected{"entry 0", "entry 2", "from B"};
    EXPECT_EQ(Events(b), expected) << "the list follows the deletion";
    // A's next save keeps B's entry.
    a.GetAnnotation(0)->event = "entry 0, corrected";
    // The event text was changed directly through the pointer, without a call that tells the
    // session, and the list of a does not contain "from B" yet. The save has to store the one and
    // keep the other.
    ASSERT_TRUE(ChxSession::SaveToFolder(dir.path(), &a, 0.0, 0.0)) << a.GetLastError();
    ChxSession back;
    ASSERT_TRUE(ChxSession::LoadFromFolder(dir.path(), "Court 2", 2023, 3, 7, &back));
    EXPECT_EQ(Events(back), (std::vector<std::string>{"entry 0, corrected", "entry 2", "from B"}));

    // An entry held twice and deleted once by another keeps one copy.
    ChxSession twice;
    NewDay(&twice);
    // The two entries agree in every field, so only their number tells a day with both from a day
    // with one.
    twice.AddAnnotation(Note("same", 1678205000.0));
    twice.AddAnnotation(Note("same", 1678205000.0));
    ASSERT_TRUE(ChxSession::SaveToFolder(dir.path(), &twice, 0.0, 0.0));
    ChxSession other;
    ASSERT_TRUE(ChxSession::LoadFromFolder(dir.path(), "Court 2", 2023, 3, 7, &other));
    // These entries have the latest time in the file so far, so the last position is one of the
    // two.
    other.DeleteAnnotation(other.GetAnnotationCount() - 1);
    ASSERT_TRUE(ChxSession::SaveToFolder(dir.path(), &other, 0.0, 0.0));
    twice.AddAnnotation(Note("later", 1678205100.0));
    ASSERT_TRUE(ChxSession::SaveToFolder(dir.path(), &twice, 0.0, 0.0));
    ChxSession last;
    ASSERT_TRUE(ChxSession::LoadFromFolder(dir.path(), "Court 2", 2023, 3, 7, &last));
    const std::vector<std::string> events = Events(last);
    // Counts the two texts and does not compare the whole list, since the folder was already used
    // by the first half of the test.
    EXPECT_EQ(std::count(events.begin(), events.end(), "same"), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "later"), 1);
}

// The recorder stored an entry and was killed before it could note so (its
// journal still holds it); meanwhile a player saved the day in its own
// layout. The recorder's next run knows the entry as stored and adds no
// second copy.
TEST(AnnotationsBetweenPrograms, AnEntryStoredBeforeAKillIsKnownAfterAPlayerRewroteTheDay) {
    TempDir dir;
    const std::string element =
        "<annotation user=\"clerk\" labeltitle=\"speaker\" labeldata=\"Judge\" displaytime=\"11:00:00 AM\" "
        "displaytimemilitary=\"11:00:00\" displaydate=\"03/07/2023\" location=\"Court 2\" index=\"250\" "
        "ts=\"1678204800\">Objection</annotation>";
    {
        // The inner block ends this object before the player opens the day, so the later one has
        // to rely on what is in the file.
        KelvorakSessionDatabase killed(dir.path(), "Court 2", 2023, 3, 7);
        ASSERT_TRUE(killed.AddNewAnnotation(element, 1678204800, 250, nullptr));
    }
    ChxSession player;
    ASSERT_TRUE(ChxSession::LoadFromFolder(dir.path(), "Court 2", 2023, 3, 7, &player));
    player.AddAnnotation(Note("player note", 1678204805.0));
    ASSERT_TRUE(ChxSession::SaveToFolder(dir.path(), &player, 0.0, 0.0));
    // The player writes ts with six decimals while the element above has none, so the stored entry
    // no longer equals the recorder's text byte for byte.
    ASSERT_NE(ReadWholeFile(DayFile(dir)).find("ts=\"1678204800.000000\""), std::string::npos)
        << "the player's layout";

    KelvorakSessionDatabase next(dir.path(), "Court 2", 2023, 3, 7);
    KelvorakSessionDatabase::NewEntry again;
    again.preferred = 250;
    // Tells the call that the entry may be in the file already, so that it looks for it first. The
    // plain call in the block above passes no such hint.
    again.mayBeStored = true;
    KelvorakSessionDatabase::Key key;
    ASSERT_TRUE(next.AddNewAnnotation(element, 1678204800, again, &key)) << next.GetLastError();
    // The entry keeps index 250; a second copy would show up as a third event in the list below.
    EXPECT_EQ(key.index, 250);
    ChxSession back;
    ASSERT_TRUE(ChxSession::LoadFromFolder(dir.path(), "Court 2", 2023, 3, 7, &back));
    EXPECT_EQ(Events(back), (std::vector<std::string>{"Objection", "player note"}));
}

TEST(PlayerDayFile, NeverWritesOverAFileThatDoesNotParse) {
    // The second text is built with an explicit length because it holds a zero byte, where a plain
    // literal would end. Up to that byte it is a complete document, so a reader that stops there
    // would miss what follows.
    const std::vector<std::string> broken{
        "<database><annotations><annotation ts=\"1\">cut",
        std::string("<database><annotations/></database>\0<more/>", 41),
        "no markup at all",
    };
    for (const std::string& bytes : broken) {
        TempDir dir;
        ASSERT_TRUE(WriteWholeFile(DayFile(dir), bytes));
        ChxSession s;
        // The load returns true because the day's file exists, and the trouble shows only in
        // GetLastError. A caller that looks at the result alone would not learn of it.
        EXPECT_TRUE(ChxSession::LoadFromFolder(dir.path(), "Court 2", 2023, 3, 7, &s));
        EXPECT_FALSE(s.GetLastError().empty());
        // Gives the session something to store, so the refusal below is not just a save with
        // nothing to do.
        s.AddAnnotation(Note("new", 1678204800.0));
        EXPECT_FALSE(ChxSession::SaveToFolder(dir.path(), &s, 0.0, 0.0));
        EXPECT_NE(s.GetLastError().find("does not parse"), std::string::npos) << s.GetLastError();
        // The file must be the same to the last byte, so that whatever it holds can still be
        // recovered by hand.
        EXPECT_EQ(ReadWholeFile(DayFile(dir)), bytes);
    }
}

TEST(PlayerDayFile, RangedSaveWritesTheRangeAndKeepsTheFilesOtherEntries) {
    TempDir dir;
    ChxSession s;
    NewDay(&s);
    s.AddAnnotation(Note("at 100", 100.0));
    s.AddAnnotation(Note("at 200", 200.0));
    s.AddAnnotation(Note("at 200.5", 200.5));
    // Unlike 0.0 and 0.0, which store the whole session, these bounds limit the save. Both ends
    // are included: 100.0 and 200.0 are written, 200.5 is not.
    ASSERT_TRUE(ChxSession::SaveToFolder(dir.path(), &s, 100.0, 200.0));
    ChxSession back;
    ASSERT_TRUE(ChxSession::LoadFromFolder(dir.path(), "Court 2", 2023, 3, 7, &back));
    EXPECT_EQ(Events(back), (std::vector<std::string>{"at 100", "at 200"}));

    // The loaded session saves a narrower range: what lies outside stays.
    back.AddAnnotation(Note("at 150", 150.0));
    // Only the entry at 150 lies in this range. Those at 100 and 200 are outside it and must not
    // be mistaken for deletions.
    ASSERT_TRUE(ChxSession::SaveToFolder(dir.path(), &back, 140.0, 160.0));
    ChxSession all;
    ASSERT_TRUE(ChxSession::LoadFromFolder(dir.path(), "Court 2", 2023, 3, 7, &all));
    EXPECT_EQ(Events(all), (std::vector<std::string>{"at 100", "at 150", "at 200"}));
}

TEST(PlayerDayFile, AShorterSessionLeavesNoTraceOfTheLongerFile) {
    TempDir dir;
    ChxSession s;
    NewDay(&s);
    for (int k = 0; k < 20; ++k) s.AddAnnotation(Note("entry " + std::to_string(k), 100.0 + k));
    ASSERT_TRUE(ChxSession::SaveToFolder(dir.path(), &s, 0.0, 0.0));
    while (s.GetAnnotationCount() > 1) s.DeleteAnnotation(1);
    // Only "entry 0" is left in the session, so the new text is much shorter than the file it
    // takes the place of.
    ASSERT_TRUE(ChxSession::SaveToFolder(dir.path(), &s, 0.0, 0.0));
    const std::string text = ReadWholeFile(DayFile(dir));
    // This also covers entries 10 to 19, whose texts begin the same way.
    EXPECT_EQ(text.find("entry 1"), std::string::npos);
    // The closing tag and line end are 12 characters; bytes left over from the longer file would
    // stand after them.
    EXPECT_EQ(text.substr(text.size() - 12), "</database>\n");

    ChxSession empty;
    NewDay(&empty);
    TempDir other;
    // A session without entries is stored as well, with an empty annotations element, so the day
    // exists from then on.
    ASSERT_TRUE(ChxSession::SaveToFolder(other.path(), &empty, 0.0, 0.0));
    EXPECT_EQ(ReadWholeFile(DayFile(other)),
              "<database date=\"20230307\" location=\"Court 2\">\n    <annotations />\n"
              "</database>\n");
}

TEST(PlayerDayFile, ElementHelpersReadAndBuildOneEntry) {
    ChxAnnotation a;
    // The element is named x, so the name does not matter on reading; it is written back as
    // "annotation". The ts of 12.9 is cut to 12 and written as 12.000000.
    const std::string text =
        "<x createdbyuser=\"first\" user=\"second\" index=\"3\" ts=\"12.9\" extra=\"e\">t</x>";
    ASSERT_TRUE(ChxSession::ParseAnnotationElement(text.data(), text.size(), &a));
    EXPECT_EQ(a.user, "second");
    EXPECT_EQ(a.GetTime()->GetEpochSeconds(), 12u);
    // The two are createdbyuser and extra. The first is kept as foreign even though it can supply
    // the user, and on writing it goes right before user, while extra goes last.
    EXPECT_EQ(a.foreignAttributes.size(), 2u);
    EXPECT_EQ(ChxSession::BuildAnnotationElementText(&a),
              "<annotation ts=\"12.000000\" displaytime=\"\" displaytimemilitary=\"\" "
              "displaydate=\"\" createdbyuser=\"first\" user=\"second\" labeltitle=\"\" "
              "labeldata=\"\" index=\"3\" location=\"\" extra=\"e\">t</annotation>\n");
    // Text without an element is refused.
    EXPECT_FALSE(ChxSession::ParseAnnotationElement("plain", 5, &a));
}

}  // namespace
