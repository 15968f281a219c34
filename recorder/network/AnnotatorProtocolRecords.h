#pragma once
#include <cstdint>
#include <string>

#include "CommonLibrary/serialization/PackableObject.h"

// The request records of the annotation and playback service. A service
// reads a 3153 payload into the first and a 3159 payload into the second
// (an XmlPacker reads a document whatever its root is called).

// "location", "year", "month", "day".
class AnnotatorProtocol_DatabaseRequest : public PackableObject {
public:
    AnnotatorProtocol_DatabaseRequest();
    AnnotatorProtocol_DatabaseRequest(std::string location, uint32_t year, uint32_t month, uint32_t day);
    bool Serialize(ObjectPacker* packer) override;
    // True when every field was found.
    bool Deserialize(ObjectPacker* packer) override;
    PackableObject* CreateNew() override;

    std::string location;
    uint32_t year = 0;
    uint32_t month = 0;
    uint32_t day = 0;
};

// "searchCriteria".
class AnnotatorProtocol_SearchAllRequest : public PackableObject {
public:
    AnnotatorProtocol_SearchAllRequest();
    explicit AnnotatorProtocol_SearchAllRequest(std::string searchCriteria);
    bool Serialize(ObjectPacker* packer) override;
    bool Deserialize(ObjectPacker* packer) override;
    PackableObject* CreateNew() override;

    std::string searchCriteria;
};
