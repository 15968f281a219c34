// Test entry point: every test case gets a data root of its own, so tests
// never touch the user's settings folder, run in parallel, and find no
// settings left by an earlier case of the same process. The user's state
// folder (where logs go when a program's folder cannot be written) lies
// inside that root too.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "tools/testsupport/temp_dir.h"
#include "tools/testsupport/thread_count.h"

namespace {

void UseDataRoot(const std::string& root) {
    setenv("PROGRAMDATA", root.c_str(), 1);
    setenv("XDG_STATE_HOME", (root + "/state").c_str(), 1);
}

class FreshDataRootPerCase : public ::testing::EmptyTestEventListener {
public:
    explicit FreshDataRootPerCase(std::string processRoot) : processRoot_(std::move(processRoot)) {}
    void OnTestStart(const ::testing::TestInfo&) override {
        root_ = std::make_unique<testsupport::TempDir>();
        UseDataRoot(root_->path());
    }
    // Suite set-up and tear-down between cases see the process's root.
    void OnTestEnd(const ::testing::TestInfo&) override {
        UseDataRoot(processRoot_);
        root_.reset();
    }

private:
    std::string processRoot_;
    std::unique_ptr<testsupport::TempDir> root_;
};

// Qt's D-Bus thread ("QDBusConnection") is stopped by Qt's statics at exit,
// and releases its thread data only as the thread itself goes, after the
// statics' wait for it has returned. The leak check runs after every exit
// handler but sees no longer the memory of a thread that is on its way out:
// under load it found that data unreferenced. This handler is registered
// before any case can start the thread, so it runs after Qt's statics are
// gone, and waits (at most 5 s) for the thread to be gone too.
void WaitForQtBusThreadToEnd() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (testsupport::ThreadsNamed("QDBusConnection") > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

int main(int argc, char** argv) {
    std::atexit(WaitForQtBusThreadToEnd);
    ::testing::InitGoogleTest(&argc, argv);
    // Set before any case runs too: what a static initialiser or the test
    // framework reads belongs to no case.
    testsupport::TempDir processRoot;
    UseDataRoot(processRoot.path());
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshDataRootPerCase(processRoot.path()));
    return RUN_ALL_TESTS();
}
