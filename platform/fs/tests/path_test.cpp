/*
 * Checks path functions that work on text alone, so no file or folder is needed. Tables pair
 * inputs with expected results for taking paths apart and for building them. Both slash and
 * backslash count as separators on input; a separator that gets added is a slash, while those
 * already inside a path mostly stay as written.
 */
#include "platform/fs/path.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace plat::path {
namespace {

std::string Backslashed(std::string text) {
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

// Expected parts of one path. The extension includes its dot and is empty when the only dot leads
// the name, as in .profile, while "b." has the extension ".". A path that ends in a separator has
// an empty file name.
struct ParseCase {
    const char* path;
    const char* fileName;
    const char* parent;
    const char* extension;
};

// Written with "/"; every case is also run with "\" in the input and in the
// expected parts.
const ParseCase kParseCases[] = {
    {"a/b/c.txt", "c.txt", "a/b", ".txt"},
    {"C:/Recordings/001/20240131.asr", "20240131.asr", "C:/Recordings/001", ".asr"},
    {"dir.v2/file", "file", "dir.v2", ""},
    {"dir.v2/file.tar.gz", "file.tar.gz", "dir.v2", ".gz"},
    {"/name", "name", "/", ""},
    {"name.mp3", "name.mp3", "", ".mp3"},
    {"a//b", "b", "a", ""},
    {"a/b/", "", "a/b", ""},
    {"a/.profile", ".profile", "a", ""},
    {"a/b.", "b.", "a", "."},
    {"a/..", "..", "a", ""},
    {"", "", "", ""},
};

TEST(PathParse, FileNameParentAndExtensionWithEitherSeparator) {
    for (const ParseCase& c : kParseCases) {
        for (bool backslash : {false, true}) {
            // Input and expected parts are converted alike, so /name with parent / also runs as
            // \name with parent \.
            auto sep = [&](const char* s) { return backslash ? Backslashed(s) : std::string(s); };
            std::string path = sep(c.path);
            SCOPED_TRACE(path);
            EXPECT_EQ(FileName(path), sep(c.fileName));
            EXPECT_EQ(Parent(path), sep(c.parent));
            // Compared unconverted, as an extension holds no separator.
            EXPECT_EQ(Extension(path), c.extension);
        }
    }
}

TEST(PathParse, SplitSkipsEmptyComponentsWithEitherSeparator) {
    using V = std::vector<std::string>;
    EXPECT_EQ(Split("a//b/c/"), (V{"a", "b", "c"}));
    // The leading pair of backslashes leaves no trace, so the result does not show whether a path
    // was absolute; "/" and "" both give an empty list.
    EXPECT_EQ(Split("\\\\server\\share\\f.mp3"), (V{"server", "share", "f.mp3"}));
    EXPECT_EQ(Split("C:\\Rec/001\\x"), (V{"C:", "Rec", "001", "x"}));
    EXPECT_EQ(Split("/"), V{});
    EXPECT_EQ(Split(""), V{});
}

// Separators are dropped on both sides of the seam and one slash is put there; C:\Rec keeps its
// inner backslash. An empty side adds no separator, and a lone "/" stays the root.
TEST(PathBuild, JoinPutsExactlyOneSeparator) {
    struct Case {
        const char* a;
        const char* b;
        const char* joined;
    } cases[] = {
        {"a", "b", "a/b"},       {"a/", "b", "a/b"},     {"a\\", "\\b", "a/b"},
        {"a//", "//b/c", "a/b/c"}, {"/", "b", "/b"},       {"", "b", "b"},
        {"a", "", "a"},          {"C:\\Rec", "x", "C:\\Rec/x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Join(c.a, c.b), c.joined) << c.a << " + " << c.b;
    }
}

TEST(PathBuild, WithTrailingSeparatorAddsOneAndKeepsTheCallersOwn) {
    EXPECT_EQ(WithTrailingSeparator("a"), "a/");
    EXPECT_EQ(WithTrailingSeparator("a/"), "a/");
    EXPECT_EQ(WithTrailingSeparator("C:\\Rec\\"), "C:\\Rec\\");
    // A run of separators at the end shrinks to one, so this is more than adding one where it is
    // missing.
    EXPECT_EQ(WithTrailingSeparator("a//"), "a/");
    EXPECT_EQ(WithTrailingSeparator("/"), "/");
    EXPECT_EQ(WithTrailingSeparator(""), "");  // never turns "nothing" into the root
}

// The dot in dir.v2 is not taken for an extension. The new extension may come without its dot, and
// an empty one strips just the last, so x.tar.gz becomes x.tar. Since .profile has no extension,
// .bak is appended to it.
TEST(PathBuild, ReplaceExtensionTouchesOnlyTheFileName) {
    struct Case {
        const char* path;
        const char* extension;
        const char* result;
    } cases[] = {
        {"a/b.wav", ".mp3", "a/b.mp3"},
        {"dir.v2/file", ".mp3", "dir.v2/file.mp3"},
        {"dir.v2\\file.asr", "mp3", "dir.v2\\file.mp3"},
        {"x.tar.gz", "", "x.tar"},
        {"rec/.profile", ".bak", "rec/.profile.bak"},
        {"Case/File.ASR", ".Mp3", "Case/File.Mp3"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReplaceExtension(c.path, c.extension), c.result) << c.path;
    }
}

// Only separators change: the drive prefix, spaces and letter case come through as they were.
TEST(PathBuild, ToNativeTurnsBackslashesAndKeepsCase) {
    EXPECT_EQ(ToNative("C:\\Recorded Content\\Case 01\\A.MP3"), "C:/Recorded Content/Case 01/A.MP3");
    EXPECT_EQ(ToNative("/already/native"), "/already/native");
}

}  // namespace
}  // namespace plat::path
