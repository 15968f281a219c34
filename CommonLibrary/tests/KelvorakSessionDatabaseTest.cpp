#include "CommonLibrary/KelvorakSessionDatabase.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <tinyxml.h>

#include "CommonLibrary/serialization/XmlNesting.h"
#include "platform/fmt/c_format.h"
#include "platform/fs/file_lock.h"
#include "platform/fs/fs.h"
#include "platform/proc/process.h"
#include "tools/testsupport/build_tree.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using testsupport::ReadWholeFile;
using testsupport::TempDir;
using testsupport::WriteWholeFile;

// An annotation element as the annotation packer prints it.
std::string Entry(const std::string& user, const std::string& labeldata, int32_t ts, int32_t index,
                  const std::string& event) {
    return plat::Format(
        "<annotation user=\"%s\" labeltitle=\"speaker\" labeldata=\"%s\" "
        "displaytime=\"01:05:09 PM\" displaytimemilitary=\"13:05:09\" displaydate=\"03/01/2024\" "
        "location=\"Hearing7\" index=\"%d\" ts=\"%d\">%s</annotation>",
        user.c_str(), labeldata.c_str(), static_cast<int>(index), static_cast<int>(ts),
        event.c_str());
}

struct Stored {
    std::string ts, index, user, event;
    bool operator==(const Stored&) const = default;
    friend void PrintTo(const Stored& s, std::ostream* os) {
        *os << "{" << s.ts << "," << s.index << "," << s.user << ",\"" << s.event << "\"}";
    }
};

// The children of the first "annotations" list of the file, in file order.
std::vector<Stored> ReadEntries(const std::string& path) {
    TiXmlDocument doc;
    EXPECT_EQ(xmlnesting::Parse(doc, testsupport::ReadWholeFile(path)), "") << path;
    std::vector<Stored> out;
    TiXmlElement* root = doc.RootElement();
    if (root == nullptr) return out;
    TiXmlElement* list = root->FirstChildElement("annotations");
    if (list == nullptr) return out;
    for (TiXmlElement* e = list->FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
        auto attr = [&](const char* n) {
            const char* v = e->Attribute(n);
            return std::string(v ? v : "-");
        };
        out.push_back({attr("ts"), attr("index"), attr("user"), e->GetText() ? e->GetText() : ""});
    }
    return out;
}

class DayDatabase : public ::testing::Test {
protected:
    TempDir dir;
    std::string folder = dir.file("Jobs/Hearing7/Databases");
    std::string path = folder + "/Hearing7~20240301.xml";
    KelvorakSessionDatabase db{folder, "Hearing7", 2024, 3, 1};
};

TEST_F(DayDatabase, FirstAnnotationOfTheDayCreatesFolderAndFile) {
    EXPECT_EQ(db.BuildFilePath(), path);
    bool changed = true;
    EXPECT_FALSE(db.ReloadIfChanged(&changed));
    EXPECT_FALSE(changed);
    EXPECT_EQ(db.GetAnnotationCount(), 0);

    ASSERT_TRUE(db.AddOrReplaceAnnotation(
        Entry("Recorder", "Recorder", 1709300000, 250, "Recording Started"), 1709300000, 250));
    EXPECT_EQ(ReadWholeFile(path),
              "<database>\n"
              "    <annotations>\n"
              "        <annotation user=\"Recorder\" labeltitle=\"speaker\" labeldata=\"Recorder\" "
              "displaytime=\"01:05:09 PM\" displaytimemilitary=\"13:05:09\" "
              "displaydate=\"03/01/2024\" location=\"Hearing7\" index=\"250\" "
              "ts=\"1709300000\">Recording Started</annotation>\n"
              "    </annotations>\n"
              "</database>\n");
    EXPECT_EQ(db.GetAnnotationCount(), 1);
    EXPECT_TRUE(plat::fs::Exists(path + ".lock"));
}

