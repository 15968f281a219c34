/*
 * Gives an annotation its time and moves it to and from an ObjectPacker. SetTime derives the index
 * and the display texts from one UTC time, and Serialize stores them beside the whole seconds.
 * Deserialize joins seconds and index into a time again but takes the texts as stored, so they do
 * not follow a later change of the machine's time zone.
 */
#include "CommonLibrary/ChxAnnotation.h"

#include "CommonLibrary/PointerChecks.h"
#include "CommonLibrary/serialization/ObjectPacker.h"
#include "platform/fmt/c_format.h"

ChxAnnotation::ChxAnnotation() : PackableObject("ChxAnnotation") {}

ChxAnnotation::ChxAnnotation(std::string u, std::string title, std::string data, std::string text,
                             std::string loc, double utcSeconds)
    : PackableObject("ChxAnnotation"),
      user(std::move(u)),
      labeltitle(std::move(title)),
      labeldata(std::move(data)),
      event(std::move(text)),
      location(std::move(loc)) {
    SetTime(utcSeconds);
}

std::string ChxAnnotation::FormatTwelveHour(int hour, int minute, int second) {
    // The tests leave 1 to 11 for the last line. Hour 23 becomes 11 PM, while 0 and 12 are both
    // written as 12, with AM and PM.
    const auto h = static_cast<unsigned>(hour);
    if (h > 12) return plat::Format("%.2d:%.2d:%.2d PM", hour - 12, minute, second);
    if (h == 0) return plat::Format("12:%.2d:%.2d AM", minute, second);
    if (h == 12) return plat::Format("12:%.2d:%.2d PM", minute, second);
    return plat::Format("%.2d:%.2d:%.2d AM", hour, minute, second);
}

void ChxAnnotation::SetTime(double utcSeconds) {
    time_ = std::make_unique<WallClockTime>(utcSeconds, 0);
    // The milliseconds come from the same split as the seconds, so a time just
    // below a whole second cannot pair the next second with 999.
    index = static_cast<int32_t>(time_->GetMicroseconds() / 1000);

    // One offset serves both the time of day and the date, so the texts agree around midnight:
    // five hours behind UTC, 02:00 shows as 21:00 with the previous day's date.
    const int32_t offset = WallClockTime().GetTzOffsetSeconds();
    int hour = 0, minute = 0, second = 0;
    time_->GetTimeOfDay(&hour, &minute, &second, offset);
    displaytimemilitary = plat::Format("%.2d:%.2d:%.2d", hour, minute, second);
    displaytime = FormatTwelveHour(hour, minute, second);
    int day = 0, month = 0, year = 0;
    time_->GetDate(&day, &month, &year, offset);
    displaydate = plat::Format("%.2d/%.2d/%d", month, day, year);
}

bool ChxAnnotation::Serialize(ObjectPacker* packer) {
    CHECK_POINTER(packer, false);
    // An entry without its moment would be stored as 1970; refuse it.
    if (!time_) return false;
    packer->PutString("user", user);
    packer->PutString("labeltitle", labeltitle);
    packer->PutString("labeldata", labeldata);
    packer->PutString("event", event);
    packer->PutString("displaytime", displaytime);
    packer->PutString("displaytimemilitary", displaytimemilitary);
    packer->PutString("displaydate", displaydate);
    packer->PutString("location", location);
    packer->PutLong("index", index);
    // The seconds lose their fraction here, and index carries it: a time of 1700000000.250 is
    // stored as ts 1700000000 and index 250.
    packer->PutLong("ts", static_cast<int32_t>(time_->GetEpochSeconds()));
    if (writtenAfterwards) packer->PutString("writtenafterwards", "1");
    return true;
}

bool ChxAnnotation::Deserialize(ObjectPacker* packer) {
    CHECK_POINTER(packer, false);
    bool all = packer->GetString("user", &user);
    all &= packer->GetString("labeltitle", &labeltitle);
    all &= packer->GetString("labeldata", &labeldata);
    all &= packer->GetString("event", &event);
    all &= packer->GetString("displaytime", &displaytime);
    all &= packer->GetString("displaytimemilitary", &displaytimemilitary);
    all &= packer->GetString("displaydate", &displaydate);
    all &= packer->GetString("location", &location);
    all &= packer->GetLong("index", &index);
    int32_t ts = 0;
    all &= packer->GetLong("ts", &ts);
    // The range is tested before the cast, so a negative index cannot turn into a huge number. An
    // index of 250 gives 250000 microseconds.
    const uint32_t micros =
        (index >= 0 && index <= 999) ? static_cast<uint32_t>(index) * 1000u : 0u;
    time_ = std::make_unique<WallClockTime>(ts, micros, 0);
    std::string late;
    // Left out of the result, since an entry without this attribute is complete. The assignment
    // also clears a flag the object held before.
    writtenAfterwards = packer->GetString("writtenafterwards", &late) && late == "1";
    return all;
}

PackableObject* ChxAnnotation::CreateNew() { return new ChxAnnotation(); }
