#pragma once
#include <cstdint>
#include <string>

// A recorder's name and four numbers, passed between programs as one line:
// the name and the numbers in decimal, each followed by the byte 0x81 (texts
// in Windows-1252, as every 0x81-separated record of the suite).
class CRecorderInfo {
public:
    CRecorderInfo() = default;
    CRecorderInfo(std::string name, int32_t first, int32_t second, int32_t third, int32_t fourth);
    // Reads the text with Copy.
    explicit CRecorderInfo(const std::string& text);
    virtual ~CRecorderInfo();
    CRecorderInfo(const CRecorderInfo&) = default;
    CRecorderInfo& operator=(const CRecorderInfo&) = default;

    std::string Serialize() const;
    // All or nothing: with at least 6 pieces between the separators the name
    // and the four numbers are set (the fourth cut to 16 bits); else nothing
    // changes.
    void Copy(const std::string& text);

    std::string name;
    int32_t first = 0;
    int32_t second = 0;
    int32_t third = 0;
    int16_t fourth = 0;
};
