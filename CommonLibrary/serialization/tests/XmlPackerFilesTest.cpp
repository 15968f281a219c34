/*
 * Checks how the XML packer moves documents to and from disk, and above all when it refuses to.
 * Saving replaces the whole file, but a packer with nothing to save may not wipe a file that has
 * content. Loading tells two failures apart: a missing or empty file returns false and leaves the
 * packer as it was, while an unparsable one returns true and leaves it without a root. Callers
 * therefore have to check HasRoot after a successful load.
 */
#include <gtest/gtest.h>

#include "CommonLibrary/serialization/XmlPacker.h"
#include "CommonLibrary/serialization/tests/XmlTestSupport.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using testsupport::ReadWholeFile;
using testsupport::WriteWholeFile;
using xmltest::Saved;

TEST(XmlPackerFiles, SavesThePrintedRootAndLoadsItBack) {
    testsupport::TempDir dir;
    const std::string path = dir.file("config.xml");
    // Longer than the document saved next, so a save that did not truncate would leave a tail of
    // z's behind.
    ASSERT_TRUE(WriteWholeFile(path, std::string(200, 'z')));

    XmlPacker p("Config");
    p.PutInt("port", 19888);
    p.PutString("name", "room 1");
    ASSERT_TRUE(p.SaveToFile(path));
    EXPECT_EQ(ReadWholeFile(path), Saved(p)) << "the old, longer content is gone";

    XmlPacker r("Config");
    // Put before the load, to show that a successful load discards what the packer held.
    r.PutInt("stale", 1);
    ASSERT_TRUE(r.LoadFromFile(path));
    EXPECT_TRUE(r.HasRoot());
    int32_t port = 0, stale = 0;
    std::string name;
    EXPECT_TRUE(r.GetInt("port", &port));
    EXPECT_EQ(port, 19888);
    EXPECT_TRUE(r.GetString("name", &name));
    EXPECT_EQ(name, "room 1");
    EXPECT_FALSE(r.GetInt("stale", &stale)) << "loading replaces the content";
}

TEST(XmlPackerFiles, MissingOrEmptyFilesFailAndKeepTheContent) {
    testsupport::TempDir dir;
    ASSERT_TRUE(WriteWholeFile(dir.file("empty.xml"), ""));
    for (const std::string& path : {dir.file("missing.xml"), dir.file("empty.xml")}) {
        XmlPacker r("R");
        r.PutInt("kept", 4);
        EXPECT_FALSE(r.LoadFromFile(path)) << path;
        int32_t kept = 0;
        EXPECT_TRUE(r.GetInt("kept", &kept)) << path;
        EXPECT_EQ(kept, 4);
    }
}

// A file that does not parse still "loads", but the packer has no root, so a
// caller can tell it apart from a real document and keep the file.
TEST(XmlPackerFiles, UnparsableFilesLoadWithoutRootAndAreNeverReplacedByNothing) {
    testsupport::TempDir dir;
    const std::string declarationOnly = "<?xml version=\"1.0\" ?>\n";
    // The port element is complete before the cut, yet the get below fails: a broken document
    // yields none of its fields.
    const std::string cutShort = "<Config>\n    <port>19888</port>\n    <na";
    for (const std::string& text : {declarationOnly, cutShort}) {
        const std::string path = dir.file("bad.xml");
        ASSERT_TRUE(WriteWholeFile(path, text));
        XmlPacker r("Config");
        EXPECT_TRUE(r.LoadFromFile(path)) << text;
        EXPECT_FALSE(r.HasRoot()) << text;
        EXPECT_FALSE(r.LastParseError().empty()) << text;
        int32_t port = 0;
        EXPECT_FALSE(r.GetInt("port", &port)) << text;

        EXPECT_FALSE(r.SaveToFile(path)) << "nothing to save must not wipe a non-empty file";
        EXPECT_EQ(ReadWholeFile(path), text);
    }
}

TEST(XmlPackerFiles, NothingToSaveWritesAnEmptyFileOnlyWhereNothingIsLost) {
    testsupport::TempDir dir;
    // A new packer has a root, but without children or attributes it counts as nothing to save.
    XmlPacker nothing("R");

    EXPECT_TRUE(nothing.SaveToFile(dir.file("new.xml")));
    EXPECT_EQ(ReadWholeFile(dir.file("new.xml")), "");
    // The target now exists but is empty, so saving nothing over it loses nothing and succeeds.
    EXPECT_TRUE(nothing.SaveToFile(dir.file("new.xml"))) << "an empty file stays empty";

    ASSERT_TRUE(WriteWholeFile(dir.file("full.xml"), "<R><a>1</a></R>"));
    EXPECT_FALSE(nothing.SaveToFile(dir.file("full.xml")));
    EXPECT_EQ(ReadWholeFile(dir.file("full.xml")), "<R><a>1</a></R>");

    XmlPacker p("R");
    p.PutInt("a", 1);
    // The packer has content here, so the failure comes from the missing folder alone.
    EXPECT_FALSE(p.SaveToFile(dir.file("no/such/folder/x.xml")));
}

}  // namespace
