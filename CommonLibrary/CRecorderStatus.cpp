/*
 * Carries a recorder's status between its fields and an ObjectPacker, one packed value per field.
 * The packing Serialize and Deserialize meet only through the name strings, so a name or type
 * changed in one must be changed in the other.
 */
#include "CommonLibrary/CRecorderStatus.h"

#include "CommonLibrary/PointerChecks.h"
#include "CommonLibrary/serialization/ObjectPacker.h"

// Both constructors pass the same type name to the base, so an object reads the same whether it
// was made empty or filled.
CRecorderStatus::CRecorderStatus() : PackableObject("CRecorderStatus") {}

// The parameters follow another order than the fields: the timezone offset and the channel count
// come last. They are neighbours of the same type, so swapping them in a call compiles without an
// error.
CRecorderStatus::CRecorderStatus(double sessionStarted, double recordingStarted, double now,
                                 bool recording, int32_t diskSeconds, int32_t driverStatus,
                                 std::string statusText, std::string user, int32_t tzOffset,
                                 int32_t channels)
    : PackableObject("CRecorderStatus"),
      timezoneOffset(tzOffset),
      sessionStartedTime(sessionStarted),
      recordingStartedTime(recordingStarted),
      recorderTime(now),
      recordingStatus(recording),
      diskSpaceRemainingInSeconds(diskSeconds),
      audioDriverStatus(driverStatus),
      activeChannelCount(channels),
      status(std::move(statusText)),
      assignedUser(std::move(user)) {}

bool CRecorderStatus::Serialize(ObjectPacker* packer) {
    CHECK_POINTER(packer, false);
    packer->PutInt("timezoneOffset", timezoneOffset);
    packer->PutDouble("sessionStartedTime", sessionStartedTime);
    packer->PutDouble("recordingStartedTime", recordingStartedTime);
    packer->PutDouble("recorderTime", recorderTime);
    packer->PutBool("recordingStatus", recordingStatus);
    packer->PutInt("diskSpaceRemainingInSeconds", diskSpaceRemainingInSeconds);
    packer->PutInt("audioDriverStatus", audioDriverStatus);
    packer->PutInt("activeChannelCount", activeChannelCount);
    packer->PutString("status", status);
    packer->PutString("assignedUser", assignedUser);
    return true;
}

// The &= operator does not short-circuit, so a missing field does not stop the later reads. If
// only "status" is absent, assignedUser is still filled and the result is false.
bool CRecorderStatus::Deserialize(ObjectPacker* packer) {
    CHECK_POINTER(packer, false);
    bool all = packer->GetInt("timezoneOffset", &timezoneOffset);
    all &= packer->GetDouble("sessionStartedTime", &sessionStartedTime);
    all &= packer->GetDouble("recordingStartedTime", &recordingStartedTime);
    all &= packer->GetDouble("recorderTime", &recorderTime);
    all &= packer->GetBool("recordingStatus", &recordingStatus);
    all &= packer->GetInt("diskSpaceRemainingInSeconds", &diskSpaceRemainingInSeconds);
    all &= packer->GetInt("audioDriverStatus", &audioDriverStatus);
    all &= packer->GetInt("activeChannelCount", &activeChannelCount);
    all &= packer->GetString("status", &status);
    all &= packer->GetString("assignedUser", &assignedUser);
    return all;
}

// Nothing here keeps the pointer, so the object belongs to the caller.
PackableObject* CRecorderStatus::CreateNew() { return new CRecorderStatus(); }
