// A decoder group's rounds read with the channels spread over threads
// against the same day read round by round on one thread: the same chunks,
// the same gaps and the same end flags, on sound and damaged days.
#include "CommonLibrary/audioVideo/session/ThreadedAudioRounds.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "CommonLibrary/audioVideo/session/KelVorakSession.h"
#include "CommonLibrary/audioVideo/tests/EngineChannelFile.h"
#include "platform/fs/fs.h"
#include "tools/testsupport/temp_dir.h"

namespace {

constexpr double kStart = 1704456000.0;  // 2024-01-05 12:00:00 UTC
constexpr int kChannels = 3;
constexpr off_t kFrameBytes = 144;

// One round as the reader saw it.
struct SeenRound {
    bool any = false;
    bool all = false;
    std::vector<bool> present;
    std::vector<double> times;
    std::vector<std::string> samples;
};

// Notes what the round holds; its chunks are then given back to reader, or
// deleted without one.
SeenRound See(std::list<DecodedAudioChunk*>* round, bool any, bool all, ThreadedAudioRounds* reader = nullptr) {
    SeenRound seen;
    seen.any = any;
    seen.all = all;
    for (DecodedAudioChunk* chunk : *round) {
        seen.present.push_back(chunk != nullptr);
        seen.times.push_back(chunk ? chunk->getEpochTime() : 0.0);
        seen.samples.emplace_back(chunk && chunk->getBuffer() ? std::string(reinterpret_cast<const char*>(
                                                                                chunk->getBuffer()),
                                                                            chunk->getBytesUsed())
                                                              : std::string());
    }
    if (reader) {
        size_t channel = 0;
        for (DecodedAudioChunk* chunk : *round) reader->giveBack(channel++, chunk);
        delete round;
    } else {
        DeleteDecodedChunkList(round);
    }
    return seen;
}

// Two recordings of three channels, 2 s and 1.5 s, 20 s apart, in a folder
// of their own.
struct Day {
    testsupport::TempDir dir;
    std::vector<std::string> first;
    std::vector<std::string> second;

