// The hotkey editor's window offscreen on a session bus of the test's own,
// with the message boxes scripted: edits saved and announced, a save that
// fails, the template mode, template editors that end with their starter,
// and the recorder's closing broadcast.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "CommonLibrary/ctqHotkeyCollection.h"
#include "platform/bus/suite_bus.h"
#include "platform/bus/suite_messages.h"
#include "platform/bus/tests/private_session_bus.h"
#include "platform/fs/fs.h"
#include "platform/gui/message_box.h"
#include "platform/messages/qt_target.h"
#include "platform/proc/process.h"
#include "platform/messages/tests/spin_events.h"
#include "tools/testsupport/build_tree.h"
#include "tools/testsupport/temp_dir.h"
#include "tools/testsupport/wait_until.h"
#include "utilities/lumbrot/CLumbrotDlg.h"
#include "utilities/lumbrot/HotkeyEditing.h"
#include "utilities/hestler/HestlerSettings.h"
#include "utilities/lumbrot/HotkeyTemplates.h"
#include "utilities/lumbrot/JobChoiceDialog.h"
#include "utilities/lumbrot/cNewHotkeyDlg.h"

namespace {

namespace fs = std::filesystem;
using plat::gui::ScriptedDialogs;
using testsupport::SpinEventsUntil;

class LumbrotWindowTest : public ::testing::Test {
public:
    // One bus and one application for every suite of the program (a second
    // session bus made in the same process would not be joined).
    static void StartShared() {
        bus_ = new testsupport::PrivateSessionBus;
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "lumbrot_window_test";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
        suite_ = new plat::bus::SuiteBus;
        connected_ = bus_->Ok() && suite_->Connect();
    }
    static void EndShared() {
        delete suite_;
        delete app_;
        delete bus_;
    }

protected:

    void SetUp() override {
        ASSERT_TRUE(connected_);
        // Every broadcast of the hotkeys message, and a marker that shows
        // the bus has passed on everything sent before it.
        target_ = std::make_unique<plat::msg::QtTarget>();
        target_->On(plat::msg::RegisterMessage(plat::bus::kHotkeysUpdated),
                    [this](plat::msg::WParam, plat::msg::LParam, plat::msg::Payload&) {
                        ++updates_;
                        return intptr_t{0};
                    });
        target_->On(plat::msg::RegisterMessage(plat::bus::kStop),
                    [this](plat::msg::WParam, plat::msg::LParam, plat::msg::Payload&) {
                        ++markers_;
                        return intptr_t{0};
                    });
        suite_->Deliver(plat::bus::kHotkeysUpdated, target_->Id());
        suite_->Deliver(plat::bus::kStop, target_->Id());
        templates_ = dir_.path() + "/hktemplates";
    }

    std::unique_ptr<CLumbrotDlg> Open(const std::vector<std::string>& arguments) {
        CLumbrotDlg::Setup setup;
        std::string error;
        EXPECT_TRUE(EditorCommandLine::Parse(arguments, &setup.line, &error));
        setup.templateFolder = templates_;
        setup.programPath = testsupport::BuildTreeFile(LUMBROT_PROGRAM);
        auto dialog = std::make_unique<CLumbrotDlg>(setup, suite_);
        QObject::connect(dialog.get(), &QDialog::finished, [this] { finished_ = true; });
        dialog->show();
        EXPECT_TRUE(SpinEventsUntil([&] { return !dialog->IsBusy(); }));
        return dialog;
    }
    // Waits until everything broadcast before now has arrived.
    void Drain() {
        const int before = markers_;
        ASSERT_TRUE(suite_->Broadcast(plat::bus::kStop));
        ASSERT_TRUE(SpinEventsUntil([&] { return markers_ > before; }));
    }
    static cNewHotkeyDlg* Attributes() {
        cNewHotkeyDlg* found = nullptr;
        SpinEventsUntil([&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (w->isVisible() && w->objectName() == "366") found = static_cast<cNewHotkeyDlg*>(w);
            }
            return found != nullptr;
        });
        return found;
    }
    // The texts, the modifiers, then the key.
    static void Fill(cNewHotkeyDlg* d, const char* key, bool ctrl, bool shift, const char* speaker, const char* note) {
        d->findChild<QLineEdit*>("1007")->setText(speaker);
        d->findChild<QLineEdit*>("1010")->setText(note);
        d->findChild<QCheckBox*>("1008")->setChecked(true);
        d->findChild<QCheckBox*>("1003")->setChecked(ctrl);
        d->findChild<QCheckBox*>("1005")->setChecked(shift);
        auto* combo = d->findChild<QComboBox*>("1006");
        combo->setCurrentIndex(combo->findText(key));
    }
    static void Shot(QWidget* widget, const std::string& name) {
        const std::string folder = testsupport::BuildTreeFile(SCREENSHOT_FOLDER);
        fs::create_directories(folder);
        widget->grab().save(QString::fromStdString(folder + "/" + name + ".png"));
    }
    static void Click(QWidget* w, const char* id) {
        auto* b = w->findChild<QPushButton*>(id);
        ASSERT_NE(b, nullptr) << id;
        b->click();
    }

