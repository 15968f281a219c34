// The launcher's settings file: read by inih, changed, written back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <clocale>

#include "platform/fs/fs.h"
#include "tools/testsupport/no_umask.h"
#include "tools/testsupport/temp_dir.h"
#include "utilities/carrowin/IniSettings.h"

namespace {

using testsupport::ReadWholeFile;
using testsupport::WriteWholeFile;

std::string SavedText(const std::string& text) {
    testsupport::TempDir dir;
    const std::string path = dir.file("settings.ini");
    EXPECT_TRUE(WriteWholeFile(path, text));
    IniSettings settings(path);
    EXPECT_EQ(settings.ParseError(), 0);
    EXPECT_TRUE(settings.Save());
    return ReadWholeFile(path);
}

TEST(IniSettingsSave, WritesEachSectionWithItsValuesNamesInLowerCase) {
    struct Case {
        const char* name;
        const char* file;
        const char* saved;
    } cases[] = {
        {"section and spaced value", "[Setup]\nKey = Value\n", "[Setup]\nkey=Value\n"},
        {"value holding =", "[Setup]\nPair=a=b\n", "[Setup]\npair=a=b\n"},
        {"one-character value", "[Setup]\nX=1\n", "[Setup]\nx=1\n"},
        {"repeated name keeps the last", "[S]\nn=first\nN=second\n", "[S]\nn=second\n"},
        {"section without values is dropped", "[Empty]\n[S]\na=1\n", "[S]\na=1\n"},
        {"sections sorted, names in key order", "[b]\nz=1\ny=2\n[A]\nq=3\n", "[A]\nq=3\n[b]\ny=2\nz=1\n"},
        {"comments and blank lines go", "; note\n[S]\n\na=1 ; inline\n", "[S]\na=1\n"},
        {"a section named like another's prefix", "[a]\nx=1\n[a=b]\ny=2\n", "[a]\nx=1\n[a=b]\ny=2\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(SavedText(c.file), c.saved) << c.name;
}

TEST(IniSettingsSave, SetDoubleWritesSevenDecimalsInTheCLocaleAndAddsTheSection) {
    testsupport::TempDir dir;
    const std::string path = dir.file("settings.ini");
    // A decimal-comma locale, when the machine has one, must not reach the file.
    const char* german = std::setlocale(LC_ALL, "de_DE.UTF-8");
    IniSettings settings(path);
    EXPECT_EQ(settings.ParseError(), -1);
    settings.SetDouble("Update", "Installed", 1.5);
    settings.SetDouble("Update", "Time", 1796113815.25);
    EXPECT_TRUE(settings.Save());
    if (german) std::setlocale(LC_ALL, "C");
    EXPECT_EQ(ReadWholeFile(path), "[Update]\ninstalled=1.5000000\ntime=1796113815.2500000\n");
    IniSettings again(path);
    EXPECT_DOUBLE_EQ(again.GetReal("update", "TIME", 0), 1796113815.25);
}

// The file names the key an update is checked with: one the launcher makes
// is its owner's alone, whatever the umask.
TEST(IniSettingsSave, ANewFileIsItsOwnersAlone) {
    testsupport::TempDir dir;
    const std::string path = dir.file("settings.ini");
    bool written = false;
    {
        const testsupport::NoUmask open;
        IniSettings settings(path);
        settings.SetDouble("Update", "Installed", 1.5);
        written = settings.Save();
    }
    ASSERT_TRUE(written);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(IniSettingsSave, ATargetThatCannotBeWrittenIsReportedAndLeftAlone) {
    testsupport::TempDir dir;
    // A folder where the file goes.
    const std::string folder = dir.file("settings.ini");
    ASSERT_TRUE(plat::fs::CreateDirectories(folder));
    ASSERT_TRUE(WriteWholeFile(folder + "/inside", "kept"));
    IniSettings settings(folder);
    settings.Set("S", "a", "1");
    EXPECT_FALSE(settings.Save());
    EXPECT_TRUE(plat::fs::IsDirectory(folder));
    EXPECT_EQ(ReadWholeFile(folder + "/inside"), "kept");

    // A folder that does not exist.
    IniSettings nowhere(dir.file("missing/settings.ini"));
    nowhere.Set("S", "a", "1");
    EXPECT_FALSE(nowhere.Save());
}

TEST(IniSettingsRead, ALineLongerThanTheReaderTakesMarksTheFileAsNotReadWhole) {
    testsupport::TempDir dir;
    const std::string path = dir.file("settings.ini");
    ASSERT_TRUE(WriteWholeFile(path, "[S]\nshort=1\nlong=" + std::string(400, 'v') + "\nafter=2\n"));
    IniSettings settings(path);
    EXPECT_EQ(settings.ParseError(), 3);
    EXPECT_EQ(settings.Get("S", "short", ""), "1");

    ASSERT_TRUE(WriteWholeFile(path, "[S]\nno equals sign here\n"));
    EXPECT_EQ(IniSettings(path).ParseError(), 2);
}

TEST(IniSettingsRead, NamesAndSectionsAreFoundIgnoringCaseAndNumbersStrictly) {
    testsupport::TempDir dir;
    const std::string path = dir.file("settings.ini");
    ASSERT_TRUE(WriteWholeFile(path, "[Update]\nEndpoint = https://store.example\nInstalled=12.5x\n"));
    IniSettings settings(path);
    EXPECT_TRUE(settings.Has("UPDATE", "endpoint"));
    EXPECT_EQ(settings.Get("update", "ENDPOINT", ""), "https://store.example");
    EXPECT_EQ(settings.Get("update", "missing", "default"), "default");
    EXPECT_DOUBLE_EQ(settings.GetReal("Update", "Installed", -1), -1);
    EXPECT_EQ(settings.Sections().count("Update"), 1u);
}

}  // namespace
