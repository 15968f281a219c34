/*
 * Moves the two request records between their members and the named fields of an ObjectPacker.
 * Serialize puts each member under a fixed name and Deserialize asks for the same names, so a name
 * changed in one must change in the other. CreateNew makes a blank record of the same type, ready
 * to be filled by Deserialize.
 */
#include "recorder/network/AnnotatorProtocolRecords.h"

#include "CommonLibrary/PointerChecks.h"
#include "CommonLibrary/serialization/ObjectPacker.h"

AnnotatorProtocol_DatabaseRequest::AnnotatorProtocol_DatabaseRequest()
    : PackableObject("AnnotatorProtocol_DatabaseRequest") {}

AnnotatorProtocol_DatabaseRequest::AnnotatorProtocol_DatabaseRequest(std::string location_, uint32_t year_,
                                                                     uint32_t month_, uint32_t day_)
    : PackableObject("AnnotatorProtocol_DatabaseRequest"),
      location(std::move(location_)),
      year(year_),
      month(month_),
      day(day_) {}

bool AnnotatorProtocol_DatabaseRequest::Serialize(ObjectPacker* packer) {
    CHECK_POINTER(packer, false);
    packer->PutString("location", location);
    packer->PutUInt("year", year);
    packer->PutUInt("month", month);
    packer->PutUInt("day", day);
    return true;
}

bool AnnotatorProtocol_DatabaseRequest::Deserialize(ObjectPacker* packer) {
    CHECK_POINTER(packer, false);
    // Each getter stands to the left of && so that a missing field does not keep the later ones
    // from being read: without "month", ok turns false, but "day" is still fetched.
    bool ok = packer->GetString("location", &location);
    ok = packer->GetUInt("year", &year) && ok;
    ok = packer->GetUInt("month", &month) && ok;
    ok = packer->GetUInt("day", &day) && ok;
    return ok;
}

// Gives a default-constructed record, not a copy of this one; no pointer to it is kept here, so it
// belongs to the caller.
PackableObject* AnnotatorProtocol_DatabaseRequest::CreateNew() { return new AnnotatorProtocol_DatabaseRequest(); }

AnnotatorProtocol_SearchAllRequest::AnnotatorProtocol_SearchAllRequest()
    : PackableObject("AnnotatorProtocol_SearchAllRequest") {}

AnnotatorProtocol_SearchAllRequest::AnnotatorProtocol_SearchAllRequest(std::string criteria)
    : PackableObject("AnnotatorProtocol_SearchAllRequest"), searchCriteria(std::move(criteria)) {}

bool AnnotatorProtocol_SearchAllRequest::Serialize(ObjectPacker* packer) {
    CHECK_POINTER(packer, false);
    packer->PutString("searchCriteria", searchCriteria);
    return true;
}

bool AnnotatorProtocol_SearchAllRequest::Deserialize(ObjectPacker* packer) {
    CHECK_POINTER(packer, false);
    return packer->GetString("searchCriteria", &searchCriteria);
}

PackableObject* AnnotatorProtocol_SearchAllRequest::CreateNew() { return new AnnotatorProtocol_SearchAllRequest(); }
