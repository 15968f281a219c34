#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/input/hid_descriptor.h"

namespace plat::input {

// How the pedal is found among the hidraw nodes: by a vendor and product id
// when both are set, else by the usage of its first application collection.
struct PedalMatch {
    HidUsage usage{0x0C, 0x03};
    uint16_t vendor = 0;
    uint16_t product = 0;
};

// Where hidraw nodes are looked for: the kernel's class folder and the
// device folder. Tests point both at folders of their own.
struct HidrawFolders {
    std::string sysfsClass = "/sys/class/hidraw";
    std::string devices = "/dev";
};

struct HidrawNode {
    std::string device;  // e.g. /dev/hidraw3
    std::string sysfs;   // e.g. /sys/class/hidraw/hidraw3
    uint16_t vendor = 0;
    uint16_t product = 0;
};

// The first hidraw node, in name order, whose device matches; reads each
// node's device/report_descriptor and device/uevent (HID_ID). Nothing when
// none matches or the folder cannot be read.
std::optional<HidrawNode> FindPedal(const PedalMatch& match, const HidrawFolders& folders = {});

// The udev rule that gives the user at the seat access to a pedal's node;
// the package installs it as /etc/udev/rules.d/70-tamberlo-foot-pedal.rules.
extern const char* const kPedalUdevRule;

// The foot pedal: finds the node, reads its 3-byte reports (report id,
// state, unused) on a thread of its own and hands each state byte to the
// callback on that thread (the player posts it to its window). Reports of
// another length are dropped and logged. A pedal that vanishes is logged and
// dropped; one plugged in later is found through a udev monitor (or Rescan).
// Stop wakes the blocked read and joins the thread; the destructor stops.
//
//   plat::input::FootPedal pedal;
//   pedal.Start({}, {}, [target](uint8_t state) {
//       plat::msg::PostMessage(target, kPedalMessage, state, 0);
//   });
class FootPedal {
public:
    using StateCallback = std::function<void(uint8_t state)>;

    FootPedal();
    ~FootPedal();
    FootPedal(const FootPedal&) = delete;
    FootPedal& operator=(const FootPedal&) = delete;

    // Starts the reader thread (also when no pedal is there yet); false when
    // the thread or its wake-up cannot be made. Once per object.
    bool Start(PedalMatch match, HidrawFolders folders, StateCallback onState);
    // Looks for the pedal again now (what a udev "add" event does).
    void Rescan();
    void Stop();
    // The node being read; "" when none is open.
    std::string OpenDevice() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace plat::input