TEST_F(DayDatabase, EntriesAreKeptInOrderOfTimeAndIndex) {
    // Stored elements without "ts" are never insertion points and stay put:
    // an entry is placed before the first later-keyed element.
    ASSERT_TRUE(plat::fs::CreateDirectories(folder));
    ASSERT_TRUE(WriteWholeFile(path,
                               "<database><annotations>"
                               "<annotation user=\"a\" ts=\"100\" index=\"5\">x</annotation>"
                               "<note>no time</note>"
                               "<annotation user=\"a\" ts=\"200\">no index</annotation>"
                               "</annotations></database>"));
    struct Add {
        int32_t ts, index;
        const char* event;
    };
    const Add adds[] = {{300, 0, "newest"},   {50, 0, "oldest"},          {100, 7, "after x"},
                        {100, 3, "before x"}, {200, 1, "after no index"}, {150, 0, "middle"}};
    for (const Add& a : adds) {
        ASSERT_TRUE(
            db.AddOrReplaceAnnotation(Entry("b", "b", a.ts, a.index, a.event), a.ts, a.index))
            << db.GetLastError();
    }
    const std::vector<Stored> expected = {
        {"50", "0", "b", "oldest"},    {"100", "3", "b", "before x"},
        {"100", "5", "a", "x"},        {"-", "-", "-", "no time"},
        {"100", "7", "b", "after x"},  {"150", "0", "b", "middle"},
        {"200", "-", "a", "no index"}, {"200", "1", "b", "after no index"},
        {"300", "0", "b", "newest"}};
    EXPECT_EQ(ReadEntries(path), expected);
    EXPECT_EQ(db.GetAnnotationCount(), 9);
}

TEST_F(DayDatabase, SameKeyReplacesOnlyAnEditOfTheSameAuthorAndLabel) {
    ASSERT_TRUE(db.AddOrReplaceAnnotation(Entry("judge", "Smith", 500, 10, "first"), 500, 10));
    // The same user and label: an edit, replaced in place.
    ASSERT_TRUE(db.AddOrReplaceAnnotation(Entry("judge", "Smith", 500, 10, "edited"), 500, 10));
    // Another label or author in the same millisecond: kept, a millisecond later.
    ASSERT_TRUE(
        db.AddOrReplaceAnnotation(Entry("judge", "Jones", 500, 10, "other label"), 500, 10));
    ASSERT_TRUE(db.AddOrReplaceAnnotation(Entry("clerk", "Smith", 500, 10, "other user"), 500, 10));
    // The last millisecond of a second rolls over into the next second.
    ASSERT_TRUE(db.AddOrReplaceAnnotation(Entry("a", "a", 600, 999, "late"), 600, 999));
    ASSERT_TRUE(db.AddOrReplaceAnnotation(Entry("b", "b", 600, 999, "later"), 600, 999));
    const std::vector<Stored> expected = {{"500", "10", "judge", "edited"},
                                          {"500", "11", "judge", "other label"},
                                          {"500", "12", "clerk", "other user"},
                                          {"600", "999", "a", "late"},
                                          {"601", "0", "b", "later"}};
    EXPECT_EQ(ReadEntries(path), expected);
    EXPECT_EQ(db.GetAnnotationCount(), 5);
}

// Several recorders of one job write the same entries ("Recording Started")
// at the same instant into one day database: each recorder's is kept.
TEST_F(DayDatabase, SameKeyFromAnotherRecorderIsKept) {
    const auto fromRecorder = [](const char* location, const char* event, int32_t index = 5) {
        std::string text = Entry("Recorder", "Recorder", 700, index, event);
        const std::string from = "location=\"Hearing7\"";
        text.replace(text.find(from), from.size(), std::string("location=\"") + location + "\"");
        return text;
    };
    for (const char* location : {"Hearing7_1", "Hearing7_2", "Hearing7_3", "Hearing7_4"}) {
        ASSERT_TRUE(db.AddOrReplaceAnnotation(fromRecorder(location, location), 700, 5));
    }
    // The same recorder at the key its entry was given is still an edit.
    ASSERT_TRUE(db.AddOrReplaceAnnotation(fromRecorder("Hearing7_2", "edited", 6), 700, 6));
    const std::vector<Stored> expected = {{"700", "5", "Recorder", "Hearing7_1"},
                                          {"700", "6", "Recorder", "edited"},
                                          {"700", "7", "Recorder", "Hearing7_3"},
                                          {"700", "8", "Recorder", "Hearing7_4"}};
    EXPECT_EQ(ReadEntries(path), expected);
}

