/*
 * Turns snapshots of a recording session into messages on standard error. Report expects each
 * recorder's gap list to grow only at its end, so it remembers per location how many gaps it has
 * announced and whether the latest is still open, and prints just what changed. Summarize uses
 * none of that memory and lists the gaps afresh from the snapshot it is given. RunRecording calls
 * Report about every 20 ms while recording and Summarize once after the stop.
 */
#include "tools/record/gap_report.h"

#include <cstdio>
#include <cstring>

void GapReport::Report(const RecordingSessionStatus& status) {
    for (const auto& recorder : status.recorders) {
        // A location seen for the first time starts at 0 gaps told and none open, as the maps
        // create the entries.
        size_t& told = told_[recorder.location];
        bool& ongoing = ongoing_[recorder.location];
        for (size_t i = 0; i < recorder.gaps.size(); ++i) {
            const CVirtualRecorder::AudioGap& gap = recorder.gaps[i];
            if (i >= told) {
                std::fprintf(stderr, "tamberlo-record: recorder '%s': audio is being lost: since %s, %s\n",
                             recorder.location.c_str(), CVirtualRecorder::TimeText(gap.start).c_str(),
                             CVirtualRecorder::CauseText(gap).c_str());
                told = i + 1;
                ongoing = true;
            }
            // Only the last announced gap can still need its end line. A gap that began and ended
            // between two snapshots gets both lines in this one pass.
            if (i + 1 == told && ongoing && !gap.ongoing) {
                // An input's gap is silence in the same files.
                std::fprintf(stderr,
                             gap.FilledWithSilence()
                                 ? "tamberlo-record: recorder '%s': audio again; no audio from %s\n"
                                 : "tamberlo-record: recorder '%s': recording again in new files; audio lost from %s\n",
                             recorder.location.c_str(), CVirtualRecorder::GapText(gap).c_str());
                ongoing = false;
            }
        }
    }
    std::fflush(stderr);
}

bool GapReport::Summarize(const RecordingSessionStatus& status) {
    if (status.captureFallingBehind)
        std::fprintf(stderr, "tamberlo-record: the capture fell behind real time (%.1f s at the end)\n",
                     status.captureLagSeconds);
    bool any = false;
    for (const auto& recorder : status.recorders) {
        for (const CVirtualRecorder::AudioGap& gap : recorder.gaps) {
            // The errno alone for files that could not be written.
            const std::string why = gap.cause == CVirtualRecorder::GapCause::FilesNotWritten
                                        ? std::strerror(gap.error)
                                        : CVirtualRecorder::CauseText(gap);
            std::fprintf(stderr, "tamberlo-record: recorder '%s': audio lost from %s (%s); from %.3f to %.3f\n",
                         recorder.location.c_str(), CVirtualRecorder::GapText(gap).c_str(), why.c_str(), gap.start,
                         gap.end);
            any = true;
        }
        // The total is only printed; the result depends on the gap list alone.
        if (recorder.gapSeconds > 0.0)
            std::fprintf(stderr, "tamberlo-record: recorder '%s': %.3f s of the recording are missing\n",
                         recorder.location.c_str(), recorder.gapSeconds);
    }
    std::fflush(stderr);
    return any;
}
