#pragma once
#include <cstdint>
#include <memory>
#include <string_view>

#include "CommonLibrary/GenericCircularQueueElement.h"
#include "CommonLibrary/LogTypes.h"
#include "CommonLibrary/serialization/PackableObject.h"

// One log record: a pooled queue element of fixed size that also packs as
// "SimpleLogMessage". Its three text fields live in one block the record
// takes when it first holds a text (or is provisioned by its queue), so a
// deep queue costs a few bytes per slot until it is used, and a slot once
// filled is refilled without allocating. A record without its block reads as
// empty texts. Texts longer than their field are cut at a character boundary
// and always end in a zero within the field.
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
    const char* GetMessage() const { return texts_ ? texts_->message : ""; }
    const char* GetEntity() const { return texts_ ? texts_->entity : ""; }
    const char* GetInstanceDescription() const { return texts_ ? texts_->instanceDescription : ""; }
    // Copy the text into buffer (at most size bytes with its zero, and never
    // more than the field) and report the characters copied in *length.
    bool GetMessage(char* buffer, int size, int* length) const;
    bool GetEntity(char* buffer, int size, int* length) const;
    bool GetInstanceDescription(char* buffer, int size, int* length) const;

    // Queue element
    GenericCircularQueueElement* Clone() const override;
    void Clear() override;
    bool Release() override;
    bool Provision() override { return TakeTexts(); }
    bool HoldsStorage() const override { return texts_ != nullptr; }
    bool AllocateLike(GenericCircularQueueElement* target) const override;
    bool CopyFrom(const GenericCircularQueueElement* source) override;
    bool CopyTo(GenericCircularQueueElement* target) const override;

    // Packable object
    bool Serialize(ObjectPacker* packer) override;
    // True when all seven fields were read.
    bool Deserialize(ObjectPacker* packer) override;
    PackableObject* CreateNew() override;

private:
    struct Texts {
        char message[kMessageSize];
        char entity[kTextSize];
        char instanceDescription[kTextSize];
    };

    void CopyFields(const SimpleLogMessage& other);
    // Takes the zeroed block for the texts unless the record holds it;
    // false when it cannot be had.
    bool TakeTexts();

    uint32_t threadID = 0;
    double timeStampInUTCEpoch = 0;
    double timeElapsedSinceFirstLog = 0;
    int32_t type = LogTypeBasicInfo;
    std::unique_ptr<Texts> texts_;
};
