#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/input/foot_pedal.h"
#include "tools/testsupport/temp_dir.h"

namespace inputtest {

using Bytes = std::vector<uint8_t>;

// A pedal as such devices describe themselves: consumer page, usage 3, one
// report of three bytes.
extern const Bytes kPedalDescriptor;
// A keyboard's descriptor (generic desktop page, usage 6).
extern const Bytes kKeyboardDescriptor;

// The test device: a hidraw class folder and a device folder of the test's
// own, where a FIFO stands for a node, so discovery and the reader run on
// real files.
struct FakeHidraw {
    FakeHidraw();
    // A node's sysfs entry (report descriptor and uevent with HID_ID); with
    // fifo, its device node as a FIFO. False when a file cannot be made.
    bool Add(const std::string& name, const Bytes& descriptor, const std::string& hidId, bool fifo);
    std::string Node(const std::string& name) const { return folders.devices + "/" + name; }
    testsupport::TempDir dir;
    plat::input::HidrawFolders folders;
};

}  // namespace inputtest
