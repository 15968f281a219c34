// The text forms of the recorder status and the service status records.
#include <cmath>
#include <limits>

#include "CommonLibrary/CRecorderStatus.h"
#include "CommonLibrary/StatusRecords.h"
#include "CommonLibrary/TextRecord.h"

using textrecord::FieldReader;
using textrecord::FieldWriter;

namespace {
// A time in the 32 bits the text form gives it (out-of-range values clamp).
int32_t TimeField(double seconds) {
    // NaN has to be caught before the clamp: fmin and fmax return the other operand when one is
    // NaN, so it would come out as the largest 32-bit value instead of 0.
    if (std::isnan(seconds)) return 0;
    constexpr double kMin = std::numeric_limits<int32_t>::min(), kMax = std::numeric_limits<int32_t>::max();
    // The clamp comes before the cast because converting an out-of-range double to int32_t is
    // undefined. trunc cuts toward zero, so 12.9 gives 12 and -12.9 gives -12, while 3e9 gives
    // 2147483647.
    return static_cast<int32_t>(std::fmax(kMin, std::fmin(kMax, std::trunc(seconds))));
}
}  // namespace

// The default constructor runs first, so a text that Copy rejects leaves a record with its default
// values.
CRecorderStatus::CRecorderStatus(const std::string& text) : CRecorderStatus() { Copy(text); }

std::string CRecorderStatus::Serialize() const {
    FieldWriter w(textrecord::kFieldSeparator);
    // The order of these nine fields is the format: Copy reads them back by position, so a change
    // here needs the same change there. activeChannelCount is not part of the text.
    w.Number(TimeField(sessionStartedTime)).Number(TimeField(recordingStartedTime)).Number(TimeField(recorderTime));
    w.Number(recordingStatus ? 1 : 0).Number(diskSpaceRemainingInSeconds).Number(audioDriverStatus);
    w.Text(status).Text(assignedUser).Number(timezoneOffset);
    return w.Terminated();
}

void CRecorderStatus::Copy(const std::string& text) {
    const FieldReader r(text, textrecord::kFieldSeparator);
    // With fewer than eight pieces the record stays exactly as it was; no member is assigned
    // before this test.
    if (r.Count() < 8) return;
    sessionStartedTime = r.Number(0);
    recordingStartedTime = r.Number(1);
    recorderTime = r.Number(2);
    recordingStatus = r.Number(3) != 0;
    diskSpaceRemainingInSeconds = r.Number(4);
    audioDriverStatus = r.Number(5);
    status = r.Text(6);
    assignedUser = r.Text(7);
    // Has tells a missing ninth piece apart from a zero: without it, Number's fallback of 0 would
    // overwrite the current offset.
    if (r.Has(8)) timezoneOffset = r.Number(8);
}

// Copies the members directly, so times keep their fractions and activeChannelCount comes along,
// both of which the text form drops. A null pointer or the record itself changes nothing.
void CRecorderStatus::Copy(const CRecorderStatus* other) {
    if (other == nullptr || other == this) return;
    timezoneOffset = other->timezoneOffset;
    sessionStartedTime = other->sessionStartedTime;
    recordingStartedTime = other->recordingStartedTime;
    recorderTime = other->recorderTime;
    recordingStatus = other->recordingStatus;
    diskSpaceRemainingInSeconds = other->diskSpaceRemainingInSeconds;
    audioDriverStatus = other->audioDriverStatus;
    activeChannelCount = other->activeChannelCount;
    status = other->status;
    assignedUser = other->assignedUser;
}

CCompressionServerStatus::CCompressionServerStatus(int32_t number, std::string firstText, std::string secondText)
    : Number(number), FirstText(std::move(firstText)), SecondText(std::move(secondText)) {}

CCompressionServerStatus::CCompressionServerStatus(const std::string& text) { Copy(text); }

void CCompressionServerStatus::Copy(const std::string& text) {
    const FieldReader r(text, textrecord::kFieldSeparator);
    // Serialize ends its last field with a separator, so its own output arrives here as four
    // pieces, the last one empty. Fewer than three leave the record unchanged.
    if (r.Count() < 3) return;
    Number = r.Number(0);
    FirstText = r.Text(1);
    SecondText = r.Text(2);
}

std::string CCompressionServerStatus::Serialize() const {
    FieldWriter w(textrecord::kFieldSeparator);
    w.Number(Number).Text(FirstText).Text(SecondText);
    return w.Terminated();
}

chxRemoteAudioPlayerInfo::chxRemoteAudioPlayerInfo(const std::string& text) { FromSerialized(text); }

// Has no minimum piece count, unlike the Copy methods above: a missing piece reads as "" or 0, so
// an empty text resets all three members.
void chxRemoteAudioPlayerInfo::FromSerialized(const std::string& text) {
    const FieldReader r(text, textrecord::kFieldSeparator);
    FirstText = r.Text(0);
    SecondText = r.Text(1);
    Number = r.Number(2);
}

void chxRemoteAudioPlayerInfo::Serialize(std::string& text) const {
    FieldWriter w(textrecord::kFieldSeparator);
    w.Text(FirstText).Text(SecondText).Number(Number);
    // This form has no separator after the last field, hence Joined and not Terminated. Whatever
    // text held before is replaced.
    text = w.Joined();
}

CCompressionServerStatus::~CCompressionServerStatus() = default;