    static inline testsupport::PrivateSessionBus* bus_ = nullptr;
    static inline QApplication* app_ = nullptr;
    static inline plat::bus::SuiteBus* suite_ = nullptr;
    static inline bool connected_ = false;
    std::unique_ptr<plat::msg::QtTarget> target_;
    int updates_ = 0, markers_ = 0;
    bool finished_ = false;
    testsupport::TempDir dir_;
    std::string templates_;
};

struct SharedBusAndApplication : ::testing::Environment {
    void SetUp() override { LumbrotWindowTest::StartShared(); }
    void TearDown() override { LumbrotWindowTest::EndShared(); }
};
[[maybe_unused]] ::testing::Environment* const kShared =
    ::testing::AddGlobalTestEnvironment(new SharedBusAndApplication);

TEST_F(LumbrotWindowTest, AnAddedHotkeyIsSavedAsTheRecorderReadsItAndAnnounced) {
    // A job folder whose path holds "," and "~": the file is the argument whole.
    const std::string job = dir_.path() + "/Court, Room 2/~case_17";
    fs::create_directories(job);
    const std::string file = job + "/Hotkeys.dat";
    ASSERT_TRUE(testsupport::WriteWholeFile(file, "0~0~0~1~49~Judge~Ruling~"));
    ScriptedDialogs script;
    auto dialog = Open({file});
    auto* list = dialog->findChild<QTreeWidget*>("1000");
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(0).toStdString(), ctqHotkey("0~0~0~1~49~J~R~").GetKeyDescription());
    EXPECT_EQ(list->topLevelItem(0)->text(3).toStdString(), "false");

    Click(dialog.get(), "1001");
    cNewHotkeyDlg* attributes = Attributes();
    ASSERT_NE(attributes, nullptr);
    Fill(attributes, "F3", false, true, "Clerk", "Exhibit marked");
    Shot(attributes, "lumbrot_hotkey_attributes");
    Click(attributes, "1");
    ASSERT_TRUE(SpinEventsUntil([&] { return updates_ == 1; }));
    EXPECT_EQ(testsupport::ReadWholeFile(file), "0~0~0~1~49~Judge~Ruling~|1~0~1~0~114~Clerk~Exhibit marked~");
    ctqHotkeyCollection recorder;
    ASSERT_TRUE(recorder.LoadFile(file, false));
    EXPECT_EQ(recorder.GetCount(), 2);
    EXPECT_EQ(list->topLevelItem(1)->text(0).toStdString(), recorder.GetHotkey(1)->GetKeyDescription());
    Shot(dialog.get(), "lumbrot_hotkey_editor");

    // A modifier that makes a reserved combination with the chosen key is
    // refused as it is ticked, naming the reserved keys: the tick goes back
    // and the typed texts stay. Ctrl+S is free; Shift on top of it makes
    // Ctrl+Shift+S, which is not.
    Click(dialog.get(), "1001");
    attributes = Attributes();
    ASSERT_NE(attributes, nullptr);
    Fill(attributes, "S", false, false, "Witness", "Sworn in");
    auto* key = attributes->findChild<QComboBox*>("1006");
    auto* ctrl = attributes->findChild<QCheckBox*>("1003");
    auto* shift = attributes->findChild<QCheckBox*>("1005");
    ctrl->setChecked(true);
    EXPECT_TRUE(script.Messages().empty());
    shift->setChecked(true);
    ASSERT_EQ(script.Messages().size(), 1u);
    EXPECT_EQ(script.Messages()[0].text, hotkeyediting::ReservedMessage());
    EXPECT_EQ(script.Messages()[0].text.rfind(hotkeyediting::kReservedText, 0), 0u);
    EXPECT_NE(script.Messages()[0].text.find("F3, Ctrl+F, Ctrl+Shift+N, Ctrl+Shift+R and Ctrl+Shift+S"),
              std::string::npos)
        << script.Messages()[0].text;
    EXPECT_FALSE(shift->isChecked());
    EXPECT_TRUE(ctrl->isChecked());
    EXPECT_EQ(key->currentText().toStdString(), "S");
    EXPECT_EQ(attributes->findChild<QLineEdit*>("1007")->text().toStdString(), "Witness");
    EXPECT_EQ(attributes->findChild<QLineEdit*>("1010")->text().toStdString(), "Sworn in");
    EXPECT_TRUE(attributes->isVisible());
    Shot(attributes, "lumbrot_reserved_key_refused");
    Click(attributes, "2");
    Drain();
    EXPECT_EQ(updates_, 1) << "nothing was saved";

    // A text with "|" is refused in the attribute dialog, which stays open.
    Click(dialog.get(), "1001");
    attributes = Attributes();
    ASSERT_NE(attributes, nullptr);
    Fill(attributes, "A", true, false, "Smith|Jones", "");
    Click(attributes, "1");
    ASSERT_EQ(script.Messages().size(), 2u);
    EXPECT_EQ(script.Messages()[1].text, hotkeyediting::kSeparatorText);
    EXPECT_TRUE(attributes->isVisible());
    Click(attributes, "2");

    // Delete, once the question is answered Yes: saved and announced.
    script.Answer(plat::gui::kIdYes);
    list->topLevelItem(0)->setSelected(true);
    Click(dialog.get(), "1002");
    ASSERT_TRUE(SpinEventsUntil([&] { return updates_ == 2; }));
    EXPECT_EQ(testsupport::ReadWholeFile(file), "1~0~1~0~114~Clerk~Exhibit marked~");
    Drain();
    EXPECT_EQ(updates_, 2);
}

