/*
 * Writes video frames, bitmaps and sound blocks into an AVI file as chunks of its streams,
 * building each stream's header and format block on the way. Video comes in by two routes that
 * share one stream slot: encoded frames need AddAviVideoStream first, while bitmaps and audio
 * channels add their stream with the first data. Once the handle's error flag is set, frames,
 * sound and flushes are refused, but CloseAviFile must still be called, as it finishes the file
 * and frees the handle.
 */
#include "recorder/engine/video/AviOutput.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "CommonLibrary/ByteOrder.h"
#include "platform/fmt/c_format.h"

namespace {

constexpr uint32_t FourCC(const char (&s)[5]) { return MakeFourCC(s[0], s[1], s[2], s[3]); }


// Serialises field by field, so neither struct padding nor the host's byte order reaches the file.
// The result is 40 bytes plus 4 for each colour, 1064 with a full table of 256.
std::vector<uint8_t> HeaderBytes(const BITMAPINFOHEADER& h, const std::vector<uint32_t>& colours) {
    std::vector<uint8_t> v;
    auto u16 = [&](uint16_t x) {
        uint8_t b[2];
        WriteUInt16LE(x, b);
        v.insert(v.end(), b, b + 2);
    };
    auto u32 = [&](uint32_t x) {
        uint8_t b[4];
        WriteUInt32LE(x, b);
        v.insert(v.end(), b, b + 4);
    };
    u32(h.biSize);
    u32(static_cast<uint32_t>(h.biWidth));
    u32(static_cast<uint32_t>(h.biHeight));
    u16(h.biPlanes);
    u16(h.biBitCount);
    u32(h.biCompression);
    u32(h.biSizeImage);
    u32(static_cast<uint32_t>(h.biXPelsPerMeter));
    u32(static_cast<uint32_t>(h.biYPelsPerMeter));
    u32(h.biClrUsed);
    u32(h.biClrImportant);
    for (uint32_t c : colours) u32(c);
    return v;
}

// Returns 0 when no usable size is known: a compressed picture must state its own, and a computed
// size above 32 bits is refused rather than cut.
uint32_t ImageSize(const BITMAPINFOHEADER& h) {
    if (h.biSizeImage != 0) return h.biSizeImage;
    if (h.biCompression != kBI_RGB) return 0;
    const uint64_t size = FrameBytesOf(h);
    return size > UINT32_MAX ? 0 : static_cast<uint32_t>(size);
}

}  // namespace

std::string AviAudioStreamName(int channel) { return plat::Format("Tamberlo Mic: %d", channel); }

AviWriteHandle* OpenAviFileForWriting(const std::string& path, int32_t frameRate,
                                      const uint8_t* audioFormat, size_t audioFormatSize,
                                      int32_t audioChannelCount) {
    std::unique_ptr<AviWriteHandle> handle(new (std::nothrow) AviWriteHandle());
    if (!handle) return nullptr;
    if (audioFormat)
        std::memcpy(handle->audioFormat, audioFormat, std::min(audioFormatSize, kAviAudioFormatSize));
    handle->frameRate = frameRate;
    handle->audioChannelCount = audioChannelCount;
    // Whole microseconds, rounded down: 30 frames a second give 33333. A rate of zero or less
    // gives 0 and avoids the division.
    const uint32_t usPerFrame = frameRate > 0 ? static_cast<uint32_t>(1000000 / frameRate) : 0;
    if (!handle->file.Open(path, usPerFrame)) return nullptr;
    // Ownership passes to the caller, who gives it back through CloseAviFile; on the failure paths
    // above, the unique_ptr frees the handle.
    return handle.release();
}

int32_t AddAviVideoStream(AviWriteHandle* handle, uint32_t handlerFourCC, int32_t width, int32_t height) {
    if (!handle) return AVIERR_BADHANDLE;
    if (handle->error || handle->videoStream >= 0) return AVIERR_ERROR;
    // The stream header stores the frame's edges as signed 16-bit numbers.
    if (width <= 0 || height <= 0 || width > INT16_MAX || height > INT16_MAX) return AVIERR_BADPARAM;
    AviRiffWriter::StreamHeader h;
    h.fccType = FourCC("vids");
    h.fccHandler = handlerFourCC;
    h.scale = 1;
    h.rate = 20;
    // Only a starting figure: when the headers are written, the writer puts the number of samples
    // written in this field.
    h.length = 200000;
    h.quality = 10000;
    h.frameRight = static_cast<int16_t>(width);
    h.frameBottom = static_cast<int16_t>(height);
    BITMAPINFOHEADER bih = MakeBitmapInfoHeader(handlerFourCC, width, height, 12);
    // Kept as the readers of these files know it: six bytes per pixel.
    bih.biSizeImage = static_cast<uint32_t>(width) * static_cast<uint32_t>(height) * 6;
    // AddStream only records the stream in memory, so a refusal leaves the file unchanged and the
    // error flag unset.
    const int stream = handle->file.AddStream(h, HeaderBytes(bih, {}), "");
    if (stream < 0) return AVIERR_ERROR;
    handle->videoStream = stream;
    return AVIERR_OK;
}

int32_t WriteAviVideoFrame(AviWriteHandle* handle, const uint8_t* data, uint32_t length, bool keyFrame) {
    if (!handle) return AVIERR_BADHANDLE;
    if (!data || length == 0) return AVIERR_BADPARAM;
    if (handle->error || handle->videoStream < 0) return AVIERR_ERROR;
    // The final 1 counts each frame as one sample, which makes the stream's length its number of
    // frames.
    if (!handle->file.WriteChunk(handle->videoStream, data, length, keyFrame, 1)) {
        handle->error = true;
        return AVIERR_FILEWRITE;
    }
    ++handle->videoFrameCount;
    return AVIERR_OK;
}

