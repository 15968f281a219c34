#pragma once
#include <functional>
#include <string>

#include "export/mixdown/MixDownArguments.h"

// Mixes one recorded day of one location into one MP3 file: the session is
// opened through the media library, every channel decoded in 0.036 s steps
// and added at gain 1.0, the sum encoded to bare 16 kHz mono 32 kbit/s
// frames on several threads (ParallelMp3Encoder) and written as
// <output>/<location>~%08x~0~0~102~<ms>.mp3, timed by the first channel's
// first block. The file is written as <name>.part and renamed when complete;
// after a failure nothing of it stays. A gap in the decoded audio is filled
// with silence, so the file spans the first channel's time.
class MixDownJob {
public:
    enum ExitCode { kFinished = 0, kSessionNotOpened = -1, kWriteFailed = 1 };
    struct Result {
        int exitCode = kSessionNotOpened;
        std::string title;    // empty when finished
        std::string message;  // empty when finished
        std::string outputPath;
    };
    // Called with 0..100 as the first channel's span is covered.
    using Progress = std::function<void(int percent)>;

    // threads 0 = one encoding thread per core.
    static Result Run(const MixDownArguments& args, const Progress& progress, int threads = 0);
    // Progress through the span; 100 when the span is empty.
    static int ProgressPercent(double time, double start, double end);
};
