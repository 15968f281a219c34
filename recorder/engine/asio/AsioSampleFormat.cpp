/*
 * Describes ASIO sample types and turns driver samples into 16-bit little-endian PCM.
 * ConvertToInt16 looks the type up in one table, then takes each sample through three steps: its
 * bytes are assembled into an integer in the type's byte order, that value is reduced to 16 bits
 * by the float or the integer path, and the result is stored byte by byte. Nothing depends on the
 * host's byte order or on buffer alignment, and no state is kept between calls.
 */
#include "recorder/engine/asio/AsioSampleFormat.h"

#include <cmath>
#include <cstring>

#include "platform/fmt/c_format.h"

namespace {

struct TypeEntry {
    ASIOSampleType type;
    AsioSampleTypeInfo info;
};

// A type missing here is reported as unknown. The DSD types are listed although they cannot be
// converted, so that a refusal can still name them.
constexpr TypeEntry kTypes[] = {
    {ASIOSTInt16MSB, {"ASIOSTInt16MSB", 2, AFT_SINT16, true}},
    {ASIOSTInt24MSB, {"ASIOSTInt24MSB", 3, AFT_SINT24, true}},
    {ASIOSTInt32MSB, {"ASIOSTInt32MSB", 4, AFT_SINT32, true}},
    {ASIOSTFloat32MSB, {"ASIOSTFloat32MSB", 4, AFT_FLOAT32, true}},
    {ASIOSTFloat64MSB, {"ASIOSTFloat64MSB", 8, AFT_FLOAT64, true}},
    {ASIOSTInt32MSB16, {"ASIOSTInt32MSB16", 4, AFT_SINT32, true}},
    {ASIOSTInt32MSB18, {"ASIOSTInt32MSB18", 4, AFT_SINT32, true}},
    {ASIOSTInt32MSB20, {"ASIOSTInt32MSB20", 4, AFT_SINT32, true}},
    {ASIOSTInt32MSB24, {"ASIOSTInt32MSB24", 4, AFT_SINT32, true}},
    {ASIOSTInt16LSB, {"ASIOSTInt16LSB", 2, AFT_SINT16, true}},
    {ASIOSTInt24LSB, {"ASIOSTInt24LSB", 3, AFT_SINT24, true}},
    {ASIOSTInt32LSB, {"ASIOSTInt32LSB", 4, AFT_SINT32, true}},
    {ASIOSTFloat32LSB, {"ASIOSTFloat32LSB", 4, AFT_FLOAT32, true}},
    {ASIOSTFloat64LSB, {"ASIOSTFloat64LSB", 8, AFT_FLOAT64, true}},
    {ASIOSTInt32LSB16, {"ASIOSTInt32LSB16", 4, AFT_SINT32, true}},
    {ASIOSTInt32LSB18, {"ASIOSTInt32LSB18", 4, AFT_SINT32, true}},
    {ASIOSTInt32LSB20, {"ASIOSTInt32LSB20", 4, AFT_SINT32, true}},
    {ASIOSTInt32LSB24, {"ASIOSTInt32LSB24", 4, AFT_SINT32, true}},
    // One bit per sample: nothing a 16-bit PCM path can take.
    {ASIOSTDSDInt8LSB1, {"ASIOSTDSDInt8LSB1", 0, AFT_SINT8, false}},
    {ASIOSTDSDInt8MSB1, {"ASIOSTDSDInt8MSB1", 0, AFT_SINT8, false}},
    {ASIOSTDSDInt8NER8, {"ASIOSTDSDInt8NER8", 0, AFT_SINT8, false}},
};

// Reads an unsigned integer of `bytes` bytes in the given byte order.
inline uint64_t ReadUnsigned(const uint8_t* p, int bytes, bool bigEndian) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        // The bytes 12 34 56 (hex) give 0x123456 when big-endian, with shifts 16, 8, 0, and
        // 0x563412 when little-endian, with shifts 0, 8, 16.
        const int shift = bigEndian ? 8 * (bytes - 1 - i) : 8 * i;
        value |= static_cast<uint64_t>(p[i]) << shift;
    }
    return value;
}

inline void Store(uint8_t* target, int32_t i, int32_t sample) {
    // Going through uint16_t makes the right shift below free of sign bits: -2 becomes 0xFFFE and
    // is stored as FE, FF.
    const auto bits = static_cast<uint16_t>(static_cast<int16_t>(sample));
    target[2 * i] = static_cast<uint8_t>(bits & 0xFF);
    target[2 * i + 1] = static_cast<uint8_t>(bits >> 8);
}

inline int32_t FromFloat(double x) {
    // Not-a-number fails both range checks below and would reach the integer cast, which is
    // undefined for it.
    if (std::isnan(x)) return 0;
    // 0.5 gives 16383.5 and so 16383; 1.0 gives 32767 and -1.0 gives -32767. Only input below -1.0
    // can reach -32768. The range checks come before the cast because casting an out-of-range
    // double is undefined.
    const double scaled = std::trunc(x * 32767.0);
    if (scaled >= 32767.0) return 32767;
    if (scaled <= -32768.0) return -32768;
    return static_cast<int32_t>(scaled);
}

