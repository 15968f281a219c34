#include "CommonLibrary/serialization/ObjectPacker.h"
#include "CommonLibrary/serialization/PackableObject.h"

namespace {
// Spelled as the stored documents spell it.
constexpr const char* kUnlabeledElement = "unlabled_element";
}  // namespace

ObjectPacker::ObjectPacker(std::string elementName)
    : elementName_(elementName.empty() ? kUnlabeledElement : std::move(elementName)) {}

void ObjectPacker::Rename(std::string name) {
    if (!name.empty()) elementName_ = std::move(name);
}

// Out of line, so that the virtual tables are emitted in this library only.
PackableObject::~PackableObject() = default;
ObjectPacker::~ObjectPacker() = default;
