/*
 * Builds recordings roots on disk in the layout the playback code searches, and reads files back
 * for comparison. WriteChannelFile takes both the day folder and the hex time in the file name
 * from the same start, so the two agree. RecordedEngineDay instead runs the recorder tool twice
 * into one temporary folder, collects its MP3 files and keeps the result for later calls. Failed
 * steps are reported with EXPECT, so a helper still returns its value and the calling test goes
 * on.
 */
#include "legacy/gavinor/tests/DayFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>

#include "common/CUniqueFile.h"
#include "legacy/gavinor/tests/WavFixture.h"
#include "tools/testsupport/build_tree.h"
#include "tools/testsupport/temp_dir.h"

namespace gavinor_test {

std::string ChannelFileName(const std::string& location, long start, int channel, int type, const std::string& ext) {
    char name[256];
    // The start goes in as lower-case hex without a prefix: location Hall, start 1765195200,
    // channel 0, type 102 and mp3 give Hall~6936bdc0~0~0~102.mp3. A name over 255 characters would
    // be cut.
    std::snprintf(name, sizeof name, "%s~%lx~0~%d~%d.%s", location.c_str(), static_cast<unsigned long>(start),
                  channel, type, ext.c_str());
    return name;
}

std::string MakeDayFolder(const std::string& root, int channel, long time) {
    const time_t t = time;
    struct tm local {};
    // The folder is named by the local day, so the same time can land in another folder under
    // another time zone.
    localtime_r(&t, &local);
    char folder[64];
    std::snprintf(folder, sizeof folder, "/%.3d/%d%.2d%.2d", channel, local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday);
    // An existing folder is no error, so several files of one day can be written by repeated
    // calls.
    std::filesystem::create_directories(root + folder);
    return root + folder;
}

std::string WriteChannelFile(const std::string& root, int channel, const std::string& location, long start,
                             int type, const std::string& ext, const std::string& bytes) {
    const std::string path =
        MakeDayFolder(root, channel, start) + "/" + ChannelFileName(location, start, channel, type, ext);
    EXPECT_TRUE(testsupport::WriteWholeFile(path, bytes)) << path;
    return path;
}

std::string SoxGsmWav(const std::string& folder, double seconds, int frequency) {
    const std::string path = folder + "/sox-gsm.wav";
    EXPECT_EQ(Run("/usr/bin/sox", {"-n", "-r", "8000", "-c", "1", "-e", "gsm-full-rate", path, "synth",
                                   std::to_string(seconds), "sine", std::to_string(frequency)}),
              0);
    std::string bytes = testsupport::ReadWholeFile(path);
    // The file is removed once read, so a caller may pass a recordings root without leaving a
    // stray WAV file in it.
    std::filesystem::remove(path);
    return bytes;
}

std::vector<std::string> FilesEndingIn(const std::string& folder, const std::string& tail) {
    std::vector<std::string> out;
    // With the error code, a missing folder ends the loop at once and gives an empty list instead
    // of an exception.
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        const std::string path = it->path().string();
        // The size test comes before the subtraction, which is unsigned and would wrap for a path
        // shorter than tail.
        if (it->is_regular_file() && path.size() >= tail.size() &&
            path.compare(path.size() - tail.size(), tail.size(), tail) == 0)
            out.push_back(path);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string FileBytes(const std::string& path, long offset, long count) {
    const std::string bytes = testsupport::ReadWholeFile(path);
    // substr throws when the offset lies past the end, so that case answers empty here. A count
    // that is too long is merely cut: 10 bytes, offset 8, count 5 give 2 bytes.
    if (offset >= static_cast<long>(bytes.size())) return std::string();
    return bytes.substr(offset, count);
}

namespace {

// The recorded day lives as long as the test program.
struct RecordedDay {
    testsupport::TempDir dir;
    EngineDay day;
};

std::vector<std::string> ByStartTime(std::vector<std::string> files) {
    std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
        return CUniqueFile(a).GetTime() < CUniqueFile(b).GetTime();
    });
    return files;
}

}  // namespace

const EngineDay& RecordedEngineDay() {
    // A static local is initialised on the first call only, so the tool runs once however many
    // tests ask for the day.
    static const std::unique_ptr<RecordedDay> recorded = [] {
        auto made = std::make_unique<RecordedDay>();
        const std::string tool = testsupport::BuildTreeFile(TAMBERLO_RECORD_TOOL);
        for (const char* seconds : {"12", "3"}) {
            EXPECT_EQ(Run(tool, {"--root", made->dir.path(), "--job", "Court", "--channels", "2",
                                 "--seconds", seconds, "--freq", "440,880"}),
                      0);
        }
        EngineDay& day = made->day;
        day.root = made->dir.path() + "/Court/Recordings";
        day.channel0 = ByStartTime(FilesEndingIn(day.root + "/000", ".mp3"));
        day.channel1 = ByStartTime(FilesEndingIn(day.root + "/001", ".mp3"));
        // With any other number of files both starts stay 0, and no missing element is indexed.
        if (day.channel0.size() == 2) {
            day.firstStart = CUniqueFile(day.channel0[0]).GetTime();
            day.secondStart = CUniqueFile(day.channel0[1]).GetTime();
        }
        return made;
    }();
    return recorded->day;
}

}  // namespace gavinor_test
