/*
 * Holds recording windows, saves and loads them through an ObjectPacker, and tests whether a time
 * lies in one. Weekly and daily windows are compared as seconds of the day, while a window on one
 * date is turned into two system times and compared as epoch values. The collection owns its
 * schedules through raw pointers: Add and Deserialize hand them over, and RemoveAll, which the
 * destructor also calls, deletes them.
 */
#include "CommonLibrary/chxSchedule.h"

#include <memory>

#include "CommonLibrary/PointerChecks.h"
#include "CommonLibrary/TextRecord.h"
#include "CommonLibrary/serialization/ObjectPacker.h"

chxSchedule::chxSchedule() : PackableObject("chxSchedule") {}

bool chxSchedule::Serialize(ObjectPacker* packer) {
    CHECK_POINTER(packer, false);
    packer->PutInt("type", type);
    packer->PutInt("dayOfWeek", dayOfWeek);
    packer->PutInt("startTimeHour", startTimeHour);
    packer->PutInt("startTimeMinute", startTimeMinute);
    packer->PutInt("startTimeSecond", startTimeSecond);
    packer->PutInt("stopTimeHour", stopTimeHour);
    packer->PutInt("stopTimeMinute", stopTimeMinute);
    packer->PutInt("stopTimeSecond", stopTimeSecond);
    packer->PutInt("month", month);
    packer->PutInt("day", day);
    packer->PutInt("year", year);
    return true;
}

bool chxSchedule::Deserialize(ObjectPacker* packer) {
    CHECK_POINTER(packer, false);
    bool all = true;
    // The &= evaluates the call on its right even when all is already false, so a missing field
    // does not keep the later ones from being read.
    all &= packer->GetInt("type", &type);
    all &= packer->GetInt("dayOfWeek", &dayOfWeek);
    all &= packer->GetInt("startTimeHour", &startTimeHour);
    all &= packer->GetInt("startTimeMinute", &startTimeMinute);
    all &= packer->GetInt("startTimeSecond", &startTimeSecond);
    all &= packer->GetInt("stopTimeHour", &stopTimeHour);
    all &= packer->GetInt("stopTimeMinute", &stopTimeMinute);
    all &= packer->GetInt("stopTimeSecond", &stopTimeSecond);
    all &= packer->GetInt("month", &month);
    all &= packer->GetInt("day", &day);
    all &= packer->GetInt("year", &year);
    return all;
}

PackableObject* chxSchedule::CreateNew() { return new chxSchedule(); }

namespace {

// Start and stop share this builder and differ only in the time of day, so both fall on the same
// date. Each value keeps its low 16 bits.
plat::SystemTime ScheduleTime(const chxSchedule& s, int32_t hour, int32_t minute, int32_t second) {
    plat::SystemTime t;
    t.wYear = static_cast<uint16_t>(s.year);
    t.wMonth = static_cast<uint16_t>(s.month);
    t.wDayOfWeek = static_cast<uint16_t>(s.dayOfWeek);
    t.wDay = static_cast<uint16_t>(s.day);
    t.wHour = static_cast<uint16_t>(hour);
    t.wMinute = static_cast<uint16_t>(minute);
    t.wSecond = static_cast<uint16_t>(second);
    t.wMilliseconds = 0;
    return t;
}

// Works in 64 bits so that no int32_t hour or minute can overflow the products; 08:30:15 gives
// 28800 + 1800 + 15 = 30615.
int64_t SecondsOfDay(int64_t hour, int64_t minute, int64_t second) {
    return hour * 3600 + minute * 60 + second;
}

}  // namespace

void chxSchedule::FormatStartToSystemTime(plat::SystemTime* out) const {
    if (out != nullptr) *out = ScheduleTime(*this, startTimeHour, startTimeMinute, startTimeSecond);
}

void chxSchedule::FormatEndToSystemTime(plat::SystemTime* out) const {
    if (out != nullptr) *out = ScheduleTime(*this, stopTimeHour, stopTimeMinute, stopTimeSecond);
}

bool chxSchedule::IsInTimeWindow(const plat::SystemTime& time) const {
    switch (type) {
        case 0:
            // A weekly window is a daily one with this extra condition, hence the fall through to
            // the time test.
            if (time.wDayOfWeek != dayOfWeek) return false;
            [[fallthrough]];
        case 1: {
            const int64_t at = SecondsOfDay(time.wHour, time.wMinute, time.wSecond);
            // For 08:00:00 to 17:30:00 the bounds are 28800 and 63000, so 17:29:59 (62999) is
            // inside and 17:30:00 is not. A window from 22:00:00 to 06:00:00 matches nothing, as
            // no value is both at least 79200 and below 21600.
            return at >= SecondsOfDay(startTimeHour, startTimeMinute, startTimeSecond) &&
                   at < SecondsOfDay(stopTimeHour, stopTimeMinute, stopTimeSecond);
        }
        case 2: {
            plat::SystemTime start, stop, at = time;
            FormatStartToSystemTime(&start);
            FormatEndToSystemTime(&stop);
            // Start and stop carry 0 milliseconds, so clearing them here compares whole seconds on
            // both sides. The change is made to a copy, as the caller's time is const.
            at.wMilliseconds = 0;
            const int64_t t = plat::EpochFromSystemTime(at);
            return t >= plat::EpochFromSystemTime(start) && t < plat::EpochFromSystemTime(stop);
        }
        default:
            return false;
    }
}

chxScheduleCollection::chxScheduleCollection() : PackableObject("chxScheduleCollection") {}

chxScheduleCollection::~chxScheduleCollection() { RemoveAll(); }

bool chxScheduleCollection::Serialize(ObjectPacker* packer) {
    CHECK_POINTER(packer, false);
    packer->PutInt("count", static_cast<int32_t>(schedules_.size()));
    for (chxSchedule* s : schedules_) s->Serialize(packer);
    return true;
}

// Adds to the schedules already held. A missing count is no failure here, unlike in
// chxBitmapHeaderCollection.
bool chxScheduleCollection::Deserialize(ObjectPacker* packer) {
    CHECK_POINTER(packer, false);
    int32_t count = 0;
    packer->GetInt("count", &count);
    for (int32_t i = 0; i < count; ++i) {
        // The unique_ptr deletes a schedule that could not be read whole; after a good read,
        // release hands it to the list, which then has to delete it.
        auto schedule = std::make_unique<chxSchedule>();
        if (!schedule->Deserialize(packer)) return false;
        schedules_.push_back(schedule.release());
    }
    return true;
}

PackableObject* chxScheduleCollection::CreateNew() { return new chxScheduleCollection(); }

// The schedule must come from new and be added only once, because RemoveAll deletes every entry.
// Null is kept out since Serialize dereferences the entries.
void chxScheduleCollection::Add(chxSchedule* schedule) {
    if (schedule != nullptr) schedules_.push_back(schedule);
}

// The pointer survives growth of the list, which moves only the stored pointers, but not
// RemoveAll.
chxSchedule* chxScheduleCollection::GetAt(int index) const {
    textrecord::RefuseNegativeIndex(index, "chxScheduleCollection::GetAt");
    if (index >= GetCount()) return nullptr;
    return schedules_[static_cast<size_t>(index)];
}

void chxScheduleCollection::RemoveAll() {
    for (chxSchedule* s : schedules_) delete s;
    // Without the clear, the destructor would delete the same schedules again after an explicit
    // RemoveAll.
    schedules_.clear();
}
