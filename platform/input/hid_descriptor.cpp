/*
 * Walks a HID report descriptor item by item and collects the usages of its top-level application
 * collections. Global items set the usage page, local items name the next collection, and main
 * items open or close collections and use up the name. Only the page is saved by push and pop,
 * since no other global value is needed here.
 */
#include "platform/input/hid_descriptor.h"

namespace plat::input {
namespace {

enum ItemType { kMain = 0, kGlobal = 1, kLocal = 2 };
constexpr uint8_t kUsagePageTag = 0x0, kPushTag = 0xA, kPopTag = 0xB;  // global
constexpr uint8_t kUsageTag = 0x0;                                      // local
constexpr uint8_t kCollectionTag = 0xA, kEndCollectionTag = 0xC;       // main
constexpr uint32_t kApplication = 0x01;
constexpr uint8_t kLongItem = 0xFE;

}  // namespace

std::vector<HidUsage> ApplicationUsages(const uint8_t* descriptor, size_t size) {
    std::vector<HidUsage> out;
    std::vector<uint16_t> pageStack;
    uint16_t page = 0;
    bool haveUsage = false;
    HidUsage usage;
    int depth = 0;
    size_t i = 0;
    while (descriptor && i < size) {
        const uint8_t prefix = descriptor[i];
        if (prefix == kLongItem) {
            if (i + 2 >= size) break;
            // Skips the prefix, the size byte, the tag byte and the data: a long item at 0 with
            // size 2 continues at 5.
            i += 3 + descriptor[i + 1];
            continue;
        }
        // The low two bits give the data length, with 3 meaning four bytes. The prefix 0xA1 splits
        // into length 1, type 0 (main) and tag 0xA, a collection.
        const size_t length = (prefix & 3) == 3 ? 4 : (prefix & 3);
        if (i + 1 + length > size) break;
        uint32_t data = 0;
        for (size_t b = 0; b < length; ++b) data |= static_cast<uint32_t>(descriptor[i + 1 + b]) << (8 * b);
        const int type = (prefix >> 2) & 3;
        const uint8_t tag = prefix >> 4;
        i += 1 + length;
        if (type == kGlobal) {
            if (tag == kUsagePageTag) {
                page = static_cast<uint16_t>(data);
            } else if (tag == kPushTag) {
                pageStack.push_back(page);
            } else if (tag == kPopTag && !pageStack.empty()) {
                page = pageStack.back();
                pageStack.pop_back();
            }
        } else if (type == kLocal) {
            // The first usage names a collection; a four-byte usage carries its own page.
            if (tag == kUsageTag && !haveUsage) {
                usage.usage = static_cast<uint16_t>(data);
                usage.page = length == 4 ? static_cast<uint16_t>(data >> 16) : page;
                haveUsage = true;
            }
        } else if (type == kMain) {
            if (tag == kCollectionTag) {
                // Nested collections only raise depth. An application collection without a usage
                // before it is left out but still counted.
                if (depth == 0 && (data & 0xFF) == kApplication && haveUsage) out.push_back(usage);
                ++depth;
            } else if (tag == kEndCollectionTag && depth > 0) {
                --depth;
            }
            // Local items last until the next main item.
            haveUsage = false;
        }
    }
    return out;
}

}  // namespace plat::input
