/*
 * Cuts media paths into folder, name, base name and extension at their last separator and last
 * dot, working on the text alone.
 */
#include "CommonLibrary/audioVideo/MediaPathHelpers.h"

#include "platform/fs/path.h"

namespace {

size_t LastSeparator(const std::string& path) { return path.find_last_of("/\\"); }

}  // namespace

std::string getFileExtension(std::string path) {
    const std::string extension = plat::path::Extension(path);
    return extension.empty() ? extension : extension.substr(1);
}

std::string getFileNameFromPath(std::string path) {
    const size_t separator = LastSeparator(path);
    if (separator == std::string::npos) return std::string();
    return path.substr(separator + 1);
}

std::string getFileBaseName(std::string path) {
    const size_t separator = LastSeparator(path);
    const size_t dot = path.rfind('.');
    // A dot before the last separator belongs to a folder name. For "a/b.c" the separator is at 1
    // and the dot at 3, so one character from index 2 is returned: "b".
    if (separator == std::string::npos || dot == std::string::npos || dot < separator) return std::string();
    return path.substr(separator + 1, dot - separator - 1);
}

std::string getFolderFromPath(std::string path) {
    const size_t separator = LastSeparator(path);
    if (separator == std::string::npos) return std::string();
    return path.substr(0, separator);
}