TEST_F(LumbrotWindowTest, AFailedSaveIsReportedAndNothingIsAnnounced) {
    // The file's folder is a file: it can be neither read nor written.
    std::ofstream(dir_.file("blocker")) << "a file";
    const std::string file = dir_.file("blocker") + "/Hotkeys.dat";
    ScriptedDialogs script;
    auto dialog = Open({file});
    EXPECT_EQ(dialog->Hotkeys().GetCount(), 0);
    Click(dialog.get(), "1001");
    cNewHotkeyDlg* attributes = Attributes();
    ASSERT_NE(attributes, nullptr);
    Fill(attributes, "F5", false, false, "Witness", "Answer");
    Click(attributes, "1");
    ASSERT_TRUE(SpinEventsUntil([&] { return !script.Messages().empty() && !dialog->IsBusy(); }));
    EXPECT_NE(script.Messages()[0].text.find("could not be saved to " + file), std::string::npos)
        << script.Messages()[0].text;
    Drain();
    EXPECT_EQ(updates_, 0);
}

TEST_F(LumbrotWindowTest, TemplateModeEditsTheNamedFileWithoutTheTemplatesGroup) {
    fs::create_directories(templates_);
    const std::string file = templates_ + "/a.dat";
    ASSERT_TRUE(testsupport::WriteWholeFile(file, "0~1~0~1~65~Court~Recess~"));
    auto dialog = Open({"template," + file, "--near", "100,100,500,300"});
    EXPECT_EQ(dialog->windowTitle().toStdString(), "Template: a");
    EXPECT_FALSE(dialog->findChild<QGroupBox*>()->isVisible());
    EXPECT_EQ(dialog->Hotkeys().Serialize(), "0~1~0~1~65~Court~Recess~");
    // Right of its starter, or shifted back by its width where the screen ends.
    const int right = QGuiApplication::primaryScreen()->availableGeometry().right();
    EXPECT_EQ(dialog->x(), 605 + 500 > right ? 105 : 605);
    EXPECT_EQ(dialog->y(), 100);
}

