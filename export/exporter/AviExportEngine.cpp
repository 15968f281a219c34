/*
 * Turns one recorded audio segment, with the camera video that ran beside it, into an AVI file
 * without decoding either. ExportSegmentToAvi opens the channel files, finds a matching video
 * file, makes or continues the AVI and then loops over short steps of equal length. Each step
 * copies one buffer of bytes per channel, takes the audio time of that buffer and passes it to
 * WriteVideoFrameForTime, which picks the frame for that moment. Audio therefore drives the clock
 * and video follows it. Trouble with the audio or with writing the AVI file ends the run, while a
 * video file that cannot be opened or read only costs frames.
 */
#include "export/exporter/AviExportEngine.h"

#include <algorithm>
#include <utility>

#include "CommonLibrary/ByteOrder.h"
#include "CommonLibrary/ExportFileNames.h"
#include "CommonLibrary/SessionFolders.h"
#include "CommonLibrary/frames/BitmapInfoHeader.h"
#include "export/exporter/SessionAudioFileNavigator.h"
#include "platform/fmt/c_format.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "recorder/engine/ChannelBufferCollection.h"

namespace {

// The Layer-3 fields every MPEG audio stream of our AVI files carries.
constexpr uint16_t kMp3FormatTag = 0x55;
constexpr uint16_t kMp3Id = 1;
constexpr uint32_t kMp3Flags = 2;
constexpr uint16_t kMp3FramesPerBlock = 1;
constexpr uint16_t kMp3CodecDelay = 1393;

// The latest video file that starts before start + 1 s, else the first; -1
// when the list holds none in use.
int32_t ChooseVideoFile(const AudioSegmentTimeCollection& list, double segmentStart) {
    // Entries with times of 0, such as video files without readable frames, are passed over. With
    // a segment start of 1000 and files starting at 400, 900, 1000.5 and 1300, the choice moves
    // from 400 to 900 to 1000.5 and stays there, because 1300 is not below 1001.
    int32_t chosen = -1;
    for (int32_t i = 0; i < list.GetCount(); ++i) {
        const AudioSegmentEntry* e = list.GetEntry(i);
        if (!e || !e->InUse()) continue;
        if (chosen < 0) {
            chosen = i;
            continue;
        }
        if (e->startTime < segmentStart + 1.0 && e->startTime > list.GetEntry(chosen)->startTime) chosen = i;
    }
    return chosen;
}

}  // namespace

std::vector<uint8_t> AviExportEngine::Mp3WaveFormat(int32_t sampleRate, int32_t bytesPerSecond, uint16_t blockSize) {
    // The fields are written at fixed offsets as little-endian, whatever the machine. The 12 at
    // offset 16 counts the bytes from 18 to 29, so a field added to the tail must change it too. A
    // block align of 1 lets a chunk have any length in bytes, which the steps need because they
    // are cut by time and not at MP3 frames.
    std::vector<uint8_t> f(kAviAudioFormatSize, 0);
    WriteUInt16LE(kMp3FormatTag, f.data());
    WriteUInt16LE(1, f.data() + 2);  // one channel
    WriteUInt32LE(static_cast<uint32_t>(sampleRate), f.data() + 4);
    WriteUInt32LE(static_cast<uint32_t>(bytesPerSecond), f.data() + 8);
    WriteUInt16LE(1, f.data() + 12);   // block align
    WriteUInt16LE(0, f.data() + 14);   // bits per sample
    WriteUInt16LE(12, f.data() + 16);  // extra bytes
    WriteUInt16LE(kMp3Id, f.data() + 18);
    WriteUInt32LE(kMp3Flags, f.data() + 20);
    WriteUInt16LE(blockSize, f.data() + 24);
    WriteUInt16LE(kMp3FramesPerBlock, f.data() + 26);
    WriteUInt16LE(kMp3CodecDelay, f.data() + 28);
    return f;
}

