// libOrvalle.so: the pedal library CPedalHandler loads, a thin C library over
// plat::input::FootPedal with three entry points:
//   bool StartWatch(int ids, int usagePage, int usage, int32_t* handle)
//     watches the first hidraw node whose first application collection has
//     that usage (12, 3: consumer page, usage 3, as such pedals describe
//     themselves); ids is not used (255: any vendor and product). True once
//     the reader runs, also before a pedal is plugged in: one plugged in
//     later is found. False for a usage out of range or when no reader
//     thread can be made.
//   void GetData(int32_t* handle, unsigned char* report, int size, int32_t* count)
//     the oldest report not yet taken, as 3 bytes (byte 1 the pedal state,
//     bytes 0 and 2 zero), cut to size; count is the number of bytes written,
//     0 when nothing is new or the handle is unknown. Reports are kept in
//     order (at most kKeptReports, the oldest dropped first), so a press and
//     release between two calls are both seen.
//   void StopWatch(int32_t* handle)
//     stops the reader and joins it; the handle becomes -1.
// The environment variables TAMBERLO_PEDAL_SYSFS and TAMBERLO_PEDAL_DEVICES,
// when set, replace /sys/class/hidraw and /dev (a test device).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "platform/input/foot_pedal.h"

namespace {

constexpr int kReportBytes = 3;
constexpr size_t kKeptReports = 64;

struct Watch {
    std::mutex m;
    std::deque<uint8_t> states;  // guarded by m
    plat::input::FootPedal pedal;
};

struct Watches {
    std::mutex m;
    int32_t next = 1;
    std::map<int32_t, std::shared_ptr<Watch>> all;

    std::shared_ptr<Watch> Find(const int32_t* handle) {
        if (handle == nullptr) return nullptr;
        std::lock_guard lock(m);
        const auto it = all.find(*handle);
        return it == all.end() ? nullptr : it->second;
    }
};

// Never destroyed: a caller's thread may still poll while the process exits.
Watches& TheWatches() {
    static Watches* watches = new Watches;
    return *watches;
}

plat::input::HidrawFolders FoldersFromEnvironment() {
    plat::input::HidrawFolders folders;
    if (const char* sysfs = std::getenv("TAMBERLO_PEDAL_SYSFS"); sysfs != nullptr && *sysfs != '\0') {
        folders.sysfsClass = sysfs;
    }
    if (const char* devices = std::getenv("TAMBERLO_PEDAL_DEVICES"); devices != nullptr && *devices != '\0') {
        folders.devices = devices;
    }
    return folders;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) bool StartWatch(int /*ids*/, int usagePage, int usage, int32_t* handle) {
    if (handle == nullptr) return false;
    *handle = -1;
    if (usagePage < 0 || usagePage > 0xFFFF || usage < 0 || usage > 0xFFFF) return false;
    plat::input::PedalMatch match;
    match.usage = {static_cast<uint16_t>(usagePage), static_cast<uint16_t>(usage)};
    auto watch = std::make_shared<Watch>();
    Watch* w = watch.get();
    const bool started = watch->pedal.Start(match, FoldersFromEnvironment(), [w](uint8_t state) {
        std::lock_guard lock(w->m);
        if (w->states.size() == kKeptReports) w->states.pop_front();
        w->states.push_back(state);
    });
    if (!started) return false;
    Watches& watches = TheWatches();
    std::lock_guard lock(watches.m);
    *handle = watches.next++;
    watches.all.emplace(*handle, std::move(watch));
    return true;
}

__attribute__((visibility("default"))) void GetData(int32_t* handle, unsigned char* report, int size,
                                                    int32_t* count) {
    if (count != nullptr) *count = 0;
    const std::shared_ptr<Watch> watch = TheWatches().Find(handle);
    if (watch == nullptr || report == nullptr || count == nullptr || size <= 0) return;
    uint8_t state = 0;
    {
        std::lock_guard lock(watch->m);
        if (watch->states.empty()) return;
        state = watch->states.front();
        watch->states.pop_front();
    }
    const unsigned char bytes[kReportBytes] = {0, state, 0};
    const int n = size < kReportBytes ? size : kReportBytes;
    std::memcpy(report, bytes, static_cast<size_t>(n));
    *count = n;
}

__attribute__((visibility("default"))) void StopWatch(int32_t* handle) {
    if (handle == nullptr) return;
    std::shared_ptr<Watch> watch;
    {
        Watches& watches = TheWatches();
        std::lock_guard lock(watches.m);
        const auto it = watches.all.find(*handle);
        if (it == watches.all.end()) return;
        watch = std::move(it->second);
        watches.all.erase(it);
    }
    *handle = -1;
    watch->pedal.Stop();
}
}
