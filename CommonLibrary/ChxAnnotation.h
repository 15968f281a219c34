#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "CommonLibrary/WallClockTime.h"
#include "CommonLibrary/serialization/PackableObject.h"

// One time-stamped annotation of a session. Its key in the day's annotation
// database is (whole UTC seconds, index), index being the milliseconds. The
// three display texts are made once, in this machine's present local time,
// when the time is set, and are stored and read back as they are.
class ChxAnnotation : public PackableObject {
public:
    ChxAnnotation();
    ChxAnnotation(std::string user, std::string labeltitle, std::string labeldata,
                  std::string event, std::string location, double utcSeconds);

    // Strings "user" ... "location", then "index" and "ts" as longs. False,
    // with nothing written, for an annotation that has no time.
    bool Serialize(ObjectPacker* packer) override;
    // True only when all ten fields were found. The time is rebuilt from "ts"
    // (0 when missing) and index milliseconds (when index is 0..999).
    bool Deserialize(ObjectPacker* packer) override;
    PackableObject* CreateNew() override;

    // Replaces the time, the index and the display texts.
    void SetTime(double utcSeconds);
    // Null until a time is set or read.
    const WallClockTime* GetTime() const { return time_.get(); }
    // Replaces the time only; index and display texts stay as stored.
    void SetTimeOnly(const WallClockTime& time) { time_ = std::make_unique<WallClockTime>(time); }

    // The 12-hour text of a local time of day: "01:05:09 PM", "12:05:09 AM".
    static std::string FormatTwelveHour(int hour, int minute, int second);

    std::string user;
    std::string labeltitle;
    std::string labeldata;
    std::string event;
    std::string displaytime;
    std::string displaytimemilitary;
    std::string displaydate;
    std::string location;
    int32_t index = 0;
    // Written later than its time says (a "Recording Stopped" that a killed
    // recorder never wrote, added at the next start): the attribute
    // "writtenafterwards"="1" after "ts", which readers that do not know it
    // ignore. Left out when false.
    bool writtenAfterwards = false;

private:
    std::unique_ptr<WallClockTime> time_;
};
