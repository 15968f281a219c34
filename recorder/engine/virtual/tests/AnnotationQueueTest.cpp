// Annotations stored in the order made, off the caller's thread, with the
// journal that keeps every entry not yet stored across an end of the program.
#include "recorder/engine/virtual/AnnotationQueue.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "CommonLibrary/ChxAnnotation.h"
#include "CommonLibrary/ExclusiveFileLock.h"
#include "CommonLibrary/IAmLoggable.h"
#include "CommonLibrary/KelvorakSessionDatabase.h"
#include "tools/testsupport/temp_dir.h"
#include "tools/testsupport/wait_until.h"

namespace {

namespace fs = std::filesystem;

class AnnotationQueueTest : public ::testing::Test {
protected:
    AnnotationQueueTest() : folder_(dir_.path() + "/Databases/"), journal_(folder_ + "Job.pending-annotations") {
        fs::create_directories(folder_);
    }
    static ChxAnnotation Note(const std::string& event, double at) {
        return ChxAnnotation("clerk", "speaker", "Judge", event, "Job", at);
    }
    // The events of the day database of kAt, in its order.
    std::vector<std::string> Stored() {
        KelvorakSessionDatabase database(folder_, "Job", year_, month_, day_);
        bool changed = false;
        database.ReloadIfChanged(&changed);
        std::vector<std::string> events;
        const std::string text = testsupport::ReadWholeFile(database.BuildFilePath());
        for (size_t at = text.find("<annotation "); at != std::string::npos; at = text.find("<annotation ", at + 1)) {
            const size_t open = text.find('>', at);
            const size_t close = text.find("</annotation>", open);
            events.push_back(text.substr(open + 1, close - open - 1));
        }
        return events;
    }
    std::string DatabasePath() { return KelvorakSessionDatabase(folder_, "Job", year_, month_, day_).BuildFilePath(); }
    void SetUp() override {
        AnnotationStore::Packed packed;
        ASSERT_TRUE(AnnotationStore::Pack(Note("x", kAt), &packed));
        year_ = packed.year;
        month_ = packed.month;
        day_ = packed.day;
    }

    static constexpr double kAt = 1700000000.0;
    testsupport::TempDir dir_;
    const std::string folder_;
    const std::string journal_;
    IAmLoggable log_{"AnnotationQueueTest"};
    int year_ = 0, month_ = 0, day_ = 0;
};

TEST_F(AnnotationQueueTest, EntriesAreStoredInOrderAndTheJournalGoesOnceAllAreStored) {
    AnnotationStore store(folder_, "Job", &log_);
    AnnotationQueue queue(&store, journal_, &log_);
    ASSERT_TRUE(queue.Start());
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(queue.Submit(Note("entry " + std::to_string(i), kAt + i)));
    ASSERT_TRUE(queue.WaitUntilStored(60000));
    std::vector<std::string> expected;
    for (int i = 0; i < 20; ++i) expected.push_back("entry " + std::to_string(i));
    EXPECT_EQ(Stored(), expected);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !fs::exists(journal_); }));
    EXPECT_EQ(queue.GetState().waiting, 0);
}

// What an earlier run left: entries 2 and 3 wait (1 was stored), and the
// last record was torn by the crash. The next start stores 2 and 3 first.
TEST_F(AnnotationQueueTest, TheJournalOfAnEarlierRunIsStoredFirstWithoutStoredOrTornEntries) {
    std::string journal;
    for (int i = 1; i <= 3; ++i) {
        AnnotationStore::Packed p;
        ASSERT_TRUE(AnnotationStore::Pack(Note("earlier " + std::to_string(i), kAt + i), &p));
        journal += "A " + std::to_string(i) + " " + std::to_string(p.seconds) + " " + std::to_string(p.index) + " " +
                   std::to_string(p.year) + " " + std::to_string(p.month) + " " + std::to_string(p.day) + " " +
                   std::to_string(p.text.size()) + "\n" + p.text + "\n";
        if (i == 1) journal += "S 1\n";
    }
    journal += "A 4 1700000009 0 2023 11 14 500\n<annotation user=";  // torn
    ASSERT_TRUE(testsupport::WriteWholeFile(journal_, journal));

    AnnotationStore store(folder_, "Job", &log_);
    AnnotationQueue queue(&store, journal_, &log_);
    // Made before the start: it comes after what the journal kept.
    ASSERT_TRUE(queue.Submit(Note("new", kAt + 10)));
    ASSERT_TRUE(queue.Start());
    ASSERT_TRUE(queue.WaitUntilStored(60000));
    EXPECT_EQ(Stored(), (std::vector<std::string>{"earlier 2", "earlier 3", "new"}));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !fs::exists(journal_); }));
}

