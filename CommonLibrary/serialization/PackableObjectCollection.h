#pragma once
#include <string>
#include <vector>

#include "CommonLibrary/serialization/PackableObject.h"
#include "platform/sync/mutex.h"

class IAmLoggable;

// A packable list of packable records that owns its items. It writes the
// count as "objectcollectioncount", then one nested document per item named
// after the item's element name. It is read only with a prototype, which makes
// the items; reading appends to what the collection holds and goes on until no
// nested document is left, whatever the count said.
//
// The list operations and Serialize take the collection's lock; the two
// reading operations do not (a collection is read before it is shared).
class PackableObjectCollection : public PackableObject {
public:
    PackableObjectCollection();
    explicit PackableObjectCollection(std::string name);
    ~PackableObjectCollection() override;

    bool Serialize(ObjectPacker* packer) override;
    // A collection is read only with a prototype: always false.
    bool Deserialize(ObjectPacker* packer) override;
    // Always null.
    PackableObject* CreateNew() override;
    // Reads items without testing the prototype or the count.
    virtual bool DeserializeItems(PackableObject* prototype, ObjectPacker* packer);

    // Reads items made by prototype->CreateNew(). False for a null prototype, a
    // missing count or a count below 1; else true when at least one item was
    // appended. Reading stops at the first nested document that cannot be
    // fetched, created or read; items read before it stay.
    bool Deserialize2(PackableObject* prototype, ObjectPacker* packer, IAmLoggable* logger);

    // Appends item, taking ownership (null is ignored).
    void Add(PackableObject* item);
    // The item at index, still owned by the collection; null out of range.
    PackableObject* GetAt(int index);
    int GetCount();
    void DeleteAt(int index);
    void DeleteAll();

private:
    bool ReadItems(PackableObject* prototype, ObjectPacker* packer);

    plat::Mutex lock_;
    std::vector<PackableObject*> items_;
};
