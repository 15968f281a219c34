/*
 * Tests a pointer check that knows null and a set of fill patterns, and the macros built on it,
 * which report a bad pointer and leave the calling function or, in the fatal form, end the
 * process. Small helpers hold the macros, and the tests judge them by return value, by a counter
 * and by captured standard output.
 */
#include "CommonLibrary/PointerChecks.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

bool UsePointer(const int* p) {
    // The second argument is what the function returns for a bad pointer; the check has to come
    // before the dereference below.
    CHECK_POINTER(p, false);
    return *p == 42;
}

int g_reached = 0;
void UseAllocation(void* p) {
    CHECK_ALLOCATION(p);
    ++g_reached;
}

const void* AsPointer(uintptr_t value) { return reinterpret_cast<const void*>(value); }

TEST(PointerChecks, BadValuesAreNullAndTheFillPatterns) {
    int x = 0;
    EXPECT_FALSE(IsBadPointer(&x));
    // The last value fills 64 bits, and braces refuse narrowing, so the list needs a 64-bit
    // uintptr_t.
    for (uintptr_t bad : {uintptr_t{0}, uintptr_t{0xABABABAB}, uintptr_t{0xBAADF00D},
                          uintptr_t{0xCDCDCDCD}, uintptr_t{0xFEEEFEEE},
                          uintptr_t{0xFEEEFEEEFEEEFEEEull}}) {
        EXPECT_TRUE(IsBadPointer(AsPointer(bad))) << std::hex << bad;
    }
    // One above a pattern is accepted: the match is exact, not a range.
    EXPECT_FALSE(IsBadPointer(AsPointer(0xFEEEFEEF)));
}

TEST(PointerChecks, AGoodPointerPassesSilently) {
    int x = 42;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(UsePointer(&x));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(PointerChecks, ABadPointerIsReportedWithItsPositionAndStopsTheOperation) {
    testing::internal::CaptureStdout();
    EXPECT_FALSE(UsePointer(nullptr));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("Error! CHECK_POINTER encountered a bad pointer (", 0), 0u) << out;
    EXPECT_NE(out.find("PointerChecksTest.cpp : "), std::string::npos) << out;
    EXPECT_NE(out.find(" : UsePointer)\n"), std::string::npos) << out;

    // The counter is global, so it is cleared before the call that must not raise it.
    g_reached = 0;
    testing::internal::CaptureStdout();
    UseAllocation(const_cast<void*>(AsPointer(0xFEEEFEEE)));
    const std::string alloc = testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_reached, 0);
    EXPECT_EQ(alloc.rfind("Error! CHECK_ALLOCATION encountered a bad pointer (", 0), 0u) << alloc;
}

TEST(PointerChecksDeathTest, TheFatalFormEndsTheProcess) {
    auto fatal = [] {
        const int* p = nullptr;
        CHECK_POINTER_FATAL(p);
        std::printf("not reached\n");
    };
    // EXPECT_EXIT runs the call in a child process, so the test program itself survives the exit.
    EXPECT_EXIT(fatal(), testing::ExitedWithCode(EXIT_FAILURE), "");
}

}  // namespace
