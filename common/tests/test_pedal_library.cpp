// A pedal library for tests: StartWatch always finds a pedal; GetData hands
// out the reports the test pushed, oldest first, one per call (count 0 when
// none is waiting). Built without GetData (NO_GET_DATA) it lacks an entry
// point.
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

namespace {
std::mutex gLock;
std::deque<std::vector<unsigned char>> gReports;
}  // namespace

extern "C" {

__attribute__((visibility("default"))) bool StartWatch(int, int, int, int32_t* handle) {
    *handle = 7;
    return true;
}

#ifndef NO_GET_DATA
__attribute__((visibility("default"))) void GetData(int32_t*, unsigned char* report, int size, int32_t* count) {
    std::lock_guard<std::mutex> lock(gLock);
    *count = 0;
    if (gReports.empty()) return;
    const std::vector<unsigned char> next = gReports.front();
    gReports.pop_front();
    const int n = static_cast<int>(next.size()) < size ? static_cast<int>(next.size()) : size;
    std::memcpy(report, next.data(), static_cast<size_t>(n));
    *count = n;
}
#endif

__attribute__((visibility("default"))) void StopWatch(int32_t*) {}

__attribute__((visibility("default"))) void TestPedal_Push(const unsigned char* report, int length) {
    std::lock_guard<std::mutex> lock(gLock);
    gReports.emplace_back(report, report + length);
}

__attribute__((visibility("default"))) int TestPedal_Pending() {
    std::lock_guard<std::mutex> lock(gLock);
    return static_cast<int>(gReports.size());
}

__attribute__((visibility("default"))) void TestPedal_Clear() {
    std::lock_guard<std::mutex> lock(gLock);
    gReports.clear();
}
}
