// Fuzz target: what a hidraw node's sysfs entry tells about the device, as
// the foot pedal's discovery reads it: the report descriptor (its
// application collections) and the uevent text with the device's ids. The
// input is the descriptor, then a zero byte, then the uevent text.
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/fs/fs.h"
#include "platform/input/foot_pedal.h"
#include "platform/input/hid_descriptor.h"
#include "tools/fuzz/support/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t descriptorSize = zero ? static_cast<size_t>(zero - data) : size;
    const auto usages = plat::input::ApplicationUsages(data, descriptorSize);
    // The pedal is the node whose first application collection is the
    // consumer page's usage 3.
    const bool pedalUsage = !usages.empty() && usages.front() == plat::input::HidUsage{0x0C, 0x03};

    const std::string root = fuzz::PrivateFolder();
    plat::input::HidrawFolders folders{root + "/class", root + "/dev"};
    const std::string device = folders.sysfsClass + "/hidraw0/device";
    fuzz::Check(plat::fs::CreateDirectories(device) && plat::fs::CreateDirectories(folders.devices),
                "the test folders cannot be made");
    fuzz::WriteInput("class/hidraw0/device/report_descriptor", data, descriptorSize);
    const uint8_t* uevent = zero ? zero + 1 : data + size;
    fuzz::WriteInput("class/hidraw0/device/uevent", uevent, static_cast<size_t>(data + size - uevent));
    const auto found = plat::input::FindPedal({}, folders);
    fuzz::Check(found.has_value() == pedalUsage, "discovery disagrees with the descriptor's usages");
    // By the ids of the uevent text instead.
    plat::input::PedalMatch byIds;
    byIds.vendor = 0x05F3;
    byIds.product = 0x00FF;
    if (const auto node = plat::input::FindPedal(byIds, folders)) {
        fuzz::Check(node->vendor == byIds.vendor && node->product == byIds.product, "a node of other ids was taken");
    }
    fuzz::ClearPrivateFolder();
    return 0;
}
