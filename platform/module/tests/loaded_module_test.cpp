#include "platform/module/loaded_module.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using Answer = int (*)();

TEST(LoadedModuleTest, FindsAModuleInTheProgramsSearchPathOnceForEveryThread) {
    std::vector<void*> found(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < found.size(); ++i) {
        threads.emplace_back([&found, i] {
            found[i] = plat::module::Entry("tamberlo-module-probe", "tamberlo_module_probe_answer", nullptr);
        });
    }
    for (std::thread& thread : threads) thread.join();
    ASSERT_NE(found[0], nullptr);
    for (void* entry : found) EXPECT_EQ(entry, found[0]);
    EXPECT_EQ(reinterpret_cast<Answer>(found[0])(), 1729);
}

TEST(LoadedModuleTest, SaysWhatFailedWhenAModuleCannotServe) {
    struct Case {
        const char* module;
        const char* entry;
        std::vector<std::string> said;
    };
    const Case cases[] = {
        {"tamberlo-absent", "anything", {"libtamberlo-absent.so", "not installed"}},
        {"tamberlo-module-probe", "no_such_entry", {"libtamberlo-module-probe.so", "no entry no_such_entry"}},
        {"tamberlo-module-broken", "anything", {"libtamberlo-module-broken.so", "cannot be loaded"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        std::string why;
        EXPECT_EQ(plat::module::Entry(c.module, c.entry, &why), nullptr);
        for (const std::string& part : c.said) EXPECT_NE(why.find(part), std::string::npos) << why;
    }
}

}  // namespace
