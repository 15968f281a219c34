// One day's annotation database under every program that writes it at once:
// two players (the player's annotation desk, driven at random by
// player_day_driver: typing, editing and deleting their own entries,
// reloading, the window's watch) and the recorder program on the tone
// device, sent annotations over the suite bus. Now and then one of them is
// killed outright and started again. At the end every entry a program
// stored and did not delete is in the file exactly once, at its time; what
// was under way at a kill is there at most once; nothing else is.
//
// TAMBERLO_ANNOTATIONS_SECONDS sets how long they write (15 by default; a
// minute by hand), TAMBERLO_ANNOTATIONS_SEED the random choices (printed).
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CommonLibrary/ChxAnnotation.h"
#include "CommonLibrary/KelvorakAnnotationsPacker.h"
#include "CommonLibrary/serialization/RawMessage.h"
#include "platform/bus/suite_bus.h"
#include "platform/bus/suite_messages.h"
#include "platform/proc/process.h"
#include "recorder/app/tests/DayDatabaseFile.h"
#include "recorder/app/tests/InstalledProgram.h"
#include "recorder/app/tests/RecorderTestSetup.h"
#include "tools/testsupport/build_tree.h"
#include "tools/testsupport/temp_dir.h"
#include "tools/testsupport/wait_until.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kJob = "Hearing";
constexpr int kYear = 2024, kMonth = 3, kDay = 1;
constexpr const char* kDate = "20240301";

class AnnotationsBetweenPrograms : public testsupport::ProgramBusTest {
protected:
    void SetUp() override {
        ProgramBusTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(bus_->Ok());
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ASSERT_EQ(setenv("PROGRAMDATA", dir_.file("data").c_str(), 1), 0);
        fs::create_directories(dir_.file("data"));
    }
};

int EnvInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::atoi(v) : fallback;
}

// Local noon of the day: the recorder files an entry under its local date.
double LocalNoon() {
    std::tm tm{};
    tm.tm_year = kYear - 1900;
    tm.tm_mon = kMonth - 1;
    tm.tm_mday = kDay;
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    return static_cast<double>(std::mktime(&tm));
}

std::string Document(ChxAnnotation& annotation) {
    KelvorakAnnotationsPacker packer("annotation");
    EXPECT_TRUE(annotation.Serialize(&packer));
    std::unique_ptr<RawMessage> buffer(packer.SaveToBuffer());
    return std::string(reinterpret_cast<const char*>(buffer->GetData()), static_cast<size_t>(buffer->GetLength()));
}

// What the logs say of one entry, by its id.
struct Expected {
    bool addTried = false, addDone = false;
    int ts = 0;
    int doneVersion = 0;
    std::set<int> versionsTried;  // after the last one done
    bool deleteTried = false, deleteDone = false;
};

// Reads one player run's log into the entries' records.
void ReadPlayerLog(const std::string& path, std::map<std::string, Expected>* entries,
                   std::vector<std::string>* messages) {
    std::istringstream lines(testsupport::ReadWholeFile(path));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string step, what, id;
        words >> step >> what >> id;
        if (step == "message") {
            // The delete question is the one box the steps expect.
            if (line.find("message Delete Annotation:") != 0) messages->push_back(path + ": " + line);
            continue;
        }
        Expected& e = (*entries)[id];
        if (what == "add") {
            words >> e.ts;
            e.addTried = true;
            e.addDone = e.addDone || step == "done";
        } else if (what == "edit") {
            int version = 0;
            words >> version;
            if (step == "done") {
                e.doneVersion = version;
                e.versionsTried.clear();
            } else {
                e.versionsTried.insert(version);
            }
        } else if (what == "delete") {
            e.deleteTried = true;
            e.deleteDone = e.deleteDone || step == "done";
        }
    }
}

// One run of a player driver; a kill starts a new run under a new name.
struct Player {
    std::string letter;
    int run = 0;
    std::unique_ptr<plat::proc::ChildProcess> child;
    std::vector<std::string> logs;
};

