#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/gui/controls/CPathDialog.h"
#include "platform/gui/controls/tests/test_app.h"
#include "platform/gui/message_box.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using plat::gui::CPathDialog;

bool IsFolder(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(PathDialog, FolderNameRules) {
    struct Case {
        const char* name;
        bool valid;
    } cases[] = {
        {"data", true},      {"Court Room 4", true}, {"a.b", true},   {"", false},  {" data", false},
        {"data ", false},    {"\tdata", false},      {".data", false}, {"data.", false}, {"..", false},
        {"a?b", false},      {"a*b", false},         {"a:b", false},  {"a<b", false},  {"a>b", false},
        {"a|b", false},      {"a\"b", false},        {"a\\b", false}, {"a/b", false},  {"a\nb", false},
    };
    for (const auto& c : cases) EXPECT_EQ(CPathDialog::IsValidFolderName(c.name), c.valid) << '"' << c.name << '"';
    EXPECT_FALSE(CPathDialog::IsValidFolderName(nullptr));
}

TEST(PathDialog, CheckOnlyResultsForATableOfPaths) {
    struct Case {
        const char* path;
        int result;
    } cases[] = {
        {"/data", 0},   {"/data/", 1}, {"data", 1},        {"1:/x", 1},     {"/a?b", 1},      {" /data", 1},
        {"/", 0},       {"//x", 1},    {"/x/../y", 1},     {"/x/./y", 1},   {"/srv/Court 4/2026", 0},
        {"", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(CPathDialog::CheckOrCreateFolder(c.path, true), c.result) << c.path;
    EXPECT_EQ(CPathDialog::CheckOrCreateFolder(nullptr, true), 1);
    EXPECT_EQ(CPathDialog::CheckOrCreateFolder(std::string(5000, 'a').insert(0, "/").c_str(), true), 1);
}

TEST(PathDialog, AppendPathComponent) {
    std::string root = "/";
    EXPECT_EQ(CPathDialog::AppendPathComponent(&root, "x"), 0);
    EXPECT_EQ(root, "/x");
    EXPECT_EQ(CPathDialog::AppendPathComponent(&root, "y"), 0);
    EXPECT_EQ(root, "/x/y");
    EXPECT_EQ(CPathDialog::AppendPathComponent(&root, nullptr), 0);
    EXPECT_EQ(root, "/x/y");
    std::string empty;
    EXPECT_EQ(CPathDialog::AppendPathComponent(&empty, "x"), 1);
    EXPECT_EQ(CPathDialog::AppendPathComponent(nullptr, "x"), 1);
}

TEST(PathDialog, TypedFolderIsCreatedOnlyAfterYes) {
    TestApp();
    testsupport::TempDir dir;
    const std::string target = dir.path() + "/exports/day one";
    {
        plat::gui::ScriptedDialogs script;
        script.Answer(plat::gui::kIdNo);
        EXPECT_EQ(CPathDialog::EnsureFolderExists(target.c_str()), -1);
        EXPECT_FALSE(IsFolder(target));
        EXPECT_FALSE(IsFolder(dir.path() + "/exports"));
        ASSERT_EQ(script.Messages().size(), 1u);
        EXPECT_EQ(script.Messages()[0].text,
                  "The folder:\n\n" + target + "\n\ndoes not exist. Do you want the folder to be created?");
    }
    {
        plat::gui::ScriptedDialogs script;
        script.Answer(plat::gui::kIdYes);
        EXPECT_EQ(CPathDialog::EnsureFolderExists(target.c_str()), 0);
        EXPECT_TRUE(IsFolder(target));
        // Existing: no question.
        EXPECT_EQ(CPathDialog::EnsureFolderExists(target.c_str()), 0);
        EXPECT_EQ(script.Messages().size(), 1u);
    }
    {
        plat::gui::ScriptedDialogs script;
        EXPECT_EQ(CPathDialog::EnsureFolderExists((dir.path() + "/bad?name").c_str()), 1);
        ASSERT_EQ(script.Messages().size(), 1u);
        EXPECT_EQ(script.Messages()[0].text,
                  "The folder:\n\n" + dir.path() + "/bad?name\n\nis invalid. Please reenter.");
    }
}

TEST(PathDialog, NothingIsCreatedBelowAFolderTheUserMayNotWrite) {
    TestApp();
    if (::geteuid() == 0) GTEST_SKIP() << "root may write everywhere";
    testsupport::TempDir dir;
    const std::string locked = dir.path() + "/locked";
    ASSERT_EQ(::mkdir(locked.c_str(), 0555), 0);
    const std::string target = locked + "/new/deeper";
    plat::gui::ScriptedDialogs script;
    script.Answer(plat::gui::kIdYes);
    EXPECT_EQ(CPathDialog::EnsureFolderExists(target.c_str()), 2);
    EXPECT_FALSE(IsFolder(locked + "/new"));
    ASSERT_EQ(script.Messages().size(), 2u);
    EXPECT_EQ(script.Messages()[1].text, "The folder:\n\n" + target + "\n\ncan not be created. Please double check.");
    ::chmod(locked.c_str(), 0755);
}

TEST(PathDialog, DoModalReturnsOneOnlyForAConfirmedFolder) {
    TestApp();
    plat::gui::ScriptedDialogs script;
    script.ChooseFolder(std::string("/srv/exports"));
    script.ChooseFolder(std::nullopt);
    CPathDialog dialog("Export", "Choose the export folder", "/srv", nullptr);
    EXPECT_EQ(dialog.DoModal(), 1);
    EXPECT_EQ(dialog.GetPathName(), "/srv/exports");
    EXPECT_EQ(dialog.DoModal(), -1);  // cancelled after a folder was chosen
    EXPECT_EQ(script.FolderTitles(), (std::vector<std::string>{"Choose the export folder", "Choose the export folder"}));
}

}  // namespace
