#pragma once
#include <string>
#include <vector>

namespace wendrowtest {

// 2024-04-22 12:00:00.25 UTC.
inline constexpr double kStart = 1713787200.25;
// The recordings of the day: the second starts 3 s after the first ended,
// the third 6 s after the second.
struct Recording {
    double start;
    double seconds;
};
inline constexpr Recording kDay[] = {{kStart, 4.0}, {kStart + 7.0, 3.0}, {kStart + 16.0, 3.0}};

// Records the day under root (two channels by the engine, video at 10 fps
// over each recording), shifted to start at start; the channel files of
// each recording.
std::vector<std::vector<std::string>> RecordDay(const std::string& root, const std::string& label = "Court",
                                                double start = kStart);

// Noon today, local time, as epoch seconds (plus a quarter second): a start
// for the day that the recorder's export command names.
double TodayAtNoon();
// The date of that moment as Wendrow's question gives it ("MM/DD/YYYY").
std::string QuestionDate(double start);

// True when a file of the log folder holds text.
bool LogHolds(const std::string& logFolder, const std::string& text);
// The ".AVI" files of folder, sorted.
std::vector<std::string> AviFilesIn(const std::string& folder);
// The file's duration as ffprobe reads it (-1 when it gives none); fails
// the calling test unless it holds a video and two audio streams.
double ProbedDuration(const std::string& avi);

}  // namespace wendrowtest
