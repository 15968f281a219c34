// The exporter's window offscreen over a day the engine recorded, every box
// and picker scripted: the whole export, its answers, an abort, a cancel and
// a failure mid-way, and the choice of a session when none was given.
#include "export/exporter/gui/ExportStatusDialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>

#include "CommonLibrary/PlainTextLogWriter.h"
#include "export/exporter/gui/ExportParametersDialog.h"
#include "export/exporter/gui/SelectSessionByLabelDialog.h"
#include "export/exporter/gui/SingleProgressDialog.h"
#include "export/exporter/gui/tests/RunWhen.h"
#include "export/exporter/gui/tests/WendrowDay.h"
#include "platform/fs/fs.h"
#include "platform/fmt/c_format.h"
#include "platform/gui/message_box.h"
#include "recorder/engine/video/tests/FfprobeRunner.h"
#include "tools/testsupport/build_tree.h"
#include "tools/testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using plat::gui::ScriptedDialogs;

using wendrowtest::ProbedDuration;
using wendrowtest::RecordDay;
using wendrowtest::When;

// Renders the widget itself, which works offscreen too; a picture that cannot be saved fails the
// test.
void Screenshot(QWidget& widget, const std::string& name) {
    const std::string shots = testsupport::BuildTreeFile(SCREENSHOT_FOLDER);
    fs::create_directories(shots);
    EXPECT_TRUE(widget.grab().save(QString::fromStdString(shots + "/" + name)));
}

// Calls act with each export dialog's number as it is shown, before its
// worker starts.
class SegmentShown : public QObject {
public:
    // Installed on the application, the filter sees the events of each object in the GUI thread,
    // so it catches dialogs the test has no pointer to. QObject's destructor takes it off again.
    explicit SegmentShown(std::function<void(SingleProgressDialog&, int)> act) : act_(std::move(act)) {
        qApp->installEventFilter(this);
    }
    // An application filter runs ahead of the object's own handler, so act comes before
    // SingleProgressDialog::showEvent, which starts the worker. An abort or a removed file is
    // therefore in place before the first step. Returning false lets the event go on to the
    // dialog.
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Show)
            if (auto* dialog = dynamic_cast<SingleProgressDialog*>(object)) act_(*dialog, ++shown_);
        return false;
    }
    int Shown() const { return shown_; }

private:
    std::function<void(SingleProgressDialog&, int)> act_;
    int shown_ = 0;
};

std::vector<std::string> Texts(const ScriptedDialogs& dialogs) {
    std::vector<std::string> texts;
    for (const auto& m : dialogs.Messages()) texts.push_back(m.text);
    return texts;
}

// The recorded day is made once for a whole suite and shared by its tests, so a test that changes
// one of its files must put it back. work_ is new for each test and takes the output.
class ExportStatusDialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Qt reads the platform name when the QApplication is built, so it is set before that.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // QApplication keeps a reference to argc and the argv pointers, so they are static and
        // outlive this function.
        static int argc = 1;
        static char name[] = "exporter_status_dialog_test";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
        dir_ = new testsupport::TempDir();
        root_ = dir_->file("Job/Recordings");
        // Indexed by recording, then channel: channels_[2][1] is the third recording's channel 1
        // file.
        channels_ = RecordDay(root_);
    }
    static void TearDownTestSuite() {
        delete dir_;
        delete app_;
    }
    // The session matching the day that SetUpTestSuite recorded.
    ExportSession Day() const { return ExportSession{root_, "Court", 2024, 4, 22}; }

    static inline QApplication* app_ = nullptr;
    static inline testsupport::TempDir* dir_ = nullptr;
    static inline std::string root_;
    static inline std::vector<std::vector<std::string>> channels_;
    testsupport::TempDir work_;
};

