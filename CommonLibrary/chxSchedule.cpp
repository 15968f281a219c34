#include "CommonLibrary/chxSchedule.h"

#include <memory>

#include "CommonLibrary/PointerChecks.h"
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

chxScheduleCollection::chxScheduleCollection() : PackableObject("chxScheduleCollection") {}

chxScheduleCollection::~chxScheduleCollection() { RemoveAll(); }

bool chxScheduleCollection::Serialize(ObjectPacker* packer) {
    CHECK_POINTER(packer, false);
    packer->PutInt("count", static_cast<int32_t>(schedules_.size()));
    for (chxSchedule* s : schedules_) s->Serialize(packer);
    return true;
}

bool chxScheduleCollection::Deserialize(ObjectPacker* packer) {
    CHECK_POINTER(packer, false);
    int32_t count = 0;
    packer->GetInt("count", &count);
    for (int32_t i = 0; i < count; ++i) {
        auto schedule = std::make_unique<chxSchedule>();
        if (!schedule->Deserialize(packer)) return false;
        schedules_.push_back(schedule.release());
    }
    return true;
}

PackableObject* chxScheduleCollection::CreateNew() { return new chxScheduleCollection(); }

void chxScheduleCollection::Add(chxSchedule* schedule) {
    if (schedule != nullptr) schedules_.push_back(schedule);
}

chxSchedule* chxScheduleCollection::GetAt(int index) const {
    if (index < 0 || index >= GetCount()) return nullptr;
    return schedules_[static_cast<size_t>(index)];
}

void chxScheduleCollection::RemoveAll() {
    for (chxSchedule* s : schedules_) delete s;
    schedules_.clear();
}
