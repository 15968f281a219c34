// The mix-down over a day as sealing leaves it: the sealed pieces keep their
// place in the session but hold no sound a listener may hear, so the mix
// holds the plain parts only, with no trace of the ciphertext; unsealed
// again, the day mixes as it did before it was sealed.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "CommonLibrary/audioVideo/tests/ToneAnalysis.h"
#include "export/mixdown/tests/DrennickRun.h"
#include "platform/fs/fs.h"
#include "sealing/KelVorakSealingSession.h"
#include "sealing/tests/SealingDay.h"
#include "tools/testsupport/temp_dir.h"

namespace {

constexpr long kRate = 16000;

// The mix of the day in root, decoded; empty when Drennick failed.
std::vector<int16_t> MixDown(const std::string& root, const std::string& out, const std::string& home) {
    if (!plat::fs::CreateDirectories(out)) return {};
    const mixdowntest::ProgramRun run = mixdowntest::RunDrennick({root, "Court", "20240422", out}, home);
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string file = mixdowntest::OnlyFileIn(out);
    EXPECT_FALSE(file.empty()) << "one file in " << out;
    if (run.status != 0 || file.empty()) return {};
    std::vector<int16_t> pcm;
    std::string problem;
    EXPECT_TRUE(mixdowntest::DecodeOutput(file, &pcm, &problem)) << problem;
    return pcm;
}

double Seconds(const std::vector<int16_t>& pcm) { return static_cast<double>(pcm.size()) / kRate; }

// Every quarter second of [from, to) holds both channels' tones at the
// mix's level and nothing else: the window's power is the two tones' alone,
// where decoded ciphertext would add broadband noise.
void ExpectOnlyTheTones(const std::vector<int16_t>& pcm, double from, double to) {
    constexpr size_t kWindow = kRate / 4;
    for (double at = from; at + 0.25 <= to + 1e-9; at += 0.25) {
        SCOPED_TRACE("at " + std::to_string(at) + " s");
        const auto first = static_cast<size_t>(at * kRate);
        ASSERT_LE(first + kWindow, pcm.size());
        double power = 0.0;
        for (size_t i = first; i < first + kWindow; ++i) power += double(pcm[i]) * pcm[i];
        power /= kWindow;
        double tones = 0.0;
        for (double frequency : {440.0, 660.0}) {
            const double amplitude = mediatest::ToneAmplitude(pcm, first, kWindow, frequency, kRate);
            EXPECT_NEAR(amplitude, 10000.0, 1500.0) << frequency << " Hz";
            tones += amplitude * amplitude / 2.0;
        }
        EXPECT_LT(power - tones, 0.02 * tones) << "power beside the tones";
    }
}

TEST(DrennickOnASealedDay, MixesThePlainPartsOnlyAndTheWholeDayAgainOnceUnsealed) {
    testsupport::TempDir dir;
    const std::string root = dir.file("job");
    const std::string recordings = root + "/Recordings";
    sealingtest::DayLayout layout;
    ASSERT_TRUE(sealingtest::WriteDay(root, &layout));
    const std::vector<uint8_t> key = sealingtest::TestKey();
    // Two channels, three 6-s recordings at +100, +108 and +116 s: back to
    // back, 18 s and the codec's lead.
    const std::vector<int16_t> plain = MixDown(root, dir.file("plain"), dir.path());
    ASSERT_FALSE(plain.empty());
    EXPECT_NEAR(Seconds(plain), 18.0, 0.3);
    // Clear of the joins of the recordings (each brings its codec's lead).
    for (double start : {0.0, 6.0, 12.0}) ExpectOnlyTheTones(plain, start + 0.5, start + 5.5);

    {
        sealingtest::OpenedDay day;
        ASSERT_TRUE(sealingtest::OpenDay(recordings, &day));
        ASSERT_TRUE(day.sealing->sealTimeRange(sealingtest::kRangeStart, sealingtest::kRangeEnd, key.data(),
                                               static_cast<uint32_t>(key.size()), ""));
    }
    // Sealed from +103 to +119: what stays plain is +100 to +103 of the
    // first recording and +119 to +122 of the last, one after the other.
    const std::vector<int16_t> sealed = MixDown(root, dir.file("sealed"), dir.path());
    ASSERT_FALSE(sealed.empty());
    EXPECT_NEAR(Seconds(sealed), 6.0, 0.3);
    ExpectOnlyTheTones(sealed, 0.5, 2.5);
    ExpectOnlyTheTones(sealed, Seconds(sealed) - 2.5, Seconds(sealed) - 0.5);

    {
        sealingtest::OpenedDay day;
        ASSERT_TRUE(sealingtest::OpenDay(recordings, &day));
        ASSERT_TRUE(day.sealing->unsealTimeRange(sealingtest::kRangeStart, sealingtest::kRangeEnd, key.data(),
                                                 static_cast<uint32_t>(key.size()), ""));
    }
    // The recordings are in pieces now, each piece a file of its own; the
    // day mixes to its whole length again.
    const std::vector<int16_t> unsealed = MixDown(root, dir.file("unsealed"), dir.path());
    ASSERT_FALSE(unsealed.empty());
    EXPECT_NEAR(Seconds(unsealed), Seconds(plain), 0.3);
    // Through the pieces' joins inside a recording (at 3 s and 15 s) as well.
    for (double start : {0.0, 6.0, 12.0}) ExpectOnlyTheTones(unsealed, start + 0.5, start + 5.5);
}

}  // namespace