int32_t AddAviBitmapFrame(AviWriteHandle* handle, const AviBitmap* bitmap) {
    if (!handle) return AVIERR_BADHANDLE;
    // The colour table is written straight after the header, and biClrUsed tells a reader how long
    // it is, so the two must agree.
    if (!bitmap || !bitmap->bits || bitmap->header.biSize < 40 || bitmap->colours.size() > 256 ||
        bitmap->colours.size() != bitmap->header.biClrUsed)
        return AVIERR_BADPARAM;
    const uint32_t imageSize = ImageSize(bitmap->header);
    if (imageSize == 0) return AVIERR_BADPARAM;
    if (handle->error) return AVIERR_ERROR;
    // The first bitmap sets the stream's format. Later ones are not compared with it, so the
    // caller must keep size, depth and colours the same.
    if (handle->videoStream < 0) {
        const int32_t w = bitmap->header.biWidth;
        // A negative height marks a picture stored top row first. The frame edges need the plain
        // height, -480 becoming 480, while the format block keeps the sign.
        const int32_t hgt = bitmap->header.biHeight < 0 ? -bitmap->header.biHeight : bitmap->header.biHeight;
        if (w <= 0 || w > INT16_MAX || hgt > INT16_MAX) return AVIERR_BADPARAM;
        AviRiffWriter::StreamHeader h;
        h.fccType = FourCC("vids");
        h.fccHandler = FourCC("DIB ");
        h.scale = 1;
        h.rate = static_cast<uint32_t>(handle->frameRate > 0 ? handle->frameRate : 1);
        h.suggestedBufferSize = imageSize;
        h.frameRight = static_cast<int16_t>(w);
        h.frameBottom = static_cast<int16_t>(hgt);
        BITMAPINFOHEADER bih = bitmap->header;
        // The caller's header may be a longer variant, but HeaderBytes writes only the 40-byte
        // fields. A larger size here would make readers look for the colours in the wrong place.
        bih.biSize = 40;
        const int stream = handle->file.AddStream(h, HeaderBytes(bih, bitmap->colours), "");
        if (stream < 0) {
            handle->error = true;
            return AVIERR_ERROR;
        }
        handle->videoStream = stream;
        handle->compressedVideo = true;
    }
    // An uncompressed picture depends on no other, so each one is a key frame.
    if (!handle->file.WriteChunk(handle->videoStream, bitmap->bits, imageSize, true, 1)) {
        handle->error = true;
        return AVIERR_FILEWRITE;
    }
    ++handle->videoFrameCount;
    return AVIERR_OK;
}

int32_t WriteAviAudioChannel(AviWriteHandle* handle, const uint8_t* data, uint32_t sampleCount,
                             uint32_t byteCount, int channel) {
    if (!handle) return AVIERR_BADHANDLE;
    if (channel < 0 || channel >= kAviMaxAudioChannels || !data || byteCount == 0) return AVIERR_BADPARAM;
    if (handle->error) return AVIERR_ERROR;
    // A reference into the handle: the number given by AddStream below is stored for later calls,
    // and a failed -1 lets the next call try again.
    int& stream = handle->audioStreams[channel];
    if (stream < 0) {
        // Offsets 12 and 8 are nBlockAlign and nAvgBytesPerSec of WAVEFORMATEX. Rate over scale
        // then gives samples per second: 32000 / 2 = 16000 for 16 kHz mono with 16 bits.
        const uint16_t blockAlign = ReadUInt16LE(handle->audioFormat, 12);
        AviRiffWriter::StreamHeader h;
        h.fccType = FourCC("auds");
        h.scale = blockAlign;
        h.rate = ReadUInt32LE(handle->audioFormat, 8);
        h.sampleSize = blockAlign;
        h.quality = 0xFFFFFFFF;
        // A stream that begins later starts where the other streams are.
        h.start = handle->audioPosition;
        std::vector<uint8_t> format(handle->audioFormat, handle->audioFormat + kAviAudioFormatSize);
        stream = handle->file.AddStream(h, format, AviAudioStreamName(channel));
        if (stream < 0) return -1;
    }
    if (!handle->file.WriteChunk(stream, data, byteCount, true, sampleCount)) {
        handle->error = true;
        return AVIERR_FILEWRITE;
    }
    // Only the last channel moves the position, so a round of all channels counts once: with two
    // channels of 800 samples, channel 0 leaves it alone and channel 1 adds 800. Channels must
    // therefore be written in rising order.
    if (channel + 1 == handle->audioChannelCount) handle->audioPosition += sampleCount;
    return AVIERR_OK;
}

int32_t FlushAviFile(AviWriteHandle* handle) {
    if (!handle) return AVIERR_BADHANDLE;
    if (handle->error) return AVIERR_ERROR;
    if (handle->file.WriteGathered()) return AVIERR_OK;
    handle->error = true;
    return AVIERR_FILEWRITE;
}

int32_t CloseAviFile(AviWriteHandle* handle) {
    if (!handle) return AVIERR_BADHANDLE;
    // False also after an earlier failed write, even when the file could be cut back to its whole
    // chunks and finished. The handle is freed either way and must not be used again.
    const bool ok = handle->file.Close();
    delete handle;
    return ok ? AVIERR_OK : AVIERR_FILEWRITE;
}
