// Every menu command of the recorder window, sent through its command table
// while the recording session runs, has its effect: on the panel, the video
// window, the session's recorders, the other programs (stand-ins that note
// their arguments) or a message box.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "CommonLibrary/CRecorderConfig.h"
#include "CommonLibrary/CoreRecorderConfigFile.h"
#include "CommonLibrary/WallClockTime.h"
#include "platform/gui/controls/HorizontalMeteredChannel.h"
#include "platform/gui/message_box.h"
#include "platform/messages/tests/spin_events.h"
#include "recorder/app/AnnotateDialog.h"
#include "recorder/app/AviCopyExport.h"
#include "recorder/app/CMainFrmVantor.h"
#include "recorder/app/GUI_VirtualRecorder_CWnd.h"
#include "recorder/app/RecorderCommands.h"
#include "recorder/app/RecorderSessionCommands.h"
#include "recorder/app/StatusBox_CWnd.h"
#include "recorder/app/VideoDisplayWindow.h"
#include "recorder/app/tests/OffscreenBusTest.h"
#include "recorder/app/tests/RecorderTestSetup.h"
#include "recorder/engine/session/RecordingSession.h"
#include "tools/testsupport/temp_dir.h"
#include "tools/testsupport/build_tree.h"

namespace {

namespace fs = std::filesystem;
using State = RecordingSessionStatus::State;

// The file names under which the frame looks for the programs in the folder it is given.
// InstallStandIns writes one script for each; "Sturvane" gets a different script from the rest.
const char* const kPrograms[] = {"Quillop", "Wendrow", "Pellucan", "Lumbrot", "Sturvane"};

class MenuCommandsTest : public OffscreenBusTest {
protected:
    // Points PROGRAMDATA into the temporary folder before writing the configuration, and clears a
    // variable that could otherwise be inherited from the shell running the tests. No programs are
    // installed here, so a test that leaves out InstallStandIns has every program missing.
    void SetUp() override {
        ASSERT_EQ(setenv("PROGRAMDATA", dir_.file("data").c_str(), 1), 0);
        unsetenv("TAMBERLO_ASR_PROGRAM");
        ASSERT_TRUE(testsupport::WriteRecorderConfig("Tone", "", 2, 2));
        fs::create_directories(programs_);
        fs::create_directories(seen_);
    }

    // Stand-ins for the suite's programs: each notes its arguments, one per
    // line, in <seen>/<name> (the speech-recognition one appends a line per
    // start, since several run at once).
    void InstallStandIns() {
        for (const char* name : kPrograms) {
            const std::string out = seen_ + "/" + name;
            // "$@" with this format prints one argument per line, and a single empty line when
            // there are none. That output goes to a .part file which is then renamed, so the note
            // appears complete or not at all. "$*" joins the arguments into one line, which is
            // appended so that processes running side by side keep each other's lines.
            const std::string script =
                std::string(name) == "Sturvane"
                    ? "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + out + "'\n"
                    : "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + out + ".part'\nmv '" + out + ".part' '" + out + "'\n";
            const std::string path = programs_ + "/" + name;
            ASSERT_TRUE(testsupport::WriteWholeFile(path, script));
            // The script must be executable, or starting it would fail just as a missing program
            // does.
            fs::permissions(path, fs::perms::owner_all);
        }
    }
    // The arguments a stand-in was started with, once it has noted them.
    std::string Seen(const std::string& name) {
        const std::string path = seen_ + "/" + name;
        // Waiting for the file to exist is enough because it arrives by rename. A name that is
        // started twice needs its old note removed in between, and the appended "Sturvane" file
        // needs a wait on its line count instead. When the time runs out the read still follows,
        // and the caller's comparison fails.
        SpinUntil([&] { return fs::exists(path); });
        return testsupport::ReadWholeFile(path);
    }
    static bool SpinUntil(const std::function<bool()>& done) { return testsupport::SpinEventsUntil(done, 60000); }
    // Keeps the folder of the recorder's configuration file and replaces the file name: for a
    // default path of /a/b.xml, the name "c.xml" gives /a/c.xml.
    static std::string SettingsFile(const std::string& name) {
        return (fs::path(corerecorderconfigfile::DefaultPath()).parent_path() / name).string();
    }
    // Sets the program folder before loading, then spins until the session is open, since opening
    // finishes only while events are handled. If it does not open, the start-up error is printed
    // with the failure.
    void OpenFrame(CMainFrmVantor& frame) {
        frame.SetSuiteProgramFolder(programs_);
        ASSERT_TRUE(frame.LoadFrame());
        frame.show();
        ASSERT_TRUE(SpinUntil([&] { return frame.IsSessionOpen(); })) << frame.GetStartupErrorText();
    }