TEST_F(LumbrotWindowTest, TemplatesLoadIntoTheListAndBadNamesTouchNothing) {
    const std::string file = dir_.file("Hotkeys.dat");
    ASSERT_TRUE(testsupport::WriteWholeFile(file, "0~0~0~1~49~Judge~Ruling~|0~0~0~0~116~Witness~Answer~"));
    fs::create_directories(templates_);
    ASSERT_TRUE(testsupport::WriteWholeFile(templates_ + "/court.dat", "1~0~0~1~49~Court~Recess~|0~0~1~0~65~A~B~"));
    ASSERT_TRUE(testsupport::WriteWholeFile(templates_ + "/Alpha.dat", ""));
    std::ofstream(dir_.file("x.dat")) << "outside";
    ScriptedDialogs script;
    auto dialog = Open({file});
    auto* combo = dialog->findChild<QComboBox*>("1016");
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0).toStdString(), "Alpha");

    combo->setCurrentIndex(combo->findText("court"));
    Click(dialog.get(), "1017");
    ASSERT_TRUE(SpinEventsUntil([&] { return updates_ == 1; }));
    EXPECT_EQ(testsupport::ReadWholeFile(file),
              "1~0~0~1~49~Court~Recess~|0~0~0~0~116~Witness~Answer~|0~0~1~0~65~A~B~");

    for (const char* bad : {"../x", "a/b"}) {
        for (const char* id : {"1017", "1018", "1019", "1020"}) {
            combo->setEditText(bad);
            Click(dialog.get(), id);
        }
    }
    EXPECT_EQ(script.Messages().size(), 8u);
    EXPECT_TRUE(dialog->OpenEditors().empty());
    EXPECT_EQ(testsupport::ReadWholeFile(dir_.file("x.dat")), "outside");
    EXPECT_FALSE(fs::exists(templates_ + "/a"));
    EXPECT_TRUE(fs::exists(templates_ + "/court.dat"));

    // Delete removes the template and refreshes the list.
    combo->setCurrentIndex(combo->findText("Alpha"));
    Click(dialog.get(), "1020");
    ASSERT_TRUE(SpinEventsUntil([&] { return combo->count() == 1 && !dialog->IsBusy(); }));
    EXPECT_FALSE(fs::exists(templates_ + "/Alpha.dat"));
}

bool Alive(pid_t pid) { return kill(pid, 0) == 0; }

TEST_F(LumbrotWindowTest, OpenTemplateEditorsEndWithTheirStarterAndTheRecorderStopClosesTheEditor) {
    const std::string file = dir_.file("Hotkeys.dat");
    auto dialog = Open({file});
    auto* combo = dialog->findChild<QComboBox*>("1016");
    combo->setEditText("court");
    Click(dialog.get(), "1019");
    ASSERT_EQ(dialog->OpenEditors().size(), 1u);
    const pid_t first = dialog->OpenEditors()[0];
    // The template editor makes its file; the list shows it.
    ASSERT_TRUE(SpinEventsUntil([&] { return combo->findText("court") >= 0; }));
    combo->setEditText("deposition");
    Click(dialog.get(), "1019");
    ASSERT_EQ(dialog->OpenEditors().size(), 1u);
    const pid_t second = dialog->OpenEditors()[0];
    EXPECT_NE(first, second);
    EXPECT_FALSE(Alive(first));
    EXPECT_TRUE(Alive(second));

    // The recorder stops: the editor closes, and its template editor with it.
    ASSERT_TRUE(suite_->Broadcast(plat::bus::kRecorderStopped));
    ASSERT_TRUE(SpinEventsUntil([&] { return finished_; }));
    EXPECT_FALSE(Alive(second));

    // A client closing ends an editor too.
    finished_ = false;
    auto another = Open({file});
    ASSERT_TRUE(suite_->Broadcast(plat::bus::kClientClosing));
    EXPECT_TRUE(SpinEventsUntil([&] { return finished_; }));
}

