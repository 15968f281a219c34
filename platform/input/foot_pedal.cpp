/*
 * Finds a foot pedal among the hidraw nodes and passes its state bytes to a callback from one
 * reader thread. Start prepares the wake-up eventfd and the udev monitor before that thread
 * begins. Loop then blocks in a single poll over the eventfd, the monitor and the open node.
 * Rescan and Stop only set an atomic flag and write to the eventfd; the reader thread does the
 * scanning, opening, reading and closing, so deviceFd needs no lock. The name of the open node is
 * the one string other threads read, under m.
 */
#include "platform/input/foot_pedal.h"

#include <fcntl.h>
#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

#include "platform/diag/diagnostics.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "platform/sync/thread.h"

namespace plat::input {

// Scan prints the rule whole when a node cannot be opened. It covers this one id pair only.
const char* const kPedalUdevRule =
    "SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"05f3\", ATTRS{idProduct}==\"00ff\", TAG+=\"uaccess\"";

namespace {

constexpr size_t kReportSize = 3;

// "HID_ID=0003:000005F3:000000FF" of a uevent file: bus, vendor, product.
bool ReadIds(const std::string& uevent, uint16_t* vendor, uint16_t* product) {
    std::istringstream lines(uevent);
    std::string line;
    while (std::getline(lines, line)) {
        unsigned bus = 0, v = 0, p = 0;
        // All three fields must parse. The ids are written with eight digits, so 000005F3 is cut
        // to the 16-bit 0x05F3. Without such a line the caller's ids stay as they were.
        if (std::sscanf(line.c_str(), "HID_ID=%x:%x:%x", &bus, &v, &p) == 3) {
            *vendor = static_cast<uint16_t>(v);
            *product = static_cast<uint16_t>(p);
            return true;
        }
    }
    return false;
}

// Two nonzero ids decide alone and the descriptor is not parsed. If either id is 0, both are
// ignored and only the first application collection's usage counts.
bool Matches(const PedalMatch& match, const HidrawNode& node, const std::string& descriptor) {
    if (match.vendor != 0 && match.product != 0) return node.vendor == match.vendor && node.product == match.product;
    const auto usages =
        ApplicationUsages(reinterpret_cast<const uint8_t*>(descriptor.data()), descriptor.size());
    return !usages.empty() && usages.front() == match.usage;
}

}  // namespace

std::optional<HidrawNode> FindPedal(const PedalMatch& match, const HidrawFolders& folders) {
    std::vector<plat::fs::DirEntry> entries;
    if (!plat::fs::ListDirectory(folders.sysfsClass, &entries)) return std::nullopt;
    for (const plat::fs::DirEntry& entry : entries) {
        if (entry.name.rfind("hidraw", 0) != 0) continue;
        HidrawNode node;
        node.sysfs = plat::path::Join(folders.sysfsClass, entry.name);
        node.device = plat::path::Join(folders.devices, entry.name);
        std::string descriptor, uevent;
        // A node without a readable descriptor is passed over even when ids are configured. A
        // missing uevent only leaves the ids 0, so the node can still match by usage.
        if (!plat::fs::ReadFile(node.sysfs + "/device/report_descriptor", &descriptor)) continue;
        if (plat::fs::ReadFile(node.sysfs + "/device/uevent", &uevent)) ReadIds(uevent, &node.vendor, &node.product);
        if (Matches(match, node, descriptor)) return node;
    }
    return std::nullopt;
}

struct FootPedal::Impl {
    PedalMatch match;
    HidrawFolders folders;
    StateCallback onState;
    int wakeFd = -1;
    int deviceFd = -1;
    udev* context = nullptr;
    udev_monitor* monitor = nullptr;
    std::atomic<bool> stop{false};
    std::atomic<bool> rescan{false};
    mutable std::mutex m;
    std::string openDevice;  // guarded by m
    plat::Thread thread;

    // Runs after Stop has joined the thread. Loop closes deviceFd itself, so it is not closed
    // here.
    ~Impl() {
        if (monitor) udev_monitor_unref(monitor);
        if (context) udev_unref(context);
        if (wakeFd >= 0) close(wakeFd);
    }

    void SetOpen(const std::string& device) {
        std::lock_guard lock(m);
        openDevice = device;
    }

    // Logs before SetOpen clears the name, so whoever sees an empty OpenDevice finds the line
    // already reported. The name is read without m because only this thread writes it.
    void CloseDevice(const char* why) {
        if (deviceFd < 0) return;
        plat::diag::Reportf("foot pedal: %s %s; waiting for it to come back", openDevice.c_str(), why);
        close(deviceFd);
        deviceFd = -1;
        SetOpen("");
    }

    // Does nothing while a node is open, so repeated wakes or "add" events for other devices leave
    // the current pedal alone. After a failed open deviceFd stays -1 and the next scan tries
    // again.
    void Scan() {
        if (deviceFd >= 0) return;
        const std::optional<HidrawNode> node = FindPedal(match, folders);
        if (!node) return;
        // O_NONBLOCK lets ReadReports drain the node until EAGAIN instead of hanging there, where
        // a wake from Stop would go unseen.
        const int fd = open(node->device.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            plat::diag::Reportf(
                "foot pedal: cannot open %s: %s. Install the udev rule that gives the seat's user access "
                "(/etc/udev/rules.d/70-tamberlo-foot-pedal.rules): %s",
                node->device.c_str(), std::strerror(errno), kPedalUdevRule);
            return;
        }
        deviceFd = fd;
        SetOpen(node->device);
    }

