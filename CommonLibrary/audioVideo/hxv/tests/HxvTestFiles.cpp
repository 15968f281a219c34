/*
 * Makes and reads back the video files that the tests work on. Recordings go through the
 * recorder's own HxvVideoFileWriter, and WriteRecorderVideo keeps the time and bytes of each frame
 * it wrote, so that a test can compare them with what ReadFrames or a navigator returns. The
 * pictures come from the JPEG makers at the end, or from a function the test supplies.
 */
#include "CommonLibrary/audioVideo/hxv/tests/HxvTestFiles.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <memory>
#include <random>

#include "recorder/engine/video/HxvVideoFileWriter.h"
#include "recorder/engine/video/tests/VideoTestImages.h"

RecordedVideo WriteRecorderVideo(const std::string& root, double startTime, double fps, int count,
                                 const std::function<std::vector<uint8_t>(int)>& picture, const std::string& prefix,
                                 const std::function<double(int)>& timeOf) {
    RecordedVideo video;
    HxvFileHeaderInfo info;
    info.startTime = startTime;
    info.counterFrequency = 1000000000;
    // Made once and used twice: its JPEG header gives the file's width and height, and its bytes
    // become frame 0. So picture(0) has to be a real JPEG, while later pictures may be damaged on
    // purpose.
    const std::vector<uint8_t> first = picture(0);
    int width = 0, height = 0;
    tjhandle handle = tjInitDecompress();
    int subsampling = 0, colourspace = 0;
    tjDecompressHeader3(handle, first.data(), static_cast<unsigned long>(first.size()), &width, &height, &subsampling,
                        &colourspace);
    tjDestroy(handle);
    info.width = width;
    info.height = height;
    info.frameRate = static_cast<int32_t>(fps);
    info.encoding = "JPEG";
    HxvVideoFileWriter writer;
    EXPECT_TRUE(writer.Open(root, &info, prefix, startTime)) << writer.GetLastError();
    video.path = writer.GetPath();
    for (int i = 0; i < count; ++i) {
        const double time = timeOf ? timeOf(i) : startTime + i / fps;
        std::vector<uint8_t> bytes = i == 0 ? first : picture(i);
        const uint64_t stamp = 5000000000ull + static_cast<uint64_t>(i * 1e9 / fps);
        // The writer takes the 64-bit stamp as its low and high halves: 5000000000 is 1 *
        // 4294967296 + 705032704, so frame 0 passes 705032704 and 1.
        EXPECT_TRUE(writer.WriteFrame(static_cast<uint32_t>(stamp), static_cast<uint32_t>(stamp >> 32), time, 0, 0,
                                      bytes.data(), static_cast<uint32_t>(bytes.size())))
            << writer.GetLastError();
        video.times.push_back(time);
        // Moved only after the write, which still needs the bytes.
        video.frames.push_back(std::move(bytes));
    }
    // Closed before returning, so that a test opens a finished file.
    writer.Close();
    return video;
}

std::vector<std::pair<double, std::vector<uint8_t>>> ReadFrames(CompressedVideoFile* file) {
    std::vector<std::pair<double, std::vector<uint8_t>>> frames;
    float actual = 0;
    file->setPositionByTimeOffsetFromStart(0.0f, 1.0f, &actual);
    for (;;) {
        VideoSegmentFrame* frame = nullptr;
        bool endOfFile = false;
        // True asks for the stored picture without decoding it, so the bytes can be compared with
        // those written.
        if (!file->getNextFrame(&frame, &endOfFile, true)) break;
        std::unique_ptr<VideoSegmentFrame> owned(frame);
        const Image* image = frame->getImage();
        frames.emplace_back(frame->getEpochTime(),
                            std::vector<uint8_t>(image->getData(), image->getData() + image->getBytesUsed()));
    }
    return frames;
}

HxvFileHeaderInfo LiveHeader(double startTime, int width, int height) {
    HxvFileHeaderInfo info;
    info.startTime = startTime;
    info.counterFrequency = 1000000000;
    info.width = width;
    info.height = height;
    info.frameRate = 10;
    info.encoding = "JPEG";
    return info;
}

// The index serves as the shade and as the low half of the stamp, so successive calls should
// continue the numbering: 0 to 5, then 5 to 9. A failed ASSERT ends this function only, not the
// calling test.
void AppendPlainFrames(HxvVideoFileWriter& writer, double startTime, int width, int height, int from, int to) {
    for (int i = from; i < to; ++i) {
        const auto jpeg = PlainJpeg(width, height, i);
        ASSERT_TRUE(writer.WriteFrame(i, 0, startTime + i * 0.1, 0, 0, jpeg.data(), static_cast<uint32_t>(jpeg.size())));
    }
}

std::vector<uint8_t> NoiseJpeg(int width, int height, int quality, uint32_t seed) {
    // A fixed seed makes the same picture on every run.
    std::mt19937 random(seed);
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3);
    for (auto& p : pixels) p = static_cast<uint8_t>(random());
    tjhandle handle = tjInitCompress();
    // Starting from null with size 0 lets the library allocate the output, which therefore has to
    // go back through tjFree.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(handle, pixels.data(), width, width * 3, height, TJPF_BGR, &out, &size, TJSAMP_444,
                               quality, 0);
    std::vector<uint8_t> jpeg;
    // If compression fails the result stays empty, so callers can tell by its size.
    if (rc == 0) jpeg.assign(out, out + size);
    tjFree(out);
    tjDestroy(handle);
    return jpeg;
}

std::vector<uint8_t> PlainJpeg(int width, int height, int shade) { return MakeJpeg(width, height, shade); }