// A signed integer held in `bytes` bytes whose significant bits end at bit
// `significant` - 1: its top 16 significant bits.
inline int32_t TopSixteen(uint64_t raw, int bytes, int significant) {
    // Needs 1 to 8 bytes and at least 16 significant bits, or a shift count would be out of range.
    // For 24-bit 0xFF8000 the shift up and back by 40 gives -32768, and the final shift by 8 gives
    // -128. For an 18-bit sample of 131071 the final shift is 2, giving 32767.
    const int containerBits = 8 * bytes;
    // Sign-extend the container, then drop all but the 16 highest significant bits.
    int64_t value = static_cast<int64_t>(raw << (64 - containerBits)) >> (64 - containerBits);
    return static_cast<int32_t>(value >> (significant - 16));
}

}  // namespace

AsioSampleTypeInfo GetAsioSampleTypeInfo(ASIOSampleType type) {
    for (const TypeEntry& entry : kTypes)
        if (entry.type == type) return entry.info;
    return {};
}

int32_t BytesPerSampleOfFormat(int32_t formatCode) {
    // Matches single codes only: AFT_SINT16 | AFT_SINT24 is 6 and gives 0.
    switch (formatCode) {
        case AFT_SINT8: return 1;
        case AFT_SINT16: return 2;
        case AFT_SINT24: return 3;
        case AFT_SINT32: return 4;
        case AFT_FLOAT32: return 4;
        case AFT_FLOAT64: return 8;
        default: return 0;
    }
}

bool ConvertToInt16(ASIOSampleType type, const void* source, int32_t count, void* target) {
    const AsioSampleTypeInfo info = GetAsioSampleTypeInfo(type);
    // Rejecting inconvertible types here also keeps their width of 0 away from the shifts in
    // TopSixteen. A count of 0 passes and returns true with nothing written.
    if (!info.convertible || count < 0) return false;
    const auto* in = static_cast<const uint8_t*>(source);
    auto* out = static_cast<uint8_t*>(target);
    // ASIO numbers its big-endian PCM types below ASIOSTInt16LSB and the little-endian ones from
    // there on.
    const bool bigEndian = type < ASIOSTInt16LSB;
    const int width = info.bytesPerDriverSample;
    // Significant bits of the integer types; the aligned 32-bit forms carry
    // fewer bits, right-aligned in the container.
    int significant = 8 * width;
    switch (type) {
        case ASIOSTInt32MSB16: case ASIOSTInt32LSB16: significant = 16; break;
        case ASIOSTInt32MSB18: case ASIOSTInt32LSB18: significant = 18; break;
        case ASIOSTInt32MSB20: case ASIOSTInt32LSB20: significant = 20; break;
        case ASIOSTInt32MSB24: case ASIOSTInt32LSB24: significant = 24; break;
        default: break;
    }
    for (int32_t i = 0; i < count; ++i) {
        // The offset is computed in size_t: sample 5 of a 3-byte type starts at byte 15.
        const uint64_t raw = ReadUnsigned(in + static_cast<size_t>(i) * width, width, bigEndian);
        int32_t sample = 0;
        if (info.formatCode == AFT_FLOAT32) {
            const auto bits = static_cast<uint32_t>(raw);
            float x;
            // raw is already in host order, so copying its bits yields the float without reading
            // the source through a float pointer, which might be misaligned.
            std::memcpy(&x, &bits, sizeof x);
            sample = FromFloat(static_cast<double>(x));
        } else if (info.formatCode == AFT_FLOAT64) {
            double x;
            std::memcpy(&x, &raw, sizeof x);
            sample = FromFloat(x);
        } else {
            sample = TopSixteen(raw, width, significant);
        }
        Store(out, i, sample);
    }
    return true;
}

// An unlisted code keeps its number in the text, so that it can still be identified from a log.
std::string AsioResultText(ASIOError code) {
    std::string text = "ASIO Result Code = ";
    switch (code) {
        case ASE_OK: return text + "Success";
        case ASE_SUCCESS: return text + "Success (Future Calls Only)";
        case ASE_NotPresent: return text + "Hardware not present or is unavailable";
        case ASE_HWMalfunction: return text + "hardware is malfunctioning";
        case ASE_InvalidParameter: return text + "input parameter";
        case ASE_InvalidMode: return text + "hardware is in a bad mode or used in a bad mode";
        case ASE_SPNotAdvancing: return text + "hardware is not running when sample position is inquired";
        case ASE_NoClock: return text + "sample clock or rate cannot be determined or is not present";
        case ASE_NoMemory: return text + "not enough memory for completing the request";
        default: return text + plat::Format("(Unknown Code '%d')", code);
    }
}
