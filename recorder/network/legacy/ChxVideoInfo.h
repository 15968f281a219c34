#pragma once
#include <string>

// A video source and its capture settings, stored as one text: fourteen
// fields in a fixed order, each followed by the byte 0x81 (flags as 1 or 0,
// numbers in decimal, texts in Windows-1252 so that no text holds 0x81).
// Missing trailing fields read as their defaults.
class ChxVideoInfo {
public:
    ChxVideoInfo();
    explicit ChxVideoInfo(const std::string& serialized);
    ChxVideoInfo(const ChxVideoInfo&) = default;
    ChxVideoInfo& operator=(const ChxVideoInfo&) = default;

    std::string Serialize() const;
    void FromSerialized(const std::string& serialized);
    void Copy(const ChxVideoInfo* other);
    void Copy(const std::string& serialized) { FromSerialized(serialized); }
    // True when every field equals other's.
    bool IsEqual(const ChxVideoInfo* other) const;
    // True when some field differs.
    bool IsDifferent(const ChxVideoInfo* other) const { return !IsEqual(other); }

    bool firstFlag = true;
    std::string firstText;
    std::string secondText;
    std::string thirdText;
    std::string compressorCode = "MPG4";
    std::string captureFormatCode = "YUY2";
    int aNumber = 2;
    int frameWidth = 320;
    int frameHeight = 240;
    int bitsPerPixel = 24;
    int aSecondNumber = 10000;
    int framesPerSecond = 30;
    bool secondFlag = true;
    bool thirdFlag = false;
};
