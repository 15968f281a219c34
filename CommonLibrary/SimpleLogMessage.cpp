/*
 * Moves one log record between callers, queue slots and a packer, with the numbers as plain
 * members and the three texts in one heap block. Every path that stores text first goes through
 * TakeTexts, which allocates the block once and then reuses it. Copying in either direction ends
 * in CopyFields, and text leaves through CopyText or the packer. Clear empties a record but keeps
 * its block for refilling, while Release gives the block back.
 */
#include "CommonLibrary/SimpleLogMessage.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "CommonLibrary/PointerChecks.h"
#include "CommonLibrary/serialization/ObjectPacker.h"

namespace {

// Copies text into a field of size bytes, zero-filling the rest. A text that
// does not fit is cut before the last whole UTF-8 character that fits.
void StoreText(char* field, int size, std::string_view text) {
    // One byte is kept for the ending zero. If the first byte left out is a UTF-8 continuation
    // byte, the cut moves back to that character's start: for size 5 and "abcé" (5 bytes), n goes
    // from 4 to 3 and "abc" is stored.
    size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    if (n < text.size()) {
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(field, text.data(), n);
    // n is at most size - 1, so this writes at least the ending zero and also wipes the rest of a
    // longer earlier text.
    std::memset(field + n, 0, static_cast<size_t>(size) - n);
}

bool CopyText(const char* field, int fieldSize, char* buffer, int size, int* length) {
    // Zeroed before the checks, so a refused call still reports no characters.
    if (length) *length = 0;
    CHECK_POINTER(buffer, false);
    if (size <= 0) return false;
    // The smaller of buffer and field sets the limit: a 10-byte buffer takes at most 9 characters
    // of a 255-byte field.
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
    // texts_ is still null here, so the copy allocates a block only when the source has one.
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
    // Without memory for its texts the record goes on with its numbers.
    if (!TakeTexts()) return;
    StoreText(texts_->message, kMessageSize, messageText);
    StoreText(texts_->entity, kTextSize, entityText);
    StoreText(texts_->instanceDescription, kTextSize, instanceText);
}

bool SimpleLogMessage::TakeTexts() {
    // The parentheses in Texts() zero the arrays, so a new block reads as three empty texts;
    // nothrow turns a failed allocation into null.
    if (!texts_) texts_.reset(new (std::nothrow) Texts());
    return texts_ != nullptr;
}

bool SimpleLogMessage::GetMessage(char* buffer, int size, int* length) const {
    return CopyText(GetMessage(), kMessageSize, buffer, size, length);
}

bool SimpleLogMessage::GetEntity(char* buffer, int size, int* length) const {
    return CopyText(GetEntity(), kTextSize, buffer, size, length);
}

bool SimpleLogMessage::GetInstanceDescription(char* buffer, int size, int* length) const {
    return CopyText(GetInstanceDescription(), kTextSize, buffer, size, length);
}

void SimpleLogMessage::CopyFields(const SimpleLogMessage& other) {
    threadID = other.threadID;
    timeStampInUTCEpoch = other.timeStampInUTCEpoch;
    timeElapsedSinceFirstLog = other.timeElapsedSinceFirstLog;
    type = other.type;
    if (other.texts_ && TakeTexts()) {
        // One memcpy is enough because Texts holds only character arrays, with no pointers.
        std::memcpy(texts_.get(), other.texts_.get(), sizeof(Texts));
    } else if (texts_) {
        // Empty texts, or none to be had: the copy reads as empty.
        std::memset(texts_.get(), 0, sizeof(Texts));
    }
}

GenericCircularQueueElement* SimpleLogMessage::Clone() const { return new SimpleLogMessage(*this); }

void SimpleLogMessage::Clear() {
    threadID = 0;
    timeStampInUTCEpoch = 0;
    timeElapsedSinceFirstLog = 0;
    type = LogTypeBasicInfo;
    if (texts_) std::memset(texts_.get(), 0, sizeof(Texts));
}

bool SimpleLogMessage::Release() {
    // Only the block goes; the numbers stay, and the next TakeTexts allocates afresh.
    texts_.reset();
    return true;
}

bool SimpleLogMessage::AllocateLike(GenericCircularQueueElement* target) const {
    // The cast yields null for a null target or another element type, giving false. The target
    // gets a block even when this record has none.
    auto* record = dynamic_cast<SimpleLogMessage*>(target);
    return record && record->TakeTexts();
}

bool SimpleLogMessage::CopyFrom(const GenericCircularQueueElement* source) {
    const auto* record = dynamic_cast<const SimpleLogMessage*>(source);
    if (!record) return false;
    // Copying a record onto itself is skipped, since memcpy must not get overlapping blocks.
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
    packer->PutString("instanceDescription", GetInstanceDescription());
    // Thread numbers above the signed range go out negative and are cast back on reading:
    // 4000000000 is packed as -294967296.
    packer->PutLong("threadID", static_cast<int32_t>(threadID));
    packer->PutString("entity", GetEntity());
    packer->PutString("message", GetMessage());
    return true;
}

bool SimpleLogMessage::Deserialize(ObjectPacker* packer) {
    CHECK_POINTER(packer, false);
    // The block must exist first, because GetChars below writes straight into its fields.
    if (!TakeTexts()) return false;
    int read = 0;
    int32_t typeValue = 0;
    // Numbers are read into locals, so a failed read leaves the member as it was. Fields are
    // stored one by one, so a false result can leave the record partly updated.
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
    if (packer->GetChars("instanceDescription", texts_->instanceDescription, kTextSize, &length)) ++read;
    int32_t thread = 0;
    if (packer->GetLong("threadID", &thread)) {
        threadID = static_cast<uint32_t>(thread);
        ++read;
    }
    if (packer->GetChars("entity", texts_->entity, kTextSize, &length)) ++read;
    if (packer->GetChars("message", texts_->message, kMessageSize, &length)) ++read;
    return read == 7;
}

PackableObject* SimpleLogMessage::CreateNew() { return new SimpleLogMessage(); }