// Started without a file the editor asks which job's hotkeys to edit: the
// jobs of Hestler's root data folder, the first one selected, OK taking its
// Hotkeys.dat; or any hotkey file, a template opening in template mode.
TEST_F(LumbrotWindowTest, WithoutAFileTheEditorAsksForTheJobOrAFile) {
    const std::string root = dir_.file("Recorded");
    for (const char* job : {"hearing", "deposition", "a~b"}) fs::create_directories(root + "/" + job);
    std::string reason;
    ASSERT_TRUE(hestlersettings::SaveRoot(hestlersettings::DefaultPath(), root, &reason)) << reason;
    EXPECT_EQ(JobChoiceDialog::DefaultRoot(), root);
    ScriptedDialogs script;
    {
        JobChoiceDialog choice(JobChoiceDialog::DefaultRoot(), templates_);
        choice.show();
        EXPECT_EQ(choice.windowTitle().toStdString(), JobChoiceDialog::kTitle);
        ASSERT_TRUE(SpinEventsUntil([&] { return choice.Listed(); }));
        QTreeWidget* jobs = choice.List();
        ASSERT_EQ(jobs->topLevelItemCount(), 2) << "a name the suite refuses is not offered";
        EXPECT_EQ(jobs->topLevelItem(0)->text(0).toStdString(), "deposition");
        EXPECT_EQ(jobs->topLevelItem(1)->text(0).toStdString(), "hearing");
        ASSERT_EQ(jobs->selectedItems().size(), 1);
        EXPECT_EQ(jobs->selectedItems()[0], jobs->topLevelItem(0));
        Shot(&choice, "lumbrot_choose_job");
        jobs->setCurrentItem(jobs->topLevelItem(1));
        Click(&choice, "1");
        EXPECT_EQ(choice.result(), QDialog::Accepted);
        EditorCommandLine line;
        ASSERT_TRUE(choice.CommandLine(&line));
        EXPECT_EQ(line.hotkeyFile, root + "/hearing/Hotkeys.dat");
        EXPECT_FALSE(line.templateMode);
    }
    {
        // A template chosen as a file.
        fs::create_directories(templates_);
        std::ofstream(templates_ + "/Court.dat") << "";
        script.ChooseFile(ScriptedDialogs::ChosenFile{templates_ + "/Court.dat", 1});
        JobChoiceDialog choice(root, templates_);
        choice.show();
        Click(&choice, "openFile");
        EXPECT_EQ(choice.result(), QDialog::Accepted);
        EditorCommandLine line;
        ASSERT_TRUE(choice.CommandLine(&line));
        EXPECT_TRUE(line.templateMode);
        EXPECT_EQ(line.templateName, "Court");
        EXPECT_EQ(line.hotkeyFile, templates_ + "/Court.dat");
    }
    {
        // No job to choose: it says so, and OK asks for a choice.
        fs::create_directories(dir_.file("Empty"));
        JobChoiceDialog choice(dir_.file("Empty"), templates_);
        choice.show();
        ASSERT_TRUE(SpinEventsUntil([&] { return choice.Listed(); }));
        EXPECT_NE(choice.findChild<QLabel*>("status")->text().toStdString().find("No job was found"),
                  std::string::npos);
        Shot(&choice, "lumbrot_choose_job_none");
        Click(&choice, "1");
        ASSERT_EQ(script.Messages().size(), 1u);
        EXPECT_EQ(script.Messages()[0].text, JobChoiceDialog::kChooseText);
        EXPECT_TRUE(choice.isVisible());
    }
}

// The editor the recorder starts beside it: a hotkey goes only once the
// user says Yes to the question (Enter says No, and nothing is written),
// and a reserved combination is never offered in the key list: F3 alone is
// not there, Shift+F3 is, and a modifier that would make one is refused
// with the texts and the Auto Submit tick kept.
class AnnotationsBetweenPrograms : public LumbrotWindowTest {};