    // Must stay the first member: the three paths below are initialised from it in order of
    // declaration, and it is destroyed after them.
    testsupport::TempDir dir_;
    const std::string root_ = dir_.file("Rec");
    const std::string programs_ = dir_.file("programs");
    const std::string seen_ = dir_.file("seen");
};

// Formats the current local time; "%Y%m%d" on 5 March 2024 gives "20240305". The format must
// expand to fewer than 32 characters, including the terminating zero in the buffer.
std::string Today(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, format, &local);
    return text;
}

TEST_F(MenuCommandsTest, EachCommandHasItsEffectOnTheWindowsAndTheSessionsRecorders) {
    CMainFrmVantor frame(root_, "Hearing 12");
    OpenFrame(frame);
    int abouts = 0;
    // Replaces the About box by a counter, so the command returns without waiting for a user and
    // the case can check that it ran exactly once.
    frame.SetAboutHandler([&] { ++abouts; });
    GUI_VirtualRecorder_CWnd* panel = frame.GetRecorderPanel();
    VideoDisplayWindow* video = frame.GetVideoWindow();
    CRecorderConfig* recorder = frame.GetConfig().GetVirtualRecorderConfiguration(0);
    // Read before the cases run, so they compare with the configured start value instead of a
    // fixed one. That value must be below 100, or the step up could not show.
    const int quality = recorder->Quality.load();

    // The effect is a function, not a value, because it has to be evaluated after its command has
    // been sent.
    struct Case {
        int id;
        const char* what;
        std::function<bool()> effect;
    };
    // The order matters. The "on" command comes before its "off", so the second has something to
    // undo. The status box and the strip are toggled twice, starting from shown, which leaves both
    // shown for the picture taken later; quality goes up by one and back.
    const std::vector<Case> cases = {
        {cmd::kUnlockGain, "gain thumbs shown", [&] { return panel->Meter(0).IsGainControlShown(); }},
        {cmd::kLockGain, "gain thumbs hidden", [&] { return !panel->Meter(0).IsGainControlShown(); }},
        {cmd::kBordersOn, "borders drawn", [&] { return panel->GetDrawBorders(); }},
        {cmd::kBordersOff, "no borders", [&] { return !panel->GetDrawBorders(); }},
        {cmd::kVideoStampOn, "video time shown", [&] { return video->IsVideoTimestampOverlayOn(); }},
        {cmd::kVideoStampOff, "video time hidden", [&] { return !video->IsVideoTimestampOverlayOn(); }},
        {cmd::kAudioStampOn, "audio time shown", [&] { return video->IsAudioTimestampOverlayOn(); }},
        {cmd::kAudioStampOff, "audio time hidden", [&] { return !video->IsAudioTimestampOverlayOn(); }},
        // The open session shows the status box; the command toggles it.
        {cmd::kShowStatusWindow, "status box hidden", [&] { return !frame.GetStatusBox()->isVisible(); }},
        {cmd::kShowStatusWindow, "status box shown", [&] { return frame.GetStatusBox()->isVisible(); }},
        {cmd::kShowAnnotations, "strip hidden", [&] { return !frame.GetAnnotationWindow()->isVisible(); }},
        {cmd::kShowAnnotations, "strip shown", [&] { return frame.GetAnnotationWindow()->isVisible(); }},
        {cmd::kVideoRecordingOn, "video recorded", [&] { return recorder->EnableVideoRecorder.load(); }},
        {cmd::kVideoRecordingOff, "video not recorded", [&] { return !recorder->EnableVideoRecorder.load(); }},
        {cmd::kQualityUp, "quality up", [&] { return recorder->Quality.load() == quality + 1; }},
        {cmd::kQualityDown, "quality back", [&] { return recorder->Quality.load() == quality; }},
        {cmd::kAppAbout, "about box", [&] { return abouts == 1; }},
    };
    // The first toggle case expects the box to disappear, so it must be visible beforehand.
    ASSERT_TRUE(frame.GetStatusBox()->isVisible());
    // Placed before the loop so that the check for no messages further down covers every case as
    // well as the commands after it.
    plat::gui::ScriptedDialogs dialogs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(frame.OnCommand(c.id));
        // Checked straight after the command without spinning, so these commands must take effect
        // before OnCommand returns.
        EXPECT_TRUE(c.effect());
    }
    // The panel with its gain thumbs and borders and the status box below
    // the annotation strip, as the user sees them.
    // The cases left the status box shown.
    for (int id : {cmd::kUnlockGain, cmd::kBordersOn}) frame.OnCommand(id);
    // Lets pending layout and paint events run, so the picture shows the state after both
    // commands.
    QApplication::processEvents();
    ASSERT_TRUE(frame.GetStatusBox()->isVisible());
    QDir().mkpath(QString::fromStdString(testsupport::BuildTreeFile(SCREENSHOT_FOLDER)));
    EXPECT_TRUE(frame.grab().save(QString::fromStdString(testsupport::BuildTreeFile(SCREENSHOT_FOLDER)) + "/menu-commands-gain-borders-status.png"));

    // The quality index stays within 0..100.
    for (int i = 0; i < 150; ++i) frame.OnCommand(cmd::kQualityUp);
    // 150 steps exceed the whole range, so the limit is reached from any start value. Going down
    // from 100, the first 100 steps reach 0 and the other 50 push against the lower limit.
    EXPECT_EQ(recorder->Quality.load(), 100);
    for (int i = 0; i < 150; ++i) frame.OnCommand(cmd::kQualityDown);
    EXPECT_EQ(recorder->Quality.load(), 0);
    // "Connect Live" does nothing.
    ASSERT_TRUE(frame.OnCommand(cmd::kConnectLive));
    EXPECT_TRUE(dialogs.Messages().empty());
    // The session is still merely open: none of the commands above started a recording or ended
    // the session.
    EXPECT_EQ(frame.GetSessionStatus().state, State::Open);
    ASSERT_TRUE(frame.OnCommand(cmd::kAppExit));
    // The session ends off the window's thread; the window goes after it.
    EXPECT_TRUE(SpinUntil([&] { return !frame.isVisible(); }));
}

