#pragma once
#include <string>

namespace testsupport {

// Files a test needs from the build (programs, libraries, generated folders)
// or from the sources (golden files), found from the running test program.
// The build passes their paths relative to the tree's top
// (tamberlo_test_paths in cmake/TamberloTest.cmake), so no absolute path of
// the checkout is compiled into a test and a clone at another path reuses
// the compiled objects from the cache.

// The build tree's top: the nearest folder above the running program that
// holds CMakeCache.txt. Exits the program with a message when there is none
// (a test program moved out of its build tree cannot find its files).
const std::string& BuildTree();
// BuildTree() + "/" + relative.
std::string BuildTreeFile(const std::string& relative);
// The source tree's top as the build tree's cache names it, + "/" + relative.
std::string SourceTreeFile(const std::string& relative);

}  // namespace testsupport
