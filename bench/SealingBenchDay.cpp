/*
 * Builds the benchmark day once and then finds it again by listing its folder. DayFiles is the
 * entry point: it records the channels and the video when the listing is incomplete, and
 * TouchedFiles extends its result with the files the sealing code lists. Run is separate and
 * starts outside programs.
 */
#include "bench/SealingBenchDay.h"

#include <sys/wait.h>
#include <unistd.h>


#include "CommonLibrary/audioVideo/session/KelVorakSession.h"
#include "bench/BenchFigures.h"
#include "CommonLibrary/audioVideo/tests/EngineChannelFile.h"
#include "platform/fs/fs.h"
#include "recorder/engine/video/HxvVideoFileWriter.h"
#include "sealing/KelVorakSealingSession.h"

namespace sealingbench {

namespace {

constexpr double kFps = 2.0;

// Writes 7200 pictures for the full hour, or 360 for a small run, and gives up at the first one
// refused.
bool WriteVideo() {
    HxvFileHeaderInfo info;
    info.startTime = kStart;
    info.counterFrequency = 1000000000;
    info.width = 320;
    info.height = 240;
    info.frameRate = static_cast<int32_t>(kFps);
    info.encoding = "JPEG";
    HxvVideoFileWriter writer;
    if (!writer.Open(Recordings(), &info, "Bench", kStart)) return false;
    std::vector<uint8_t> picture(12000, 0x55);  // a picture's bytes between its markers
    // JPEG's start and end markers; the filler between them is no real image data.
    picture[0] = 0xFF, picture[1] = 0xD8, picture[picture.size() - 2] = 0xFF, picture[picture.size() - 1] = 0xD9;
    for (int i = 0; i < static_cast<int>(DaySeconds() * kFps); ++i) {
        // Nanoseconds, to match counterFrequency, 500,000,000 apart. Starting at 5 seconds already
        // exceeds 32 bits, so the high half passed below is not zero.
        const uint64_t stamp = 5000000000ull + static_cast<uint64_t>(i * 1e9 / kFps);
        picture[2] = static_cast<uint8_t>(i);
        if (!writer.WriteFrame(static_cast<uint32_t>(stamp), static_cast<uint32_t>(stamp >> 32), kStart + i / kFps, 0,
                               0, picture.data(), static_cast<uint32_t>(picture.size())))
            return false;
    }
    writer.Close();
    return true;
}

}  // namespace

double DaySeconds() { return benchfig::Sized(3600.0, 180.0); }

std::string BenchFolder() {
    // The day with its mix and copies (the folders without "-day" held one without).
    return benchfig::TempFolder() + (benchfig::SmallRun() ? "/tamberlo-sealing-day-small" : "/tamberlo-sealing-day");
}
std::string Recordings() { return BenchFolder() + "/job/Recordings"; }

std::vector<std::string> DayFiles() {
    KelVorakSession session(Recordings(), "Bench", 2024, 4, 22);
    session.enumerateMediaFiles();
    std::vector<std::string> files = session.getVideoFiles();
    for (unsigned c = 0; c < session.getChannelCount(); ++c)
        for (const auto& f : session.getAudioFiles(c)) files.push_back(f);
    // Nine files: one video and eight channels. Any other count has the day recorded.
    if (files.size() == kChannels + 1) return files;
    plat::fs::CreateDirectories(Recordings());
    mediatest::EngineRecording recording(Recordings(), "Bench", kChannels, true);
    // Runs left to right and stops at the first failure, so the video is written only after the
    // channels are complete.
    if (!recording.Start(kStart) || !recording.Append(DaySeconds()) || !recording.Stop() || !WriteVideo()) return {};
    // Lists again, so a new day's paths and order come from the same enumeration as a kept one's.
    return DayFiles();
}

// An empty dayFiles means there is no day, and is returned as it is.
std::vector<std::string> TouchedFiles(const std::vector<std::string>& dayFiles) {
    std::vector<std::string> files = dayFiles;
    if (files.empty()) return files;
    // The files no decoder plays, as the seal itself lists them.
    KelVorakSession session(Recordings(), "Bench", 2024, 4, 22);
    const KelVorakSealingSession sealing(nullptr, nullptr, &session);
    for (std::string& mix : sealing.mixFilesOfDay("mix")) files.push_back(std::move(mix));
    for (std::string& copy : sealing.speechCopiesOfDay("mp3")) files.push_back(std::move(copy));
    return files;
}

// argv holds the program's name first. A failed fork, a death by signal and a nonzero exit all
// give false.
bool Run(const std::vector<std::string>& argv) {
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only when execvp fails. _exit keeps the child from running the parent's exit
        // handlers or flushing its copied stdio buffers.
        _exit(127);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace sealingbench