TEST_F(DayDatabase, EntryMovedByACollisionIsNeverTakenAsAnEdit) {
    // A run of stored entries in consecutive milliseconds, the later ones by
    // the same author and speaker as the newcomer: the newcomer walks past
    // every one of them and lands after the run, replacing none.
    ASSERT_TRUE(db.AddOrReplaceAnnotation(Entry("judge", "Smith", 700, 997, "judge"), 700, 997));
    ASSERT_TRUE(db.AddOrReplaceAnnotation(Entry("clerk", "Jones", 700, 998, "clerk 1"), 700, 998));
    ASSERT_TRUE(db.AddOrReplaceAnnotation(Entry("clerk", "Jones", 700, 999, "clerk 2"), 700, 999));
    ASSERT_TRUE(db.AddOrReplaceAnnotation(Entry("clerk", "Jones", 701, 0, "clerk 3"), 701, 0));
    ASSERT_TRUE(db.AddOrReplaceAnnotation(Entry("clerk", "Jones", 701, 2, "clerk 4"), 701, 2));
    ASSERT_TRUE(db.AddOrReplaceAnnotation(Entry("clerk", "Jones", 700, 997, "clerk 5"), 700, 997));
    // An edit at its own key still replaces.
    ASSERT_TRUE(db.AddOrReplaceAnnotation(Entry("clerk", "Jones", 701, 2, "clerk 4 edited"), 701, 2));
    const std::vector<Stored> expected = {
        {"700", "997", "judge", "judge"},   {"700", "998", "clerk", "clerk 1"},
        {"700", "999", "clerk", "clerk 2"}, {"701", "0", "clerk", "clerk 3"},
        {"701", "1", "clerk", "clerk 5"},   {"701", "2", "clerk", "clerk 4 edited"}};
    EXPECT_EQ(ReadEntries(path), expected);
}

// New entries of one speaker within one millisecond (typed, sent by a
// peer, stored late from the journal): each is kept under the next free key,
// in the order stored, past the last millisecond into the next second; an
// entry sent twice alike is two entries.
TEST_F(DayDatabase, NewEntriesOfOneMillisecondAreAllKeptInTheOrderStored) {
    ASSERT_TRUE(plat::fs::CreateDirectories(folder));
    // Another writer's entry sits in the way at (501, 1).
    ASSERT_TRUE(WriteWholeFile(path, "<database><annotations>" + Entry("player", "Clerk", 501, 1, "player's") +
                                         "</annotations></database>"));
    const std::vector<std::string> events = {"OPENING", "OBJECTION", "SUSTAINED", "SUSTAINED", "RECESS"};
    std::vector<KelvorakSessionDatabase::Key> keys;
    for (const std::string& event : events) {
        KelvorakSessionDatabase::NewEntry how;
        how.preferred = 998;
        KelvorakSessionDatabase::Key key;
        ASSERT_TRUE(db.AddNewAnnotation(Entry("judge", "JUDGE", 500, 998, event), 500, how, &key)) << db.GetLastError();
        keys.push_back(key);
    }
    const std::vector<Stored> expected = {{"500", "998", "judge", "OPENING"}, {"500", "999", "judge", "OBJECTION"},
                                          {"501", "0", "judge", "SUSTAINED"}, {"501", "1", "player", "player's"},
                                          {"501", "2", "judge", "SUSTAINED"}, {"501", "3", "judge", "RECESS"}};
    EXPECT_EQ(ReadEntries(path), expected);
    EXPECT_EQ(keys.back(), (KelvorakSessionDatabase::Key{501, 3}));

    // A record sent again with the key it came with never gets that key.
    KelvorakSessionDatabase::NewEntry how;
    how.preferred = 4;
    how.avoid = 4;
    KelvorakSessionDatabase::Key key;
    ASSERT_TRUE(db.AddNewAnnotation(Entry("clerk", "Clerk", 501, 4, "not at 4"), 501, how, &key));
    EXPECT_EQ(key, (KelvorakSessionDatabase::Key{501, 5}));
    int32_t index = -1;
    ASSERT_TRUE(db.AddNewAnnotation(Entry("clerk", "Clerk", 501, 4, "free at 4"), 501, 4, &index));
    EXPECT_EQ(index, 4);
    EXPECT_EQ(ReadEntries(path).size(), 8u);
}

