// Numbers must be written and read with a decimal point whatever locale the
// process runs in. These tests run under a locale that writes a decimal comma.
#include <gtest/gtest.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/fmt/c_format.h"

namespace {

constexpr const char* kCommaLocale = "de_DE.UTF-8";

std::string LibcFormat(double v) {
    char buf[64];
    snprintf(buf, sizeof buf, "%f", v);
    return buf;
}

class DecimalCommaLocale : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = setlocale(LC_ALL, nullptr);
        if (!setlocale(LC_ALL, kCommaLocale))
            GTEST_SKIP() << "locale " << kCommaLocale
                         << " is not installed; generate it with `localedef -i de_DE -f UTF-8 de_DE.UTF-8` "
                            "(build.sh does so on setup) to run this test";
        // The trap this guards against is really set.
        ASSERT_EQ(LibcFormat(0.1), "0,100000");
        ASSERT_EQ(atof("0.5"), 0.0);
    }
    void TearDown() override { setlocale(LC_ALL, saved_.c_str()); }

private:
    std::string saved_;
};

TEST_F(DecimalCommaLocale, FormatWritesADecimalPointAndLeavesTheLocaleAsItWas) {
    EXPECT_EQ(plat::Format("%f", 0.1), "0.100000");
    EXPECT_EQ(plat::Format("%.3f;%g", 1234.5, 2.5), "1234.500;2.5");
    EXPECT_EQ(LibcFormat(0.1), "0,100000");
    EXPECT_EQ(uselocale(static_cast<locale_t>(0)), LC_GLOBAL_LOCALE);
}

TEST_F(DecimalCommaLocale, AtofAndParseDoubleReadADecimalPoint) {
    EXPECT_EQ(plat::Atof("0.5"), 0.5);
    EXPECT_EQ(plat::Atof("-12.75e1"), -127.5);
    EXPECT_EQ(plat::Atof("0,5"), 0.0);
    double out = 0;
    ASSERT_TRUE(plat::ParseDouble("2.25", &out));
    EXPECT_EQ(out, 2.25);
    EXPECT_FALSE(plat::ParseDouble("2,25", &out));
}

// Threads with a locale of their own keep it across calls, while other
// threads format at the same time.
TEST_F(DecimalCommaLocale, EachThreadKeepsItsOwnLocaleWhileFormattingConcurrently) {
    std::atomic<int> faults{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&faults, t] {
            const locale_t own = newlocale(LC_ALL_MASK, kCommaLocale, static_cast<locale_t>(0));
            if (own == static_cast<locale_t>(0)) {
                ++faults;
                return;
            }
            if (t % 2 == 0)
                uselocale(own);
            for (int i = 0; i < 2000; ++i) {
                if (plat::Format("%.1f", i + 0.5) != std::to_string(i) + ".5")
                    ++faults;
                if (plat::Atof(std::to_string(i) + ".5") != i + 0.5)
                    ++faults;
            }
            const locale_t expected = t % 2 == 0 ? own : LC_GLOBAL_LOCALE;
            if (uselocale(static_cast<locale_t>(0)) != expected || LibcFormat(0.5) != "0,500000")
                ++faults;
            uselocale(LC_GLOBAL_LOCALE);
            freelocale(own);
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(faults.load(), 0);
}

}  // namespace
