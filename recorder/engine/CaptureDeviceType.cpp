/*
 * Keeps one process-wide table of capture device kinds behind a mutex. Registration adds or
 * replaces a row by name, and lookup hands out a pointer into the table that the caller uses after
 * the lock is released. The tone kind's row is built here from its static operations plus a small
 * open adapter.
 */
#include "recorder/engine/CaptureDeviceType.h"

#include <deque>
#include <mutex>

namespace {

std::mutex& TableMutex() {
    // Built on first call, so registering during static initialization of another file still finds
    // a live mutex.
    static std::mutex mutex;
    return mutex;
}

// A deque keeps rows where they are, so a pointer from Find stays valid.
std::deque<CaptureDeviceType>& Table() {
    static std::deque<CaptureDeviceType> table;
    return table;
}

bool OpenTone(const CaptureDeviceSettings& settings, CaptureDeviceOpened* out) {
    out->description = "tone device";
    return ToneCaptureDevice::OpenDeviceByName("ToneCaptureDevice", settings.tone, &out->rate, &out->bufferBytes,
                                               &out->status);
}

}  // namespace

void CaptureDeviceTypes::Register(const CaptureDeviceType& type) {
    // The row stores this pointer, not the text, so the name must outlive the table.
    if (!type.name) return;
    std::lock_guard<std::mutex> lock(TableMutex());
    for (CaptureDeviceType& row : Table()) {
        if (std::string(row.name) == type.name) {
            // Overwritten in place: the row keeps its position, and pointers already returned by
            // Find see the new operations.
            row = type;
            return;
        }
    }
    Table().push_back(type);
}

const CaptureDeviceType* CaptureDeviceTypes::Find(const std::string& name) {
    std::lock_guard<std::mutex> lock(TableMutex());
    for (const CaptureDeviceType& row : Table())
        if (name == row.name) return &row;
    return nullptr;
}

std::vector<std::string> CaptureDeviceTypes::Names() {
    std::lock_guard<std::mutex> lock(TableMutex());
    std::vector<std::string> names;
    for (const CaptureDeviceType& row : Table()) names.emplace_back(row.name);
    return names;
}

void RegisterToneDeviceType() { CaptureDeviceTypes::Register(MakeCaptureDeviceType<ToneCaptureDevice>("tone", &OpenTone)); }
