#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The values of a video file's text header: the first frame's UTC epoch
// time, the counter frequency, the frame size, the target rate and the frame
// encoding. ToText fills the fixed header template with them; readers of the
// files (player, splitter, sealer, exporter) parse that text.
class HxvFileHeaderInfo {
public:
    double startTime = 0.0;
    int64_t counterFrequency = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t frameRate = 0;
    std::string encoding;

    // The header text, without a terminating zero. Numbers are C-locale:
    // start time as FormatStartTime gives it; the frequency's low 32 bits,
    // size and rate "%d".
    std::vector<uint8_t> ToText() const;
    // Whole seconds, ".", and the three digits of the milliseconds that the
    // file's name carries for the same time (cut, never rounded up into the
    // next millisecond).
    static std::string FormatStartTime(double time);
    // Reads the values back from a header text (the document's root element
    // whatever its name; "Start_Time" as a double, the four numbers as
    // integers, "Frame_Encoding" as text). True only when all six are
    // present and the size and rate are in the readers' range
    // (HxvFileHeader::isFrameSizeInRange); a missing one leaves its field as
    // it was.
    bool FromText(const uint8_t* text, size_t length);
    static const char* Template();
    // Where the frame rate's digits stand in a header text of ToText, and how
    // many there are; false (nothing set) when the text has no rate.
    static bool FindFrameRateDigits(const std::vector<uint8_t>& text, uint64_t* position, size_t* count);
};
