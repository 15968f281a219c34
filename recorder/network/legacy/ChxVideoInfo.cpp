/*
 * Turns the video settings into one separated text and back. Both directions rely on the same
 * field order, and the pointer form of Copy passes through that text, while IsEqual compares the
 * members directly. The fallbacks in FromSerialized repeat the header's member initialisers, so
 * the two must be changed together.
 */
#include "recorder/network/legacy/ChxVideoInfo.h"

#include <vector>

#include "CommonLibrary/StringParser.h"
#include "CommonLibrary/TextEncoding.h"
#include "platform/fmt/c_format.h"

namespace {
constexpr unsigned char kSeparator = 0x81;
}

ChxVideoInfo::ChxVideoInfo() { FromSerialized(""); }

ChxVideoInfo::ChxVideoInfo(const std::string& serialized) { FromSerialized(serialized); }

std::string ChxVideoInfo::Serialize() const {
    const char s = static_cast<char>(kSeparator);
    auto text = [](const std::string& t) { return Utf8ToWindows1252(t); };
    // Positions: 0 flag, 1 to 3 texts, 4 and 5 codes, 6 to 11 numbers, 12 and 13 flags. The
    // converted texts are temporaries that live until Format returns.
    return plat::Format("%d%c%s%c%s%c%s%c%s%c%s%c%d%c%d%c%d%c%d%c%d%c%d%c%d%c%d%c", firstFlag ? 1 : 0, s,
                        text(firstText).c_str(), s, text(secondText).c_str(), s, text(thirdText).c_str(), s,
                        text(compressorCode).c_str(), s, text(captureFormatCode).c_str(), s, aNumber, s, frameWidth, s,
                        frameHeight, s, bitsPerPixel, s, aSecondNumber, s, framesPerSecond, s, secondFlag ? 1 : 0, s,
                        thirdFlag ? 1 : 0, s);
}

void ChxVideoInfo::FromSerialized(const std::string& serialized) {
    std::vector<std::string> p;
    CStringParser::Split(p, serialized, kSeparator);
    const size_t n = p.size();
    // A flag that is present but is not exactly "1" reads as false; the default applies only when
    // the field is missing.
    firstFlag = n == 0 ? true : p[0] == "1";
    auto text = [&](size_t i, const char* fallback) { return i < n ? Windows1252ToUtf8(p[i]) : std::string(fallback); };
    firstText = text(1, "");
    secondText = text(2, "");
    thirdText = text(3, "");
    compressorCode = text(4, "MPG4");
    captureFormatCode = text(5, "YUY2");
    int* numbers[] = {&aNumber, &frameWidth, &frameHeight, &bitsPerPixel, &aSecondNumber, &framesPerSecond};
    const int fallback[] = {2, 320, 240, 24, 10000, 30};
    for (size_t k = 0; k < 6; ++k) {
        // With eight pieces, k = 1 reads frameWidth from p[7], while k = 2 finds no p[8] and sets
        // frameHeight to 240.
        const size_t i = 6 + k;
        *numbers[k] = i < n ? plat::Atoi(p[i]) : fallback[k];
    }
    secondFlag = n < 13 ? true : p[12] == "1";
    thirdFlag = n < 14 ? false : p[13] == "1";
}

void ChxVideoInfo::Copy(const ChxVideoInfo* other) {
    // Null leaves this object unchanged.
    if (other != nullptr) FromSerialized(other->Serialize());
}

bool ChxVideoInfo::IsEqual(const ChxVideoInfo* other) const {
    // Null equals nothing, so IsDifferent(nullptr) is true.
    return other != nullptr && firstFlag == other->firstFlag && firstText == other->firstText &&
           secondText == other->secondText && thirdText == other->thirdText &&
           compressorCode == other->compressorCode && captureFormatCode == other->captureFormatCode &&
           aNumber == other->aNumber && frameWidth == other->frameWidth && frameHeight == other->frameHeight &&
           bitsPerPixel == other->bitsPerPixel && aSecondNumber == other->aSecondNumber &&
           framesPerSecond == other->framesPerSecond && secondFlag == other->secondFlag &&
           thirdFlag == other->thirdFlag;
}
