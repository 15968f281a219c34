#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "CommonLibrary/serialization/PackableObject.h"
#include "platform/time/system_time.h"

// One recording window: weekly (type 0, on dayOfWeek, 0 = Sunday), daily
// (type 1) or on one date (type 2). The start is inside the window, the stop
// is not. The recorder keeps schedules with its configuration and writes them
// back unchanged; it does not act on them. Companion programs test times
// against a window with IsInTimeWindow.
// Its text form: the eleven fields in declared order joined by "|".
class chxSchedule : public PackableObject {
public:
    chxSchedule();
    explicit chxSchedule(const std::string& text);

    // The eleven fields as ints: "type", "dayOfWeek", "startTimeHour",
    // "startTimeMinute", "startTimeSecond", "stopTimeHour", "stopTimeMinute",
    // "stopTimeSecond", "month", "day", "year".
    bool Serialize(ObjectPacker* packer) override;
    // True only when all eleven were found; a missing one leaves its field.
    bool Deserialize(ObjectPacker* packer) override;
    PackableObject* CreateNew() override;

    // Reads the eleven fields in order; a missing one becomes 0.
    void FromSerialized(const std::string& text);
    std::string Serialize() const;

    // The schedule's date and day of the week with its start (or stop) time
    // of day; milliseconds 0.
    void FormatStartToSystemTime(plat::SystemTime* out) const;
    void FormatEndToSystemTime(plat::SystemTime* out) const;
    // Whether a time (calendar fields, whole seconds; milliseconds ignored)
    // lies in the window: weekly (type 0) on the same day of the week and
    // daily (type 1) at or after the start and before the stop time of day;
    // on one date (type 2) at or after the start and before the stop of that
    // date. False for any other type, and for a window whose stop is not
    // after its start.
    bool IsInTimeWindow(const plat::SystemTime& time) const;

    int32_t type = 0;
    int32_t dayOfWeek = 0;
    int32_t startTimeHour = 0;
    int32_t startTimeMinute = 0;
    int32_t startTimeSecond = 0;
    int32_t stopTimeHour = 0;
    int32_t stopTimeMinute = 0;
    int32_t stopTimeSecond = 0;
    int32_t month = 0;
    int32_t day = 0;
    int32_t year = 0;
};

// The schedules of one virtual recorder. It writes no element of its own:
// "count", then each schedule's fields, go into the owner's packer.
class chxScheduleCollection : public PackableObject {
public:
    chxScheduleCollection();
    ~chxScheduleCollection() override;
    chxScheduleCollection(const chxScheduleCollection&) = delete;
    chxScheduleCollection& operator=(const chxScheduleCollection&) = delete;

    bool Serialize(ObjectPacker* packer) override;
    // Appends "count" schedules (0 when missing); a schedule that cannot be
    // read whole is dropped and ends the reading, keeping those before it.
    // True when every counted schedule was read.
    bool Deserialize(ObjectPacker* packer) override;
    PackableObject* CreateNew() override;

    // Takes ownership (null is ignored).
    void Add(chxSchedule* schedule);
    // Appends a copy made through the schedule's text form.
    void AddSchedule(const chxSchedule* schedule);
    int GetCount() const { return static_cast<int>(schedules_.size()); }
    // Still owned by the collection; null at or past the end; a negative
    // index raises std::invalid_argument.
    chxSchedule* GetAt(int index) const;
    // Nothing at or past the end; a negative index raises std::invalid_argument.
    void RemoveSchedule(int index);
    void RemoveAll();
    void RemoveAllSchedules() { RemoveAll(); }

    // The schedules' texts joined by 0x85; reading replaces every schedule,
    // one per piece.
    void FromSerialized(const std::string& text);
    std::string Serialize() const;

private:
    std::vector<chxSchedule*> schedules_;
};
