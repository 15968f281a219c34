/*
 * Builds the folder layout that FindPedal reads, inside a temporary directory. The constructor
 * makes the class and device folders, and Add fills in one node at a time, so a test can add nodes
 * while a reader is running.
 */
#include "platform/input/tests/fake_hidraw.h"

#include <sys/stat.h>

#include "platform/fs/fs.h"

namespace inputtest {

const Bytes kPedalDescriptor = {0x05, 0x0C, 0x09, 0x03, 0xA1, 0x01, 0x85, 0x01, 0x05, 0x09, 0x19, 0x01,
                                0x29, 0x03, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x03, 0x81, 0x02,
                                0x75, 0x05, 0x95, 0x01, 0x81, 0x01, 0x75, 0x08, 0x95, 0x01, 0x81, 0x01, 0xC0};
const Bytes kKeyboardDescriptor = {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19, 0xE0,
                                   0x29, 0xE7, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0xC0};

FakeHidraw::FakeHidraw() {
    folders.sysfsClass = dir.file("sys/class/hidraw");
    folders.devices = dir.file("dev");
    plat::fs::CreateDirectories(folders.sysfsClass);
    plat::fs::CreateDirectories(folders.devices);
}

bool FakeHidraw::Add(const std::string& name, const Bytes& descriptor, const std::string& hidId, bool fifo) {
    const std::string device = folders.sysfsClass + "/" + name + "/device";
    if (!plat::fs::CreateDirectories(device)) return false;
    // Built from the iterator range, so zero bytes in the descriptor are kept.
    if (!testsupport::WriteWholeFile(device + "/report_descriptor", std::string(descriptor.begin(), descriptor.end())))
        return false;
    if (!testsupport::WriteWholeFile(device + "/uevent", "DRIVER=hid-generic\nHID_ID=" + hidId + "\n")) return false;
    // The FIFO comes last, when the sysfs files are complete. mkfifo fails on an existing name, so
    // adding the same node twice with fifo gives false.
    return !fifo || mkfifo(Node(name).c_str(), 0600) == 0;
}

}  // namespace inputtest