TEST_F(MenuCommandsTest, AviExportAsksTheRunningSessionWhetherItRecords) {
    CMainFrmVantor frame(root_, "Hearing 12");
    OpenFrame(frame);
    plat::gui::ScriptedDialogs dialogs;
    ASSERT_TRUE(frame.OnCommand(cmd::kRecord));
    // Recording begins some time after the command returns; an export asked for before this wait
    // could still find the session not recording.
    ASSERT_TRUE(SpinUntil([&] { return frame.GetSessionStatus().state == State::Recording; }));
    frame.OnCommand(cmd::kExportAvi);
    ASSERT_EQ(dialogs.Messages().size(), 1u);
    EXPECT_EQ(dialogs.Messages()[0].text, "You must first stop recording to export media from this session.");
    // Refused before the folder question, so the user is not asked for a folder that would go
    // unused.
    EXPECT_TRUE(dialogs.FolderTitles().empty());

    ASSERT_TRUE(frame.OnCommand(cmd::kStopRecording));
    // The stopped count and the reopened session are waited for separately, because the recording
    // is finished before the device is open for the next one.
    ASSERT_TRUE(SpinUntil([&] { return frame.GetStoppedRecordingCount() >= 1; }));
    // Stopped, and the device open again for the next recording: the export
    // goes on to the folder question (cancelled here).
    ASSERT_TRUE(SpinUntil([&] { return frame.IsSessionOpen(); }));
    // The answer has to be queued before the command, which asks its question while it runs. An
    // empty optional stands for cancelling.
    dialogs.ChooseFolder(std::nullopt);
    frame.OnCommand(cmd::kExportAvi);
    EXPECT_EQ(dialogs.FolderTitles().size(), 1u);
    // Still the one message from the refusal while recording; this export and its cancelling added
    // none.
    EXPECT_EQ(dialogs.Messages().size(), 1u);
    frame.close();
}

