#pragma once
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "CommonLibrary/RecordingsLock.h"
#include "export/mixdown/MixDownArguments.h"

// Mixes one recorded day of one location into one MP3 file: the session is
// opened through the media library, every channel decoded in 0.036 s steps
// and added at gain 1.0, the sum encoded to bare 16 kHz mono 32 kbit/s
// frames on several threads (ParallelMp3Encoder) and written through the
// media library's channel file writer as
// <output>/<location>~%08x~0~0~102~<ms>.mp3, named by the first channel's
// first time; the file's sound starts at that time (the codec's delay is
// taken off). The recordings of the day follow one another in the file,
// without the time between them. The file is written as <name>.part and
// renamed when complete; after a failure nothing of it stays. Memory does
// not grow with the day's length, and the mix ends when the last channel's
// data ends, also on a damaged day. The recordings folder's lock is held
// shared for the whole mix (RecordingsLock), so a day is never mixed while a
// seal, unseal or recovery changes it: the mix waits for one to end, at most
// lockWaitMs (and says so through notice as it begins to wait), and is
// refused after that, with nothing written.
//
// Nothing of the day is left out silently: a channel file that is not read
// (damaged, unreadable, a FIFO or folder under its name, a copy of another,
// frames of another format than 16 kHz mono), a folder that cannot be read
// or is not entered, audio past what a file's name and its neighbours allow
// (ChannelFileEnds.h) is named in leftOut, and the mix then ends with
// kFinishedWithOmissions instead of kFinished. The mix never holds more than
// the time the day's files cover.
//
// The output never replaces a file: when its name is taken (an earlier
// export of the day, or one being written), it takes the first free
// numbered name (ExportFileNames.h). outputPath names the file written.
class MixDownJob {
public:
    // kStopped: ended by a termination signal before the mix was complete
    // (the code a process ended by SIGTERM shows); nothing is written.
    enum ExitCode {
        kFinished = 0,
        kSessionNotOpened = -1,
        kWriteFailed = 1,
        kFinishedWithOmissions = 2,
        kStopped = 128 + 15
    };
    struct Result {
        int exitCode = kSessionNotOpened;
        std::string title;    // empty when finished
        std::string message;  // empty when finished
        std::string outputPath;
        // "<path>: <why>", one for each thing of the day not in the mix.
        std::vector<std::string> leftOut;
    };
    // Called with 0..100 as the first channel's span is covered.
    using Progress = std::function<void(int percent)>;
    // Called (on the job's thread) with what the job waits for, as it
    // begins to wait.
    using Notice = std::function<void(const std::string& text)>;

    // threads: the encoder's threads; 0 = four, no more than the cores.
    // stop, when set (from a signal handler: it is only read), ends the
    // mix between two batches of rounds with kStopped.
    static Result Run(const MixDownArguments& args, const Progress& progress, int threads = 0,
                      int lockWaitMs = RecordingsLock::kReaderWaitMs, const std::atomic<bool>* stop = nullptr,
                      const Notice& notice = nullptr);
    // Progress through the span; 100 when the span is empty.
    static int ProgressPercent(double time, double start, double end);
};
