#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "recorder/engine/video/AviRiffWriter.h"
#include "CommonLibrary/frames/BitmapInfoHeader.h"

// The AVI writing operations of the media exporter: one handle per open
// file, video and per-channel audio streams created on first use, every call
// answered with an AVIFile-style code (0 for success). The first failed write
// marks the handle; every later call is refused until the file is closed.
// A handle is used from one thread.

constexpr int32_t AVIERR_OK = 0;
constexpr int32_t AVIERR_BADHANDLE = static_cast<int32_t>(0x8004406C);
constexpr int32_t AVIERR_BADPARAM = static_cast<int32_t>(0x8004406A);
constexpr int32_t AVIERR_ERROR = static_cast<int32_t>(0x800440C7);
constexpr int32_t AVIERR_FILEWRITE = static_cast<int32_t>(0x8004407B);
constexpr uint32_t AVIIF_KEYFRAME = 0x10;

// The audio format every audio stream gets: a wave format of up to 30 bytes
// (18 of WAVEFORMATEX and its extra bytes), little-endian.
constexpr size_t kAviAudioFormatSize = 30;
constexpr int kAviMaxAudioChannels = 8;

// An uncompressed picture: its header, colour table (biClrUsed entries) and
// pixel bits of biSizeImage bytes (computed for BI_RGB when 0).
struct AviBitmap {
    BITMAPINFOHEADER header;
    std::vector<uint32_t> colours;
    const uint8_t* bits = nullptr;
};

struct AviWriteHandle {
    AviRiffWriter file;
    uint8_t audioFormat[kAviAudioFormatSize] = {};
    int32_t frameRate = 0;
    int audioStreams[kAviMaxAudioChannels] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int videoStream = -1;
    bool compressedVideo = false;  // the bitmap ("DIB ") stream
    uint32_t videoFrameCount = 0;
    uint32_t audioPosition = 0;
    bool error = false;
    int32_t audioChannelCount = 0;
};

// Creates (replaces) the file; none when it cannot be created. audioFormat
// may be null (then zeros); audioFormatSize bytes are taken, at most 30.
AviWriteHandle* OpenAviFileForWriting(const std::string& path, int32_t frameRate,
                                      const uint8_t* audioFormat, size_t audioFormatSize,
                                      int32_t audioChannelCount);
int32_t AddAviVideoStream(AviWriteHandle* handle, uint32_t handlerFourCC, int32_t width, int32_t height);
int32_t WriteAviVideoFrame(AviWriteHandle* handle, const uint8_t* data, uint32_t length, bool keyFrame);
int32_t AddAviBitmapFrame(AviWriteHandle* handle, const AviBitmap* bitmap);
int32_t WriteAviAudioChannel(AviWriteHandle* handle, const uint8_t* data, uint32_t sampleCount,
                             uint32_t byteCount, int channel);
// Writes what the handle has gathered so far (chunks are written in large
// blocks): 0, or AVIERR_FILEWRITE (the handle marked failed) when a write
// failed; AVIERR_BADHANDLE for none.
int32_t FlushAviFile(AviWriteHandle* handle);
// Writes the indexes and headers and frees the handle: 0, or AVIERR_FILEWRITE
// when the file could not be completed; AVIERR_BADHANDLE for none.
int32_t CloseAviFile(AviWriteHandle* handle);

// The name of audio stream n: "Tamberlo Mic: n".
std::string AviAudioStreamName(int channel);
