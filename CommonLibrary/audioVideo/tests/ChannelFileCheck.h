#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace mediatest {

// What reading one of the recorder's channel files (16 kHz, 144-byte frames)
// from start to end shows.
struct ChannelFileCheck {
    // Every byte belongs to a whole frame of the recorder's stream, and mpg123
    // decodes the file without an error.
    bool clean = false;
    std::string problem;  // why not
    double start = 0.0;   // from the file's name (the media library's reading)
    size_t frames = 0;
    double seconds = 0.0;       // frames × 0.036
    size_t samplesDecoded = 0;  // through the media library's MP3 codec
    size_t firstStampFrame = SIZE_MAX;  // the first frame with a wall-clock stamp
};

// Reads the file with the media library (chunks of whole frames through its
// mpg123 codec) and checks its frames.
ChannelFileCheck CheckChannelFile(const std::string& path);

}  // namespace mediatest