bool AviExportEngine::WriteVideoFrameForTime(HxvFileReader& reader, VideoFrameHolder& previous,
                                             VideoFrameHolder& current, double targetTime, AviWriteHandle* aviFile,
                                             int64_t* framesWritten, VideoFrameHolder* spare) {
    VideoFrameHolder local;
    VideoFrameHolder& next = spare ? *spare : local;
    // On leaving the loop, previous is the last frame before the target and current the first at
    // or after it. With frames at 10.00 and 10.05 held and a target of 10.12, it reads 10.10 and
    // 10.15, then writes 10.10. When current is already late enough nothing is read and previous
    // is written again. A failed read touches only next, so both held frames survive it.
    while (current.header.epochTime < targetTime) {
        if (!reader.ReadFrame(&next.header, &next.buffer)) return false;
        // The holders trade places, so their buffers are reused, never copied.
        std::swap(previous, current);
        std::swap(current, next);
    }
    // Without an AVI file the frames only move on. A failed write is not counted and still returns
    // true, since the result tells only whether the reader reached the target; the caller looks at
    // the file's error flag for the rest.
    if (aviFile && previous.buffer.filled > 0 &&
        WriteAviVideoFrame(aviFile, previous.buffer.bytes.data(), previous.buffer.filled, true) == AVIERR_OK &&
        framesWritten)
        ++*framesWritten;
    return true;
}

