#pragma once
// What the capture device derives from a driver's sample type, and the
// conversion of one buffer half into 16-bit signed little-endian samples.
#include <cstdint>
#include <string>

#include "platform/asio/asio.h"

// Format codes: one bit per sample format.
enum AudioFormatType : int32_t {
    AFT_SINT8 = 1,
    AFT_SINT16 = 2,
    AFT_SINT24 = 4,
    AFT_SINT32 = 8,
    AFT_FLOAT32 = 16,
    AFT_FLOAT64 = 32,
};

struct AsioSampleTypeInfo {
    const char* name = nullptr;      // the type's name; null for an unknown value
    int32_t bytesPerDriverSample = 0;  // width of one sample in the driver's buffers
    int32_t formatCode = 0;          // AudioFormatType, 0 for an unknown value
    bool convertible = false;        // false for DSD and unknown types
};

// What a sample type value stands for; an unknown value gives a record with
// a null name and zeros.
AsioSampleTypeInfo GetAsioSampleTypeInfo(ASIOSampleType type);
// Bytes of one sample of a format code; 0 for anything that is not one code.
int32_t BytesPerSampleOfFormat(int32_t formatCode);

// Converts count samples of the given type from source into count 16-bit
// samples at target (bytes, little-endian). Reads exactly count × the type's
// width. Integers keep their upper 16 significant bits; floats are scaled by
// 32767, truncated toward zero and clamped to [-32768, 32767] (not-a-number
// gives 0). False, with nothing written, for a type that cannot be converted.
bool ConvertToInt16(ASIOSampleType type, const void* source, int32_t count, void* target);

// "ASIO Result Code = " and the text of an ASIO error code.
std::string AsioResultText(ASIOError code);
