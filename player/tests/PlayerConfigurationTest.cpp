// vindrelConfiguration.xml: its exact bytes, its defaults, and files that
// are missing, damaged, incomplete or out of range.
#include "player/PlayerConfiguration.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "tools/testsupport/build_tree.h"
#include "tools/testsupport/temp_dir.h"

namespace {

// Read from the source tree, so the test compares against the checked-in sample itself.
std::string Golden() {
    return testsupport::ReadWholeFile(testsupport::SourceTreeFile("player/tests/golden/vindrelConfiguration.xml"));
}

// Wraps the given elements in the root element, so that a case spells out just the keys it is
// about and leaves the others missing.
std::string File(const std::string& keys) {
    return "<vindrelconfiguration>" + keys + "</vindrelconfiguration>\n";
}

// Reading and writing are checked separately. A reader and a writer that swapped the same two keys
// would still reproduce the bytes, but the values spelled out in expected would not match.
TEST(PlayerConfigurationTest, RoundTripsTheGoldenFileByteForByte) {
    const std::string golden = Golden();
    // An empty sample would otherwise show up further down as a puzzling Missing, which is what an
    // empty file reads as.
    ASSERT_FALSE(golden.empty());
    testsupport::TempDir dir;
    const std::string path = dir.file("vindrelConfiguration.xml");
    ASSERT_TRUE(testsupport::WriteWholeFile(path, golden));
    PlayerConfiguration config;
    ASSERT_EQ(ReadPlayerConfiguration(path, false, &config), ConfigurationRead::Loaded);
    // Starts from the defaults, so a field not set below is expected to keep its default.
    PlayerConfiguration expected;
    expected.rootPath = "/home/clerk/Recorded Content/Court 1";
    expected.lastMeterUpdateTick = 123456789;
    expected.rewindSeconds = 15;
    expected.advanceSeconds = 30;
    expected.stayOnTop = true;
    expected.autoRefresh = false;
    expected.rewindOnPlaySeconds = 7;
    expected.pedalOrientation = 2;
    EXPECT_EQ(config, expected);

    // Goes to a second name. Writing over the copy made above would let a writer that does nothing
    // pass, since the golden bytes are already there.
    const std::string written = dir.file("written.xml");
    ASSERT_TRUE(WritePlayerConfiguration(written, config));
    EXPECT_EQ(testsupport::ReadWholeFile(written), golden);
}

// Each case compares the whole configuration, not just the key it names, so a key that disturbs
// another field fails as well.
TEST(PlayerConfigurationTest, FilesGiveTheirValuesOrTheDefaults) {
    const PlayerConfiguration defaults;
    // 1 + 1999 = 2000 characters, which must come back uncut.
    const std::string longRoot = "/" + std::string(1999, 'r');
    struct Case {
        const char* name;
        std::optional<std::string> content;  // nullopt: no file
        bool autoload;
        ConfigurationRead read;
        std::function<void(PlayerConfiguration&)> expect;  // changes from the defaults
    };
    // The cases sit on the edges of the accepted ranges: 60 is kept for rewind on play while 0, 61
    // and x leave the default, and a duration of 10 is kept although 0 and -5 are not. In autoload
    // mode the file's autorefresh 0 has no effect.
    const Case cases[] = {
        {"missing", std::nullopt, false, ConfigurationRead::Missing, [](PlayerConfiguration&) {}},
        {"empty", std::string(), false, ConfigurationRead::Missing, [](PlayerConfiguration&) {}},
        {"keys missing", File("<advanceseconds>60</advanceseconds>"), false, ConfigurationRead::Loaded,
         [](PlayerConfiguration& c) { c.advanceSeconds = 60; }},
        {"long root", File("<rootpath>" + longRoot + "</rootpath>"), false, ConfigurationRead::Loaded,
         [&](PlayerConfiguration& c) { c.rootPath = longRoot; }},
        {"rewind on play 0", File("<pedalrewindseconds>0</pedalrewindseconds>"), false, ConfigurationRead::Loaded,
         [](PlayerConfiguration&) {}},
        {"rewind on play 61", File("<pedalrewindseconds>61</pedalrewindseconds>"), false,
         ConfigurationRead::Loaded, [](PlayerConfiguration&) {}},
        {"rewind on play x", File("<pedalrewindseconds>x</pedalrewindseconds>"), false, ConfigurationRead::Loaded,
         [](PlayerConfiguration&) {}},
        {"rewind on play 60", File("<pedalrewindseconds>60</pedalrewindseconds>"), false,
         ConfigurationRead::Loaded, [](PlayerConfiguration& c) { c.rewindOnPlaySeconds = 60; }},
        {"orientation 3, durations 0 and -5",
         File("<rewindseconds>0</rewindseconds><advanceseconds>-5</advanceseconds>"
              "<pedalorientation>3</pedalorientation>"),
         false, ConfigurationRead::Loaded, [](PlayerConfiguration&) {}},
        {"a duration no menu item has", File("<rewindseconds>10</rewindseconds>"), false, ConfigurationRead::Loaded,
         [](PlayerConfiguration& c) { c.rewindSeconds = 10; }},
        {"autorefresh off", File("<autorefresh>0</autorefresh>"), false, ConfigurationRead::Loaded,
         [](PlayerConfiguration& c) { c.autoRefresh = false; }},
        {"autorefresh off in autoload mode", File("<autorefresh>0</autorefresh>"), true, ConfigurationRead::Loaded,
         [](PlayerConfiguration&) {}},
        {"not XML", std::string("this is not xml at all"), false, ConfigurationRead::SetAside,
         [](PlayerConfiguration&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case, so a file written or set aside by one case cannot be found
        // by the next.
        testsupport::TempDir dir;
        const std::string path = dir.file("vindrelConfiguration.xml");
        // Tests whether there is a value, not whether it has text: the "empty" case does write a
        // file, of zero bytes, while "missing" writes none.
        if (c.content) {
            ASSERT_TRUE(testsupport::WriteWholeFile(path, *c.content));
        }
        PlayerConfiguration config;
        // Receives the path the damaged file was moved to; looked at in the SetAside case alone.
        std::string aside;
        EXPECT_EQ(ReadPlayerConfiguration(path, c.autoload, &config, &aside), c.read);
        PlayerConfiguration expected;
        c.expect(expected);
        // Holds for Missing and SetAside too: whatever the result, the caller is left with a
        // usable configuration, here the plain defaults.
        EXPECT_EQ(config, expected);
        if (c.read == ConfigurationRead::SetAside) {
            // Kept aside whole, and the name is free for the defaults.
            EXPECT_FALSE(plat::fs::Exists(path));
            EXPECT_EQ(testsupport::ReadWholeFile(aside), *c.content);
            EXPECT_EQ(plat::path::Parent(aside), dir.path());
        }
    }
}

TEST(PlayerConfigurationTest, AFolderWhereTheFileShouldBeIsNeitherReadNorMoved) {
    testsupport::TempDir dir;
    const std::string path = dir.file("vindrelConfiguration.xml");
    // Makes a directory that bears the file's own name.
    ASSERT_TRUE(plat::fs::CreateDirectories(path));
    PlayerConfiguration config;
    // Missing rather than SetAside, so a caller goes on with the defaults just as on a first
    // start.
    EXPECT_EQ(ReadPlayerConfiguration(path, false, &config), ConfigurationRead::Missing);
    EXPECT_TRUE(plat::fs::IsDirectory(path));
    // And it cannot be written over.
    EXPECT_FALSE(WritePlayerConfiguration(path, config));
    // Checked again because a write could report failure and still have removed or replaced the
    // folder.
    EXPECT_TRUE(plat::fs::IsDirectory(path));
}

TEST(PlayerConfigurationTest, TheSettingsFolderAndTheDefaultBrowseRoot) {
    testsupport::TempDir dir;
    setenv("PROGRAMDATA", dir.path().c_str(), 1);
    EXPECT_EQ(PlayerConfigurationPath(), dir.path() + "/Tamberlo/Recorder/vindrelConfiguration.xml");
    const char* home = getenv("HOME");
    // Copied into a string, because the setenv below may invalidate the pointer getenv returned.
    const std::string savedHome = home ? home : "";
    setenv("HOME", dir.path().c_str(), 1);
    // The order matters: the home folder itself is the answer as long as it has no "Recorded
    // Content", and that subfolder takes over once it exists.
    EXPECT_EQ(DefaultBrowseRoot(), dir.path());
    ASSERT_TRUE(plat::fs::CreateDirectories(dir.file("Recorded Content")));
    EXPECT_EQ(DefaultBrowseRoot(), dir.file("Recorded Content"));
    setenv("HOME", savedHome.c_str(), 1);
}

TEST(PlayerConfigurationTest, RewindOnPlayTextIsOneToSixtyElseFive) {
    // Leading digits count and the rest is dropped, so "12abc" gives 12. Text without a number,
    // and numbers outside 1 to 60, give 5.
    const std::pair<const char*, int> cases[] = {{"0", 5},  {"61", 5}, {"x", 5},   {"60", 60},
                                                 {"1", 1},  {"-3", 5}, {"", 5},    {"12abc", 12}};
    for (const auto& [text, value] : cases) EXPECT_EQ(RewindOnPlayFromText(text), value) << text;
}

}  // namespace
