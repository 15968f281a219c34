#pragma once
#include <string>

class ObjectPacker;

// Base of every record that packs into a document. The element name names the
// record's element and is fixed for the object's life. Serialize writes the
// fields in a fixed order; Deserialize reads them back in the same order;
// CreateNew makes a default object of the same class, owned by the caller.
class PackableObject {
public:
    explicit PackableObject(std::string elementName) : elementName_(std::move(elementName)) {}
    virtual ~PackableObject();

    virtual bool Serialize(ObjectPacker* packer) = 0;
    virtual bool Deserialize(ObjectPacker* packer) = 0;
    virtual PackableObject* CreateNew() = 0;

    std::string GetName() const { return elementName_; }

private:
    const std::string elementName_;
};