    void StartMonitor() {
        context = udev_new();
        if (!context) return;
        // The "udev" source delivers events after udev has run its rules, so the access rule has
        // been applied when Scan opens the node.
        monitor = udev_monitor_new_from_netlink(context, "udev");
        if (!monitor || udev_monitor_filter_add_match_subsystem_devtype(monitor, "hidraw", nullptr) < 0 ||
            udev_monitor_enable_receiving(monitor) < 0) {
            // Without a monitor a pedal plugged in later is found by Rescan only.
            if (monitor) udev_monitor_unref(monitor);
            monitor = nullptr;
        }
    }

    void ReadReports() {
        // Larger than a report, so a longer one shows its real length and is dropped rather than
        // cut to three bytes and accepted.
        uint8_t report[64];
        for (;;) {
            const ssize_t n = read(deviceFd, report, sizeof report);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
            if (n <= 0) {
                CloseDevice(n == 0 ? "was closed" : "vanished");
                return;
            }
            if (static_cast<size_t>(n) != kReportSize) {
                plat::diag::Reportf("foot pedal: a report of %zd bytes was dropped (3 expected)", n);
                continue;
            }
            // The report {1, 0x05, 0} hands over 0x05. The callback runs without m held, so it may
            // call OpenDevice.
            onState(report[1]);
        }
    }

    void Loop() {
        // Finds a pedal that is already plugged in. The monitor is listening by now, so one
        // plugged in during this scan still leaves an event.
        Scan();
        while (!stop.load()) {
            // Built anew on each turn because deviceFd changes. poll ignores negative descriptors,
            // so a missing monitor or pedal simply leaves its slot idle.
            pollfd fds[3] = {{wakeFd, POLLIN, 0}, {-1, POLLIN, 0}, {-1, POLLIN, 0}};
            if (monitor) fds[1].fd = udev_monitor_get_fd(monitor);
            fds[2].fd = deviceFd;
            if (poll(fds, 3, -1) < 0) {
                if (errno == EINTR) continue;
                plat::diag::Reportf("foot pedal: poll failed: %s", std::strerror(errno));
                break;
            }
            if (fds[0].revents & POLLIN) {
                uint64_t count = 0;
                // Reading resets the counter, so several wakes become one. It comes before the
                // flags are checked: a wake arriving later makes the next poll return at once.
                if (read(wakeFd, &count, sizeof count) < 0) {
                    // Already taken; the flags say what to do.
                }
                if (stop.load()) break;
                if (rescan.exchange(false)) Scan();
            }
            if (fds[1].revents & POLLIN) {
                if (udev_device* device = udev_monitor_receive_device(monitor)) {
                    const char* action = udev_device_get_action(device);
                    const bool added = action && std::strcmp(action, "add") == 0;
                    udev_device_unref(device);
                    if (added) Scan();
                }
            }
            // Tests the descriptor that was polled: a node opened by a Scan above has no revents
            // yet and waits for the next turn.
            if (fds[2].fd >= 0 && fds[2].revents) {
                if (fds[2].revents & POLLIN) ReadReports();
                // With POLLIN set, ReadReports meets the end itself. A bare hang-up must be
                // handled here, or poll would keep returning immediately.
                if (deviceFd >= 0 && (fds[2].revents & (POLLHUP | POLLERR | POLLNVAL)) && !(fds[2].revents & POLLIN)) {
                    CloseDevice("vanished");
                }
            }
        }
        if (deviceFd >= 0) close(deviceFd);
        deviceFd = -1;
        SetOpen("");
    }

    void Wake() {
        const uint64_t one = 1;
        if (write(wakeFd, &one, sizeof one) < 0) {
            // The counter cannot overflow in practice; a failed wake is retried by the next.
        }
    }
};

FootPedal::FootPedal() : impl_(std::make_unique<Impl>()) {}

// The thread holds a bare pointer to Impl, so it must be joined before impl_ is destroyed.
FootPedal::~FootPedal() { Stop(); }

bool FootPedal::Start(PedalMatch match, HidrawFolders folders, StateCallback onState) {
    if (impl_->thread.Joinable() || !onState) return false;
    impl_->match = match;
    impl_->folders = std::move(folders);
    impl_->onState = std::move(onState);
    impl_->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (impl_->wakeFd < 0) return false;
    impl_->StartMonitor();
    // Comes last: the thread reads the fields set above without a lock.
    return impl_->thread.Start("footPedal", [impl = impl_.get()] { impl->Loop(); });
}

void FootPedal::Rescan() {
    if (!impl_->thread.Joinable()) return;
    // The flag is set before the wake, so the thread finds it when it wakes. The scan itself
    // happens later, on the reader thread.
    impl_->rescan = true;
    impl_->Wake();
}

void FootPedal::Stop() {
    if (!impl_->thread.Joinable()) return;
    impl_->stop = true;
    impl_->Wake();
    impl_->thread.Join();
}

std::string FootPedal::OpenDevice() const {
    std::lock_guard lock(impl_->m);
    return impl_->openDevice;
}

}  // namespace plat::input
