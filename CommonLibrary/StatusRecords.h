#pragma once
#include <cstdint>
#include <string>

// Two small records that describe services to a client program, in the text
// form of fields joined by 0x81.

// A compression service's state: a number and two texts. Text form: the
// three fields, each followed by 0x81; a text of fewer than three pieces
// changes nothing.
class CCompressionServerStatus {
public:
    CCompressionServerStatus() = default;
    CCompressionServerStatus(int32_t number, std::string firstText, std::string secondText);
    explicit CCompressionServerStatus(const std::string& text);
    virtual ~CCompressionServerStatus();
    CCompressionServerStatus(const CCompressionServerStatus&) = default;
    CCompressionServerStatus& operator=(const CCompressionServerStatus&) = default;

    void Copy(const std::string& text);
    std::string Serialize() const;

    int32_t Number = 0;
    std::string FirstText;
    std::string SecondText;
};

// A remote audio player: two texts and a number, joined by 0x81; a missing
// text reads as empty and a missing number as 0.
class chxRemoteAudioPlayerInfo {
public:
    explicit chxRemoteAudioPlayerInfo(const std::string& text = {});

    void FromSerialized(const std::string& text);
    void Serialize(std::string& text) const;

    std::string FirstText;
    std::string SecondText;
    int32_t Number = 0;
};
