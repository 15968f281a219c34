/*
 * Registers the shared application environment while statics initialise, before the tests run.
 */
#include "player/kit/tests/KitTestApp.h"

namespace {
[[maybe_unused]] ::testing::Environment* const kApplication =
    ::testing::AddGlobalTestEnvironment(new kittest::KitApplication);
}  // namespace