TEST_F(MenuCommandsTest, ProgramCommandsStartTheirProgramsWithTheirArgumentsAndDocuments) {
    InstallStandIns();
    CMainFrmVantor frame(root_, "Hearing 12");
    OpenFrame(frame);
    plat::gui::ScriptedDialogs dialogs;
    // The recordings of a job lie below the root in a folder named after the job. The blank in
    // "Hearing 12" is useful: a path split there would reach a program as two arguments, and so as
    // two lines in its note.
    const std::string job = root_ + "/Hearing 12";

    ASSERT_TRUE(frame.OnCommand(cmd::kConfiguration));
    EXPECT_EQ(Seen("Quillop"), "\n");  // no arguments
    // The hotkey file's path, blanks and all, as one argument.
    ASSERT_TRUE(frame.OnCommand(cmd::kHotkeys));
    EXPECT_EQ(Seen("Lumbrot"), job + "/Hotkeys.dat\n");

    ASSERT_TRUE(frame.OnCommand(cmd::kLaunchPlayer));
    EXPECT_EQ(Seen("Pellucan"), "-autoload\n");
    const std::string autoload = testsupport::ReadWholeFile(SettingsFile("vindrel_autoload.xml"));
    for (const std::string& field : {"<rootpath>" + job + "</rootpath>", std::string("<location>Hearing 12</location>"),
                                     "<year>" + Today("%Y") + "</year>"})
        EXPECT_NE(autoload.find(field), std::string::npos) << field << " in " << autoload;

    for (const auto& [id, mix] : {std::pair{cmd::kExportAllChannels, "0"}, std::pair{cmd::kExportMixdown, "1"}}) {
        // Both exports start the same program. Without this removal the second pass would find the
        // first pass's note and succeed even if nothing had been started.
        fs::remove(seen_ + "/Wendrow");
        ASSERT_TRUE(frame.OnCommand(id));
        EXPECT_EQ(Seen("Wendrow"), "\n");
        // Both passes use the same settings file, so the second one also shows that the earlier
        // value 0 has been replaced by 1.
        const std::string settings = testsupport::ReadWholeFile(SettingsFile("ExporterSettings.xml"));
        EXPECT_NE(settings.find("<mediaFolder>" + job + "/Recordings/</mediaFolder>"), std::string::npos) << settings;
        EXPECT_NE(settings.find("<mixAudioChannels>" + std::string(mix) + "</mixAudioChannels>"), std::string::npos)
            << settings;
    }

    // One speech-recognition process per channel of the first recorder.
    ASSERT_TRUE(frame.OnCommand(cmd::kLaunchAsr));
    EXPECT_EQ(frame.GetAsrProcessCount(), 2);
    // Counts finished lines rather than calling Seen, which would return as soon as the first of
    // the two processes had created the file.
    ASSERT_TRUE(SpinUntil([&] {
        const std::string text = testsupport::ReadWholeFile(seen_ + "/Sturvane");
        return std::count(text.begin(), text.end(), '\n') == 2;
    }));
    const std::string asr = testsupport::ReadWholeFile(seen_ + "/Sturvane");
    // The processes finish in no fixed order, so each line is searched for on its own. The line
    // break in the searched text makes the dated folder the end of its line, as in
    // "/asr/001/20240305".
    for (const char* channel : {"000", "001"})
        EXPECT_NE(asr.find(job + "/asr/" + channel + "/" + Today("%Y%m%d") + "\n"), std::string::npos) << asr;

    EXPECT_TRUE(dialogs.Messages().empty());
    frame.close();
}