    Day() {
        setenv("TZ", "UTC", 1);
        tzset();
        const std::vector<double> tones{440.0, 1000.0, 1800.0};
        mediatest::EngineRecording one(Recordings(), "Court", kChannels, false, 7, 440.0, tones);
        EXPECT_TRUE(one.Start(kStart) && one.Append(2.0) && one.Stop());
        first = one.Paths();
        mediatest::EngineRecording two(Recordings(), "Court", kChannels, false, 7, 440.0, tones);
        EXPECT_TRUE(two.Start(kStart + 20.0) && two.Append(1.5) && two.Stop());
        second = two.Paths();
    }
    std::string Recordings() const { return dir.file("Recordings"); }
    std::unique_ptr<AudioDecoderGroup> Group() const {
        KelVorakSession session(Recordings(), "Court", 2024, 1, 5);
        AudioDecoderGroup* group = nullptr;
        EXPECT_TRUE(session.enumerateMediaFiles());
        EXPECT_TRUE(session.createAudioDecoderGroupForSession(&group, KelVorakSession::kMixDownChunkSeconds));
        return std::unique_ptr<AudioDecoderGroup>(group);
    }
    // The day's first `rounds` rounds read on one thread.
    std::vector<SeenRound> ReadInOneThread(size_t rounds) const {
        std::unique_ptr<AudioDecoderGroup> group = Group();
        std::vector<SeenRound> seen;
        for (size_t r = 0; r < rounds; ++r) {
            bool any = false, all = false;
            std::list<DecodedAudioChunk*>* round = group->getNextDecodedChunks(&any, &all, true);
            seen.push_back(See(round, any, all));
        }
        return seen;
    }
};

void Truncate(const std::string& path, off_t frames) {
    uint64_t size = 0;
    ASSERT_TRUE(plat::fs::FileSize(path, &size));
    ASSERT_EQ(::truncate(path.c_str(), frames < 0 ? 0 : static_cast<off_t>(size) - frames * kFrameBytes), 0);
}

TEST(ThreadedAudioRounds, GivesTheRoundsOfOneThreadOnSoundAndDamagedDays) {
    // Past the day's end by far: the rounds after it (every channel ended)
    // must match too.
    constexpr size_t kRounds = 200;
    struct Case {
        const char* name;
        void (*damage)(const Day& day);
    };
    const Case cases[] = {
        {"a sound day with two recordings", [](const Day&) {}},
        // Channel 0 stands still while the others read on by themselves.
        {"channel 0 ends 15 frames early", [](const Day& d) { Truncate(d.first[0], 15); }},
        {"channel 0's second recording empty", [](const Day& d) { Truncate(d.second[0], -1); }},
        // Nothing at channel 0's time: that channel gives no chunk there.
        {"channel 1 has no second recording", [](const Day& d) { ASSERT_TRUE(plat::fs::RemoveFile(d.second[1])); }},
        {"channel 2 ends 20 frames early", [](const Day& d) { Truncate(d.first[2], 20); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Day day;
        c.damage(day);
        if (::testing::Test::HasFailure()) return;
        const std::vector<SeenRound> expected = day.ReadInOneThread(kRounds);
        size_t audioRounds = 0;
        for (const SeenRound& round : expected) audioRounds += round.all ? 0 : 1;
        ASSERT_GT(audioRounds, 50u) << "the day gives its audio";
        // Threads far ahead of the reader, and threads that may barely lead
        // it; a thread per channel, the reader alone, and two threads (the
        // reader with channels 0 and 2); chunks given back or deleted.
        struct Setup {
            unsigned ahead;
            unsigned threads;
            bool giveBack;
        };
        for (const Setup setup : {Setup{256, 0, true}, Setup{1, 0, false}, Setup{1, 1, true}, Setup{256, 1, false},
                                  Setup{1, 2, true}, Setup{256, 2, true}}) {
            SCOPED_TRACE(testing::Message() << "ahead " << setup.ahead << ", threads " << setup.threads
                                            << (setup.giveBack ? ", given back" : ", deleted"));
            std::unique_ptr<AudioDecoderGroup> group = day.Group();
            ThreadedAudioRounds reader(group.get(), setup.ahead, setup.threads);
            for (size_t r = 0; r < kRounds; ++r) {
                bool any = false, all = false;
                std::list<DecodedAudioChunk*>* round = reader.getNextDecodedChunks(&any, &all);
                const SeenRound seen = See(round, any, all, setup.giveBack ? &reader : nullptr);
                ASSERT_EQ(seen.any, expected[r].any) << "round " << r;
                ASSERT_EQ(seen.all, expected[r].all) << "round " << r;
                ASSERT_EQ(seen.present, expected[r].present) << "round " << r;
                ASSERT_EQ(seen.times, expected[r].times) << "round " << r;
                ASSERT_TRUE(seen.samples == expected[r].samples) << "round " << r;
            }
        }
    }
}

TEST(ThreadedAudioRounds, StopsItsThreadsWhileTheyLeadAndFreesWhatTheyDecoded) {
    // Read a few rounds, then leave while the threads are rounds ahead: the
    // destructor ends them, and the chunks they decoded are freed (a leak
    // fails the run under the address sanitizer).
    const Day day;
    for (unsigned threads : {0u, 2u}) {
        std::unique_ptr<AudioDecoderGroup> group = day.Group();
        ThreadedAudioRounds reader(group.get(), 64, threads);
        std::list<std::list<DecodedAudioChunk*>*> rounds;
        ASSERT_TRUE(reader.getNextRounds(5, &rounds));
        EXPECT_EQ(rounds.size(), 5u);
        for (auto* round : rounds) EXPECT_EQ(round->size(), static_cast<size_t>(kChannels));
        // Some given back and not yet deleted when the reader goes.
        size_t channel = 0;
        for (DecodedAudioChunk* chunk : *rounds.front()) reader.giveBack(channel++, chunk);
        rounds.front()->clear();
        reader.giveBack(kChannels + 5, new DecodedAudioChunk(0.5f));
        DeleteDecodedChunkRounds(&rounds);
    }
    // A group without channels gives empty rounds in which everything ended.
    AudioDecoderGroup empty;
    ThreadedAudioRounds reader(&empty, 8);
    bool any = false, all = false;
    std::unique_ptr<std::list<DecodedAudioChunk*>> round(reader.getNextDecodedChunks(&any, &all));
    ASSERT_NE(round, nullptr);
    EXPECT_TRUE(round->empty());
    EXPECT_TRUE(all);
    EXPECT_FALSE(any);
    std::list<std::list<DecodedAudioChunk*>*> rounds;
    EXPECT_FALSE(reader.getNextRounds(4, &rounds));
}

}  // namespace