TEST_F(AnnotationsBetweenPrograms, DeletingAHotkeyAsksFirstAndReservedKeysAreNeverOffered) {
    const std::string file = dir_.path() + "/Hotkeys.dat";
    const std::string stored = "1~0~0~0~116~THE WITNESS~Witness sworn~|0~0~0~1~49~Judge~~";
    ASSERT_TRUE(testsupport::WriteWholeFile(file, stored));
    ScriptedDialogs script;
    auto dialog = Open({file});
    auto* list = dialog->findChild<QTreeWidget*>("1000");
    ASSERT_EQ(list->topLevelItemCount(), 2);

    // No (Enter's answer) keeps it: nothing written, nothing announced.
    list->topLevelItem(0)->setSelected(true);
    Click(dialog.get(), "1002");
    ASSERT_EQ(script.Messages().size(), 1u);
    EXPECT_EQ(script.Messages()[0].text, "Delete the hotkey F5 (\"THE WITNESS\", \"Witness sworn\")?");
    EXPECT_EQ(script.Messages()[0].caption, "Delete Hotkey");
    EXPECT_EQ(script.Messages()[0].buttons, plat::gui::Buttons::YesNo);
    EXPECT_EQ(script.Messages()[0].defaultAnswer, plat::gui::kIdNo);
    Drain();
    EXPECT_EQ(updates_, 0);
    EXPECT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(testsupport::ReadWholeFile(file), stored);
    // Yes removes it, writes the file and tells the recorder.
    script.Answer(plat::gui::kIdYes);
    list->topLevelItem(0)->setSelected(true);
    Click(dialog.get(), "1002");
    ASSERT_TRUE(SpinEventsUntil([&] { return updates_ == 1; }));
    EXPECT_EQ(testsupport::ReadWholeFile(file), "0~0~0~1~49~Judge~~");
    EXPECT_EQ(list->topLevelItemCount(), 1);

    // The key list follows the modifiers ticked.
    Click(dialog.get(), "1001");
    cNewHotkeyDlg* attributes = Attributes();
    ASSERT_NE(attributes, nullptr);
    auto* key = attributes->findChild<QComboBox*>("1006");
    auto* ctrl = attributes->findChild<QCheckBox*>("1003");
    auto* shift = attributes->findChild<QCheckBox*>("1005");
    attributes->findChild<QLineEdit*>("1007")->setText("Clerk");
    attributes->findChild<QLineEdit*>("1010")->setText("Exhibit marked");
    attributes->findChild<QCheckBox*>("1008")->setChecked(true);
    const auto offered = [&](const char* name) { return key->findText(name) >= 0; };
    EXPECT_FALSE(offered("F3"));
    EXPECT_TRUE(offered("F4"));
    EXPECT_TRUE(offered("F"));
    Shot(attributes, "lumbrot_key_list_without_reserved");
    shift->setChecked(true);
    EXPECT_TRUE(offered("F3")) << "Shift+F3 is free";
    shift->setChecked(false);
    ctrl->setChecked(true);
    EXPECT_FALSE(offered("F")) << "Ctrl+F is reserved";
    EXPECT_TRUE(offered("F3"));
    EXPECT_TRUE(offered("N"));
    shift->setChecked(true);
    for (const char* reserved : {"N", "R", "S"}) EXPECT_FALSE(offered(reserved)) << "Ctrl+Shift+" << reserved;
    EXPECT_TRUE(offered("F"));
    // With Ctrl+Shift+F chosen, unticking Shift would make Ctrl+F: refused,
    // the tick goes back, the texts and Auto Submit stay.
    key->setCurrentIndex(key->findText("F"));
    EXPECT_EQ(script.Messages().size(), 2u) << "the two delete questions only";
    shift->setChecked(false);
    ASSERT_EQ(script.Messages().size(), 3u);
    EXPECT_EQ(script.Messages()[2].text, hotkeyediting::ReservedMessage());
    EXPECT_TRUE(shift->isChecked());
    EXPECT_EQ(key->currentText().toStdString(), "F");
    EXPECT_EQ(attributes->findChild<QLineEdit*>("1007")->text().toStdString(), "Clerk");
    EXPECT_EQ(attributes->findChild<QLineEdit*>("1010")->text().toStdString(), "Exhibit marked");
    EXPECT_TRUE(attributes->findChild<QCheckBox*>("1008")->isChecked());
    EXPECT_TRUE(attributes->isVisible());
    Click(attributes, "1");
    ASSERT_TRUE(SpinEventsUntil([&] { return updates_ == 2; }));
    EXPECT_EQ(testsupport::ReadWholeFile(file), "0~0~0~1~49~Judge~~|1~0~1~1~70~Clerk~Exhibit marked~");
}

}  // namespace

