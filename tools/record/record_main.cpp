// tamberlo-record: records from a capture device without a window; its
// command line is in tamberlo-record.help.
#include <cstdio>
#include <string>
#include <string_view>

#include "CommonLibrary/CCoreRecorderConfig.h"
#include "CommonLibrary/frames/BitmapInfoHeader.h"
#include "platform/fmt/c_format.h"
#include "recorder/engine/session/RecordingSession.h"
#include "tools/record/record_session.h"
#include "tools/record/tamberlo-record.help.h"

namespace {

void Usage() { std::fprintf(stderr, "%s(tamberlo-record --help tells more)\n", kProgramUsage); }

// Appends the comma-separated values to out, so "440,880" adds 440 and then 880, and a repeated
// --freq extends the list. Empty text adds nothing and succeeds, and a trailing comma is accepted.
// Values read before a bad one stay in out.
bool ParseFrequencies(std::string_view text, std::vector<double>* out) {
    while (!text.empty()) {
        const size_t comma = text.find(',');
        double value = 0.0;
        if (!plat::ParseDouble(text.substr(0, comma), &value) || value < 0.0) return false;
        out->push_back(value);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    }
    return true;
}

// "WxH", both 1..8192.
bool ParseSize(std::string_view text, int32_t* width, int32_t* height) {
    // Splits at the first x: "640x480" gives 640 and 480. The outputs may already be written when
    // the result is false, so a caller must not use them then.
    const size_t x = text.find('x');
    if (x == std::string_view::npos) return false;
    return plat::ParseInt32(text.substr(0, x), width) && plat::ParseInt32(text.substr(x + 1), height) &&
           *width >= 1 && *width <= 8192 && *height >= 1 && *height <= 8192;
}

}  // namespace

// Reads the arguments in order into the options and stops at the first bad one with exit code 2.
// No device or file is opened before RunRecording, whose result becomes the exit code.
int main(int argc, char** argv) {
    RecordOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Every option except the help takes a value, so one standing last is refused below.
        const bool hasValue = i + 1 < argc;
        bool ok = true;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kProgramHelp, stdout);
            return 0;
        } else if (!hasValue) {
            ok = false;
        } else if (arg == "--root") {
            options.root = argv[++i];
        } else if (arg == "--job") {
            options.job = argv[++i];
        } else if (arg == "--location") {
            options.location = argv[++i];
        } else if (arg == "--seconds") {
            ok = plat::ParseDouble(argv[++i], &options.seconds) && options.seconds > 0.0 && options.seconds <= 86400.0;
        } else if (arg == "--channels") {
            ok = plat::ParseInt32(argv[++i], &options.channels) && options.channels >= 1 &&
                 options.channels <= CCoreRecorderConfig::kMaxChannelsPerRecorder;
            // This range gets a message of its own that states the limit, so it returns here
            // instead of reaching the general one.
            if (!ok) {
                std::fprintf(stderr, "tamberlo-record: --channels '%s': a recorder has 1 to %d channels\n", argv[i],
                             CCoreRecorderConfig::kMaxChannelsPerRecorder);
                return 2;
            }
        } else if (arg == "--rate") {
            ok = plat::ParseInt32(argv[++i], &options.rate) && options.rate >= 8000 && options.rate <= 192000;
        } else if (arg == "--freq") {
            ok = ParseFrequencies(argv[++i], &options.frequencies);
        } else if (arg == "--video") {
            options.videoDevice = argv[++i];
            // An empty name means no video in the options, so giving one explicitly is an error.
            ok = !options.videoDevice.empty();
        } else if (arg == "--video-format") {
            options.videoFormat = argv[++i];
            BITMAPINFOHEADER format;
            ok = MakeFrameFormatHeader(options.videoFormat, 16, 16, &format);
        } else if (arg == "--video-size") {
            ok = ParseSize(argv[++i], &options.videoWidth, &options.videoHeight);
        } else if (arg == "--fps") {
            ok = plat::ParseInt32(argv[++i], &options.videoRate) && options.videoRate >= 1 && options.videoRate <= 60;
        } else if (arg == "--device") {
            options.device = argv[++i];
            // The device kinds must be registered before Find can look one up.
            RegisterBuiltInCaptureDeviceTypes();
            ok = CaptureDeviceTypes::Find(options.device) != nullptr;
        } else if (arg == "--driver") {
            options.driver = argv[++i];
        } else if (arg == "--tone-buffer") {
            // The default 0, a second's worth, comes only from leaving the option out; a given
            // value must be 2 to 10000.
            ok = plat::ParseInt32(argv[++i], &options.toneBufferBlocks) && options.toneBufferBlocks >= 2 &&
                 options.toneBufferBlocks <= 10000;
        } else if (arg == "--input") {
            options.input = argv[++i];
        } else if (arg == "--loopback") {
            options.loopback = argv[++i];
        } else {
            ok = false;
        }
        if (!ok) {
            // After a bad value i has already moved on, so the value is named; for an unknown
            // option or a missing value it is the option itself.
            std::fprintf(stderr, "tamberlo-record: bad argument '%s'\n", argv[i]);
            Usage();
            return 2;
        }
    }
    // Checked after the loop because --device and --driver may come in either order.
    if (options.device == "asio" && options.driver.empty()) {
        std::fprintf(stderr, "tamberlo-record: --device asio needs --driver NAME\n");
        return 2;
    }
    if (options.root.empty() || options.job.empty()) {
        Usage();
        return 2;
    }
    return RunRecording(options);
}
