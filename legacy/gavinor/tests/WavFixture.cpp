/*
 * Runs sox and ffmpeg as child processes to make and decode test sound, and picks WAV files apart
 * in memory. The decoders write raw 16-bit samples to a path the caller gives and read it back. If
 * the program fails they return an empty string, so a caller must check for that before comparing.
 */
#include "legacy/gavinor/tests/WavFixture.h"

#include <cstring>

#include "platform/proc/process.h"
#include "tools/testsupport/temp_dir.h"

namespace gavinor_test {

// Answers the program's exit code, or -100 if it did not start and -101 if it was stopped after
// the time limit, so 0 alone means success.
int Run(const std::string& program, const std::vector<std::string>& arguments) {
    plat::proc::ChildProcess child;
    if (!child.Start(program, arguments)) return -100;
    if (!child.Wait(120000)) {
        child.Terminate();
        return -101;
    }
    return child.ExitCode();
}

std::string WavData(const std::string& bytes, size_t* offset) {
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (bytes.compare(at, 4, "data") == 0) {
            if (offset != nullptr) *offset = at + 8;
            return bytes.substr(at + 8, size);
        }
        // A chunk of odd size is followed by a pad byte: size 5 moves on by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return std::string();
}

std::vector<int16_t> Samples(const std::string& bytes) {
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

std::string SoxDecode(const std::string& path, const std::string& rawPath) {
    if (Run("/usr/bin/sox", {"-D", path, "-t", "raw", "-e", "signed-integer", "-b", "16", rawPath}) != 0)
        return std::string();
    return testsupport::ReadWholeFile(rawPath);
}

bool FfmpegG7231Wav(const std::string& path, double seconds, const std::string& expression) {
    const std::string source = "aevalsrc=" + expression + ":s=8000:d=" + std::to_string(seconds);
    return Run("/usr/bin/ffmpeg", {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i", source,
                                   "-ac", "1", "-ar", "8000", "-c:a", "g723_1", "-b:a", "6300", "-bitexact",
                                   "-map_metadata", "-1", path}) == 0;
}

std::string FfmpegDecode(const std::string& path, const std::string& rawPath) {
    if (Run("/usr/bin/ffmpeg", {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-i", path, "-f", "s16le",
                                "-acodec", "pcm_s16le", rawPath}) != 0)
        return std::string();
    return testsupport::ReadWholeFile(rawPath);
}

}  // namespace gavinor_test