AviExportOutcome AviExportEngine::ExportSegmentToAvi(AviExportJob& job) {
    AviExportOutcome out;
    const auto log = [&](const std::string& line, int32_t type = LogTypeDiagnostic) {
        out.logLines.push_back(line);
        Log(line, type);
        if (job.log) job.log(line);
    };
    // Returns the outcome as it stands, so the steps and seconds counted before the failure stay
    // in it. It does not close job.aviFile: a file opened earlier in the run is still the caller's
    // to close.
    const auto fail = [&](const std::string& line) {
        log(line);
        out.result = AviExportOutcome::Result::kFailed;
        out.reason = line;
        return out;
    };
    const auto report = [&] {
        if (job.progress) job.progress(out.secondsWritten, out.totalSeconds);
    };
    // Tested first because the step sizes below are divided by this rate.
    if (job.framesPerSecond <= 0) return fail("ERROR: frames per second must be above 0");

    // 1. The segment's channels.
    SessionAudioFileNavigator navigator;
    if (!navigator.OpenAndParseFirstHeader(job.segment.Path()))
        return fail("ERROR: Failed: SessionAudioFileNavigator::OpenAndParseFirstHeader(): " + navigator.GetErrorText());
    const double segmentStart = navigator.GetSegmentStartTime();
    // At 32 kbit/s this gives 32000 / 8 = 4000 bytes a second, and at 20 steps a second each step
    // then holds 200 bytes, or 0.05 s of sound.
    const auto bytesPerSecond =
        static_cast<int32_t>(static_cast<double>(static_cast<uint32_t>(navigator.GetBitRateKbps() * 1000)) / 8.0);
    const auto bytesPerStep = static_cast<int32_t>(static_cast<double>(bytesPerSecond) / job.framesPerSecond);
    const auto samplesPerStep = static_cast<int32_t>(static_cast<double>(navigator.GetSampleRate()) / job.framesPerSecond);
    // The fraction was dropped above, so more steps a second than bytes a second comes out as 0. A
    // bit rate of 0 is caught here as well, which keeps the later division by bytesPerSecond from
    // meeting a zero.
    if (bytesPerStep <= 0) return fail("ERROR: a step holds no bytes at this frame rate");

    // 2. The video file on screen at the segment's start.
    HxvFileReader reader;
    // These three holders live for the whole segment and rotate through WriteVideoFrameForTime.
    VideoFrameHolder previous, current, spare;
    bool videoActive = false;
    int32_t videoIndex = -1;
    if (job.includeVideo && job.videoList) {
        videoIndex = ChooseVideoFile(*job.videoList, segmentStart);
        double fileStart = 0, firstFrame = 0;
        if (videoIndex >= 0 && reader.Open(job.videoList->GetEntry(videoIndex)->Path(), &fileStart, &firstFrame)) {
            log(plat::Format("Video opened successfully. StartTS=%.3f", fileStart));
            double at = 0;
            HxvFrameHeaderRecord peeked;
            // Two frames must be loaded before the steps begin, because the video step compares
            // against current but writes previous. If the seek or one of the reads fails,
            // videoActive stays false and the segment is exported with sound only; later video
            // files are not tried either.
            videoActive = reader.SeekEstimated(segmentStart, &at) && reader.PeekFrameHeader(&peeked) &&
                          reader.ReadFrame(&previous.header, &previous.buffer) &&
                          reader.ReadFrame(&current.header, &current.buffer);
        } else if (videoIndex >= 0) {
            log("ERROR: Failed to open video file");
        }
    }

    // 3. Buffers of one step per channel.
    const int32_t channels = navigator.GetChannelCount();
    ChannelBufferCollection buffers;
    if (!buffers.AllocateNonPCM(bytesPerStep, samplesPerStep, navigator.GetSampleRate(), channels))
        return fail("ERROR: Failed : channelBufferCollection.AllocateNonPCM()");
    // The pointers are taken once and used in every step, while the collection they come from is
    // refilled by each read.
    std::vector<SimpleBuffer*> channelBuffers;
    for (int32_t c = 0; c < channels; ++c) channelBuffers.push_back(buffers.GetBufferForChannel(c));

    // 4, 5. Progress and position.
    out.totalSeconds = job.segment.endTime - job.segment.startTime;
    report();
    // Everything up to here can fail without leaving a file in the output folder, so keep such
    // checks ahead of step 6.
    if (!navigator.SetPositionByTime(segmentStart))
        return fail("ERROR: Failed: SessionAudioFileNavigator::SetPositionByTime(): " + navigator.GetErrorText());

    // 6. The AVI file: continued, or new, named after channel 0's file.
    const int32_t aviChannels = std::min(channels, kMaximumAudioStreams);
    // With ten channels and a limit of eight, channels 8 and 9 are reported here. They are still
    // read with the others, and the last of them still supplies the time for the video step.
    for (int32_t c = aviChannels; c < channels; ++c) {
        out.channelsLeftOut.push_back(c);
        log(plat::Format("WARNING: channel %d is left out: an AVI file holds at most %d audio streams", c,
                         kMaximumAudioStreams));
    }
    if (!job.aviFile) {
        const std::string name = plat::path::ReplaceExtension(plat::path::FileName(job.segment.Path()), ".AVI");
        std::string path = plat::path::Join(job.outputFolder, name);
        const std::vector<uint8_t> format =
            Mp3WaveFormat(navigator.GetSampleRate(), bytesPerSecond, static_cast<uint16_t>(navigator.GetFrameLength()));
        // Never over a file that is there (an earlier export of the day):
        // the new file takes the first free numbered name, made empty here
        // so that no other export takes it meanwhile.
        if (EnsureFolderForFile(path) && CreateNewNumberedFile(path, &path)) {
            job.aviFile = OpenAviFileForWriting(path, job.framesPerSecond, format.data(), format.size(), aviChannels);
            if (!job.aviFile) plat::fs::RemoveFile(path);
        }
        if (!job.aviFile) return fail("ERROR: Failed 'CreateAvi'");
        job.aviPath = path;
    }

    // 7. The video stream, once per file.
    if (!videoActive) {
        // A negative videoStream means the file has none yet, so a continued file that began
        // without video gets its attempt here, and one that has a stream keeps it.
        log("Bypassing video compression options, video currently disabled.");
    } else if (job.aviFile->videoStream < 0) {
        const HxvFileHeader& header = reader.GetFileHeader();
        if (AddAviVideoStream(job.aviFile, kFourCC_MJPG, static_cast<int32_t>(header.getFrameWidth()),
                              static_cast<int32_t>(header.getFrameHeight())) == AVIERR_OK)
            log("Video compression identified successfully.");
        else
            log("Warning: Failed to identify video compression.");
    }
    // Both conditions are needed: a stream left by an earlier segment is no use without frames,
    // and frames are no use if adding the stream was refused. In either case the sound is still
    // written.
    const bool writeVideo = videoActive && job.aviFile->videoStream >= 0;

    // 8. The steps.
    bool reachedEnd = false;
    bool videoAtEnd = false;
    for (;;) {
        // Tested between steps, so an abort never leaves some channels a step longer than others.
        if (job.abortRequested && job.abortRequested->load()) {
            log("Process Aborted!", LogTypeBasicInfo);
            break;
        }
        if (out.steps % 10 == 0) report();
        bool end = false;
        // The end can show in two ways. False with end set means there was nothing more to read;
        // true with end set means this buffer is the last and must still be written, which the
        // test at the bottom of the loop handles.
        if (!navigator.ReadDataAndProceed(buffers, end)) {
            if (!end) return fail("ERROR: Failed: SessionAudioFileNavigator::ReadDataAndProceed()");
            log("STATUS: Audio Segment completed.");
            reachedEnd = true;
            break;
        }
        // One byte count serves all channels, which keeps the audio streams equally long.
        const auto bytes = static_cast<uint32_t>(buffers.GetFilledBytes());
        for (int32_t c = 0; c < aviChannels; ++c) {
            const auto* data = reinterpret_cast<const uint8_t*>(channelBuffers[static_cast<size_t>(c)]->GetData());
            if (WriteAviAudioChannel(job.aviFile, data, bytes, bytes, c) != AVIERR_OK)
                return fail(plat::Format("ERROR: Failed to write channel %d into the AVI file", c));
        }
        out.secondsWritten += static_cast<double>(bytes) / bytesPerSecond;  // a short last step counts its share
        ++out.steps;

        if (writeVideo) {
            const double target = channelBuffers[static_cast<size_t>(channels - 1)]->GetStartTime();
            // The search moves on when the target lies past this file's last frame, or when
            // reading ran out earlier. One candidate is tried per step, and videoIndex advances
            // even if it does not open, so it is not tried twice. The holders are not reset: if
            // the old file ended at 60.00 and the new one begins at 75.00, the frame of 60.00 is
            // repeated until the target passes 75.00. With no further file, nothing more is
            // written.
            if ((target > reader.GetLastFrameHeader().epochTime || videoAtEnd) && videoIndex >= 0) {
                // The next video file of the day, when there is one.
                for (int32_t i = videoIndex + 1; i < job.videoList->GetCount(); ++i) {
                    const AudioSegmentEntry* e = job.videoList->GetEntry(i);
                    if (!e->InUse()) continue;
                    videoIndex = i;
                    double fileStart = 0, firstFrame = 0;
                    if (reader.Open(e->Path(), &fileStart, &firstFrame)) {
                        log(plat::Format("Video file opened successfully. StartTS=%.3f", fileStart));
                        reader.Rewind();
                        videoAtEnd = false;
                    }
                    break;
                }
            }
            // Running out of frames is no failure; the flag makes the next step look for another
            // file, and only a successful open clears it.
            if (!WriteVideoFrameForTime(reader, previous, current, target, job.aviFile, &out.videoFramesWritten,
                                        &spare))
                videoAtEnd = true;
        }
        // The video step does not report failed writes, so the file's own error flag is tested
        // once per step.
        if (job.aviFile->error) return fail("ERROR: Failed to write into the AVI file");
        if (end) {
            log("STATUS: Audio Segment completed.");
            reachedEnd = true;
            break;
        }
    }

    // 9. What was written is on disk before the run says so; the end of the
    // channel files is a finished segment, whatever came after.
    if (FlushAviFile(job.aviFile) != AVIERR_OK) return fail("ERROR: Failed to write into the AVI file");
    if (reachedEnd) log("STATUS: Audio files merged into AVI successfully");
    // Failed runs return before this last progress call.
    report();
    out.result = reachedEnd ? AviExportOutcome::Result::kOk : AviExportOutcome::Result::kAborted;
    return out;
}
