/*
 * Finds the build tree by walking up from the running program to a folder with CMakeCache.txt,
 * then reads the source tree's path out of that cache. Each top is looked up on first use and kept
 * for the life of the process; a failed lookup ends the program with exit code 2.
 */
#include "tools/testsupport/build_tree.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "platform/fs/fs.h"
#include "platform/fs/path.h"

namespace testsupport {
namespace {

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "test program: %s\n", what.c_str());
    std::exit(2);
}

std::string FindBuildTree() {
    const std::string program = plat::fs::ProgramFolder();
    // The program's own folder is tried first; the walk ends before the root folder is looked at.
    for (std::string folder = program; !folder.empty() && folder != "/"; folder = plat::path::Parent(folder))
        if (plat::fs::IsRegularFile(plat::path::Join(folder, "CMakeCache.txt"))) return folder;
    Fail("no CMakeCache.txt in a folder above " + program);
}

std::string FindSourceTree() {
    const std::string cache = plat::path::Join(BuildTree(), "CMakeCache.txt");
    std::string text;
    if (!plat::fs::ReadFile(cache, &text)) Fail("cannot read " + cache);
    const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(key, 0) == 0) return line.substr(key.size());
    Fail("no " + key + " in " + cache);
}

}  // namespace

const std::string& BuildTree() {
    static const std::string tree = FindBuildTree();
    return tree;
}

std::string BuildTreeFile(const std::string& relative) { return plat::path::Join(BuildTree(), relative); }

std::string SourceTreeFile(const std::string& relative) {
    static const std::string tree = FindSourceTree();
    return plat::path::Join(tree, relative);
}

}  // namespace testsupport