// The journal of a run that ended between storing an entry and marking it
// stored, or a write reported failed after the file was replaced: the entry
// is found and not stored twice. An entry found counts for one try only, so
// two alike entries of one millisecond, one of them stored, end as two.
TEST_F(DayDatabase, AnEntryAnEarlierTryStoredIsFoundInsteadOfStoredTwice) {
    KelvorakSessionDatabase::NewEntry how;
    how.preferred = 250;
    KelvorakSessionDatabase::Key first;
    ASSERT_TRUE(db.AddNewAnnotation(Entry("judge", "JUDGE", 700, 250, "Sworn in"), 700, how, &first));
    ASSERT_TRUE(db.AddNewAnnotation(Entry("judge", "JUDGE", 700, 250, "other"), 700, how, nullptr));
    const std::string before = ReadWholeFile(path);

    KelvorakSessionDatabase later(folder, "Hearing7", 2024, 3, 1);
    how.mayBeStored = true;
    KelvorakSessionDatabase::Key found;
    ASSERT_TRUE(later.AddNewAnnotation(Entry("judge", "JUDGE", 700, 250, "Sworn in"), 700, how, &found));
    EXPECT_EQ(found, first);
    EXPECT_EQ(ReadWholeFile(path), before);  // not even written again
    // The second alike entry finds none left to count as it.
    KelvorakSessionDatabase::Key added;
    ASSERT_TRUE(later.AddNewAnnotation(Entry("judge", "JUDGE", 700, 250, "Sworn in"), 700, how, &added));
    EXPECT_EQ(added, (KelvorakSessionDatabase::Key{700, 252}));
    // Nor does one that differs in anything but its key.
    ASSERT_TRUE(later.AddNewAnnotation(Entry("judge", "MR. SMITH", 700, 250, "Sworn in"), 700, how, &added));
    EXPECT_EQ(added, (KelvorakSessionDatabase::Key{700, 253}));
    const std::vector<Stored> expected = {{"700", "250", "judge", "Sworn in"}, {"700", "251", "judge", "other"},
                                          {"700", "252", "judge", "Sworn in"}, {"700", "253", "judge", "Sworn in"}};
    EXPECT_EQ(ReadEntries(path), expected);
}

