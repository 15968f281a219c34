// Finding frames by time in a five-minute video file, reading frames in
// order, and decoding a JPEG picture.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "CommonLibrary/audioVideo/CompressedImage.h"
#include "CommonLibrary/audioVideo/RgbImage.h"
#include "CommonLibrary/audioVideo/hxv/HxvNavigatorAndFormatter.h"
#include "CommonLibrary/audioVideo/hxv/JpegImageCompressor.h"

namespace {

constexpr double kStart = 1600000000.0;
constexpr int kFrames = 3000;  // 300 s at 10 frames per second
constexpr uint32_t kFrameBytes = 20000;

// A private folder for the file, removed with it at exit.
struct BenchFolder {
    std::string folder;
    std::string file;
    BenchFolder() {
        char pattern[] = "/tmp/hxv_bench_XXXXXX";
        if (::mkdtemp(pattern)) folder = pattern;
        file = folder + "/bench.hxv";
    }
    ~BenchFolder() {
        ::unlink(file.c_str());
        ::rmdir(folder.c_str());
    }
};

// A file of kFrames frames of kFrameBytes, made once per process.
const std::string& FiveMinuteFile() {
    static BenchFolder place;
    static const std::string path = [] {
        const std::string file = place.file;
        HxvNavigatorAndFormatter writer;
        writer.setFilePath(file, false);
        writer.createFile(kStart, 1000000000, 640, 480, 10, "JPEG", nullptr, nullptr);
        std::mt19937 random(1);
        for (int i = 0; i < kFrames; ++i) {
            auto* image = new CompressedImage(640, 480, kFrameBytes, "JPEG");
            image->allocateBuffer();
            for (uint32_t b = 0; b < kFrameBytes; ++b) image->getData()[b] = static_cast<uint8_t>(random());
            image->setBytesUsed(kFrameBytes);
            VideoSegmentFrame frame(image, kStart + i * 0.1, i);
            writer.appendFrame(&frame, i == kFrames - 1, nullptr, nullptr);
        }
        return file;
    }();
    return path;
}

void BM_FindFrameByTime(benchmark::State& state) {
    HxvNavigatorAndFormatter navigator;
    navigator.setFilePath(FiveMinuteFile(), true);
    std::mt19937 random(2);
    std::uniform_real_distribution<double> offset(0.0, (kFrames - 1) * 0.1);
    for (auto _ : state) {
        const bool found = navigator.setCurrentFrameByWallClockTime(kStart + offset(random), 1.0f);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_FindFrameByTime);

void BM_ReadFramesInOrder(benchmark::State& state) {
    HxvNavigatorAndFormatter navigator;
    navigator.setFilePath(FiveMinuteFile(), true);
    navigator.setCurrentFrameByTimeOffsetFromStart(0.0, 1.0f);
    for (auto _ : state) {
        VideoSegmentFrame* frame = nullptr;
        bool endOfFile = false;
        if (!navigator.getCurrentFrameAndAdvance(&frame, &endOfFile)) {
            state.PauseTiming();
            navigator.setCurrentFrameByTimeOffsetFromStart(0.0, 1.0f);
            state.ResumeTiming();
            continue;
        }
        delete frame;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrameBytes);
}
BENCHMARK(BM_ReadFramesInOrder);

void BM_DecodeJpeg640x480(benchmark::State& state) {
    JpegImageCompressor jpeg(70, 2, JpegImageCompressor::kFlagBgr);
    RgbImage picture(640, 480);
    picture.allocateBuffer();
    for (uint32_t i = 0; i < picture.getBufferSize(); ++i) picture.getData()[i] = static_cast<uint8_t>(i * 7 / 640);
    Image* compressed = nullptr;
    std::string error;
    jpeg.compress(&picture, &compressed, &error);
    std::unique_ptr<Image> owned(compressed);
    for (auto _ : state) {
        Image* decoded = nullptr;
        jpeg.decompress(compressed, &decoded, &error);
        delete decoded;
    }
}
BENCHMARK(BM_DecodeJpeg640x480);

}  // namespace
