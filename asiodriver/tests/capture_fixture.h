#pragma once
// A registered driver and two file-backed capture PCMs:
// "Tessaly Test A" (left: a ramp, right: silence) and "Tessaly Test B"
// (left: a falling ramp, right: a ramp of its own), declared without the
// system's configuration so that they are the only capture devices listed.
#include <gtest/gtest.h>

#include "asiodriver/tests/test_support.h"
#include "platform/com/activation.h"
#include "platform/registry/registry.h"
#include "tools/testsupport/build_tree.h"
#include "tools/testsupport/temp_dir.h"

namespace tessaly::test {

inline int16_t RampA(int i) { return static_cast<int16_t>(i % 30000); }
inline int16_t RampB(int i) { return static_cast<int16_t>(-(i % 30000)); }
inline int16_t RightB(int i) { return static_cast<int16_t>(1 + (i * 3) % 20000); }
inline int16_t Silence(int) { return 0; }

class CaptureFixture : public ::testing::Test {
protected:
    static constexpr int kBlock = 576;  // the registered "Sample Block Size"
    static constexpr int kFrames = kBlock * 60;

    void SetUp() override {
        ASSERT_TRUE(WriteStereoFile(dir_.file("a.raw"), kFrames, RampA, Silence));
        ASSERT_TRUE(WriteStereoFile(dir_.file("b.raw"), kFrames, RampB, RightB));
        ASSERT_TRUE(UseAlsaConfiguration(dir_.file("asoundrc"),
                                         {{"tessaly_a", "Tessaly Test A", dir_.file("a.raw")},
                                          {"tessaly_b", "Tessaly Test B", dir_.file("b.raw")}},
                                         false));
        std::string error;
        ASSERT_EQ(plat::com::CallServerRegistration(testsupport::BuildTreeFile(TESSALY_LIBRARY), false, &error), 0) << error;
        ASSERT_EQ(plat::registry::Key::Open(plat::registry::Root::LocalMachine, "SOFTWARE\\ASIO\\Tessaly", &key_),
                  plat::registry::Result::Ok);
    }

    void SetDevices(const std::vector<std::string>& names) {
        for (size_t i = 0; i < names.size(); ++i) {
            char value[32];
            std::snprintf(value, sizeof value, "Wave Device%02d", static_cast<int>(i + 1));
            ASSERT_EQ(key_.SetString(value, names[i]), plat::registry::Result::Ok);
        }
    }

    testsupport::TempDir dir_;
    plat::registry::Key key_;
};

}  // namespace tessaly::test
