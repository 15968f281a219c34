/*
 * Builds a day of recordings with known lengths and gaps, and reads back what an export of it left
 * behind. The same layout can be moved to another start, so a test may use the fixed date or
 * today's noon and derive the expected date text from that same number. The reading side searches
 * log and output folders and has ffprobe measure the result.
 */
#include "export/exporter/gui/tests/WendrowDay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>

#include "CommonLibrary/audioVideo/hxv/tests/HxvTestFiles.h"
#include "CommonLibrary/audioVideo/tests/EngineChannelFile.h"
#include "recorder/engine/video/tests/FfprobeRunner.h"
#include "tools/testsupport/temp_dir.h"

namespace wendrowtest {

std::vector<std::vector<std::string>> RecordDay(const std::string& root, const std::string& label, double start) {
    std::vector<std::vector<std::string>> files;
    mediatest::EngineRecording recording(root, label, 2, false);
    for (const Recording& day : kDay) {
        // Moves the day but keeps its gaps: the second recording, at kStart + 7, lands at start +
        // 7.
        const Recording r{day.start - kStart + start, day.seconds};
        EXPECT_TRUE(recording.Start(r.start));
        EXPECT_TRUE(recording.Append(r.seconds));
        EXPECT_TRUE(recording.Stop());
        files.push_back(recording.Paths());
        WriteRecorderVideo(root, r.start, 10.0, static_cast<int>(r.seconds * 10),
                           [](int i) { return PlainJpeg(160, 120, (i * 8) % 256); }, label);
    }
    return files;
}

double TodayAtNoon() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    local.tm_hour = 12;
    local.tm_min = 0;
    local.tm_sec = 0;
    // Lets mktime work out whether daylight saving holds at noon, instead of carrying over the
    // flag of the current moment.
    local.tm_isdst = -1;
    return static_cast<double>(std::mktime(&local)) + 0.25;
}

std::string QuestionDate(double start) {
    std::tm local{};
    const std::time_t t = static_cast<std::time_t>(start);
    localtime_r(&t, &local);
    char date[16];
    std::strftime(date, sizeof date, "%m/%d/%Y", &local);
    return date;
}

bool LogHolds(const std::string& logFolder, const std::string& text) {
    std::error_code error;
    // With the error code, a folder that does not exist yet gives an empty loop and false, so a
    // caller can poll before the log appears.
    for (const auto& entry : std::filesystem::directory_iterator(logFolder, error))
        if (testsupport::ReadWholeFile(entry.path()).find(text) != std::string::npos) return true;
    return false;
}

std::vector<std::string> AviFilesIn(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().extension() == ".AVI") files.push_back(entry.path());
    // Directory order is unspecified, and callers pick files by index.
    std::sort(files.begin(), files.end());
    return files;
}

double ProbedDuration(const std::string& avi) {
    std::string why;
    auto p = RunFfprobe(avi, {}, &why);
    EXPECT_FALSE(p.empty()) << avi << ": " << why;
    EXPECT_EQ(p["format.nb_streams"], "3") << avi;
    EXPECT_EQ(p["streams.stream.0.codec_name"], "mjpeg") << avi;
    EXPECT_EQ(p["streams.stream.1.codec_type"], "audio") << avi;
    std::string d = p["format.duration"];
    if (d.size() > 1 && d.front() == '"') d = d.substr(1, d.size() - 2);
    // stod throws on text that holds no number, so an empty or "N/A" duration is turned into -1
    // first.
    return d.empty() || d == "N/A" ? -1.0 : std::stod(d);
}

}  // namespace wendrowtest
