// Test entry point: every test process gets its own data root, so tests never
// touch the user's settings folder and can run in parallel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "tools/testsupport/temp_dir.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    auto dataRoot = std::make_unique<testsupport::TempDir>();
    setenv("PROGRAMDATA", dataRoot->path().c_str(), 1);
    int rc = RUN_ALL_TESTS();
    dataRoot.reset();
    return rc;
}