namespace {

TEST(LumbrotKeys, TheKeyListCarriesTheVirtualKeyCodesInItsOrder) {
    const auto& keys = cNewHotkeyDlg::KeyChoices();
    ASSERT_EQ(keys.size(), 24u + 26u + 10u + 10u + 4u);
    struct Case {
        size_t index;
        const char* name;
        int code;
    };
    for (const Case& c : {Case{0, "F1", 112}, Case{23, "F24", 135}, Case{24, "A", 65}, Case{49, "Z", 90},
                          Case{50, "0", 48}, Case{59, "9", 57}, Case{60, "NUMPAD 0", 96}, Case{69, "NUMPAD 9", 105},
                          Case{70, "(UP)", 38}, Case{71, "(DOWN)", 40}, Case{72, "(LEFT)", 37}, Case{73, "(RIGHT)", 39}}) {
        EXPECT_EQ(keys[c.index].first, c.name);
        EXPECT_EQ(keys[c.index].second, c.code) << c.name;
    }
}

TEST(LumbrotProgram, AnArgumentThatNamesNoFileSaysWhatItExpectsAndFails) {
    testsupport::TempDir dir;
    plat::proc::ChildProcess lumbrot;
    ASSERT_TRUE(lumbrot.Start("/bin/sh", {"-c", "exec \"$0\" '' 2>'" + dir.file("err") + "'",
                                          testsupport::BuildTreeFile(LUMBROT_PROGRAM)}));
    ASSERT_TRUE(lumbrot.Wait(60000));
    EXPECT_EQ(lumbrot.ExitCode(), 2);
    EXPECT_NE(testsupport::ReadWholeFile(dir.file("err")).find("Usage: Lumbrot <path of the job's Hotkeys.dat>"),
              std::string::npos);
}

// Started alone, as from the desktop or Hestler, it opens a window (the one
// that asks for the job) and stays until it is told to end.
TEST(LumbrotProgram, WithoutAnArgumentItOpensAWindowAndEndsWhenAsked) {
    testsupport::TempDir dir;
    const std::string fifo = dir.file("shown");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    plat::proc::ChildProcess lumbrot;
    ASSERT_TRUE(lumbrot.Start("/usr/bin/env", {"QT_QPA_PLATFORM=offscreen", "TAMBERLO_SHOWN_FD=3", "/bin/sh", "-c",
                                               "exec \"$0\" 3>'" + fifo + "' 2>'" + dir.file("err") + "'",
                                               testsupport::BuildTreeFile(LUMBROT_PROGRAM)}));
    const bool shown = testsupport::WaitUntil([&] {
        unsigned char byte = 0;
        pollfd wait{reader, POLLIN, 0};
        poll(&wait, 1, 100);
        return read(reader, &byte, 1) == 1;
    });
    close(reader);
    ASSERT_TRUE(shown) << "no window: " << testsupport::ReadWholeFile(dir.file("err"));
    EXPECT_TRUE(lumbrot.IsRunning());
    ASSERT_EQ(kill(lumbrot.Pid(), SIGTERM), 0);
    ASSERT_TRUE(lumbrot.Wait(60000));
    EXPECT_EQ(lumbrot.ExitCode(), 0);
    EXPECT_EQ(testsupport::ReadWholeFile(dir.file("err")).find("Usage"), std::string::npos);
}

}  // namespace