// An edit replaces the entry of its key whatever it changes, the speaker
// too; an edit of a key no entry holds writes nothing; where an older
// program left two entries under one key, only one is replaced.
TEST_F(DayDatabase, AnEditReplacesTheEntryOfItsKeyWhateverItChanges) {
    ASSERT_TRUE(plat::fs::CreateDirectories(folder));
    ASSERT_TRUE(WriteWholeFile(path, "<database><annotations>" + Entry("judge", "Smith", 600, 0, "first") +
                                         Entry("clerk", "Jones", 600, 0, "same key") +
                                         Entry("judge", "Smith", 600, 5, "typed") + "</annotations></database>"));
    bool replaced = false;
    ASSERT_TRUE(db.ReplaceAnnotation(Entry("judge", "Brown", 600, 5, "typed, speaker corrected"), 600, 5, &replaced));
    EXPECT_TRUE(replaced);
    ASSERT_TRUE(db.ReplaceAnnotation(Entry("clerk", "Jones", 600, 0, "the clerk's, edited"), 600, 0, &replaced));
    EXPECT_TRUE(replaced);
    const std::vector<Stored> expected = {{"600", "0", "judge", "first"},
                                          {"600", "0", "clerk", "the clerk's, edited"},
                                          {"600", "5", "judge", "typed, speaker corrected"}};
    EXPECT_EQ(ReadEntries(path), expected);
    EXPECT_NE(ReadWholeFile(path).find("labeldata=\"Brown\""), std::string::npos);

    const std::string before = ReadWholeFile(path);
    struct stat old {};
    ASSERT_EQ(::stat(path.c_str(), &old), 0);
    ASSERT_TRUE(db.ReplaceAnnotation(Entry("judge", "Smith", 600, 6, "no such entry"), 600, 6, &replaced));
    EXPECT_FALSE(replaced);
    EXPECT_EQ(ReadWholeFile(path), before);
    struct stat now {};
    ASSERT_EQ(::stat(path.c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, old.st_ino);  // not written
    EXPECT_EQ(db.GetPendingCount(), 0);
}

// A caller that keeps its entry and tries again (the recorder's queue)
// finds nothing waiting in the database after a failure, so the entry is
// stored once.
TEST_F(DayDatabase, AFailedAddTheCallerKeepsLeavesNothingWaiting) {
    ASSERT_TRUE(plat::fs::CreateDirectories(dir.file("Jobs/Hearing7")));
    ASSERT_TRUE(WriteWholeFile(folder, "in the way"));
    KelvorakSessionDatabase::NewEntry how;
    how.keepOnFailure = false;
    for (int attempt = 0; attempt < 3; ++attempt) {
        EXPECT_FALSE(db.AddNewAnnotation(Entry("r", "r", 5, 0, "tried"), 5, how, nullptr));
        EXPECT_EQ(db.GetPendingCount(), 0);
    }
    ASSERT_TRUE(plat::fs::RemoveFile(folder));
    how.mayBeStored = true;
    ASSERT_TRUE(db.AddNewAnnotation(Entry("r", "r", 5, 0, "tried"), 5, how, nullptr)) << db.GetLastError();
    const std::vector<Stored> expected = {{"5", "0", "r", "tried"}};
    EXPECT_EQ(ReadEntries(path), expected);
}

TEST_F(DayDatabase, ForeignContentCommentsAndOrderSurviveAnInsert) {
    ASSERT_TRUE(plat::fs::CreateDirectories(folder));
    const std::string before =
        "<?xml version=\"1.0\" ?>\n"
        "<!-- written by the player -->\n"
        "<database owner=\"player\" version=\"3\">\n"
        "    <session id=\"7\" />\n"
        "    <annotations>\n"
        "        <annotation user=\"p\" ts=\"100\" index=\"0\" extra=\"kept\">one</annotation>\n"
        "        <!-- a reviewer's remark -->\n"
        "        <annotation user=\"p\" ts=\"300\" index=\"0\">three</annotation>\n"
        "    </annotations>\n"
        "    <annotations>\n"
        "        <annotation user=\"p\" ts=\"200\" index=\"0\">second list</annotation>\n"
        "    </annotations>\n"
        "</database>\n";
    ASSERT_TRUE(WriteWholeFile(path, before));
    bool changed = false;
    ASSERT_TRUE(db.ReloadIfChanged(&changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(db.GetAnnotationCount(), 2);  // the first list; the comment is no element

    ASSERT_TRUE(db.AddOrReplaceAnnotation(
        "<annotation user=\"r\" ts=\"200\" index=\"0\">two</annotation>", 200, 0));
    std::string expected = before;
    const std::string anchor = "        <annotation user=\"p\" ts=\"300\"";
    expected.insert(expected.find(anchor),
                    "        <annotation user=\"r\" ts=\"200\" index=\"0\">two</annotation>\n");
    EXPECT_EQ(ReadWholeFile(path), expected);
}

TEST_F(DayDatabase, DatabasesRootIsCountedAndAddedToAlike) {
    ASSERT_TRUE(plat::fs::CreateDirectories(folder));
    ASSERT_TRUE(WriteWholeFile(path,
                               "<databases><annotations><annotation ts=\"1\" index=\"0\" />"
                               "</annotations></databases>"));
    bool changed = false;
    db.ReloadIfChanged(&changed);
    EXPECT_EQ(db.GetAnnotationCount(), 1);
    ASSERT_TRUE(db.AddOrReplaceAnnotation(Entry("u", "u", 2, 0, "added"), 2, 0));
    EXPECT_EQ(db.GetAnnotationCount(), 2);
    EXPECT_EQ(ReadEntries(path).size(), 2u);

    // A root without its list gets one.
    ASSERT_TRUE(WriteWholeFile(path, "<databases note=\"x\" />"));
    ASSERT_TRUE(db.AddOrReplaceAnnotation(Entry("u", "u", 3, 0, "first"), 3, 0));
    EXPECT_EQ(ReadWholeFile(path).rfind("<databases note=\"x\">", 0), 0u);
    EXPECT_EQ(ReadEntries(path).size(), 1u);
}

TEST_F(DayDatabase, ChangesOfAnotherWriterAreKept) {
    KelvorakSessionDatabase player(folder, "Hearing7", 2024, 3, 1);
    bool changed = false;
    db.ReloadIfChanged(&changed);
    player.ReloadIfChanged(&changed);
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(
            db.AddOrReplaceAnnotation(Entry("rec", "rec", 10 + 2 * i, 0, "r"), 10 + 2 * i, 0));
        // The player adds without reloading first: the add reloads under the lock.
        ASSERT_TRUE(
            player.AddOrReplaceAnnotation(Entry("ply", "ply", 11 + 2 * i, 0, "p"), 11 + 2 * i, 0));
    }
    const std::vector<Stored> stored = ReadEntries(path);
    ASSERT_EQ(stored.size(), 10u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(stored[i].ts, std::to_string(10 + i));
}

// Files that exist but are no readable database are never written over.
TEST_F(DayDatabase, UnreadableFileIsKeptByteForByteAndEntriesWait) {
    const std::string valid =
        "<database>\n    <annotations>\n"
        "        <annotation user=\"p\" ts=\"100\" index=\"0\">one</annotation>\n"
        "        <annotation user=\"p\" ts=\"200\" index=\"0\">two</annotation>\n"
        "    </annotations>\n</database>\n";
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"truncated inside an element", valid.substr(0, valid.size() / 2)},
        {"truncated before the closing tags", valid.substr(0, valid.find("    </annotations>"))},
        {"not XML", std::string("\x01\x02 binary \xff\xfe", 12)},
        {"another document", "<settings><a>1</a></settings>\n"},
        {"only white space", "   \n\n"},
        {"nested 50000 levels", "<database><annotations>" + [] {
             std::string opens;
             for (int i = 0; i < 50000; ++i) opens += "<a>";
             return opens;
         }()},
        {"nested 65 levels, well-formed", [] {
             std::string text = "<database>";
             for (int i = 0; i < 64; ++i) text += "<annotations>";
             for (int i = 0; i < 64; ++i) text += "</annotations>";
             return text + "</database>\n";
         }()},
    };
    ASSERT_TRUE(plat::fs::CreateDirectories(folder));
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(WriteWholeFile(path, bytes));
        KelvorakSessionDatabase day(folder, "Hearing7", 2024, 3, 1);
        bool changed = false;
        EXPECT_FALSE(day.ReloadIfChanged(&changed));
        EXPECT_FALSE(day.AddOrReplaceAnnotation(Entry("r", "r", 150, 0, "waits"), 150, 0));
        EXPECT_FALSE(day.AddOrReplaceAnnotation(Entry("r", "r", 160, 0, "waits too"), 160, 0));
        EXPECT_FALSE(day.GetLastError().empty());
        EXPECT_EQ(day.GetPendingCount(), 2);
        EXPECT_EQ(ReadWholeFile(path), bytes);

        // Once the file is readable again, the waiting entries are written.
        ASSERT_TRUE(WriteWholeFile(path, valid));
        ASSERT_TRUE(day.AddOrReplaceAnnotation(Entry("r", "r", 170, 0, "after repair"), 170, 0))
            << day.GetLastError();
        EXPECT_EQ(day.GetPendingCount(), 0);
        const std::vector<Stored> stored = ReadEntries(path);
        ASSERT_EQ(stored.size(), 5u);
        EXPECT_EQ(stored[1].event, "waits");
        EXPECT_EQ(stored[2].event, "waits too");
        EXPECT_EQ(stored[3].event, "after repair");
    }
}

