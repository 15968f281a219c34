#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "CommonLibrary/frames/BitmapInfoHeader.h"

// What one run of tamberlo-record does.
struct RecordOptions {
    std::string root;  // the recordings root; the job's folder is made below it
    std::string job;   // the job description: folder name and file-name prefix
    double seconds = 10.0;
    int32_t channels = 2;
    int32_t rate = 48000;  // the capture device's rate
    std::vector<double> frequencies;
    std::string location;  // for a configuration without recorder; the host name when empty
    // Video for this run (the configuration file is left as it is): the
    // camera's name for the first recorder, empty for none.
    std::string videoDevice;
    std::string videoFormat = "MJPG";  // MJPG, YUY2, I420 or RGB
    int32_t videoWidth = 640;
    int32_t videoHeight = 480;
    int32_t videoRate = 10;  // frames per second
    std::string device = "tone";  // the capture device kind: tone, asio, wasapi or streaming
    std::string driver;           // asio: the driver's name
    int32_t toneBufferBlocks = 0;  // tone: the blocks its buffer holds (0: a second's worth)
    std::string input;            // wasapi: the input endpoint
    std::string loopback;         // wasapi: the loopback endpoint
};

// Opens the capture device, loads (or creates) the recorder configuration,
// builds one virtual recorder per configured location, records for the given
// time and stops. Progress goes to standard output, failures to standard
// error. Returns the process exit code: 0 when every recorder wrote its files
// (and, with a video device, the first recorder its video file); 3 when they
// were written but some recorded time is missing from them (files that could
// not be written, audio dropped while an encoder fell behind: each gap named
// on standard error as it begins and ends, and at the end); 1 when files or
// annotations are missing; 2 for bad options.
int RunRecording(const RecordOptions& options);