// Three recordings make one file of about 7 s and one of about 3 s: the second recording follows
// the first closely enough to continue its file, the third does not.
TEST_F(ExportStatusDialogTest, ExportsTheDayIntoTwoFilesTheFirstHoldingBothCloseSegments) {
    if (!FfprobeAvailable()) GTEST_SKIP() << "ffprobe is not installed";
    const std::string out = work_.file("out");
    fs::create_directories(out);
    ScriptedDialogs dialogs;
    // Answers are scripted before exec(), which runs the whole export and returns when the dialog
    // has closed.
    dialogs.Answer(plat::gui::kIdYes);
    dialogs.ChooseFolder(out);
    // The process log, as the program keeps it.
    PlainTextLogWriter writer;
    // Declared before the dialog and so destroyed after it: the dialog shares this queue while it
    // lives.
    IAmLoggable log("ExporterSystem");
    ASSERT_TRUE(log.StartLogging(kRecorderLogQueueDepth));
    ASSERT_TRUE(log.EnableLoggingToDisk(&writer, work_.file("log"), kRecorderLogEntriesPerFile));

    ExportStatusDialog dialog(Day());
    dialog.ShareLogQueue(&log);
    EXPECT_EQ(dialog.windowTitle(), "Export Status");
    ASSERT_NE(dialog.findChild<QPushButton*>("2"), nullptr);
    SegmentShown shown([&](SingleProgressDialog&, int number) {
        // The first segment's show is a moment when the status window is surely up and exporting.
        if (number == 1) Screenshot(dialog, "wendrow_status.png");
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);

    const auto texts = Texts(dialogs);
    ASSERT_EQ(texts.size(), 2u);
    // About 10 s of audio: announced in seconds.
    EXPECT_NEAR(dialog.TotalRecordedSeconds(), 10.0, 0.3);
    // The recorded length varies a little from run to run, so the expected text is built from the
    // dialog's own total, which was checked against 10 s above.
    EXPECT_EQ(texts[0], plat::Format("Export %.3f seconds of recorded media from session: \"Court\" on 04/22/2024?",
                                     dialog.TotalRecordedSeconds()));
    EXPECT_EQ(texts[1], "Export process complete.");
    EXPECT_EQ(dialogs.FolderTitles(), (std::vector<std::string>{"Select an output folder to export to"}));
    // One export dialog per recording, though only two files come out.
    EXPECT_EQ(shown.Shown(), 3);

    // The first file holds the first two recordings back to back.
    ASSERT_EQ(dialog.AviFiles().size(), 2u);
    // An AVI file takes the name of the channel 0 file that began it, so the second is named after
    // recording 2 (counted from 0), not 1.
    EXPECT_EQ(fs::path(dialog.AviFiles()[0]).filename(), fs::path(channels_[0][0]).replace_extension("AVI").filename());
    EXPECT_EQ(fs::path(dialog.AviFiles()[1]).filename(), fs::path(channels_[2][0]).replace_extension("AVI").filename());
    // Had the second recording started its own file, this one would fall short of 7 s.
    EXPECT_NEAR(ProbedDuration(dialog.AviFiles()[0]), 7.0, 0.4);
    EXPECT_NEAR(ProbedDuration(dialog.AviFiles()[1]), 3.0, 0.4);

    // The engine's lines are in the process log.
    log.StopProcessingThread();
    // The files in the log folder are joined, so the test depends on none of their names.
    std::string text;
    for (const auto& entry : fs::directory_iterator(work_.file("log"))) text += testsupport::ReadWholeFile(entry.path());
    EXPECT_NE(text.find("STATUS: Audio files merged into AVI successfully"), std::string::npos) << text;
    EXPECT_NE(text.find(" * Export, Export process complete."), std::string::npos) << text;
    // Each segment's dialog names its channel 0 file as it starts, in order.
    size_t at = 0;
    for (int recording : {0, 1, 2}) {
        const std::string line = "Starting export process. Channel0 file = '" + channels_[recording][0] + "'";
        // Each search starts at the previous hit, so a line that stands earlier in the log than
        // its predecessor is not found.
        at = text.find(line, at);
        EXPECT_NE(at, std::string::npos) << line << "\n" << text;
        // Searching on from npos would fail for the remaining lines too and hide which one was
        // missing first.
        if (at == std::string::npos) break;
    }
}

// Three ways to stop before a segment is exported. They differ in whether the dialog closes by
// itself or stays open until it is cancelled, and in whether the folder picker was opened.
TEST_F(ExportStatusDialogTest, NoAndIncompleteSessionsAndACancelledPickerExportNothing) {
    struct Case {
        const char* what;
        ExportSession session;
        int answer;
        // No value means that the user closes the picker without choosing.
        std::optional<std::string> folder;  // the picker's answer
        std::vector<std::string> folderTitles;
        // The dialog stays open in kChoosingFolder, and the test has to end it with reject().
        bool waitsForCancel;
        const char* last;  // the last message
    };
    const std::string out = work_.file("out");
    fs::create_directories(out);
    const std::vector<std::string> asked = {"Select an output folder to export to"};
    // After No the dialog ends by itself. After Yes without a date there is nothing to export, so
    // it stays in kChoosingFolder with no picker shown, and the question remains the last message.
    // With the picker cancelled it stays there too; the last message is not compared in that case,
    // hence the null.
    const Case cases[] = {
        {"No", Day(), plat::gui::kIdNo, out, {}, false, "Export process cancelled."},
        // Only a folder and a name: 0.000 with an empty unit; no folder asked.
        {"no date", ExportSession{root_, "Court", 0, 0, 0}, plat::gui::kIdYes, out, {}, true,
         "Export 0.000  of recorded media from session: \"Court\" on 00/00/0000?"},
        {"picker cancelled", Day(), plat::gui::kIdYes, std::nullopt, asked, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedDialogs dialogs;
        dialogs.Answer(c.answer);
        // Scripted even where no picker is expected; FolderTitles() below tells whether one was
        // opened.
        dialogs.ChooseFolder(c.folder);
        ExportStatusDialog dialog(c.session);
        bool waited = false;
        // The wait has to be set up before exec(), which does not return until something closes
        // the dialog.
        if (c.waitsForCancel)
            When([&] { return dialog.CurrentPhase() == ExportStatusDialog::Phase::kChoosingFolder; },
                 [&] {
                     waited = true;
                     dialog.reject();
                 });
        EXPECT_EQ(dialog.exec(), QDialog::Rejected);
        // Fails if a dialog that should wait closed on its own before the reject().
        EXPECT_EQ(waited, c.waitsForCancel);
        EXPECT_EQ(dialogs.FolderTitles(), c.folderTitles);
        const auto texts = Texts(dialogs);
        // A fatal check, since texts.back() on an empty vector is undefined.
        ASSERT_FALSE(texts.empty());
        if (c.last) {
            EXPECT_EQ(texts.back(), c.last);
        }
        EXPECT_TRUE(dialog.AviFiles().empty());
    }
    // The cases share this folder, so one look at the end covers them together.
    EXPECT_TRUE(fs::is_empty(out));
}

// A listing that overflows must end the export with its reason, not go on with part of the day.
TEST_F(ExportStatusDialogTest, ADayOfMoreSegmentFilesThanTheTableHoldsIsReportedAndNothingIsAsked) {
    // 1441 segment files of one day: one more than a day's table holds.
    const std::string root = work_.file("Many/Recordings");
    const std::string day = root + "/000/20240422/";
    fs::create_directories(day);
    // The second field of each name is a hex number that grows by 60, 66265140 and then 6626517c,
    // so the 1441 names all differ. One byte of content is enough, because the export ends before
    // a segment is written.
    for (int i = 0; i < 1441; ++i)
        ASSERT_TRUE(testsupport::WriteWholeFile(day + plat::Format("Court~%x~0~0~102~1.mp3", 0x66265140 + 60 * i), "x"));
    ScriptedDialogs dialogs;
    ExportStatusDialog dialog(ExportSession{root, "Court", 2024, 4, 22});
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    // Compares the whole list, so an export question between the two messages would fail the test.
    EXPECT_EQ(Texts(dialogs), (std::vector<std::string>{
                                  "The session day's audio files could not be listed: too many segment files. "
                                  "Nothing can be exported.",
                                  "Export process cancelled."}));
    EXPECT_TRUE(dialogs.FolderTitles().empty());
}

// Stops the export at a chosen segment in three ways, then checks the message, the number of
// segments begun and that each file left behind can be read.
TEST_F(ExportStatusDialogTest, AbortCancelAndAFailureLeaveFinishedFilesAndSaySo) {
    if (!FfprobeAvailable()) GTEST_SKIP() << "ffprobe is not installed";
    // The second channel of the third recording; the segment needs it along with channel 0.
    const std::string missing = channels_[2][1];
    struct Case {
        const char* what;
        int atSegment;
        // 0 abort, 1 cancel the status dialog, 2 remove a channel file
        int act;
        // The AVI files expected at the end, counting one that was begun and then aborted.
        size_t files;
        bool firstWhole;  // the first file holds the first two recordings
        const char* message;
    };
    // Segment 3 starts a second file, so aborting it leaves 2 files with the first one whole.
    // Segment 2 continues the first file, so cancelling there leaves 1 file that lacks the second
    // recording. Aborting segment 1 still leaves the file it began, while the missing channel
    // stops segment 3 before its file is made and leaves 1.
    const Case cases[] = {
        {"abort in a new file", 3, 0, 2, true, "Export process cancelled."},
        {"cancel in a continued file", 2, 1, 1, false, "Export process cancelled."},
        {"abort at once", 1, 0, 1, false, "Export process cancelled."},
        // The segment fails before its file is made.
        {"a channel file gone", 3, 2, 1, true,
         "Export process failed in segment 3 of 3: ERROR: Failed: SessionAudioFileNavigator::"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so files of an earlier case cannot be counted or force
        // numbered names.
        testsupport::TempDir out;
        ScriptedDialogs dialogs;
        dialogs.Answer(plat::gui::kIdYes);
        dialogs.ChooseFolder(out.path());
        ExportStatusDialog dialog(Day());
        // Runs as the segment's dialog is shown, so each act takes effect before that segment's
        // worker starts.
        SegmentShown shown([&](SingleProgressDialog& segment, int number) {
            if (number != c.atSegment) return;
            if (c.act == 0) segment.Abort();
            if (c.act == 1) dialog.reject();
            if (c.act == 2) fs::rename(missing, missing + ".away");
        });
        dialog.exec();
        // The day is shared by the suite, so the file goes back before the checks, where a fatal
        // failure would leave the test early.
        if (c.act == 2) fs::rename(missing + ".away", missing);
        const auto texts = Texts(dialogs);
        ASSERT_FALSE(texts.empty());
        // rfind with position 0 matches at the start only. The messages go on with details after
        // the part compared here.
        EXPECT_EQ(texts.back().rfind(c.message, 0), 0u) << texts.back();
        // No further segment may open its dialog after the stop.
        EXPECT_EQ(shown.Shown(), c.atSegment);
        ASSERT_EQ(dialog.AviFiles().size(), c.files);
        // Every file left behind is a finished AVI file.
        // Every file left behind is a finished AVI file; one aborted before
        // its first step holds its video stream's header and nothing more.
        for (const std::string& avi : dialog.AviFiles()) {
            // Takes ffprobe's reason, so that a failure tells what is wrong with the file.
            std::string why;
            auto p = RunFfprobe(avi, {}, &why);
            EXPECT_FALSE(p.empty()) << avi << ": " << why;
            EXPECT_EQ(p["streams.stream.0.codec_type"], "video") << avi;
        }
        // Stopping a later segment must not shorten the file finished before it.
        if (c.firstWhole) {
            EXPECT_NEAR(ProbedDuration(dialog.AviFiles()[0]), 7.0, 0.4);
        }
    }
}

// A suite of its own with the same fixture: googletest runs the inherited SetUpTestSuite again for
// it, so it gets a new QApplication and records its own day.
class NothingReplacedOrMisreported : public ExportStatusDialogTest {};

// Cancel clicked as a user clicks it (through the window system, which
// keeps clicks from a window a modal one blocks) while a segment's dialog
// is up: the export stops there and says so, keeping what it wrote.
TEST_F(NothingReplacedOrMisreported, WendrowsCancelClickedDuringAnExportCancelsIt) {
    if (!FfprobeAvailable()) GTEST_SKIP() << "ffprobe is not installed";
    testsupport::TempDir out;
    ScriptedDialogs dialogs;
    dialogs.Answer(plat::gui::kIdYes);
    dialogs.ChooseFolder(out.path());
    ExportStatusDialog dialog(Day());
    bool clicked = false;
    SegmentShown shown([&](SingleProgressDialog&, int number) {
        // Clicking once, during the first segment, is enough to stop the export.
        if (number != 1) return;
        // Posted: it comes once the segment's dialog is on screen, before
        // anything its worker posts.
        QTimer::singleShot(0, &dialog, [&] {
            auto* cancel = dialog.findChild<QPushButton*>("2");
            ASSERT_NE(cancel, nullptr);
            // Proves that a segment's dialog is up at the click, since a Cancel before the export
            // would take another path.
            ASSERT_NE(dialog.SegmentDialog(), nullptr);
            Screenshot(dialog, "wendrow_cancel_during_export.png");
            // Sent to the native window, not the button, so Qt applies its modal blocking; the
            // button's centre is therefore mapped into the dialog's coordinates.
            QTest::mouseClick(dialog.windowHandle(), Qt::LeftButton, {},
                              cancel->mapTo(&dialog, cancel->rect().center()));
            // A failed ASSERT above returns from the lambda alone, not from the test. The flag
            // then stays false, and the check after exec() fails.
            clicked = true;
        });
    });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    ASSERT_TRUE(clicked);
    const auto texts = Texts(dialogs);
    ASSERT_FALSE(texts.empty());
    // The message goes on after this with the file's name, so only its beginning is compared.
    EXPECT_EQ(texts.back().rfind("Export process cancelled.\nIt stopped in segment 1 of 3.", 0), 0u) << texts.back();
    EXPECT_EQ(shown.Shown(), 1);
    // The file begun is a finished AVI file, and it is named.
    ASSERT_EQ(dialog.AviFiles().size(), 1u);
    EXPECT_NE(texts.back().find(fs::path(dialog.AviFiles()[0]).filename().string()), std::string::npos);
    std::string why;
    EXPECT_FALSE(RunFfprobe(dialog.AviFiles()[0], {}, &why).empty()) << why;
}

// The day exported twice into one folder: the second export writes beside
// the first, under numbered names, and the first files stay as they were.
TEST_F(NothingReplacedOrMisreported, WendrowExportingADayAgainKeepsTheFirstFiles) {
    testsupport::TempDir out;
    std::vector<std::string> first;
    std::map<std::string, std::string> bytes;
    // Run 0 stores the names and contents; run 1 exports into the same folder and is compared with
    // them.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        ScriptedDialogs dialogs;
        dialogs.Answer(plat::gui::kIdYes);
        dialogs.ChooseFolder(out.path());
        ExportStatusDialog dialog(Day());
        EXPECT_EQ(dialog.exec(), QDialog::Accepted);
        ASSERT_EQ(dialog.AviFiles().size(), 2u);
        if (run == 0) {
            first = dialog.AviFiles();
            // Whole contents, not sizes, so a rewrite of equal length is noticed as well.
            for (const std::string& f : first) bytes[f] = testsupport::ReadWholeFile(f);
            continue;
        }
        for (size_t i = 0; i < 2; ++i) {
            const fs::path taken(first[i]);
            // If the first run wrote X.AVI, the second must write X (2).AVI.
            EXPECT_EQ(fs::path(dialog.AviFiles()[i]).filename().string(),
                      taken.stem().string() + " (2)" + taken.extension().string());
            EXPECT_EQ(testsupport::ReadWholeFile(first[i]), bytes[first[i]]) << first[i] << " was changed";
        }
    }
    // Two files from each run, and no temporary or other file beside them.
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(out.path())) ++files;
    EXPECT_EQ(files, 4u);
}

// A content folder whose sub-folders hold a "recordings" and a
// "Recordings" folder; the day to export is in the first.
class ExportParametersTest : public ExportStatusDialogTest {
protected:
    // Builds two rooms. The label Court is in both, with a different day in each, and Hearing is
    // in b_room alone, so the test can tell how labels and dates of several folders are merged.
    void SetUp() override {
        content_ = work_.file("Content");
        const std::string other = content_ + "/b_room/Recordings/000/20240423/";
        fs::create_directories(other);
        // Placeholder contents: this day is listed but not exported.
        for (const char* name : {"Court~6627a2c0~0~0~102~1.mp3", "Hearing~6627a2c0~0~0~102~1.mp3"})
            ASSERT_TRUE(testsupport::WriteWholeFile(other + name, "data"));
        fs::create_directories(content_ + "/a_room");
        // A link brings in the suite's recorded day without copying it, under the lower-case
        // spelling of the folder name.
        fs::create_directory_symlink(root_, content_ + "/a_room/recordings");
    }
    std::string content_;
};

// Goes through the whole choice as a user would: content folder, label and date, the parameters,
// then No to the question. The steps run from callbacks, because exec() holds this function until
// the end.
TEST_F(ExportParametersTest, TheSelectionFindsTheSessionUnderSubfoldersRecordings) {
    ScriptedDialogs dialogs;
    // The trailing slash must not show up doubled in the session's folder, which is compared
    // further down.
    dialogs.ChooseFolder(content_ + "/");
    dialogs.Answer(plat::gui::kIdOk);  // the date message
    dialogs.Answer(plat::gui::kIdNo);  // the question
    // An empty session makes the dialog ask for one.
    ExportStatusDialog dialog{ExportSession{}};
    std::vector<std::string> labels, dates;
    std::string field;
    // Null while another window or none is the active modal one, so the condition below simply
    // keeps waiting. The pointer is fetched anew each time because the dialog is made and
    // destroyed inside the exporter.
    auto selection = [] { return dynamic_cast<SelectSessionByLabelDialog*>(QApplication::activeModalWidget()); };
    When([&] { return selection() && selection()->isVisible() && selection()->Collected(); }, [&] {
        SelectSessionByLabelDialog* s = selection();
        auto* combo = s->findChild<QComboBox*>("1020");
        auto* list = s->findChild<QTableView*>("1010");
        for (int i = 0; i < combo->count(); ++i) labels.push_back(combo->itemText(i).toStdString());
        // Here the scripted Ok answers the date message, and the selection stays open for the
        // steps that follow.
        s->findChild<QPushButton*>("1")->click();  // no label, no date: the date message
        // Set by code, so currentIndexChanged and not activated runs OnSelectLabel; the date list
        // is filled when the call returns.
        combo->setCurrentIndex(combo->findText("Court"));
        for (int i = 0; i < list->model()->rowCount(); ++i)
            dates.push_back(list->model()->index(i, 0).data().toString().toStdString());
        // The first row is 04/22/2024, the day that a_room holds.
        list->selectRow(0);
        Screenshot(*s, "wendrow_selection.png");
        s->findChild<QPushButton*>("1")->click();
        // Waits for the next dialog. Its date field is tested as well, since the dialog could be
        // active before the chosen session has been filled in.
        When([] {
            auto* p = dynamic_cast<ExportParametersDialog*>(QApplication::activeModalWidget());
            return p && p->findChild<QLineEdit*>("1004")->text() == "04/22/2024";
        }, [&] {
            auto* p = dynamic_cast<ExportParametersDialog*>(QApplication::activeModalWidget());
            EXPECT_EQ(p->windowTitle(), "Export Parameters");
            // Copied out now, because the dialog's widgets will be gone when exec() returns.
            field = p->findChild<QLineEdit*>("1027")->text().toStdString();
            Screenshot(*p, "wendrow_parameters.png");
            p->findChild<QPushButton*>("1")->click();
        });
    });
    dialog.exec();
    EXPECT_EQ(labels, (std::vector<std::string>{"Court", "Hearing"}));
    // Court's two dates come from different rooms, yet stand under one label in date order.
    EXPECT_EQ(dates, (std::vector<std::string>{"04/22/2024", "04/23/2024"}));
    // The label brings the first folder it was found in, which here also holds the chosen day.
    EXPECT_EQ(field, content_ + "/a_room/recordings");
    EXPECT_EQ(dialogs.FolderTitles(), (std::vector<std::string>{"Select the folder that contains the recorded content"}));
    EXPECT_EQ(dialog.Session().recorderName, "Court");
    EXPECT_EQ(dialog.Session().mediaFolder, content_ + "/a_room/recordings");
    const auto texts = Texts(dialogs);
    // The refused OK, the export question and the closing message, in that order.
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], "You must select a valid date, or click \"Cancel\" to abort.");
    // Only the whole seconds are compared, as the recorded length varies in its decimals.
    EXPECT_EQ(texts[1].rfind("Export 10.", 0), 0u) << texts[1];
    EXPECT_NE(texts[1].find(" seconds of recorded media from session: \"Court\" on 04/22/2024?"), std::string::npos);
    EXPECT_EQ(texts[2], "Export process cancelled.");
}

