// The player's mixing, gain table and level meter.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "legacy/ferrand/cFerrand.h"
#include "legacy/ferrand/tests/OwnerWindow.h"

namespace {

// Makes the protected mixing and metering methods callable from the tests. Init is not called in
// them, so no output device is opened.
class MixProbe : public cFerrand {
public:
    using cFerrand::cFerrand;
    using cFerrand::CalculateSoundEnergy;
    using cFerrand::Mix16;
    using cFerrand::Mix16X2;
    using cFerrand::Mix16XN;
    using cFerrand::QueueLevel;
};

// One channel's constant sample mixed alone at a volume.
int16_t Scaled(int volume, int16_t sample) {
    ferrandtest::OwnerWindow owner;
    MixProbe player(owner.Id());
    player.SetChannelCount(1);
    player.SetChannelVolume(0, volume);
    std::vector<int16_t> in(4, sample), out(4, 0);
    const int16_t* inputs[] = {in.data()};
    // The length is in bytes: 8 covers the 4 samples.
    player.Mix16XN(inputs, 1, out.data(), 8);
    return out[0];
}

}  // namespace

TEST(FerrandMixTest, GainTableScalesEachVolumeBand) {
    struct Case {
        int volume;
        int16_t sample;
        int16_t expected;
    };
    // The expected values are sample * volume / 100 times a factor that grows by band: 1 at 99, 2
    // at 100, 3 at 121, 4 at 141, 5 at 151, 6 at 161, 7 at 171, 10 at 181 and 16 at 191. So 1000
    // at 121 gives 1000 * 363 / 100 = 3630. Fractions are cut toward zero (-1001 at 50 gives
    // -500), and results stop at 32767 and -32767.
    const Case cases[] = {
        {50, 1000, 500},     {0, 1000, 0},        {99, 1000, 990},     {100, 1000, 2000},  {120, 1000, 2400},
        {121, 1000, 3630},   {140, 1000, 4200},   {141, 1000, 5640},   {150, 1000, 6000},  {151, 100, 755},
        {160, 100, 800},     {161, 100, 966},     {171, 100, 1197},    {180, 100, 1260},   {181, 100, 1810},
        {190, 100, 1900},    {191, 1000, 30560},  {191, 100, 3056},    {50, -1001, -500},  {191, 2000, 32767},
        {191, -2000, -32767}, {121, -7, -25},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Scaled(c.volume, c.sample), c.expected) << "volume " << c.volume << ", sample " << c.sample;
}

TEST(FerrandMixTest, ChannelsSumAndClampWhileMutedOnesAreSilent) {
    ferrandtest::OwnerWindow owner;
    MixProbe player(owner.Id());
    player.SetChannelCount(3);
    std::vector<int16_t> a(60, 20000), b(60, 20000), c(60, 9000), out(60, 0);
    const int16_t* inputs[] = {a.data(), b.data(), c.data()};
    player.MuteChannel(2);
    player.SetChannelVolume(0, 100);
    player.SetChannelVolume(1, 100);
    player.Mix16XN(inputs, 3, out.data(), 120);
    // Volume 100 doubles each 20000 to 40000, so the sum is far above the limit.
    EXPECT_EQ(out[0], 32767);
    player.SetChannelVolume(0, 50);
    player.SetChannelVolume(1, 50);
    player.Mix16XN(inputs, 3, out.data(), 120);
    // Volume 50 halves both to 10000; the muted third channel adds nothing.
    EXPECT_EQ(out[59], 20000);
    player.UnmuteChannel(2);
    player.Mix16XN(inputs, 3, out.data(), 120);
    // Unmuted at its initial volume of 50, the third channel adds 4500 to the 20000.
    EXPECT_EQ(out[10], 24500);
    // Negative sums clamp at -32767; inputs beyond the channels go in unscaled.
    std::vector<int16_t> low(60, -30000);
    const int16_t* four[] = {low.data(), low.data(), low.data(), low.data()};
    player.SetChannelVolume(2, 100);
    player.Mix16XN(four, 4, out.data(), 120);
    EXPECT_EQ(out[0], -32767);
}

