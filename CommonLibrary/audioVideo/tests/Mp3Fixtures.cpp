/*
 * Builds the audio files the tests read: numbered frames, frames with a time stamp, and sealed
 * files. FrameNumbers turns bytes back into a list of numbers, so a test can compare which frames
 * came through.
 */
#include "CommonLibrary/audioVideo/tests/Mp3Fixtures.h"

#include <cstring>

#include "platform/fmt/c_format.h"
#include "tools/testsupport/temp_dir.h"

namespace mediatest {

std::string NumberedFrames(uint32_t count, uint32_t firstNumber) {
    std::string out(static_cast<size_t>(count) * kFrameBytes, '\0');
    for (uint32_t f = 0; f < count; ++f) {
        char* frame = out.data() + static_cast<size_t>(f) * kFrameBytes;
        std::memcpy(frame, kFrameHeader, 4);
        const uint32_t number = firstNumber + f;
        // The number follows the 4 header bytes in the machine's own byte order, and FrameNumbers
        // reads it back the same way.
        std::memcpy(frame + 4, &number, 4);
    }
    return out;
}

std::string FrameNumbers(const std::string& bytes) {
    std::string out;
    // Steps by position without looking at headers; a torn frame at the end is left out.
    for (size_t at = 0; at + kFrameBytes <= bytes.size(); at += kFrameBytes) {
        uint32_t number = 0;
        std::memcpy(&number, bytes.data() + at + 4, 4);
        out += std::to_string(number) + ",";
    }
    return out;
}

void StampFrame(std::string* bytes, uint32_t index, double time) {
    char* frame = bytes->data() + static_cast<size_t>(index) * kFrameBytes;
    // A stamped frame is marked twice: by the lowest bit of the third header byte, and by its last
    // 10 bytes, a V, the 8 bytes of the double and a T. The index must lie within the string.
    frame[2] = static_cast<char>(frame[2] | 0x01);
    char* tail = frame + kFrameBytes - 10;
    tail[0] = 'V';
    std::memcpy(tail + 1, &time, 8);
    tail[9] = 'T';
}

std::string SealedHeader(const std::string& originalName, double start, double end) {
    const std::string hash(64, 'A');
    return "<KelVorakEncryptedMediaFile FormatVersion=\"1.0\"><OriginalFilePath>/srv/J/Recordings/000/20240422"
           "</OriginalFilePath><OriginalFileName>" +
           originalName + "</OriginalFileName><OriginalFileLength>1234</OriginalFileLength>" +
           plat::Format("<StartTime epochTime=\"%0.3f\" /><EndTime epochTime=\"%0.3f\" />", start, end) +
           "<OriginalFileHash HashType=\"SHA256\">" + hash + "</OriginalFileHash><EncryptedDataHash HashType=\"SHA256\">" +
           hash + "</EncryptedDataHash><Cipher Iv=\"" + std::string(32, '0') +
           "\" keyLengthBytes=\"32\" Mode=\"CFB\">AES</Cipher></KelVorakEncryptedMediaFile>";
}

bool WriteSealedFile(const std::string& path, const std::string& originalName, double start, double end,
                     size_t payloadBytes) {
    std::string bytes(payloadBytes, '\0');
    // The pattern has zero bytes of its own, at 0, 251 and so on, so only the last NUL in the file
    // marks where the header begins.
    for (size_t i = 0; i < payloadBytes; ++i) bytes[i] = static_cast<char>((i * 7919) % 251);
    bytes += '\0';
    bytes += SealedHeader(originalName, start, end);
    return testsupport::WriteWholeFile(path, bytes);
}

}  // namespace mediatest
