/*
 * Checks with one table how paths are cut into folder, name, base name and extension, with either
 * kind of slash.
 */
#include "CommonLibrary/audioVideo/MediaPathHelpers.h"

#include <gtest/gtest.h>

namespace {

TEST(MediaPathHelpers, Table) {
    struct Case {
        const char* path;
        const char* extension;
        const char* name;
        const char* base;
        const char* folder;
    };
    // Only the last dot of the file name starts the extension. Without any slash the extension is
    // still found, but name, base name and folder are all empty.
    const Case cases[] = {
        {"/r/000/20240307/Room~1.mp3", "mp3", "Room~1.mp3", "Room~1", "/r/000/20240307"},
        {"C:\\dir\\Room~1.mp3.bak", "bak", "Room~1.mp3.bak", "Room~1.mp3", "C:\\dir"},
        {"/a.b/file", "", "file", "", "/a.b"},  // a dot in a folder is no extension
        {"C:\\dir\\name", "", "name", "", "C:\\dir"},
        {"name.mp3", "mp3", "", "", ""},
        {"", "", "", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(getFileExtension(c.path), c.extension) << c.path;
        EXPECT_EQ(getFileNameFromPath(c.path), c.name) << c.path;
        EXPECT_EQ(getFileBaseName(c.path), c.base) << c.path;
        EXPECT_EQ(getFolderFromPath(c.path), c.folder) << c.path;
    }
}

}  // namespace
