/*
 * Plays the part of a camera: a paced thread asks a callback for the bytes of frame n, stamps them
 * and pushes them into the caller's queue. Sources enter a global list on construction, where Find
 * looks them up by name. Open starts the thread and Close stops and joins it, both under
 * openLock_, so the two cannot overlap.
 */
#include "recorder/engine/video/ScriptedFrameSource.h"

#include <algorithm>

#include "CommonLibrary/GenericCircularQueue.h"
#include "CommonLibrary/frames/CQJpegElement.h"

namespace {

std::mutex g_listLock;
std::vector<ScriptedFrameSource*> g_list;

}  // namespace

ScriptedFrameSource::ScriptedFrameSource(std::string name, plat::Clock* clock, MakeFrame make)
    : name_(std::move(name)), clock_(clock ? clock : &plat::SystemClock()), make_(std::move(make)) {
    std::lock_guard<std::mutex> guard(g_listLock);
    g_list.push_back(this);
}

ScriptedFrameSource::~ScriptedFrameSource() {
    // Closed before the list lock is taken, so the join does not hold up other threads using the
    // list.
    Close();
    std::lock_guard<std::mutex> guard(g_listLock);
    g_list.erase(std::remove(g_list.begin(), g_list.end(), this), g_list.end());
}

ScriptedFrameSource* ScriptedFrameSource::Find(const std::string& name) {
    std::lock_guard<std::mutex> guard(g_listLock);
    for (ScriptedFrameSource* source : g_list)
        if (source->name_ == name) return source;
    return nullptr;
}

bool ScriptedFrameSource::Open(int32_t fps, const BITMAPINFOHEADER& format, GenericCircularQueue* queue) {
    std::lock_guard<std::mutex> guard(openLock_);
    if (open_.load() || !queue) return false;
    // Whole nanoseconds: 30 fps gives 33333333, and 0 or a negative rate counts as 1 fps.
    const int64_t intervalNs = 1'000'000'000 / std::max<int32_t>(fps, 1);
    // An earlier Close leaves the stop request set; without this reset the new thread would end at
    // its first check.
    stop_.Reset();
    delivered_.store(0);
    const int32_t width = format.biWidth, height = format.biHeight;
    if (!thread_.Start("ScriptedFrames", [this, intervalNs, width, height, queue] {
            Run(intervalNs, width, height, queue);
        }))
        return false;
    open_.store(true);
    return true;
}

void ScriptedFrameSource::Close() {
    std::lock_guard<std::mutex> guard(openLock_);
    stop_.Request();
    // The join happens with openLock_ held, so the frame callback must not call Open or Close on
    // its own source.
    thread_.Join();
    open_.store(false);
}

void ScriptedFrameSource::Run(int64_t intervalNs, int32_t width, int32_t height, GenericCircularQueue* queue) {
    CQJpegElement element;
    const int64_t origin = clock_->CounterNs();
    for (int64_t n = 0;; ++n) {
        // Deadlines count from the origin, not from the previous frame, so a slow frame does not
        // shift the later ones.
        if (n > 0 && !clock_->WaitUntil(origin + n * intervalNs, stop_)) return;
        if (stop_.Requested()) return;
        const std::vector<uint8_t> bytes = make_ ? make_(n) : std::vector<uint8_t>();
        if (bytes.empty()) continue;
        const uint64_t stamp = static_cast<uint64_t>(clock_->CounterNs());
        if (!element.SetData(bytes.data(), static_cast<uint32_t>(bytes.size()), static_cast<uint32_t>(stamp),
                             static_cast<uint32_t>(stamp >> 32), clock_->WallSeconds(), width, height))
            continue;
        if (queue->Push(&element, nullptr)) delivered_.fetch_add(1);
    }
}
