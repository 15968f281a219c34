#include "CommonLibrary/SimpleLogMessage.h"

#include <algorithm>
#include <cstring>

#include "CommonLibrary/PointerChecks.h"
#include "CommonLibrary/serialization/ObjectPacker.h"

namespace {

// Copies text into a field of size bytes, zero-filling the rest. A text that
// does not fit is cut before the last whole UTF-8 character that fits.
void StoreText(char* field, int size, std::string_view text) {
    size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    if (n < text.size()) {
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, static_cast<size_t>(size) - n);
}

bool CopyText(const char* field, int fieldSize, char* buffer, int size, int* length) {
    if (length) *length = 0;
    CHECK_POINTER(buffer, false);
    if (size <= 0) return false;
    const int limit = std::min(size - 1, fieldSize - 1);
    const int n = static_cast<int>(strnlen(field, static_cast<size_t>(limit)));
    std::memcpy(buffer, field, static_cast<size_t>(n));
    buffer[n] = '\0';
    if (length) *length = n;
    return true;
}

}  // namespace

SimpleLogMessage::SimpleLogMessage() : PackableObject("SimpleLogMessage") {}

SimpleLogMessage::SimpleLogMessage(std::string_view entityText, std::string_view messageText,
                                   int32_t typeValue, std::string_view instanceText,
                                   double timeStamp, double elapsed, uint32_t thread)
    : PackableObject("SimpleLogMessage") {
    Set(entityText, messageText, typeValue, instanceText, timeStamp, elapsed, thread);
}

SimpleLogMessage::SimpleLogMessage(const SimpleLogMessage& other)
    : GenericCircularQueueElement(other), PackableObject("SimpleLogMessage") {
    CopyFields(other);
}

SimpleLogMessage& SimpleLogMessage::operator=(const SimpleLogMessage& other) {
    if (this != &other) CopyFields(other);
    return *this;
}

void SimpleLogMessage::Set(std::string_view entityText, std::string_view messageText,
                           int32_t typeValue, std::string_view instanceText, double timeStamp,
                           double elapsed, uint32_t thread) {
    type = typeValue;
    timeStampInUTCEpoch = timeStamp;
    timeElapsedSinceFirstLog = elapsed;
    threadID = thread;
    StoreText(message, kMessageSize, messageText);
    StoreText(entity, kTextSize, entityText);
    StoreText(instanceDescription, kTextSize, instanceText);
}

bool SimpleLogMessage::GetMessage(char* buffer, int size, int* length) const {
    return CopyText(message, kMessageSize, buffer, size, length);
}

bool SimpleLogMessage::GetEntity(char* buffer, int size, int* length) const {
    return CopyText(entity, kTextSize, buffer, size, length);
}

bool SimpleLogMessage::GetInstanceDescription(char* buffer, int size, int* length) const {
    return CopyText(instanceDescription, kTextSize, buffer, size, length);
}

void SimpleLogMessage::CopyFields(const SimpleLogMessage& other) {
    threadID = other.threadID;
    timeStampInUTCEpoch = other.timeStampInUTCEpoch;
    timeElapsedSinceFirstLog = other.timeElapsedSinceFirstLog;
    type = other.type;
    std::memcpy(message, other.message, sizeof message);
    std::memcpy(entity, other.entity, sizeof entity);
    std::memcpy(instanceDescription, other.instanceDescription, sizeof instanceDescription);
}

GenericCircularQueueElement* SimpleLogMessage::Clone() const { return new SimpleLogMessage(*this); }

void SimpleLogMessage::Clear() {
    threadID = 0;
    timeStampInUTCEpoch = 0;
    timeElapsedSinceFirstLog = 0;
    type = LogTypeBasicInfo;
    std::memset(message, 0, sizeof message);
    std::memset(entity, 0, sizeof entity);
    std::memset(instanceDescription, 0, sizeof instanceDescription);
}

bool SimpleLogMessage::CopyFrom(const GenericCircularQueueElement* source) {
    const auto* record = dynamic_cast<const SimpleLogMessage*>(source);
    if (!record) return false;
    if (record != this) CopyFields(*record);
    return true;
}

bool SimpleLogMessage::CopyTo(GenericCircularQueueElement* target) const {
    auto* record = dynamic_cast<SimpleLogMessage*>(target);
    if (!record) return false;
    if (record != this) record->CopyFields(*this);
    return true;
}

bool SimpleLogMessage::Serialize(ObjectPacker* packer) {
    CHECK_POINTER(packer, false);
    packer->PutInt("type", type);
    packer->PutDouble("timeStampInUTCEpoch", timeStampInUTCEpoch);
    packer->PutDouble("timeElapsedSinceFirstLog", timeElapsedSinceFirstLog);
    packer->PutString("instanceDescription", instanceDescription);
    packer->PutLong("threadID", static_cast<int32_t>(threadID));
    packer->PutString("entity", entity);
    packer->PutString("message", message);
    return true;
}

bool SimpleLogMessage::Deserialize(ObjectPacker* packer) {
    CHECK_POINTER(packer, false);
    int read = 0;
    int32_t typeValue = 0;
    if (packer->GetInt("type", &typeValue)) {
        type = typeValue;
        ++read;
    }
    double value = 0;
    if (packer->GetDouble("timeStampInUTCEpoch", &value)) {
        timeStampInUTCEpoch = value;
        ++read;
    }
    if (packer->GetDouble("timeElapsedSinceFirstLog", &value)) {
        timeElapsedSinceFirstLog = value;
        ++read;
    }
    int length = 0;
    if (packer->GetChars("instanceDescription", instanceDescription, kTextSize, &length)) ++read;
    int32_t thread = 0;
    if (packer->GetLong("threadID", &thread)) {
        threadID = static_cast<uint32_t>(thread);
        ++read;
    }
    if (packer->GetChars("entity", entity, kTextSize, &length)) ++read;
    if (packer->GetChars("message", message, kMessageSize, &length)) ++read;
    return read == 7;
}

PackableObject* SimpleLogMessage::CreateNew() { return new SimpleLogMessage(); }
