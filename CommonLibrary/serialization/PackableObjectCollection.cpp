/*
 * Packs an owned list of records into a packer as a count followed by nested documents, and
 * rebuilds such a list with the help of a prototype. Serialize gives each item its own child
 * packer and nests the child's saved buffer in the outer packer. Both working read paths consume
 * the count and then share ReadItems, which loads one nested document at a time into a reused
 * child packer, lets a fresh object read it and hands that object to Add.
 */
#include "CommonLibrary/serialization/PackableObjectCollection.h"

#include <memory>

#include "CommonLibrary/checks/PointerChecks.h"
#include "CommonLibrary/serialization/ObjectPacker.h"

namespace {
constexpr const char* kCountField = "objectcollectioncount";
}  // namespace

PackableObjectCollection::PackableObjectCollection()
    : PackableObject("PackableObjectCollection") {}

PackableObjectCollection::PackableObjectCollection(std::string name)
    : PackableObject(std::move(name)) {}

PackableObjectCollection::~PackableObjectCollection() { DeleteAll(); }

bool PackableObjectCollection::Serialize(ObjectPacker* packer) {
    CHECK_POINTER(packer, false);
    // Held for the whole write, so the count and the documents after it describe the same list.
    plat::MutexLock guard(lock_);
    packer->PutInt(kCountField, static_cast<int32_t>(items_.size()));
    for (PackableObject* item : items_) {
        if (item == nullptr) continue;
        const std::string name = item->GetName();
        ObjectPacker* raw = nullptr;
        packer->CreatePacker(&raw, name);
        // Takes ownership before anything can return, so the child packer is freed on every path.
        std::unique_ptr<ObjectPacker> child(raw);
        CHECK_ALLOCATION(raw, false);
        item->Serialize(child.get());
        std::unique_ptr<RawMessage> document(child->SaveToBuffer());
        packer->PutPacked(name, document.get());
    }
    return true;
}

bool PackableObjectCollection::Deserialize(ObjectPacker*) { return false; }

PackableObject* PackableObjectCollection::CreateNew() { return nullptr; }

bool PackableObjectCollection::Deserialize2(PackableObject* prototype, ObjectPacker* packer,
                                            IAmLoggable*) {
    if (prototype == nullptr || packer == nullptr) return false;
    uint32_t count = 0;
    if (!packer->GetUInt(kCountField, &count)) return false;
    // The count is stored as a signed 32-bit field; anything that reads as
    // below 1 means "no items".
    if (static_cast<int32_t>(count) < 1) return false;
    return ReadItems(prototype, packer);
}

bool PackableObjectCollection::DeserializeItems(PackableObject* prototype, ObjectPacker* packer) {
    CHECK_POINTER(prototype, false);
    CHECK_POINTER(packer, false);
    uint32_t count = 0;
    // RawAsciiPacker matches fields by order alone, so a count left unread would be taken by
    // ReadItems as the first nested document.
    packer->GetUInt(kCountField, &count);  // consumed, not used
    return ReadItems(prototype, packer);
}

// Runs until GetPacked fails. With a packer that ignores names, the collection must therefore be
// the last thing in its document, or the fields after it are read as items.
bool PackableObjectCollection::ReadItems(PackableObject* prototype, ObjectPacker* packer) {
    const std::string name = prototype->GetName();
    ObjectPacker* raw = nullptr;
    packer->CreatePacker(&raw, name);
    std::unique_ptr<ObjectPacker> child(raw);
    CHECK_ALLOCATION(raw, false);

    bool appended = false;
    RawMessage scratch;
    for (;;) {
        // GetPacked appends, so without this the second document would land behind the first and
        // the child would read the first one again.
        scratch.Clear();
        if (!packer->GetPacked(name, &scratch)) break;
        child->LoadFromBuffer(&scratch);
        std::unique_ptr<PackableObject> item(prototype->CreateNew());
        if (!item) break;
        if (!item->Deserialize(child.get())) break;
        // Ownership moves to the list after a successful read; when Deserialize fails, the
        // unique_ptr deletes the partly read item.
        Add(item.release());
        appended = true;
    }
    return appended;
}

void PackableObjectCollection::Add(PackableObject* item) {
    if (item == nullptr) return;
    plat::MutexLock guard(lock_);
    items_.push_back(item);
}

// The pointer outlives the lock, so it is good until the item is deleted or the collection
// destroyed.
PackableObject* PackableObjectCollection::GetAt(int index) {
    plat::MutexLock guard(lock_);
    if (index < 0 || static_cast<size_t>(index) >= items_.size()) return nullptr;
    return items_[static_cast<size_t>(index)];
}

int PackableObjectCollection::GetCount() {
    plat::MutexLock guard(lock_);
    return static_cast<int>(items_.size());
}

void PackableObjectCollection::DeleteAt(int index) {
    plat::MutexLock guard(lock_);
    if (index < 0 || static_cast<size_t>(index) >= items_.size()) return;
    PackableObject*& slot = items_[static_cast<size_t>(index)];
    if (slot == nullptr) return;
    delete slot;
    // Later items move down one place: after DeleteAt(1) the former item 2 is at index 1.
    items_.erase(items_.begin() + index);
}

void PackableObjectCollection::DeleteAll() {
    plat::MutexLock guard(lock_);
    for (PackableObject* item : items_) delete item;
    items_.clear();
}