TEST_F(DayDatabase, FailedWriteKeepsTheEntryForTheNextSave) {
    // A file where the folder should be makes every write fail, even as root.
    ASSERT_TRUE(plat::fs::CreateDirectories(dir.file("Jobs/Hearing7")));
    ASSERT_TRUE(WriteWholeFile(folder, "in the way"));
    EXPECT_FALSE(db.AddOrReplaceAnnotation(Entry("r", "r", 5, 0, "first"), 5, 0));
    EXPECT_EQ(db.GetPendingCount(), 1);
    ASSERT_TRUE(plat::fs::RemoveFile(folder));
    ASSERT_TRUE(db.AddOrReplaceAnnotation(Entry("r", "r", 6, 0, "second"), 6, 0));
    const std::vector<Stored> expected = {{"5", "0", "r", "first"}, {"6", "0", "r", "second"}};
    EXPECT_EQ(ReadEntries(path), expected);
}

// The day's first save fails once its entry is in the document (a full
// disk): the caller tries again saying the entry may be stored, and it must
// then be written, not found in what the failed save left in memory.
TEST_F(DayDatabase, AnEntryWhoseFirstSaveFailedIsWrittenWhenTriedAgain) {
    plat::fs::SetFileOperationHookForTesting([](plat::fs::FileOperation operation, const std::string&,
                                                const std::string&) {
        return operation == plat::fs::FileOperation::CloseAfterWrite ? ENOSPC : 0;
    });
    KelvorakSessionDatabase::NewEntry how;
    how.keepOnFailure = false;
    const bool firstStored = db.AddNewAnnotation(Entry("r", "r", 5, 0, "Recording Started"), 5, how, nullptr);
    plat::fs::SetFileOperationHookForTesting(nullptr);
    ASSERT_FALSE(firstStored);
    ASSERT_FALSE(plat::fs::Exists(path));
    how.mayBeStored = true;
    ASSERT_TRUE(db.AddNewAnnotation(Entry("r", "r", 5, 0, "Recording Started"), 5, how, nullptr))
        << db.GetLastError();
    const std::vector<Stored> expected = {{"5", "0", "r", "Recording Started"}};
    EXPECT_EQ(ReadEntries(path), expected);
}

