// The sealer killed while it seals, and started again: sealing mode offers
// Session Recovery when it finds the working directory, the dialog's lines
// and its one enabled action follow what it found, and the action leaves a
// consistent day (untouched, or sealed) with every original byte still to
// be had. The dialog's table of findings on hand-made working directories.
#include <gtest/gtest.h>

#include <QListWidget>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QPushButton>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <map>

#include "platform/fs/fs.h"
#include "platform/gui/message_box.h"
#include "platform/proc/process.h"
#include "player/PellucanMain.h"
#include "player/PlayerConfiguration.h"
#include "player/SealerState.h"
#include "player/SessionRecoveryDialog.h"
#include "player/kit/Win32_WindowlessTimeSlider.h"
#include "player/VindrelUserInterface.h"
#include "player/kit/tests/KitTestApp.h"
#include "player/tests/SealerFixture.h"
#include "sealing/KelVorakSealingSession.h"
#include "sealing/UserKeyFileWriter.h"
#include "sealing/tests/SealingDay.h"
#include "sealing/tests/SealingTestSupport.h"
#include "tools/testsupport/build_tree.h"
#include "tools/testsupport/temp_dir.h"
#include "tools/testsupport/wait_until.h"

namespace {

using namespace sealertest;

// From 3 s into the first recording to 3 s into the second, kT0 + 3 to kT0 + 23. The range begins
// and ends inside a recording, so a seal has to split both into a plain and a sealed part.
constexpr double kStart = kT0 + 3.0, kEnd = kSecond + 3.0;

// Tells sealed files by their ending, because their bytes cannot be compared between two seals.
// The name must be longer than the suffix: "a.sealedAudio" counts, a bare ".sealedAudio" does not.
bool IsSealedFile(const std::string& name) {
    for (const std::string suffix : {".sealedAudio", ".sealedVideo", ".sealedMix"})
        if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            return true;
    return false;
}

std::vector<std::string> LinesOf(QDialog* dialog) {
    std::vector<std::string> lines;
    // A dialog without the list gives no lines, since the loop tests the pointer before each use.
    auto* list = dialog->findChild<QListWidget*>("1004");
    for (int i = 0; list && i < list->count(); ++i) lines.push_back(list->item(i)->text().toStdString());
    return lines;
}

bool HasLine(QDialog* dialog, const std::string& line) {
    const auto lines = LinesOf(dialog);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

int failedMoves = 0;
// A file operation hook: a nonzero return makes the operation fail with that error, 0 lets it go
// on. The counter stands last in the condition, so it moves only for renames of sealed audio; the
// first gets EIO and later ones pass. It is never reset, so one process sees one such failure.
int FailFirstSealedMove(plat::fs::FileOperation operation, const std::string& path, const std::string&) {
    const std::string suffix = ".sealedAudio";
    if (operation == plat::fs::FileOperation::Rename && path.size() > suffix.size() &&
        path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0 && failedMoves++ == 0)
        return EIO;
    return 0;
}

// A key file over the sealing tests' own key, so their checks decrypt.
void WriteTestKeyFile(const std::string& path) {
    const std::vector<uint8_t> key = sealingtest::TestKey();
    // The raw test key becomes a master key document, which is then wrapped under kPassphrase. The
    // sealer thus opens the file like any user key, while the support code can still decrypt with
    // the same raw key.
    std::string document = sealing::MasterKeyDocument(key.data(), key.size(), "Registrar", 1713809130);
    sealing::UserKeyFileRequest request;
    request.userName = "Clerk";
    request.iterations = 1000;
    std::string text, error;
    ASSERT_TRUE(sealing::WrapMasterKeyDocument(document, kPassphrase, request, &text, &error)) << error;
    ASSERT_TRUE(testsupport::WriteWholeFile(path, text));
}

// Runs the sealer child; its exit code, or -1 when it was killed. The
// changes it saw go to *changes.
int RunSealStep(int k, const std::string& root, const std::string& keyFile, const std::string& countFile,
                int* changes) {
    std::string out;
    // With k at 0 the child seals to the end; with a positive k it is killed at that change. The
    // times travel as decimal text with six places, which is exact for the whole seconds used
    // here.
    const int code = sealingtest::RunProgramMerged(
        {testsupport::BuildTreeFile(SEAL_STEP_PATH), std::to_string(k), root, keyFile, kPassphrase,
         std::to_string(kStart), std::to_string(kEnd), countFile},
        "", &out);
    // Read only after the child has ended. Text that does not start with a number counts as 0,
    // which the caller's check on the number of changes then catches.
    if (changes) *changes = std::atoi(testsupport::ReadWholeFile(countFile).c_str());
    return code;
}

// Sealing mode started on root's recordings: the offer of recovery when
// there is a working directory, the dialog's one action pressed. What the
// dialog showed in *lines.
void RecoverInSealingMode(const std::string& root, std::vector<std::string>* lines) {
    // The configuration is how the program learns the root, so it has to be on disk before
    // RunPellucan starts.
    PlayerConfiguration config;
    config.rootPath = root;
    config.autoRefresh = false;
    ASSERT_TRUE(WritePlayerConfiguration(PlayerConfigurationPath(), config));
    // Noted before the program runs, because a successful recovery removes the directory this
    // looks for.
    const bool interrupted = plat::fs::Exists(root + "/Recordings/SealingWorkInProgress");
    plat::gui::ScriptedDialogs scripted;
    // The Yes is queued ahead of the start, as the offer comes up without any command from the
    // test.
    scripted.Answer(plat::gui::kIdYes);
    bool handled = false;
    // The timer must live until RunPellucan returns, since the dialog opens somewhere inside that
    // call.
    auto driver = WhenDialogOpens("136", [&](QDialog* dialog) {
        // The actions stay off until the dialog has looked through the directory, so the script
        // waits for the first one to come on before it judges which are offered.
        ASSERT_TRUE(Pump([&] {
            for (const char* id : {"1024", "1025", "1026"})
                if (ButtonOf(dialog, id)->isEnabled()) return true;
            return false;
        })) << "no action offered";
        // Counts all the enabled actions instead of stopping at the first, so that two offered
        // together fail the test.
        int enabled = 0;
        const char* action = nullptr;
        for (const char* id : {"1024", "1025", "1026"}) {
            if (ButtonOf(dialog, id)->isEnabled()) {
                ++enabled;
                action = id;
            }
        }
        EXPECT_EQ(enabled, 1) << "one action at most";
        ASSERT_NE(std::string(action), "1026") << "a seal leaves no unsealing transaction";
        // Which action is right depends on where the kill fell. With a valid transaction file,
        // 1024 completes the seal; without one, 1025 removes the working directory and the day
        // stays as it was.
        const bool recover = std::string(action) == "1024";
        EXPECT_TRUE(HasLine(dialog, recover ? "   Transaction file seems to be valid ... recovery is allowed."
                                            : "   No transaction completion files found ... only allowed action is "
                                              "working directory removal."));
        Click(dialog, action);
        const std::string ok = recover ? "   Sealing session recovery OK." : "   Recursive deletion OK.";
        EXPECT_TRUE(Pump([&] { return HasLine(dialog, ok); })) << LinesOf(dialog).back();
        EXPECT_EQ(ButtonOf(dialog, "2")->text(), "Done");
        // Once done, the action must be off, so it cannot be run a second time on a directory that
        // is gone.
        EXPECT_FALSE(ButtonOf(dialog, action)->isEnabled());
        *lines = LinesOf(dialog);
        if (recover) dialog->grab().save(kittest::ScreenshotPath("pellucan-dialog-136.png"));
        // Set just before the closing click, so the wait in started passes only if the script got
        // through its assertions.
        handled = true;
        Click(dialog, "2");
    });
    PellucanOptions options;
    options.started = [&](VindrelUserInterface& window) {
        ShutsDownOnReturn closes{window};
        if (interrupted) {
            // The script's flag alone would be too early: the dialog is still closing then, and
            // the sealer counts as busy until it is done.
            EXPECT_TRUE(Pump([&] { return handled && !window.SealerBusy(); })) << "no recovery was offered";
            ASSERT_FALSE(scripted.Messages().empty());
            EXPECT_NE(scripted.Messages()[0].text.find("interrupted"), std::string::npos);
        } else {
            // There is no event to wait for when nothing should happen, so fifty rounds of events
            // give a wrong offer time to show itself.
            for (int i = 0; i < 50; ++i) QCoreApplication::processEvents();
            EXPECT_TRUE(scripted.Messages().empty()) << "recovery offered without a working directory";
        }
        window.Shutdown();
    };
    EXPECT_EQ(RunPellucan({"-sealingMode"}, options), 0);
}

// A full seal on one copy gives the number of changes and the expected result. Fresh copies are
// then killed at five points along that count, and each recovery is compared with the untouched
// day and with the full seal.
TEST(PellucanSealerRecovery, KilledWhileSealingTheNextStartOffersRecoveryThatEndsInAConsistentDay) {
    setenv("TZ", "UTC", 1);
    tzset();
    testsupport::TempDir dir;
    const std::string pristine = dir.file("Pristine");
    // This copy is never sealed. It is the reference for every check on original bytes and the
    // source of each run's tree.
    WriteSealerDay(pristine);
    const std::string keyFile = dir.file("test.key");
    WriteTestKeyFile(keyFile);
    kittest::EnsureApplication();

    // A whole seal, to count the changes it makes to the recordings.
    const std::string whole = dir.file("Whole");
    ASSERT_TRUE(sealingtest::CopyTree(pristine, whole));
    int changes = 0;
    ASSERT_EQ(RunSealStep(0, whole, keyFile, dir.file("count"), &changes), 0);
    // More than ten changes keep the five kill points apart. With 11 they are 1, 2, 5, 8 and 10;
    // with very few, two would be equal and share a folder name.
    ASSERT_GT(changes, 10);
    EXPECT_EQ(sealingtest::UnrecoverableOriginals(pristine + "/Recordings", whole + "/Recordings"), "");
    // The checksums are kept in memory, so the sealed tree itself can go before the runs begin.
    const auto sealedDay = sealingtest::Checksums(whole + "/Recordings");
    std::printf("a whole seal: %d changes, %zu entries in the recordings\n", changes, sealedDay.size());
    // Without sealed files here, the later comparison with a sealed day would prove nothing.
    ASSERT_GE(std::count_if(sealedDay.begin(), sealedDay.end(), [](const auto& f) { return IsSealedFile(f.first); }), 3);
    sealingtest::RemoveTree(whole);

    bool sawUntouched = false, sawSealed = false;
    // Integer division rounds down: for 41 changes the kills fall at 1, 10, 20, 30 and 40. The
    // first and last stand close to the two ends, where little is done or little is left.
    for (int k : {1, changes / 4, changes / 2, (3 * changes) / 4, changes - 1}) {
        SCOPED_TRACE("killed at change " + std::to_string(k) + " of " + std::to_string(changes));
        const std::string root = dir.file("Run" + std::to_string(k));
        ASSERT_TRUE(sealingtest::CopyTree(pristine, root));
        const std::string recordings = root + "/Recordings";
        EXPECT_EQ(RunSealStep(k, root, keyFile, dir.file("count"), nullptr), -1) << "the sealer was not killed";
        // Checked before recovery too, since a kill at any of these points must already leave each
        // original within reach; recovery may not be what saves it.
        EXPECT_EQ(sealingtest::UnrecoverableOriginals(pristine + "/Recordings", recordings), "");
        std::vector<std::string> lines;
        RecoverInSealingMode(root, &lines);
        EXPECT_FALSE(plat::fs::Exists(recordings + "/SealingWorkInProgress"));
        EXPECT_EQ(sealingtest::UnrecoverableOriginals(pristine + "/Recordings", recordings), "");
        // The same checksums as the pristine day mean the kill came before the commit and recovery
        // took the seal back.
        if (sealingtest::Checksums(recordings) == sealingtest::Checksums(pristine + "/Recordings")) {
            sawUntouched = true;
        } else {
            // Sealed as a seal that ran to its end seals it: the same files,
            // the plain ones byte for byte (a sealed file's bytes differ
            // with each run's initialisation vectors).
            const auto day = sealingtest::Checksums(recordings);
            for (const auto& [file, sum] : day) {
                // Files too many are named one by one first, because the size check after this
                // loop ends the test and would give only the two counts.
                if (!sealedDay.count(file)) ADD_FAILURE() << "not in a sealed day: " << file;
            }
            ASSERT_EQ(day.size(), sealedDay.size());
            // With equal sizes, finding each expected name also proves that no other file is
            // there.
            for (const auto& [file, sum] : sealedDay) {
                ASSERT_EQ(day.count(file), 1u) << file;
                if (!IsSealedFile(file)) {
                    EXPECT_EQ(day.at(file), sum) << file;
                }
            }
            sawSealed = true;
        }
        sealingtest::RemoveTree(root);
    }
    // Both outcomes must occur, or the five points would have tested removal or completion alone.
    EXPECT_TRUE(sawUntouched && sawSealed) << "the kills met only one side of the commit";
}

// The findings the dialog reads from hand-made working directories, and the
// one action each allows.
TEST(PellucanSealerRecovery, TheDialogNamesWhatItFindsAndOffersOnlyTheSafeAction) {
    testsupport::TempDir dir;
    kittest::EnsureApplication();
    // These paths are relative to a recordings folder; each case puts its own in front.
    const std::string work = "/SealingWorkInProgress";
    const std::string sealingFile = work + "/ENCRYPTION_COMPLETE_MOVE_IN_PROGRESS.xml";
    const std::string unsealingFile = work + "/DECRYPTION_COMPLETE_MOVE_IN_PROGRESS.xml";
    const char* kValid = "   Transaction file seems to be valid ... recovery is allowed.";
    const char* kCorrupt = "   Transaction file seems to be corrupt ... only allowed action is working directory removal.";
    struct Case {
        const char* what;
        std::function<void(const std::string& recordings)> make;
        std::vector<std::string> lines;  // after the "Recovering any sessions" line
        const char* enabled;             // the one action offered, or null
    } cases[] = {
        {"no working directory", [](const std::string&) {},
         {"No working directory found!  There is no session to be recovered."}, nullptr},
        {"a working directory without a transaction file",
         [&](const std::string& r) { std::filesystem::create_directories(r + work); },
         {"   Found a working directory in the archive, an unfinished sealing operation was likely interrupted.",
          "   No transaction completion files found ... only allowed action is working directory removal."},
         "1025"},
        {"a truncated unsealing transaction file",
         [&](const std::string& r) {
             // The text breaks off inside its first tag, so it cannot be read as a transaction.
             // Being present, the file still gets its own line before the verdict.
             std::filesystem::create_directories(r + work);
             ASSERT_TRUE(testsupport::WriteWholeFile(r + unsealingFile, "<UnsealingTransac"));
         },
         {"   Found a working directory in the archive, an unfinished sealing operation was likely interrupted.",
          "   Found an unsealing transaction completion file ... ", kCorrupt},
         "1025"},
        {"both transaction files",
         [&](const std::string& r) {
             // Two transaction files leave it open which operation to finish, so neither file's
             // content is judged and none of the three actions is offered.
             std::filesystem::create_directories(r + work);
             ASSERT_TRUE(testsupport::WriteWholeFile(r + sealingFile, "<x/>"));
             ASSERT_TRUE(testsupport::WriteWholeFile(r + unsealingFile, "<x/>"));
         },
         {"   Found a working directory in the archive, an unfinished sealing operation was likely interrupted.",
          "   Both sealing and unsealing transaction completion files were found!  This is very bad; Auto recovery "
          "is not possible."},
         nullptr},
    };
    (void)kValid;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // n goes up here, so in the rest of the body it is the case's number counted from 1. Each
        // case gets a folder of its own, and none sees another's working directory.
        const std::string recordings = dir.file("Case" + std::to_string(n++)) + "/Recordings";
        std::filesystem::create_directories(recordings);
        c.make(recordings);
        // The dialog is never shown or run as modal. It starts looking when it is built, and Pump
        // delivers its results.
        SessionRecoveryDialog dialog(nullptr, {recordings});
        ASSERT_TRUE(Pump([&] { return !dialog.Working(); }));
        std::vector<std::string> expected = {"Recovering any sessions found in \"" + recordings + "\" ..."};
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(LinesOf(&dialog), expected);
        for (const char* id : {"1024", "1025", "1026"}) {
            // The null test comes first, because a std::string must not be built from a null
            // pointer. For a case without an action, all three buttons are expected off.
            EXPECT_EQ(ButtonOf(&dialog, id)->isEnabled(), c.enabled && std::string(c.enabled) == id) << id;
        }
        EXPECT_EQ(ButtonOf(&dialog, "2")->text(), "Cancel");
        // n is 2 for the second case, the empty working directory. The truncated file's case also
        // offers 1025, but removal is carried out only here.
        if (c.enabled && std::string(c.enabled) == "1025" && n == 2) {
            // An empty working directory holds nothing of the day: it goes.
            Click(&dialog, "1025");
            ASSERT_TRUE(Pump([&] { return HasLine(&dialog, "   Recursive deletion OK."); })) << LinesOf(&dialog).back();
            EXPECT_FALSE(plat::fs::Exists(recordings + work));
            EXPECT_EQ(ButtonOf(&dialog, "2")->text(), "Done");
            EXPECT_FALSE(ButtonOf(&dialog, "1025")->isEnabled());
        }
    }
    // A seal whose first move of a sealed file into place failed, and whose
    // transaction file was then lost: the working directory holds the only
    // copy of a recording. Removal is refused and setting it aside offered.
    {
        const std::string root = dir.file("OnlyCopy");
        sealingtest::DayLayout layout;
        ASSERT_TRUE(sealingtest::WriteDay(root, &layout));
        const std::string recordings = root + "/Recordings";
        {
            sealingtest::OpenedDay day;
            // The day is opened in an inner scope, so its session is gone before the dialog works
            // on the same folder.
            ASSERT_TRUE(sealingtest::OpenDay(recordings, &day));
            // Set after the day is open and cleared right after the seal, so the injected error
            // meets the seal and not the dialog's own file operations.
            plat::fs::SetFileOperationHookForTesting(FailFirstSealedMove);
            const std::vector<uint8_t> key = sealingtest::TestKey();
            // The seal must report failure. The sealed audio file it could not move stays behind
            // in the working directory.
            EXPECT_FALSE(day.sealing->sealTimeRange(sealingtest::kRangeStart, sealingtest::kRangeEnd, key.data(),
                                                    static_cast<uint32_t>(key.size()), ""));
            plat::fs::SetFileOperationHookForTesting(nullptr);
        }
        // Emptying the transaction file takes away the record of the moves, so the dialog can no
        // longer complete them and calls the file corrupt.
        ASSERT_TRUE(testsupport::WriteWholeFile(recordings + sealingFile, ""));
        SessionRecoveryDialog dialog(nullptr, {recordings});
        ASSERT_TRUE(Pump([&] { return !dialog.Working(); }));
        EXPECT_TRUE(HasLine(&dialog, kCorrupt));
        Click(&dialog, "1025");
        // Waits for both conditions: the removal attempt has to be over, and only its refusal
        // brings up the button that sets the directory aside.
        ASSERT_TRUE(Pump([&] { return !dialog.Working() && ButtonOf(&dialog, "1027")->isEnabled(); }))
            << LinesOf(&dialog).back();
        EXPECT_TRUE(HasLine(&dialog, "   Recursive deletion FAILED!  Are there open files in the working directory?"));
        EXPECT_TRUE(plat::fs::Exists(recordings + work)) << "the only copy was removed";
        Click(&dialog, "1027");
        ASSERT_TRUE(Pump([&] { return HasLine(&dialog, "   Setting the working directory aside OK."); }))
            << LinesOf(&dialog).back();
        EXPECT_FALSE(plat::fs::Exists(recordings + work));
        int asideFolders = 0;
        // Searching from position 0 only matches names that start with the prefix. Each match adds
        // 1, so the sum is the number of folders set aside.
        for (const auto& entry : std::filesystem::directory_iterator(recordings))
            asideFolders += entry.path().filename().string().rfind("SealingWorkInProgress.bad-", 0) == 0;
        EXPECT_EQ(asideFolders, 1) << "the working directory is kept aside";
        EXPECT_EQ(ButtonOf(&dialog, "2")->text(), "Done");
    }

    // Without a recordings path there is nothing to look in.
    SessionRecoveryDialog none(nullptr, {});
    // Read without pumping events, so the constructor itself must have written the line. With no
    // path to name, the usual "Recovering any sessions" line is absent.
    EXPECT_EQ(LinesOf(&none), std::vector<std::string>{
                                  "Error!  No recordings path configured.  Can't attempt recovery with a recordings path."});
    // With nowhere to look, no action may be offered.
    for (const char* id : {"1024", "1025", "1026"}) EXPECT_FALSE(ButtonOf(&none, id)->isEnabled());
}

// The held sealer's threads still write the files they hold open in the
// working directory (only closes, syncs, renames and removals wait for the
// release), so what stands still while it is held is everything else.
std::map<std::string, std::string> ChecksumsOutsideTheWork(const std::string& recordings) {
    auto sums = sealingtest::Checksums(recordings);
    std::erase_if(sums, [](const auto& entry) {
        // The slash limits the match to what lies inside the directory. The entry for the
        // directory itself is kept, so its removal would show, and so would a folder such as
        // "SealingWorkInProgress.bad-1".
        const std::string work = "SealingWorkInProgress/";
        return entry.first.rfind(work, 0) == 0 && entry.first != work;
    });
    return sums;
}

// Every change this process makes to a recordings tree.
std::atomic<int> ownChanges{0};
// Counts the operation when it is asked for, even if it then fails, and returns 0 so that it goes
// ahead. The counter is atomic because file operations can come from worker threads.
int CountOwnChange(plat::fs::FileOperation, const std::string& path, const std::string&) {
    if (path.find("/Recordings/") != std::string::npos) ++ownChanges;
    return 0;
}

// A second sealer on recordings another sealer is sealing: its seal is
// refused with the lock's message and its recovery touches nothing; the
// first sealer then finishes its seal.
TEST(PellucanSealerRecovery, ASecondSealerIsRefusedWhileTheFirstSealsTheSameRecordings) {
    setenv("TZ", "UTC", 1);
    tzset();
    testsupport::TempDir dir;
    const std::string root = dir.file("Archive");
    WriteSealerDay(root);
    const std::string pristine = dir.file("Pristine");
    // Copied before the first sealer starts, so it holds the plain recordings for the final check.
    ASSERT_TRUE(sealingtest::CopyTree(root, pristine));
    const std::string keyFile = dir.file("test.key");
    WriteTestKeyFile(keyFile);
    const std::string count = dir.file("count");
    // The child waits on this pipe while held, so the pipe has to exist before the child starts.
    ASSERT_EQ(mkfifo((count + ".release").c_str(), 0600), 0);
    kittest::EnsureApplication();

    plat::proc::ChildProcess first;
    // The minus sign makes the child stop and hold at the change instead of being killed there. It
    // marks the stop with the .held file and keeps its grip on the recordings.
    ASSERT_TRUE(first.Start(testsupport::BuildTreeFile(SEAL_STEP_PATH),
                            {"-20", root, keyFile, kPassphrase, std::to_string(kStart), std::to_string(kEnd), count}));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return plat::fs::Exists(count + ".held"); }))
        << "the first sealer did not reach its seal";
    const std::string recordings = root + "/Recordings";
    // Taken while the first sealer stands still, so a later difference can only come from the
    // second one.
    const auto during = ChecksumsOutsideTheWork(recordings);
    // Reset before the hook goes in, so the setup is not counted. The first sealer is a process of
    // its own, and its changes never reach this counter.
    ownChanges = 0;
    plat::fs::SetFileOperationHookForTesting(CountOwnChange);

    PellucanOptions options;
    options.started = [&](VindrelUserInterface& window) {
        ShutsDownOnReturn closes{window};
        // No live refresh: a pass would reset the marks before the dialog takes them.
        window.SetAutoRefresh(false);
        window.SelectSession(root, kLocation, 2024, 4, 22);
        // The marks belong to the open day, so they are set only after the session has opened.
        ASSERT_TRUE(Pump([&] { return window.Session().opened; }));
        window.TimeSliderControl()->SetSelectionStart(kStart);
        window.TimeSliderControl()->SetSelectionEnd(kEnd);
        window.Sealer().keyFile = keyFile;
        // The working directory of the running seal: Seal offers recovery,
        // which is refused while the first sealer holds the recordings.
        plat::gui::ScriptedDialogs scripted;
        scripted.Answer(plat::gui::kIdYes);
        bool recoveryTried = false;
        auto driver = WhenDialogOpens("136", [&](QDialog* dialog) {
            // Either action can be on, depending on whether the held seal has written its
            // transaction file yet. Both have to be refused, so the script takes the one it is
            // given.
            ASSERT_TRUE(Pump([&] { return ButtonOf(dialog, "1025")->isEnabled() || ButtonOf(dialog, "1024")->isEnabled(); }));
            Click(dialog, ButtonOf(dialog, "1025")->isEnabled() ? "1025" : "1024");
            EXPECT_TRUE(Pump([&] {
                const auto lines = LinesOf(dialog);
                // The action's outcome is the last line, so waiting for FAILED! there means the
                // attempt has ended in refusal.
                return lines.back().find("FAILED!") != std::string::npos;
            })) << LinesOf(dialog).back();
            recoveryTried = true;
            Click(dialog, "2");
        });
        window.RunCommand(32789);
        // The command returns before its dialogs have run, so the test waits for the script and
        // then for the sealer to be idle again.
        ASSERT_TRUE(Pump([&] { return recoveryTried && !window.SealerBusy(); }));
        ASSERT_FALSE(scripted.Messages().empty());
        EXPECT_NE(scripted.Messages()[0].text.find("interrupted"), std::string::npos);
        EXPECT_EQ(ChecksumsOutsideTheWork(recordings), during) << "the second sealer changed the recordings";
        // Adds to the checksums, which leave out the working directory's contents and would miss a
        // change that was undone again. The counter sees both.
        EXPECT_EQ(ownChanges.load(), 0) << "the second sealer changed the recordings";
        window.Shutdown();
    };
    EXPECT_EQ(RunPellucan({"-sealingMode"}, options), 0);
    // The hook stays in place until the program has ended, so changes made while it shuts down are
    // counted as well.
    plat::fs::SetFileOperationHookForTesting(nullptr);

    // Released, the first sealer finishes its seal.
    {
        // Opening a pipe for writing blocks until the other side has it open for reading, so the
        // byte cannot be sent before the child is ready for it.
        const int fd = open((count + ".release").c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "x", 1), 1);
        close(fd);
    }
    // Up to two minutes, given in milliseconds, for the rest of the seal.
    ASSERT_TRUE(first.Wait(120000));
    EXPECT_EQ(first.ExitCode(), 0);
    EXPECT_FALSE(plat::fs::Exists(recordings + "/SealingWorkInProgress"));
    // The first seal must come out whole although a second sealer tried to recover its working
    // directory halfway through.
    EXPECT_EQ(sealingtest::UnrecoverableOriginals(pristine + "/Recordings", recordings), "");
}

}  // namespace
