// The startup manager's rules without a window: the root scan over jobs the
// engine recorded, the settings file, the texts and the launches of
// programs that record their arguments.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "CommonLibrary/AutoloadFile.h"
#include "CommonLibrary/RecorderInstances.h"
#include "CommonLibrary/audioVideo/tests/EngineChannelFile.h"
#include "platform/fs/fs.h"
#include "tools/testsupport/temp_dir.h"
#include "utilities/hestler/HestlerLaunch.h"
#include "utilities/hestler/HestlerSettings.h"
#include "utilities/hestler/JobTexts.h"
#include "utilities/hestler/RecordedJobInfo.h"

namespace {

namespace fs = std::filesystem;

// 2024-01-05 and 2024-01-06, 10:00 UTC.
constexpr double kDayOne = 1704448800.0;
// 86400 seconds later, so the second recording lands in a day folder of its own.
constexpr double kDayTwo = kDayOne + 86400.0;

// Adds up the MP3 sizes straight from the file system, giving the scan test a figure that does not
// come from the code under test. Sub-folders are not entered.
uint64_t Channel0Bytes(const std::string& dayFolder) {
    uint64_t total = 0;
    for (const auto& entry : fs::directory_iterator(dayFolder)) {
        if (entry.path().extension() == ".mp3") total += entry.file_size();
    }
    return total;
}

// A program that writes its arguments, one a line, to <its path>.args.
void WriteArgvRecorder(const std::string& path) {
    // $0 is the path the script was started by, so programs/Ostravel writes
    // programs/Ostravel.args. The quoted "$@" keeps an argument with spaces on one line. The
    // stream is a temporary, closed at the end of this statement, so the script is complete before
    // it is run.
    std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n";
    // A file made by ofstream has no execute permission, and the launch would fail without it.
    chmod(path.c_str(), 0755);
}

// 000 is the one channel folder that the scan measures.
std::string DayFolder(const std::string& recordings, const char* day) {
    return recordings + "/000/" + day;
}

// Records two days with the engine, scans the root twice with the same reported set, and checks
// the hours against the sizes on disk.
TEST(HestlerScan, ListsEngineRecordedJobsWithTheirHoursAndLeavesRefusedFoldersOut) {
    testsupport::TempDir dir;
    const std::string root = dir.path();
    const std::string recordings = root + "/hearing/Recordings";
    {
        // The inner block destroys the recording object before the scan reads its files.
        mediatest::EngineRecording recording(recordings, "hearing", 2, false);
        ASSERT_TRUE(recording.Start(kDayOne));
        ASSERT_TRUE(recording.Append(3.0));
        ASSERT_TRUE(recording.Stop());
        ASSERT_TRUE(recording.Start(kDayTwo));
        ASSERT_TRUE(recording.Append(2.0));
        ASSERT_TRUE(recording.Stop());
    }
    // This folder has no recordings inside, yet it must be listed as a job with zero hours. The
    // next two are refused for their names, a~b even though it has a Recordings folder, and the
    // plain file is not a folder at all.
    fs::create_directories(root + "/empty");
    fs::create_directories(root + "/a~b/Recordings/000");
    fs::create_directories(root + "/.hidden");
    std::ofstream(root + "/plain-file") << "not a job";

    std::set<std::string> reported;
    JobScan scan = ScanRecordedJobs(root, {}, &reported);
    ASSERT_EQ(scan.added.size(), 2u);
    // The refused names follow the sorted folder order, in which "." comes before "a".
    EXPECT_EQ(scan.refused, (std::vector<std::string>{".hidden", "a~b"}));
    const RecordedJobInfo& empty = scan.added[0];
    const RecordedJobInfo& hearing = scan.added[1];
    EXPECT_EQ(empty.description, "empty");
    EXPECT_EQ(empty.hoursRecorded, 0.0);
    EXPECT_TRUE(empty.recordedDays.empty());
    EXPECT_EQ(hearing.description, "hearing");
    EXPECT_EQ(hearing.root, root + "/");
    ASSERT_EQ(hearing.recordedDays.size(), 2u);
    // Local days of the two starts; the day folders name them.
    std::vector<std::string> days;
    for (const auto& entry : fs::directory_iterator(recordings + "/000")) days.push_back(entry.path().filename());
    // directory_iterator promises no order. Sorted, the day names line up with recordedDays[0] and
    // [1].
    std::sort(days.begin(), days.end());
    ASSERT_EQ(days.size(), 2u);
    // The same conversion as the scan: bytes / 4000 are seconds, and / 3600 hours. The division
    // order may differ from the scan's, which EXPECT_DOUBLE_EQ tolerates.
    const double first = Channel0Bytes(DayFolder(recordings, days[0].c_str())) / 4000.0 / 3600.0;
    const double second = Channel0Bytes(DayFolder(recordings, days[1].c_str())) / 4000.0 / 3600.0;
    EXPECT_GT(first, 0);
    EXPECT_DOUBLE_EQ(hearing.recordedDays[0].hours, first);
    EXPECT_DOUBLE_EQ(hearing.recordedDays[1].hours, second);
    EXPECT_DOUBLE_EQ(hearing.hoursRecorded, first + second);
    // One step in the third decimal of an hour is 3.6 seconds, so this short recording comes out
    // as a single step.
    EXPECT_EQ(jobtexts::HoursText(hearing.hoursRecorded), "0.001");

    // A later scan adds only new jobs, known names compared ignoring case,
    // and logs a refused folder once.
    fs::create_directories(root + "/Second");
    // "EMPTY" must match the folder "empty". Passing the same reported set is what keeps .hidden
    // and a~b out of refused this time.
    JobScan again = ScanRecordedJobs(root, {"EMPTY", "hearing"}, &reported);
    ASSERT_EQ(again.added.size(), 1u);
    EXPECT_EQ(again.added[0].description, "Second");
    EXPECT_TRUE(again.refused.empty());
}

// Pins the byte rate with a file of known size, and uses a lower-case "recordings" where the scan
// test uses "Recordings".
TEST(HestlerScan, CountsFourThousandBytesAsOneSecondAndFindsTheRecordingsFolderInAnyCase) {
    testsupport::TempDir dir;
    const std::string day = dir.path() + "/job7/recordings/000/20240105";
    fs::create_directories(day);
    // 14,400,000 bytes (sparse) are 3600 seconds.
    const std::string file = day + "/job7~659d6000~0~0~102~0.mp3";
    // truncate() needs an existing file, so an empty one is made first and then extended.
    std::ofstream(file).close();
    ASSERT_EQ(truncate(file.c_str(), 14400000), 0);
    // Look-alikes of other extensions are not counted.
    std::ofstream(day + "/job7~659d6000~0~0~102~0.mp3.bak") << "xxxx";
    // A null reported set is allowed; nothing here is refused.
    JobScan scan = ScanRecordedJobs(dir.path(), {}, nullptr);
    ASSERT_EQ(scan.added.size(), 1u);
    const RecordedJobInfo& job = scan.added[0];
    ASSERT_EQ(job.dayEntries.size(), 1u);
    EXPECT_EQ(jobtexts::HoursText(job.hoursRecorded), "1.000");
    EXPECT_EQ(jobtexts::DayHoursText(job.HoursOn(2024, 1, 5)), "1.000 Hours recorded");
    // A date without recordings gives zero rather than an error.
    EXPECT_EQ(job.HoursOn(2024, 1, 6), 0.0);
}

// Checks the cleaning rule on descriptions: letters become lower case, and spaces and punctuation
// become underscores. An accented letter becomes one underscore, not one for each of its UTF-8
// bytes. The last two cases mark the length limit: 35 characters are accepted, 36 are not.
TEST(HestlerTexts, CleansDescriptionsAndFormatsDays) {
    struct Case {
        const char* text;
        bool accepted;
        const char* cleaned;
    };
    const Case cases[] = {
        {"Q&A: Smith/Jones", true, "q_a__smith_jones"},
        {"Witness Statement 2", true, "witness_statement_2"},
        {"", true, ""},
        {"../etc~x", true, "___etc_x"},
        {"Zoë Müller", true, "zo__m_ller"},
        {"abcdefghijklmnopqrstuvwxyz012345678", true, "abcdefghijklmnopqrstuvwxyz012345678"},
        {"abcdefghijklmnopqrstuvwxyz0123456789", false, ""},
    };
    for (const Case& c : cases) {
        // The marker text shows that a refused description leaves the output string untouched.
        std::string cleaned = "unchanged";
        EXPECT_EQ(jobtexts::CleanJobDescription(c.text, &cleaned), c.accepted) << c.text;
        EXPECT_EQ(cleaned, c.accepted ? c.cleaned : "unchanged") << c.text;
    }
    // The month is padded with a zero but the day with a space, so both take two places.
    EXPECT_EQ(jobtexts::DayText(2024, 1, 5), "01/ 5/2024");
    EXPECT_EQ(jobtexts::DayText(2023, 12, 25), "12/25/2023");
    EXPECT_EQ(jobtexts::DayHoursText(1.5), "1.500 Hours recorded");
    EXPECT_EQ(jobtexts::ReviewTitle("/srv/rec"), "Sessions found in \"/srv/rec\"");
}

// Goes through a missing file, a saved root, a damaged file and a root that cannot be made, all on
// one settings path, so each step relies on what the step before left there.
TEST(HestlerSettings, KeepsTheRootAndSetsAsideAFileThatDoesNotParse) {
    testsupport::TempDir dir;
    const std::string path = dir.file("HestlerSettings.xml");
    EXPECT_EQ(hestlersettings::Load(path).root, "");
    std::string reason;
    // Neither "deep" nor the folder below it exists yet, so saving has to create both levels.
    const std::string root = dir.path() + "/deep/Recorded Content";
    ASSERT_TRUE(hestlersettings::SaveRoot(path, root, &reason)) << reason;
    EXPECT_TRUE(plat::fs::IsDirectory(root));
    EXPECT_EQ(testsupport::ReadWholeFile(path),
              "<HestlerSettings>\n    <rootDataFolder>" + root + "</rootDataFolder>\n</HestlerSettings>\n");
    EXPECT_EQ(hestlersettings::Load(path).root, root);

    // Cut off inside a tag, so the XML cannot parse.
    ASSERT_TRUE(testsupport::WriteWholeFile(path, "<HestlerSettings><rootData"));
    const hestlersettings::Loaded damaged = hestlersettings::Load(path);
    EXPECT_EQ(damaged.root, "");
    ASSERT_FALSE(damaged.setAside.empty());
    // The damaged text is kept under another name and the settings path is free again, which the
    // last check of this test also depends on.
    EXPECT_EQ(testsupport::ReadWholeFile(damaged.setAside), "<HestlerSettings><rootData");
    EXPECT_FALSE(plat::fs::Exists(path));

    // A root that cannot be made is reported, and the file is not written.
    std::ofstream(dir.file("blocker")) << "a file";
    // "blocker" is a plain file, so no folder can be made beneath it.
    EXPECT_FALSE(hestlersettings::SaveRoot(path, dir.file("blocker") + "/x", &reason));
    EXPECT_NE(reason.find("could not be created"), std::string::npos);
    EXPECT_FALSE(plat::fs::Exists(path));
    EXPECT_EQ(hestlersettings::DefaultRootFolder(), plat::fs::HomeFolder() + "/Recorded Content");
}

// The root gives the same result with or without its trailing slash. Quotes, spaces and a
// backslash in the output folder stay as they are, because each argument is an element of its own
// and needs no shell quoting.
TEST(HestlerLaunch, BuildsArgumentVectors) {
    for (const char* root : {"/data", "/data/"}) {
        EXPECT_EQ(hestlerlaunch::RecorderArgument(root, "job7"), "/data/~job7");
        EXPECT_EQ(hestlerlaunch::MixDownArguments(root, "job7", 2024, 1, 5, "/out/a \"b\" c\\"),
                  (std::vector<std::string>{"/data/job7", "job7", "20240105", "/out/a \"b\" c\\"}));
    }
}

// Uses argument-writing scripts in place of the recorder and the player, and takes one away at a
// time to see which failure is reported and what was started before it.
TEST(HestlerLaunch, StartsTheRecorderThenThePlayerAndReportsWhatCouldNotStart) {
    testsupport::TempDir dir;
    const std::string programs = dir.path() + "/programs";
    fs::create_directories(programs);
    WriteArgvRecorder(programs + "/Ostravel");
    WriteArgvRecorder(programs + "/Pellucan");
    const std::string autoload = dir.file("vindrel_autoload.xml");

    {
        // A recorder runs over this case's settings folder: it holds a slot.
        RecorderInstanceSlot running;
        std::string error;
        ASSERT_EQ(running.Take(&error), RecorderInstanceSlot::Outcome::kTaken) << error;
        hestlerlaunch::RecordResult refused =
            hestlerlaunch::LaunchRecorderAndPlayer(programs, "/rec", "job7", 2024, 1, 5, autoload);
        EXPECT_EQ(refused.outcome, hestlerlaunch::RecordOutcome::kRecorderRunning);
        EXPECT_EQ(refused.message, hestlerlaunch::kRecorderRunningText);
        EXPECT_FALSE(refused.recorder || refused.player);
        // A refusal comes before anything is written, so no autoload file is left behind.
        EXPECT_FALSE(plat::fs::Exists(autoload));
    }

    // The slot taken above was released at the end of its block; while it was held, this launch
    // would be refused as well.
    hestlerlaunch::RecordResult started =
        hestlerlaunch::LaunchRecorderAndPlayer(programs, "/rec", "job7", 2024, 1, 5, autoload);
    ASSERT_EQ(started.outcome, hestlerlaunch::RecordOutcome::kStarted) << started.message;
    // The scripts write their files while running, so both must have ended before the files are
    // read.
    ASSERT_TRUE(started.recorder->Wait(30000) && started.player->Wait(30000));
    EXPECT_EQ(testsupport::ReadWholeFile(programs + "/Ostravel.args"), "/rec/~job7\n");
    EXPECT_EQ(testsupport::ReadWholeFile(programs + "/Pellucan.args"), "-autoload\n");
    autoloadfile::Record record;
    std::string reason;
    ASSERT_TRUE(autoloadfile::Read(autoload, &record, &reason)) << reason;
    EXPECT_EQ(record.rootPath, "/rec/job7");
    EXPECT_EQ(record.location, "job7");

    // No recorder program: reported, and the player is not started.
    fs::remove(programs + "/Ostravel");
    // Clears the file left by the successful launch. Otherwise the later check that the player was
    // not started would find the old one.
    fs::remove(programs + "/Pellucan.args");
    hestlerlaunch::RecordResult noRecorder =
        hestlerlaunch::LaunchRecorderAndPlayer(programs, "/rec", "job7", 2024, 1, 5, autoload);
    EXPECT_EQ(noRecorder.outcome, hestlerlaunch::RecordOutcome::kRecorderFailed);
    EXPECT_NE(noRecorder.message.find("/Ostravel could not be started"), std::string::npos) << noRecorder.message;
    EXPECT_NE(noRecorder.message.find("player was not started"), std::string::npos);
    EXPECT_FALSE(plat::fs::Exists(programs + "/Pellucan.args"));

    // No player program, or no autoload file: reported.
    WriteArgvRecorder(programs + "/Ostravel");
    fs::remove(programs + "/Pellucan");
    hestlerlaunch::RecordResult noPlayer =
        hestlerlaunch::LaunchRecorderAndPlayer(programs, "/rec", "job7", 2024, 1, 5, autoload);
    EXPECT_EQ(noPlayer.outcome, hestlerlaunch::RecordOutcome::kPlayerFailed);
    EXPECT_NE(noPlayer.message.find("/Pellucan could not be started"), std::string::npos) << noPlayer.message;
    // The recorder is started before the player, so it is running and is still handed back when
    // the player fails.
    ASSERT_TRUE(noPlayer.recorder);
    // Lets the script finish before the temporary folder it writes into is removed.
    noPlayer.recorder->Wait(30000);
    // The folder for the autoload file does not exist. Pellucan is still missing too, yet the
    // message names the failed write, and no child is returned.
    hestlerlaunch::StartResult noAutoload =
        hestlerlaunch::LaunchPlayer(programs, "/rec", "job7", 2024, 1, 5, dir.file("missing/folder/a.xml"));
    EXPECT_FALSE(noAutoload.child);
    EXPECT_NE(noAutoload.message.find("could not be written"), std::string::npos);
}

}  // namespace