TEST_F(MenuCommandsTest, AProgramThatCannotStartIsReportedAndTheRecorderGoesOn) {
    // No stand-ins: every program is missing.
    CMainFrmVantor frame(root_, "Hearing 12");
    OpenFrame(frame);
    struct Case {
        int id;
        const char* program;
    };
    for (const Case& c : {Case{cmd::kConfiguration, "Quillop"}, Case{cmd::kHotkeys, "Lumbrot"},
                          Case{cmd::kLaunchPlayer, "Pellucan"}, Case{cmd::kExportAllChannels, "Wendrow"},
                          Case{cmd::kExportMixdown, "Wendrow"}, Case{cmd::kLaunchAsr, "Sturvane"}}) {
        SCOPED_TRACE(c.program);
        // Created anew for each case, so exactly one message is expected every time, with nothing
        // carried over from the case before.
        plat::gui::ScriptedDialogs dialogs;
        ASSERT_TRUE(frame.OnCommand(c.id));
        ASSERT_EQ(dialogs.Messages().size(), 1u);
        // The number and the text are the system's error for a missing file, and the full path
        // tells the user which program was looked for.
        EXPECT_EQ(dialogs.Messages()[0].text,
                  "CreateProcess failed (2).\n\n" + programs_ + "/" + c.program + ": No such file or directory");
    }
    // A process that failed to start is not counted as running.
    EXPECT_EQ(frame.GetAsrProcessCount(), 0);

    // A settings document that cannot be written: the exporter is not started
    // on the previous one.
    InstallStandIns();
    const std::string settings = SettingsFile("ExporterSettings.xml");
    fs::remove(settings);
    // A folder that is not empty stands where the document belongs, so the path can neither be
    // opened as a file nor replaced by renaming one over it. Unlike withdrawn permissions, this
    // also stops a test run as root.
    fs::create_directories(settings + "/in-the-way");
    {
        plat::gui::ScriptedDialogs dialogs;
        ASSERT_TRUE(frame.OnCommand(cmd::kExportMixdown));
        ASSERT_EQ(dialogs.Messages().size(), 1u);
        EXPECT_NE(dialogs.Messages()[0].text.find("could not be written"), std::string::npos);
    }
    // The recorder still records.
    ASSERT_TRUE(frame.OnCommand(cmd::kRecord));
    ASSERT_TRUE(SpinUntil([&] { return frame.GetSessionStatus().state == State::Recording; }));
    EXPECT_FALSE(fs::exists(seen_ + "/Wendrow"));
    plat::gui::ScriptedDialogs dialogs;
    // Queued before closing, because closing during a recording asks first. The window disappears
    // later, so the test waits for it.
    dialogs.Answer(plat::gui::kIdYes);  // stop recording and exit
    frame.close();
    ASSERT_TRUE(SpinUntil([&] { return !frame.isVisible(); }));
}

// The first recorder seen without channels (a configuration whose recorder
// has none, as a new one made at start-up).
struct NoChannels : IFrameRecordingState {
    // Answers that there is a recorder, and below that it is not recording, so the channel count
    // of 0 is what remains as the ground for refusing.
    bool HasVirtualRecorder() const override { return true; }
    bool IsFirstRecorderRecording() const override { return false; }
    std::string FirstRecorderMediaPath() const override { return "/nowhere/"; }
    int FirstRecorderChannelCount() const override { return 0; }
};

TEST_F(MenuCommandsTest, RecordIsRefusedWithoutChannelsAndAnEmptyJobRecordsAsUnlabeled) {
    {
        CMainFrmVantor frame(root_, "Hearing 12");
        OpenFrame(frame);
        NoChannels none;
        // Replaced after the session has opened with the real configuration, so just the check
        // made by the record command sees no channels.
        frame.SetRecordingState(&none);
        plat::gui::ScriptedDialogs dialogs;
        ASSERT_TRUE(frame.OnCommand(cmd::kRecord));
        ASSERT_EQ(dialogs.Messages().size(), 1u);
        EXPECT_EQ(dialogs.Messages()[0].text, "ERROR: There are no channels configured for the current device.");
        // Gives a recording that was started in spite of the message a chance to show in the state
        // checked next.
        QApplication::processEvents();
        EXPECT_EQ(frame.GetSessionStatus().state, State::Open);
        frame.close();
    }
    CMainFrmVantor frame(root_, "");
    EXPECT_EQ(frame.GetJobDescription(), "unlabeled");
    OpenFrame(frame);
    ASSERT_TRUE(frame.OnCommand(cmd::kRecord));
    ASSERT_TRUE(SpinUntil([&] {
        // One copy of the status serves both conditions, so they describe the same moment. Waiting
        // for 15 blocks makes sure there is audio to write before the stop.
        const RecordingSessionStatus status = frame.GetSessionStatus();
        return status.state == State::Recording && status.blocksHandedOut >= 15;
    }));
    ASSERT_TRUE(frame.OnCommand(cmd::kStopRecording));
    ASSERT_TRUE(SpinUntil([&] { return frame.GetStoppedRecordingCount() >= 1; }));
    // Looked for only after the stop has been counted, when the recording is finished. The folder
    // carries the substitute name although the job was given as empty, and there is one file for
    // each of the two channels.
    const std::vector<std::string> files = testsupport::FilesBelow(root_ + "/unlabeled/Recordings", ".mp3");
    ASSERT_EQ(files.size(), 2u);
    for (const std::string& file : files) {
        // rfind with position 0 finds the text only at the very start, so this tests for a prefix.
        EXPECT_EQ(fs::path(file).filename().string().rfind("unlabeled~", 0), 0u) << file;
        EXPECT_EQ(testsupport::IncompleteChannelFile(file), "");
    }
    frame.close();
}

}  // namespace
