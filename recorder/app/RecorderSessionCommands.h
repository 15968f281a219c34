#pragma once

// Commands of the recorder panel's record and stop buttons (QAction data and
// OnCommand ids, also sent by the panel's buttons). Ctrl+R and Ctrl+T on the
// main window give the same commands.
namespace cmd {
constexpr int kRecord = 32810;
constexpr int kStopRecording = 32811;
}  // namespace cmd
