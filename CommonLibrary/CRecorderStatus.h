#pragma once
#include <cstdint>
#include <string>

#include "CommonLibrary/serialization/PackableObject.h"

// Status snapshot of one virtual recorder. Times are UTC epoch seconds; a
// negative audioDriverStatus means the audio driver is not online and no
// recording may start. The owning recorder reads and writes the fields.
class CRecorderStatus : public PackableObject {
public:
    CRecorderStatus();
    CRecorderStatus(double sessionStartedTime, double recordingStartedTime, double recorderTime,
                    bool recordingStatus, int32_t diskSpaceRemainingInSeconds,
                    int32_t audioDriverStatus, std::string status, std::string assignedUser,
                    int32_t timezoneOffset, int32_t activeChannelCount);

    // The text form: the three times as 32-bit decimals, recordingStatus,
    // diskSpaceRemainingInSeconds, audioDriverStatus, status, assignedUser
    // and timezoneOffset, each followed by 0x81.
    explicit CRecorderStatus(const std::string& text);
    std::string Serialize() const;
    // With fewer than eight pieces nothing changes; otherwise the first eight
    // fields are set, and timezoneOffset from a ninth piece when there is one.
    void Copy(const std::string& text);
    void Copy(const CRecorderStatus* other);

    bool Serialize(ObjectPacker* packer) override;
    // True only when all ten fields were found; a missing one keeps its value.
    bool Deserialize(ObjectPacker* packer) override;
    PackableObject* CreateNew() override;

    int32_t timezoneOffset = 0;  // local minus UTC, seconds
    double sessionStartedTime = 0;
    double recordingStartedTime = 0;
    double recorderTime = 0;
    bool recordingStatus = false;
    int32_t diskSpaceRemainingInSeconds = 0;
    int32_t audioDriverStatus = 0;
    int32_t activeChannelCount = 0;
    std::string status;
    std::string assignedUser;
};