// The ways to end up without a session: no folder picked, an empty folder name, and a folder
// without recordings.
TEST_F(ExportParametersTest, ACancelledFolderPickerAbortsAndAnEmptyFolderSaysSo) {
    {
        ScriptedDialogs dialogs;
        dialogs.ChooseFolder(std::nullopt);
        ExportStatusDialog dialog{ExportSession{}};
        EXPECT_EQ(dialog.exec(), QDialog::Rejected);
        // The abort is the one message: no question and no second closing text follow it.
        EXPECT_EQ(Texts(dialogs), (std::vector<std::string>{"Export process aborted by user."}));
    }
    struct Case {
        std::string root;
        const char* message;
    };
    // A recordings folder does exist here, so the scan finds the place but no media in it.
    fs::create_directories(work_.file("empty/sub/recordings"));
    // The empty name is refused without starting the worker; the other case goes through a scan
    // and its posted result.
    for (const Case& c : {Case{"", "Invalid folder selected."},
                          Case{work_.file("empty"), "No Recorded media found in specified folder."}}) {
        ScriptedDialogs dialogs;
        SelectSessionByLabelDialog selection(c.root);
        // Collected() turns true in both cases, with or without a scan, so one wait serves both.
        When([&] { return selection.Collected(); }, [&] { selection.reject(); });
        EXPECT_EQ(selection.exec(), QDialog::Rejected);
        EXPECT_EQ(Texts(dialogs), (std::vector<std::string>{c.message}));
        EXPECT_TRUE(selection.Entries().empty());
    }
}

}  // namespace