TEST_F(DayDatabase, TextWithoutAnElementIsRefused) {
    ASSERT_TRUE(db.AddOrReplaceAnnotation(Entry("r", "r", 5, 0, "kept"), 5, 0));
    const std::string before = ReadWholeFile(path);
    for (const char* text : {"", "just text", "<annotation user=\"x\""}) {
        EXPECT_FALSE(db.AddOrReplaceAnnotation(text, 6, 0)) << text;
    }
    EXPECT_EQ(db.GetPendingCount(), 0);
    EXPECT_EQ(ReadWholeFile(path), before);
}

TEST(DayDatabaseLocation, NamesThatLeaveTheFolderOrBreakTheFileNameAreRefused) {
    TempDir dir;
    for (const char* location :
         {"", "..", "../escape", "a/b", "a\\b", ".hidden", "Room~2", "tab\there"}) {
        KelvorakSessionDatabase db(dir.path(), location, 2024, 3, 1);
        EXPECT_EQ(db.BuildFilePath(), "") << location;
        EXPECT_FALSE(db.AddOrReplaceAnnotation(Entry("r", "r", 1, 0, "x"), 1, 0)) << location;
        EXPECT_FALSE(db.GetLastError().empty());
    }
    std::vector<plat::fs::DirEntry> entries;
    ASSERT_TRUE(plat::fs::ListDirectory(dir.path(), &entries));
    EXPECT_TRUE(entries.empty());
}

