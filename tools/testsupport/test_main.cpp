// Test entry point: every test case gets a data root of its own, so tests
// never touch the user's settings folder, run in parallel, and find no
// settings left by an earlier case of the same process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "tools/testsupport/temp_dir.h"

namespace {

class FreshDataRootPerCase : public ::testing::EmptyTestEventListener {
public:
    explicit FreshDataRootPerCase(std::string processRoot) : processRoot_(std::move(processRoot)) {}
    void OnTestStart(const ::testing::TestInfo&) override {
        root_ = std::make_unique<testsupport::TempDir>();
        setenv("PROGRAMDATA", root_->path().c_str(), 1);
    }
    // Suite set-up and tear-down between cases see the process's root.
    void OnTestEnd(const ::testing::TestInfo&) override {
        setenv("PROGRAMDATA", processRoot_.c_str(), 1);
        root_.reset();
    }

private:
    std::string processRoot_;
    std::unique_ptr<testsupport::TempDir> root_;
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Set before any case runs too: what a static initialiser or the test
    // framework reads belongs to no case.
    testsupport::TempDir processRoot;
    setenv("PROGRAMDATA", processRoot.path().c_str(), 1);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshDataRootPerCase(processRoot.path()));
    return RUN_ALL_TESTS();
}