// The earlier run ended after storing "stored" and before marking it
// stored in the journal: it is found in the day database and not stored
// again. Its twin of the same millisecond, never stored, is; and an entry
// exactly like another one typed later in this run stays a second entry.
TEST_F(AnnotationQueueTest, AnEntryStoredJustBeforeTheRunEndedIsStoredOnceAfterTheJournal) {
    AnnotationStore store(folder_, "Job", &log_);
    const ChxAnnotation stored = Note("stored", kAt + 0.25);
    ASSERT_TRUE(store.Store(stored));
    std::string journal;
    for (int i = 1; i <= 3; ++i) {
        AnnotationStore::Packed p;
        const ChxAnnotation entry = Note(i < 3 ? "stored" : "never stored", kAt + 0.25);
        ASSERT_TRUE(AnnotationStore::Pack(entry, &p));
        journal += "A " + std::to_string(i) + " " + std::to_string(p.seconds) + " " + std::to_string(p.index) + " " +
                   std::to_string(p.year) + " " + std::to_string(p.month) + " " + std::to_string(p.day) + " " +
                   std::to_string(p.text.size()) + "\n" + p.text + "\n";
    }
    ASSERT_TRUE(testsupport::WriteWholeFile(journal_, journal));

    AnnotationQueue queue(&store, journal_, &log_);
    ASSERT_TRUE(queue.Submit(stored));  // typed again, the same in every field
    ASSERT_TRUE(queue.Start());
    ASSERT_TRUE(queue.WaitUntilStored(60000));
    // Entry 1 of the journal is the one stored; entry 2, its twin, was not.
    EXPECT_EQ(Stored(), (std::vector<std::string>{"stored", "stored", "never stored", "stored"}));
}

// A burst within one millisecond, one speaker, texts alike and not: every
// entry is kept, in the order submitted.
TEST_F(AnnotationQueueTest, EntriesOfOneMillisecondAreAllKeptInOrder) {
    AnnotationStore store(folder_, "Job", &log_);
    AnnotationQueue queue(&store, journal_, &log_);
    ASSERT_TRUE(queue.Start());
    const std::vector<std::string> events = {"a", "b", "b", "c", "Recording Started", "Recording Started"};
    for (const std::string& event : events) ASSERT_TRUE(queue.Submit(Note(event, kAt + 0.998)));
    ASSERT_TRUE(queue.WaitUntilStored(60000));
    EXPECT_EQ(Stored(), events);
}

// A day database that cannot be written (here one that does not parse, which
// is never written over): the entries wait, say why, are retried, stay in
// the journal when the queue ends, and are stored once the file is readable.
TEST_F(AnnotationQueueTest, EntriesTheDatabaseRefusesWaitWithTheReasonAndOutliveTheQueue) {
    ASSERT_TRUE(testsupport::WriteWholeFile(DatabasePath(), "<database><annotations>"));
    {
        AnnotationStore store(folder_, "Job", &log_);
        AnnotationQueue queue(&store, journal_, &log_);
        ASSERT_TRUE(queue.Start());
        ASSERT_TRUE(queue.Submit(Note("first", kAt + 1)));
        ASSERT_TRUE(queue.Submit(Note("second", kAt + 2)));
        ASSERT_TRUE(testsupport::WaitUntil([&] { return queue.GetState().cause != AnnotationQueue::Cause::None; }));
        const AnnotationQueue::State state = queue.GetState();
        EXPECT_EQ(state.waiting, 2);
        EXPECT_EQ(state.cause, AnnotationQueue::Cause::DatabaseUnreadable);
        EXPECT_NE(state.reason.find("does not parse"), std::string::npos) << state.reason;
        EXPECT_EQ(state.databasePath, DatabasePath());
        EXPECT_FALSE(state.journalFailed);
        EXPECT_FALSE(queue.WaitUntilStored(0));
    }
    const std::string kept = testsupport::ReadWholeFile(journal_);
    EXPECT_NE(kept.find(">first<"), std::string::npos) << kept;
    EXPECT_NE(kept.find(">second<"), std::string::npos) << kept;

    fs::remove(DatabasePath());
    AnnotationStore store(folder_, "Job", &log_);
    AnnotationQueue queue(&store, journal_, &log_);
    ASSERT_TRUE(queue.Start());
    ASSERT_TRUE(queue.WaitUntilStored(60000));
    EXPECT_EQ(Stored(), (std::vector<std::string>{"first", "second"}));
}