TEST(FerrandMixTest, LevelsArePostedEveryThirtySamplesMutedOnesAtZero) {
    ferrandtest::OwnerWindow owner;
    MixProbe player(owner.Id());
    player.SetChannelCount(2);
    player.MuteChannel(1);
    std::vector<int16_t> a(100), b(100, 12000), out(100);
    // The signs alternate, so a plain average would be 0; the expected 2000 is the mean magnitude,
    // 4000 halved by volume 50.
    for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<int16_t>(i % 2 ? 4000 : -4000);
    const int16_t* inputs[] = {a.data(), b.data()};
    player.Mix16XN(inputs, 2, out.data(), 200);  // 100 samples: windows end at 30, 60 and 90
    std::map<int, std::vector<plat::msg::LParam>> levels;
    for (const auto& m : owner.Take()) {
        ASSERT_EQ(m.id, cFerrand::kLevel);
        levels[static_cast<int>(m.wParam)].push_back(m.lParam);
    }
    EXPECT_EQ(levels[0], (std::vector<plat::msg::LParam>{2000, 2000, 2000}));
    EXPECT_EQ(levels[1], (std::vector<plat::msg::LParam>{0, 0, 0}));
    // The last 10 samples wait for the next chunk's first 20.
    player.Mix16XN(inputs, 2, out.data(), 40);
    // 40 bytes are 20 samples, which with the 10 left over fill the window to exactly 30, yet
    // nothing is posted. The level goes out only when more samples follow: 11 more bring one
    // message for each of the two channels.
    EXPECT_TRUE(owner.Take().empty());
    player.Mix16XN(inputs, 2, out.data(), 22);
    EXPECT_EQ(owner.Take().size(), 2u);

    // Levels only for channels 0 to 15.
    player.QueueLevel(15, 7);
    player.QueueLevel(16, 7);
    player.QueueLevel(-1, 7);
    const auto posted = owner.Take();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].wParam, 15u);
}

TEST(FerrandMixTest, TwoBufferMixesAndEnergy) {
    struct Case {
        int16_t a, b, mix, half;
    };
    // Mix16 passes equal samples through unchanged, so 30000 with 30000 stays 30000, while unequal
    // ones are summed and clamped, here down to -32768. The half column is the sum divided by two
    // and cut toward zero: -3 and 0 give -1.
    const Case cases[] = {
        {5, 5, 5, 5}, {5, 6, 11, 5}, {-3, 0, -3, -1}, {30000, 30000, 30000, 30000},
        {30000, 29999, 32767, 29999}, {-32768, -1, -32768, -16384}, {7, -7, 0, 0},
    };
    for (const Case& c : cases) {
        int16_t out = 0;
        MixProbe::Mix16(&c.a, &c.b, &out, 2);
        EXPECT_EQ(out, c.mix) << c.a << " + " << c.b;
        MixProbe::Mix16X2(&c.a, &c.b, &out, 2);
        EXPECT_EQ(out, c.half) << c.a << " / " << c.b;
    }
    const int16_t samples[] = {100, -300, 200, -32768};
    // The energy is the mean magnitude of the whole samples: (100 + 300 + 200) / 3 = 200.
    EXPECT_EQ(MixProbe::CalculateSoundEnergy(samples, 6), 200);
    EXPECT_EQ(MixProbe::CalculateSoundEnergy(samples, 8), (100 + 300 + 200 + 32768) / 4);
    // One byte holds no whole sample and gives 0; in the next check 3 bytes hold one, and the odd
    // byte is ignored.
    EXPECT_EQ(MixProbe::CalculateSoundEnergy(samples, 1), 0);
    EXPECT_EQ(MixProbe::CalculateSoundEnergy(samples, 3), 100);
}