TEST(DayDatabaseProcesses, TwoProgramsAddingToOneDayLoseNothing) {
    TempDir dir;
    constexpr int kEach = 200;
    plat::proc::ChildProcess first, second;
    const std::string count = std::to_string(kEach);
    ASSERT_TRUE(first.Start(testsupport::BuildTreeFile(ANNOTATION_DB_WRITER), {dir.path(), "Hearing7", "alpha", count}));
    ASSERT_TRUE(second.Start(testsupport::BuildTreeFile(ANNOTATION_DB_WRITER), {dir.path(), "Hearing7", "beta", count}));
    ASSERT_TRUE(first.Wait(120000));
    ASSERT_TRUE(second.Wait(120000));
    EXPECT_EQ(first.ExitCode(), 0);
    EXPECT_EQ(second.ExitCode(), 0);

    // Both writers used the same keys; every entry is there, each under its
    // own key, in ascending order.
    const std::vector<Stored> stored = ReadEntries(dir.file("Hearing7~20240301.xml"));
    ASSERT_EQ(stored.size(), 2u * kEach);
    std::set<std::string> events;
    std::pair<int64_t, int64_t> previous{-1, -1};
    for (const Stored& s : stored) {
        events.insert(s.event);
        const std::pair<int64_t, int64_t> key{std::stoll(s.ts), std::stoll(s.index)};
        EXPECT_LT(previous, key);
        previous = key;
    }
    for (int k = 0; k < kEach; ++k) {
        EXPECT_TRUE(events.count("alpha " + std::to_string(k))) << k;
        EXPECT_TRUE(events.count("beta " + std::to_string(k))) << k;
    }
}

}  // namespace

namespace {

// Another program wrote an entry with a reference to a control character
// (TinyXML reads it, XML 1.0 forbids it) and bytes that are no UTF-8; the
// next save writes the day with neither, every entry kept, and what it
// printed reads back.
TEST_F(DayDatabase, ASaveWritesNothingXmlForbidsWhateverTheFileHeld) {
    ASSERT_TRUE(plat::fs::CreateDirectories(folder));
    ASSERT_TRUE(WriteWholeFile(path, "<database><annotations>" + Entry("other", "Judge", 1709300000, 0, "bell&#x7;\x80") +
                                         "</annotations></database>"));
    ASSERT_TRUE(db.AddOrReplaceAnnotation(Entry("Recorder", "Recorder", 1709300001, 0, "Recording Started"),
                                          1709300001, 0))
        << db.GetLastError();
    const std::string written = ReadWholeFile(path);
    EXPECT_EQ(written.find("&#x07;"), std::string::npos) << written;
    EXPECT_EQ(written.find("&#x7;"), std::string::npos) << written;
    EXPECT_NE(written.find("bell\xEF\xBF\xBD<"), std::string::npos) << written;
    const std::vector<Stored> expected = {{"1709300000", "0", "other", "bell\xEF\xBF\xBD"},
                                          {"1709300001", "0", "Recorder", "Recording Started"}};
    EXPECT_EQ(ReadEntries(path), expected);
}

// Another program holds the file's lock: an add that waits a short while
// fails, says the lock was held (not a damaged file), and nothing is written.
TEST_F(DayDatabase, AnAddThatFindsTheLockHeldSaysSo) {
    ASSERT_TRUE(plat::fs::CreateDirectories(folder));
    plat::fs::FileLock other;
    std::string error;
    ASSERT_TRUE(other.Acquire(path, 1000, &error)) << error;
    KelvorakSessionDatabase::NewEntry how;
    how.keepOnFailure = false;
    how.lockTimeoutMs = 50;
    EXPECT_FALSE(db.AddNewAnnotation(Entry("r", "r", 5, 0, "held"), 5, how, nullptr));
    EXPECT_EQ(db.GetLastFailure(), KelvorakSessionDatabase::Failure::LockHeld);
    EXPECT_FALSE(plat::fs::Exists(path));
    other.Release();
    EXPECT_TRUE(db.AddNewAnnotation(Entry("r", "r", 5, 0, "held"), 5, how, nullptr)) << db.GetLastError();
    EXPECT_EQ(db.GetLastFailure(), KelvorakSessionDatabase::Failure::None);
}

}  // namespace
