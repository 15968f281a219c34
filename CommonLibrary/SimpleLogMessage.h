#pragma once
#include <cstdint>
#include <string_view>

#include "CommonLibrary/GenericCircularQueueElement.h"
#include "CommonLibrary/LogTypes.h"
#include "CommonLibrary/serialization/PackableObject.h"

// One log record: a pooled queue element of fixed size (its texts live in the
// record, so queueing it allocates nothing) that also packs as
// "SimpleLogMessage". Texts longer than their field are cut at a character
// boundary and always end in a zero within the field.
class SimpleLogMessage : public GenericCircularQueueElement, public PackableObject {
public:
    static constexpr int kMessageSize = 1024;
    static constexpr int kTextSize = 255;

    SimpleLogMessage();
    SimpleLogMessage(std::string_view entity, std::string_view message, int32_t type,
                     std::string_view instanceDescription, double timeStampInUTCEpoch,
                     double timeElapsedSinceFirstLog, uint32_t threadID);
    SimpleLogMessage(const SimpleLogMessage& other);
    SimpleLogMessage& operator=(const SimpleLogMessage& other);

    void Set(std::string_view entity, std::string_view message, int32_t type,
             std::string_view instanceDescription, double timeStampInUTCEpoch,
             double timeElapsedSinceFirstLog, uint32_t threadID);

    int32_t GetType() const { return type; }
    double GetTimeStampInUTCEpoch() const { return timeStampInUTCEpoch; }
    double GetTimeElapsedSinceFirstLog() const { return timeElapsedSinceFirstLog; }
    uint32_t GetThreadID() const { return threadID; }
    const char* GetMessage() const { return message; }
    const char* GetEntity() const { return entity; }
    const char* GetInstanceDescription() const { return instanceDescription; }
    // Copy the text into buffer (at most size bytes with its zero, and never
    // more than the field) and report the characters copied in *length.
    bool GetMessage(char* buffer, int size, int* length) const;
    bool GetEntity(char* buffer, int size, int* length) const;
    bool GetInstanceDescription(char* buffer, int size, int* length) const;

    // Queue element
    GenericCircularQueueElement* Clone() const override;
    void Clear() override;
    bool Release() override { return true; }
    bool AllocateLike(GenericCircularQueueElement*) const override { return true; }
    bool CopyFrom(const GenericCircularQueueElement* source) override;
    bool CopyTo(GenericCircularQueueElement* target) const override;

    // Packable object
    bool Serialize(ObjectPacker* packer) override;
    // True when all seven fields were read.
    bool Deserialize(ObjectPacker* packer) override;
    PackableObject* CreateNew() override;

private:
    void CopyFields(const SimpleLogMessage& other);

    uint32_t threadID = 0;
    double timeStampInUTCEpoch = 0;
    double timeElapsedSinceFirstLog = 0;
    int32_t type = LogTypeBasicInfo;
    char message[kMessageSize] = {};
    char entity[kTextSize] = {};
    char instanceDescription[kTextSize] = {};
};
