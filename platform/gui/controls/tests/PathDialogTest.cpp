/*
 * Covers the folder dialog from its string rules up to a modal run over the real picker. The name
 * and path checks come first and need no application. The tests that create folders work in a
 * temporary directory and mostly replace the dialogs with a script, which supplies the chosen
 * folders and button answers and records the titles and messages shown. The last two use the real
 * picker widget, the second of them from inside a running modal loop.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include "platform/gui/controls/CPathDialog.h"
#include "platform/gui/controls/PathPickerDialog.h"
#include "platform/gui/controls/tests/test_app.h"
#include "platform/gui/message_box.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using plat::gui::CPathDialog;

// False for a missing path as well as for one that is not a directory, so a false result shows
// that no folder was made there.
bool IsFolder(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Spaces and dots are fine inside a name but not at its start or end, and separators, wildcards
// and control characters are refused anywhere. A null name counts as invalid rather than being an
// error of the caller.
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

// With true as the second argument only the form of the path is judged: the test makes none of
// these folders, yet well-formed paths give 0. A path must be absolute and may not have a trailing
// slash, an empty part, or "." or ".." as a part; the root alone is accepted.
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
    // The inserted slash makes the path absolute and its characters are allowed, so length alone
    // is what gets it refused.
    EXPECT_EQ(CPathDialog::CheckOrCreateFolder(std::string(5000, 'a').insert(0, "/").c_str(), true), 1);
}

TEST(PathDialog, AppendPathComponent) {
    std::string root = "/";
    // The root already ends in a slash, so joining must not add a second one.
    EXPECT_EQ(CPathDialog::AppendPathComponent(&root, "x"), 0);
    EXPECT_EQ(root, "/x");
    EXPECT_EQ(CPathDialog::AppendPathComponent(&root, "y"), 0);
    EXPECT_EQ(root, "/x/y");
    // A null component succeeds and leaves the path alone, while an empty or null path to append
    // to is an error.
    EXPECT_EQ(CPathDialog::AppendPathComponent(&root, nullptr), 0);
    EXPECT_EQ(root, "/x/y");
    std::string empty;
    EXPECT_EQ(CPathDialog::AppendPathComponent(&empty, "x"), 1);
    EXPECT_EQ(CPathDialog::AppendPathComponent(nullptr, "x"), 1);
}

TEST(PathDialog, TypedFolderIsCreatedOnlyAfterYes) {
    TestApp();
    testsupport::TempDir dir;
    // Two levels are missing, so a Yes has to create the parent as well, and a No must leave
    // neither behind.
    const std::string target = dir.path() + "/exports/day one";
    {
        // Each block has its own script, so message counts start again from zero.
        plat::gui::ScriptedDialogs script;
        script.Answer(plat::gui::kIdNo);
        // A declined question gives -1, which callers can tell from 1 for an invalid path and 2
        // for a failed creation.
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
        // Still the one question from the first call, so the second call asked nothing.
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
    // Root passes the permission check that this test relies on, so the creation would succeed.
    if (::geteuid() == 0) GTEST_SKIP() << "root may write everywhere";
    testsupport::TempDir dir;
    const std::string locked = dir.path() + "/locked";
    // Mode 0555 lets the folder be listed and entered but not written to.
    ASSERT_EQ(::mkdir(locked.c_str(), 0555), 0);
    const std::string target = locked + "/new/deeper";
    plat::gui::ScriptedDialogs script;
    script.Answer(plat::gui::kIdYes);
    EXPECT_EQ(CPathDialog::EnsureFolderExists(target.c_str()), 2);
    EXPECT_FALSE(IsFolder(locked + "/new"));
    // The question comes first and the failure report second, so the report is at index 1.
    ASSERT_EQ(script.Messages().size(), 2u);
    EXPECT_EQ(script.Messages()[1].text, "The folder:\n\n" + target + "\n\ncan not be created. Please double check.");
    ::chmod(locked.c_str(), 0755);
}

TEST(PathDialog, DoModalReturnsOneOnlyForAConfirmedFolder) {
    TestApp();
    testsupport::TempDir dir;
    plat::gui::ScriptedDialogs script;
    // Choices are taken in order, one for each time the picker opens; nullopt stands for
    // cancelling.
    script.ChooseFolder(dir.path());
    script.ChooseFolder(std::nullopt);
    CPathDialog dialog("Export", "Choose the export folder", "/srv", nullptr);
    EXPECT_EQ(dialog.DoModal(), 1);
    EXPECT_EQ(dialog.GetPathName(), dir.path());
    EXPECT_EQ(dialog.DoModal(), -1);  // cancelled after a folder was chosen
    // The picker is titled with the prompt, the second constructor argument, not with "Export".
    EXPECT_EQ(script.FolderTitles(), (std::vector<std::string>{"Choose the export folder", "Choose the export folder"}));
    EXPECT_TRUE(script.Messages().empty());  // an existing folder raises no question
}

// A typed path that does not exist: asked about, created on Yes, left alone
// on No; an invalid one is reported and the picker asks again.
TEST(PathDialog, DoModalCreatesATypedFolderOnlyAfterTheQuestion) {
    TestApp();
    testsupport::TempDir dir;
    const std::string typed = dir.path() + "/exports/hearing 12";
    {
        plat::gui::ScriptedDialogs script;
        script.ChooseFolder(typed);
        script.Answer(plat::gui::kIdNo);
        CPathDialog dialog("Export", "Choose the export folder", dir.path().c_str(), nullptr);
        EXPECT_EQ(dialog.DoModal(), -1);
        EXPECT_FALSE(IsFolder(dir.path() + "/exports"));
        // A refused folder must not be left behind as the dialog's answer.
        EXPECT_EQ(dialog.GetPathName(), "");
        ASSERT_EQ(script.Messages().size(), 1u);
        EXPECT_EQ(script.Messages()[0].buttons, plat::gui::Buttons::YesNo);
        // One title means that No ended the run without opening the picker again.
        EXPECT_EQ(script.FolderTitles().size(), 1u);
    }
    {
        // The entries follow the order in which the dialogs appear: picker, error report, picker
        // again, then the question whether to create the folder.
        plat::gui::ScriptedDialogs script;
        script.ChooseFolder(dir.path() + "/bad?name");
        script.Answer(plat::gui::kIdOk);
        script.ChooseFolder(typed);
        script.Answer(plat::gui::kIdYes);
        CPathDialog dialog("Export", "Choose the export folder", dir.path().c_str(), nullptr);
        EXPECT_EQ(dialog.DoModal(), 1);
        EXPECT_EQ(dialog.GetPathName(), typed);
        EXPECT_TRUE(IsFolder(typed));
        ASSERT_EQ(script.Messages().size(), 2u);
        EXPECT_EQ(script.Messages()[0].text, "The folder:\n\n" + dir.path() + "/bad?name\n\nis invalid. Please reenter.");
        EXPECT_EQ(script.FolderTitles().size(), 2u);
    }
    // Root could write below the locked folder, so this part is left out for it.
    if (::geteuid() != 0) {
        // Below a folder the user may not write: reported, nothing made, and
        // cancelling the picker that opens again gives -1.
        const std::string locked = dir.path() + "/locked";
        ASSERT_EQ(::mkdir(locked.c_str(), 0555), 0);
        plat::gui::ScriptedDialogs script;
        // Only one folder is scripted; when the picker opens a second time nothing is left to
        // take, which counts as cancelling.
        script.ChooseFolder(locked + "/new");
        script.Answer(plat::gui::kIdYes);
        // With an empty prompt the picker's title falls back to "Export", as the recorded titles
        // below show. A null starting folder is accepted too.
        CPathDialog dialog("Export", "", nullptr, nullptr);
        EXPECT_EQ(dialog.DoModal(), -1);
        EXPECT_FALSE(IsFolder(locked + "/new"));
        ASSERT_EQ(script.Messages().size(), 2u);
        EXPECT_EQ(script.Messages()[1].text, "The folder:\n\n" + locked + "/new\n\ncan not be created. Please double check.");
        EXPECT_EQ(script.FolderTitles(), (std::vector<std::string>{"Export", "Export"}));
        ::chmod(locked.c_str(), 0755);
    }
}

// The picker itself: choosing a folder fills the box, the box's text is the
// answer, and OK follows whether the box is empty.
TEST(PathDialog, PickerAnswersWithTheTypedText) {
    TestApp();
    testsupport::TempDir dir;
    ASSERT_EQ(::mkdir((dir.path() + "/day one").c_str(), 0755), 0);
    plat::gui::PathPickerDialog picker(nullptr, "Export", "Choose the export folder", dir.path());
    // The children are found by object name, so renaming "path" or "folders" in the picker breaks
    // this lookup.
    auto* edit = picker.findChild<QLineEdit*>("path");
    auto* tree = picker.findChild<QTreeView*>("folders");
    auto* buttons = picker.findChild<QDialogButtonBox*>();
    ASSERT_TRUE(edit && tree && buttons);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    EXPECT_EQ(picker.windowTitle(), "Export");
    EXPECT_EQ(edit->text().toStdString(), dir.path());
    EXPECT_TRUE(ok->isEnabled());

    auto* model = qobject_cast<QFileSystemModel*>(tree->model());
    ASSERT_NE(model, nullptr);
    // Making a row current is enough to fill the box; no click or double click is needed.
    tree->setCurrentIndex(model->index(QString::fromStdString(dir.path() + "/day one")));
    EXPECT_EQ(edit->text().toStdString(), dir.path() + "/day one");

    edit->clear();
    EXPECT_FALSE(ok->isEnabled());
    // Typed as key events, so the button is enabled by the same route as for a user.
    QTest::keyClicks(edit, QString::fromStdString(dir.path() + "/not yet"));
    EXPECT_TRUE(ok->isEnabled());
    ok->click();
    EXPECT_EQ(picker.result(), QDialog::Accepted);
    // The folder does not exist, and the picker returns it all the same: asking about it and
    // creating it is left to CPathDialog.
    EXPECT_EQ(picker.Path(), dir.path() + "/not yet");
}

// DoModal over the real picker (no script): the folder typed into it is
// the answer.
TEST(PathDialog, DoModalOverTheRealPicker) {
    TestApp();
    testsupport::TempDir dir;
    const std::string typed = dir.path() + "/typed";
    // The folder exists beforehand, so no question appears that would wait for an answer here.
    ASSERT_EQ(::mkdir(typed.c_str(), 0755), 0);
    bool answered = false;
    // DoModal blocks in its own event loop, so the answer is queued before the call and runs once
    // that loop is turning. Capturing by reference works because the locals outlive the modal run.
    QTimer::singleShot(0, [&] {
        auto* picker = dynamic_cast<plat::gui::PathPickerDialog*>(QApplication::activeModalWidget());
        if (!picker) return;
        auto* edit = picker->findChild<QLineEdit*>("path");
        edit->setText(QString::fromStdString(typed));
        picker->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        answered = true;
    });
    CPathDialog dialog("Export", "Choose the export folder", dir.path().c_str(), nullptr);
    EXPECT_EQ(dialog.DoModal(), 1);
    // Shows that the result came through the picker on screen and not by some other way.
    EXPECT_TRUE(answered);
    EXPECT_EQ(dialog.GetPathName(), typed);
}

}  // namespace