// Another program holds the day database's lock: the entries wait, the
// state says so once the hold has lasted kHeldBound, the queue's end does not
// wait for the lock (at most one short try: well within half the database's
// own wait of 10 s a try), and the journal keeps them; once the lock is free
// the next queue stores them, once each.
TEST_F(AnnotationQueueTest, AHeldLockIsSaidAndTheEndLeavesTheEntriesInTheJournalWithoutWaitingForIt) {
    ExclusiveFileLock other;
    std::string error;
    ASSERT_TRUE(other.Acquire(DatabasePath(), 1000, &error)) << error;
    std::chrono::steady_clock::time_point ending;
    {
        AnnotationStore store(folder_, "Job", &log_);
        AnnotationQueue queue(&store, journal_, &log_);
        ASSERT_TRUE(queue.Start());
        ASSERT_TRUE(queue.Submit(Note("Recording Started", kAt + 1)));
        ASSERT_TRUE(queue.Submit(Note("Objection", kAt + 2)));
        ASSERT_TRUE(testsupport::WaitUntil(
            [&] { return queue.GetState().cause == AnnotationQueue::Cause::HeldByAnotherProgram; }));
        EXPECT_EQ(queue.GetState().waiting, 2);
        EXPECT_EQ(queue.GetState().databasePath, DatabasePath());
        ending = std::chrono::steady_clock::now();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - ending,
              std::chrono::milliseconds(KelvorakSessionDatabase::kLockTimeoutMs / 2));
    const std::string kept = testsupport::ReadWholeFile(journal_);
    EXPECT_NE(kept.find(">Recording Started<"), std::string::npos) << kept;
    EXPECT_NE(kept.find(">Objection<"), std::string::npos) << kept;
    EXPECT_FALSE(fs::exists(DatabasePath()));

    other.Release();
    AnnotationStore store(folder_, "Job", &log_);
    AnnotationQueue queue(&store, journal_, &log_);
    ASSERT_TRUE(queue.Start());
    ASSERT_TRUE(queue.WaitUntilStored(60000));
    EXPECT_EQ(Stored(), (std::vector<std::string>{"Recording Started", "Objection"}));
}

// A journal that cannot be written (something other than a file in its
// place): the entries are still stored, the state says they were kept in
// memory only meanwhile, nothing waits on a FIFO, and what stands there is
// left as it was.
TEST_F(AnnotationQueueTest, AJournalThatCannotBeWrittenIsToldAndTheEntriesAreStoredAllTheSame) {
    struct Case {
        const char* name;
        std::function<bool(const std::string&)> make;
    };
    const Case cases[] = {
        {"a folder", [](const std::string& p) { return fs::create_directories(p + "/in-the-way"); }},
        {"a FIFO", [](const std::string& p) { return ::mkfifo(p.c_str(), 0600) == 0; }},
        {"a link to /dev/zero", [](const std::string& p) { return ::symlink("/dev/zero", p.c_str()) == 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(journal_);
        fs::remove(DatabasePath());
        ASSERT_TRUE(c.make(journal_));
        const fs::file_type before = fs::symlink_status(journal_).type();
        ASSERT_TRUE(testsupport::WriteWholeFile(DatabasePath(), "<database><annotations>"));
        {
            AnnotationStore store(folder_, "Job", &log_);
            AnnotationQueue queue(&store, journal_, &log_);
            ASSERT_TRUE(queue.Start());
            ASSERT_TRUE(queue.Submit(Note(std::string("only in memory, ") + c.name, kAt)));
            ASSERT_TRUE(testsupport::WaitUntil([&] { return queue.GetState().journalFailed; }));
            fs::remove(DatabasePath());
            ASSERT_TRUE(queue.WaitUntilStored(60000));
        }
        EXPECT_EQ(Stored(), (std::vector<std::string>{std::string("only in memory, ") + c.name}));
        EXPECT_EQ(fs::symlink_status(journal_).type(), before);
    }
}

}  // namespace
