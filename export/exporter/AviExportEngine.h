#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "CommonLibrary/IAmLoggable.h"
#include "export/exporter/AudioSegmentTimeCollection.h"
#include "export/exporter/HxvFileReader.h"
#include "recorder/engine/video/AviOutput.h"

// One frame held by the video step: its header and its JPEG bytes.
struct VideoFrameHolder {
    HxvFrameHeaderRecord header;
    HxvFrameBuffer buffer;
};

// What one segment export is given and gives back.
struct AviExportJob {
    AudioSegmentEntry segment;                                 // channel 0's file and span
    const AudioSegmentTimeCollection* videoList = nullptr;    // the day's video files; may be null
    std::string outputFolder;
    bool includeVideo = true;
    int32_t framesPerSecond = 20;                              // audio steps (and video frames) a second
    const std::atomic<bool>* abortRequested = nullptr;         // tested before every step
    AviWriteHandle* aviFile = nullptr;                         // in: a file to continue; out: the file written
    std::string aviPath;                                       // the file created (empty when continued)
    // Called every tenth step and at the end, on the engine's thread.
    std::function<void(double secondsWritten, double totalSeconds)> progress;
    // Each log line as it is written, on the engine's thread.
    std::function<void(const std::string& line)> log;
};

struct AviExportOutcome {
    enum class Result { kOk, kAborted, kFailed };
    Result result = Result::kFailed;
    std::string reason;                 // for kFailed: the log text of the failure
    std::vector<std::string> logLines;  // every line logged, in order
    std::vector<int32_t> channelsLeftOut;  // channels past the AVI file's eight audio streams
    double secondsWritten = 0.0;
    double totalSeconds = 0.0;
    int64_t steps = 0;
    int64_t videoFramesWritten = 0;
};

// The AVI export of one audio segment: every channel's MP3 bytes copied
// undecoded into one audio stream per channel (at most eight; the rest are
// logged and reported), and the camera's JPEG frames passed through as a
// Motion-JPEG stream at one frame per audio step: the frame on screen at the
// step's audio time, the first frame repeated before the video starts and
// the last across a gap, none after the video ends. The AVI file is created
// (named after channel 0's file, extension "AVI") or continued, and left
// open for the caller to continue or close.
//
// Every early end is a failed outcome with its log text; a failed write into
// the AVI file ends the run as failed (the file, once closed, holds what was
// written). A run that reached the end of the channel files is OK even when
// the abort came after its last step. Its lines also go to the process's
// log (IAmLoggable; errors as diagnostics, the abort as basic information).
// No lock: it runs on one worker thread and shares only the abort flag.
class AviExportEngine : public IAmLoggable {
public:
    AviExportEngine() : IAmLoggable("AviExportEngine") {}

    static constexpr int32_t kMaximumAudioStreams = kAviMaxAudioChannels;

    AviExportOutcome ExportSegmentToAvi(AviExportJob& job);
    // The video step for one audio step's target time: reads on while the
    // current frame is before the target, then writes the previous frame.
    // False when the file ran out before the target (nothing written).
    // spare, when given, is the third holder the frames are read into, kept
    // from step to step so that its buffer is reused.
    static bool WriteVideoFrameForTime(HxvFileReader& reader, VideoFrameHolder& previous, VideoFrameHolder& current,
                                       double targetTime, AviWriteHandle* aviFile, int64_t* framesWritten,
                                       VideoFrameHolder* spare = nullptr);

    // The 30-byte MPEG Layer-3 wave format of the audio streams.
    static std::vector<uint8_t> Mp3WaveFormat(int32_t sampleRate, int32_t bytesPerSecond, uint16_t blockSize);
};