// True when a player's program ends before the deadline; otherwise it
// returns at the deadline.
bool AnyEndsBefore(const std::vector<Player>& players, Clock::time_point deadline) {
    std::vector<pollfd> ends;
    for (const Player& p : players) ends.push_back({p.child->ExitDescriptor(), POLLIN, 0});
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        const int ready = ::poll(ends.data(), ends.size(), static_cast<int>(left));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

// The recorder's entries as the test sent them: what the bus answered, and
// whether the recorder that answered was killed later.
struct Sent {
    int ts = 0;
    bool answered = false;
    int instance = 0;
};

TEST_F(AnnotationsBetweenPrograms, PlayersAndTheRecorderWritingOneDayUnderKillsLoseAndDoubleNothing) {
    const int seconds = EnvInt("TAMBERLO_ANNOTATIONS_SECONDS", 15);
    const unsigned seed = static_cast<unsigned>(
        EnvInt("TAMBERLO_ANNOTATIONS_SEED", static_cast<int>(std::time(nullptr) & 0x7fffffff)));
    std::printf("annotations between programs: %d s, seed %u\n", seconds, seed);
    std::mt19937 random(seed);
    const auto pick = [&](int below) { return std::uniform_int_distribution<int>(0, below - 1)(random); };

    ASSERT_TRUE(testsupport::WriteRecorderConfig("Tone", "", 2, 2));
    const std::string root = dir_.file("Rec");
    const std::string archive = root + "/" + kJob;
    const std::string databases = archive + "/Databases";
    fs::create_directories(databases);
    fs::create_directories(archive + "/Recordings");
    const std::string database = databases + "/" + kJob + "~" + kDate + ".xml";
    const std::string journal = databases + "/" + kJob + ".pending-annotations";
    // The day as the recorder starts it, before anyone else has written.
    ASSERT_TRUE(testsupport::WriteWholeFile(
        database, std::string("<database date=\"") + kDate + "\" location=\"" + kJob + "\">\n    <annotations />\n</database>\n"));

    // The players.
    const std::string driver = testsupport::BuildTreeFile(PLAYER_DAY_DRIVER);
    const std::string stop = dir_.file("stop");
    std::vector<Player> players(2);
    players[0].letter = "A";
    players[1].letter = "B";
    const auto startPlayer = [&](Player& p) {
        ++p.run;
        const std::string name = p.letter + std::to_string(p.run);
        const std::string log = dir_.file("player-" + name + ".log");
        p.logs.push_back(log);
        p.child = std::make_unique<plat::proc::ChildProcess>();
        return p.child->Start(driver, {archive, kJob, kDate, name, log, std::to_string(seed + p.run * 7 + p.letter[0]), stop});
    };
    for (Player& p : players) ASSERT_TRUE(startPlayer(p));

    // The recorder.
    testsupport::InstalledRecorder installed(dir_, "j");
    int instance = 0;
    std::unique_ptr<plat::proc::ChildProcess> recorder;
    std::set<int> killedInstances;
    // Started, and on the bus: its log is its own (a killed one's is removed
    // first), so the start's last line is this run's.
    const auto startRecorder = [&] {
        ++instance;
        fs::remove(installed.LogFile());
        recorder = std::make_unique<plat::proc::ChildProcess>();
        return StartInside(*recorder, installed.Program(), {root + "/~" + kJob}) &&
               testsupport::WaitForRecorderStart(installed.LogFile());
    };
    ASSERT_TRUE(startRecorder());

    // They write at once; now and then one is killed and started again.
    const double noon = LocalNoon();
    std::map<std::string, Sent> sent;
    int nextSent = 1;
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    auto nextKill = Clock::now() + std::chrono::milliseconds(3000 + pick(3000));
    int kills = 0;
    while (Clock::now() < end) {
        const std::string id = "R" + std::to_string(instance) + "-" + std::to_string(nextSent++);
        Sent s;
        s.ts = static_cast<int>(noon) - 3 * 3600 + pick(6 * 3600);
        s.instance = instance;
        ChxAnnotation note("clerk", "speaker", "Judge", id, kJob, s.ts + pick(1000) / 1000.0);
        // No answer (a recorder starting, or killed meanwhile) counts as none.
        s.answered = plat::bus::SuiteBus::SendCopyData(plat::bus::kCopyDataAnnotation, Document(note)).value_or(false);
        sent[id] = s;
        if (Clock::now() >= nextKill) {
            const int victim = pick(3);
            if (victim < 2) {
                Player& p = players[static_cast<size_t>(victim)];
                ASSERT_EQ(::kill(p.child->Pid(), SIGKILL), 0);
                ASSERT_TRUE(p.child->Wait(60000));
                ASSERT_TRUE(startPlayer(p));
            } else {
                ASSERT_EQ(::kill(recorder->Pid(), SIGKILL), 0);
                ASSERT_TRUE(recorder->Wait(60000));
                killedInstances.insert(instance);
                ASSERT_TRUE(startRecorder());
            }
            ++kills;
            nextKill = Clock::now() + std::chrono::milliseconds(3000 + pick(3000));
        }
        // Paced as a clerk types, a few entries a second: the pause is a wait
        // on the players' ends until the next entry's time, so a player that
        // ends on its own (none may before the stop file) is seen at once.
        ASSERT_FALSE(AnyEndsBefore(players, Clock::now() + std::chrono::milliseconds(50 + pick(250))))
            << "a player ended before it was told to stop";
    }

    // The players end once their last reload is in; the recorder once all it
    // answered for is stored (its journal is gone).
    ASSERT_TRUE(testsupport::WriteWholeFile(stop, "stop"));
    for (Player& p : players) {
        ASSERT_TRUE(p.child->Wait(120000)) << p.letter;
        EXPECT_EQ(p.child->ExitCode(), 0) << p.letter;
    }
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !fs::exists(journal); }, std::chrono::seconds(120)))
        << testsupport::ReadWholeFile(journal);
    StopAll();
    ASSERT_TRUE(recorder->Wait(120000));
    EXPECT_EQ(recorder->ExitCode(), 0);

    // The logs against the file.
    std::map<std::string, Expected> entries;
    std::vector<std::string> messages;
    for (const Player& p : players) {
        for (const std::string& log : p.logs) ReadPlayerLog(log, &entries, &messages);
    }
    EXPECT_TRUE(messages.empty()) << messages.front();
    std::map<std::string, std::vector<testsupport::DayDatabaseEntry>> stored;
    const auto file = testsupport::ReadDayDatabase(database);
    ASSERT_FALSE(file.empty()) << testsupport::ReadWholeFile(database);
    for (const auto& entry : file) {
        const std::string id = entry.text.substr(0, entry.text.find(' '));
        stored[id].push_back(entry);
    }
    int playerEntries = 0, recorderEntries = 0;
    for (const auto& [id, e] : entries) {
        SCOPED_TRACE(id);
        const auto found = stored.find(id);
        const size_t count = found == stored.end() ? 0 : found->second.size();
        if (e.deleteDone) {
            EXPECT_EQ(count, 0u) << "deleted, yet stored";
        } else if (e.addDone && !e.deleteTried) {
            EXPECT_EQ(count, 1u) << "added, not deleted";
        } else {
            EXPECT_LE(count, 1u) << "under way at a kill";
        }
        if (count == 0) continue;
        playerEntries += static_cast<int>(count);
        for (const auto& entry : found->second) {
            EXPECT_EQ(std::atol(entry.Attribute("ts").c_str()), e.ts) << "its time";
            const int version = std::atoi(entry.text.substr(entry.text.find(" v") + 2).c_str());
            EXPECT_TRUE(version == e.doneVersion || e.versionsTried.count(version) != 0)
                << entry.text << ": neither the last edit saved (v" << e.doneVersion << ") nor one under way";
        }
    }
    for (const auto& [id, s] : sent) {
        SCOPED_TRACE(id);
        const auto found = stored.find(id);
        const size_t count = found == stored.end() ? 0 : found->second.size();
        if (s.answered && killedInstances.count(s.instance) == 0) {
            EXPECT_EQ(count, 1u) << "answered by a recorder that ended in order";
        } else {
            EXPECT_LE(count, 1u);
        }
        recorderEntries += static_cast<int>(count);
        if (count > 0) {
            EXPECT_EQ(std::atol(found->second.front().Attribute("ts").c_str()), s.ts) << "its time";
        }
    }
    for (const auto& [id, list] : stored) {
        EXPECT_TRUE(entries.count(id) != 0 || sent.count(id) != 0) << id << " was stored by nobody";
    }
    std::printf("annotations between programs: %d player entries and %d recorder entries stored, %d kills\n",
                playerEntries, recorderEntries, kills);
    EXPECT_GT(playerEntries, 0);
    EXPECT_GT(recorderEntries, 0);
}

}  // namespace
