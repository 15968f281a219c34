/*
 * Extends the global ChxAnnotation with copying, packing of the custom file fields, text matching
 * and ordering by time. The text fields are plain members, while the time goes through SetTimeOnly
 * and GetTime, and GetTime may give null. The methods here that read the time treat a missing one
 * as zero.
 */
#include "CommonLibrary/audioVideo/annotations/ChxAnnotation.h"

#include "CommonLibrary/PointerChecks.h"
#include "CommonLibrary/TextHelpers.h"
#include "CommonLibrary/serialization/ObjectPacker.h"

namespace player {

ChxAnnotation::ChxAnnotation() = default;

ChxAnnotation::ChxAnnotation(std::string u, std::string title, std::string data, std::string text,
                             std::string time12, std::string time24, std::string date,
                             std::string loc, double epochSeconds, int idx) {
    user = std::move(u);
    labeltitle = std::move(title);
    labeldata = std::move(data);
    event = std::move(text);
    displaytime = std::move(time12);
    displaytimemilitary = std::move(time24);
    displaydate = std::move(date);
    location = std::move(loc);
    index = idx;
    SetTimeOnly(WallClockTime(epochSeconds, 0));
}

// Copying rests entirely on CopyFrom, so a new field must be added there or copies lose it.
ChxAnnotation::ChxAnnotation(const ChxAnnotation& other) : ChxAnnotation() { CopyFrom(other); }

void ChxAnnotation::CopyFrom(const ChxAnnotation& other) {
    if (&other == this) return;
    user = other.user;
    labeltitle = other.labeltitle;
    labeldata = other.labeldata;
    event = other.event;
    displaytime = other.displaytime;
    displaytimemilitary = other.displaytimemilitary;
    displaydate = other.displaydate;
    location = other.location;
    // The time is rebuilt from whole seconds and microseconds. A source without a time sets the
    // copy's time to zero.
    const WallClockTime* t = other.GetTime();
    SetTimeOnly(t != nullptr ? WallClockTime(static_cast<int32_t>(t->GetEpochSeconds()),
                                             t->GetMicroseconds(), 0)
                             : WallClockTime(0, 0u, 0));
    index = other.index;
    custom = other.custom;
    storedfilepath = other.storedfilepath;
    originalfilename = other.originalfilename;
    foreignAttributes = other.foreignAttributes;
    foreignElements = other.foreignElements;
}

// Packs the base fields first and stops if that fails. The two file names are written only when
// custom is not empty, so they are dropped for an annotation without it.
bool ChxAnnotation::Serialize(ObjectPacker* packer) {
    CHECK_POINTER(packer, false);
    if (!::ChxAnnotation::Serialize(packer)) return false;
    if (!custom.empty()) {
        packer->PutString("custom", custom);
        packer->PutString("originalfilename", originalfilename);
        packer->PutString("storedfilepath", storedfilepath);
    }
    return true;
}

bool ChxAnnotation::Deserialize(ObjectPacker* packer) {
    CHECK_POINTER(packer, false);
    // Only the base result is reported. The three reads below may find nothing, since Serialize
    // leaves those keys out when custom is empty, and that is no failure.
    const bool all = ::ChxAnnotation::Deserialize(packer);
    packer->GetString("custom", &custom);
    packer->GetString("originalfilename", &originalfilename);
    packer->GetString("storedfilepath", &storedfilepath);
    return all;
}

PackableObject* ChxAnnotation::CreateNew() { return new ChxAnnotation(); }

// Finds text as a substring of any one of the five listed fields, ignoring case. User, title and
// location are not searched. Lowering is done on copies, so the annotation stays unchanged.
bool ChxAnnotation::MatchesText(std::string text) const {
    ToLowerCase(text);
    for (const std::string* field :
         {&labeldata, &event, &displaytime, &displaytimemilitary, &displaydate}) {
        std::string lowered = *field;
        if (ToLowerCase(lowered).find(text) != std::string::npos) return true;
    }
    return false;
}

// Both pointers must be non-null. An annotation without a time is compared as time zero, so it
// comes before those with later times.
bool ChxAnnotation::IsEarlier(const ChxAnnotation* a, const ChxAnnotation* b) {
    static const WallClockTime zero(0, 0u, 0);
    const WallClockTime* ta = a->GetTime() != nullptr ? a->GetTime() : &zero;
    const WallClockTime* tb = b->GetTime() != nullptr ? b->GetTime() : &zero;
    return ta->IsEarlierThan(*tb);
}

// A result of 0.0 can mean either no time or time zero.
double ChxAnnotation::UtcSeconds() const {
    const WallClockTime* t = GetTime();
    return t != nullptr ? t->ToDouble() : 0.0;
}

}  // namespace player
