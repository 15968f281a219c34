#include "CommonLibrary/IAmLoggable.h"

#include <unistd.h>

#include <vector>

#include "CommonLibrary/FoundationWarnings.h"
#include "CommonLibrary/GenericCircularQueue.h"
#include "CommonLibrary/LogFileWriter.h"
#include "CommonLibrary/PointerChecks.h"
#include "platform/fmt/c_format.h"
#include "platform/fs/fs.h"
#include "platform/fs/state_folder.h"
#include "platform/fs/path.h"
#include "platform/sync/thread.h"

// The queue with its records and event; shared by every object that logs
// into it and freed with the last of them.
struct IAmLoggable::SharedQueue {
    plat::Event newMessage{plat::EventReset::Auto};
    GenericCircularQueue queue;
    // In one block, reserved at the start and never grown: the queue
    // holds pointers into it.
    std::vector<SimpleLogMessage> records;
};

namespace {

// Each logging thread fills its own record, so threads never share one and
// no record is made per message.
SimpleLogMessage& ThreadRecord() {
    thread_local SimpleLogMessage record;
    return record;
}

}  // namespace

IAmLoggable::IAmLoggable(std::string objectName) : objectName_(std::move(objectName)) {}

IAmLoggable::~IAmLoggable() {
    RemoveFoundationWarningSink(this);
    StopProcessingThread();
    delete pendingWriter_.exchange(nullptr);
    writer_ = nullptr;
    queue_ = nullptr;
    worker_.Stop();
    // shared_ goes with the object; the queue stays while others share it.
}

void IAmLoggable::SetInstanceDescription(std::string text) { instanceDescription_ = std::move(text); }

void IAmLoggable::Log(std::string_view message, int32_t type) {
    GenericCircularQueue* queue = queue_.load(std::memory_order_acquire);
    if (!queue || !queue->IsValid()) return;
    SimpleLogMessage& record = ThreadRecord();
    record.Set(objectName_, message, type, instanceDescription_, GenericCircularQueue::NowSeconds(),
               queue->GetAgeSeconds(), plat::CurrentThreadId());
    bool overwrote = false;
    queue->Push(&record, &overwrote);
}

bool IAmLoggable::StartLogging(int32_t queueDepth) {
    if (queue_.load() || queueDepth <= 0) return false;
    auto shared = std::make_shared<SharedQueue>();
    shared->records.reserve(static_cast<size_t>(queueDepth));
    GenericCircularQueueElement::List elements;
    elements.reserve(static_cast<size_t>(queueDepth));
    for (int32_t i = 0; i < queueDepth; ++i) elements.push_back(&shared->records.emplace_back());
    if (!shared->queue.Initialize(elements, &shared->newMessage)) return false;
    shared_ = std::move(shared);
    queue_.store(&shared_->queue, std::memory_order_release);
    InstallFoundationWarningSink(&IAmLoggable::WarningSink, this);
    return StartProcessingThread();
}

bool IAmLoggable::ShareLogQueue(IAmLoggable* other) {
    CHECK_POINTER(other, false);
    if (queue_.load() || !other->queue_.load()) return false;
    shared_ = other->shared_;
    queue_.store(&shared_->queue, std::memory_order_release);
    return true;
}

bool IAmLoggable::StartProcessingThread() {
    if (!shared_) return false;
    LogDiagnostic(plat::Format("*** IAmLoggable Processing Thread Started, object=%s, inst=%s",
                               objectName_.c_str(), instanceDescription_.c_str()));
    return worker_.Start(&IAmLoggable::ProcessCallback,
                         objectName_ + "_" + instanceDescription_ + "_Logging", this,
                         &shared_->newMessage, 1000);
}

bool IAmLoggable::StopProcessingThread() {
    if (!worker_.IsRunning()) return false;
    LogDiagnostic(plat::Format("*** IAmLoggable Processing Thread Ending, object=%s, inst=%s",
                               objectName_.c_str(), instanceDescription_.c_str()));
    const bool stopped = worker_.Stop();
    // The worker has ended, so this thread is now the only reader: write
    // what it left behind, the message above included.
    if (stopped) {
        AttachPendingWriter();
        ProcessLogQueue();
    }
    return stopped;
}

void IAmLoggable::ProcessCallback(CallbackByEventTrigger*, plat::Event*, void* context) {
    auto* self = static_cast<IAmLoggable*>(context);
    self->AttachPendingWriter();
    self->ProcessLogQueue();
}

void IAmLoggable::AttachPendingWriter() {
    const std::unique_ptr<PendingWriter> pending(pendingWriter_.exchange(nullptr, std::memory_order_acq_rel));
    if (pending) EnableLoggingToDisk(pending->writer, std::move(pending->folder), pending->maxEntriesPerFile);
}

bool IAmLoggable::EnableLoggingToDiskOnItsThread(LogFileWriter* writer, std::string folder,
                                                 int32_t maxEntriesPerFile) {
    CHECK_POINTER(writer, false);
    if (!shared_ || !worker_.IsRunning()) return false;
    delete pendingWriter_.exchange(new PendingWriter{writer, std::move(folder), maxEntriesPerFile},
                                   std::memory_order_acq_rel);
    shared_->newMessage.Set();
    return true;
}

void IAmLoggable::ProcessLogQueue() {
    GenericCircularQueue* queue = queue_.load(std::memory_order_acquire);
    if (!queue) return;
    // Until a writer is attached the records wait in the queue (the oldest
    // give way when it is full), so the first lines of a log are not lost to
    // the start of the processing thread.
    LogFileWriter* writer = writer_.load(std::memory_order_acquire);
    if (!writer) return;
    const int32_t waiting = queue->GetFilledCount();
    for (int32_t i = 0; i < waiting; ++i) {
        if (!queue->Pop(&scratch_)) break;
        writer->Write(&scratch_);
    }
}

bool IAmLoggable::EnableLoggingToDisk(LogFileWriter* writer, std::string folder, int32_t maxEntriesPerFile) {
    CHECK_POINTER(writer, false);
    if (folder.empty()) folder = DefaultLogFolder();
    if (folder.empty()) ReportFoundationWarning("No log folder can be found; logging to disk is off");
    // Opened before the processing thread can see it.
    const bool opened = writer->Open(objectName_ + "_" + instanceDescription_, folder, maxEntriesPerFile);
    writer_.store(writer, std::memory_order_release);
    if (shared_) shared_->newMessage.Set();
    return opened;
}

std::string IAmLoggable::GetLogFolder() {
    LogFileWriter* writer = writer_.load(std::memory_order_acquire);
    return writer ? writer->GetFolder() : std::string();
}

std::string IAmLoggable::DefaultLogFolder() { return ChooseLogFolder(plat::fs::ProgramFolder()); }

std::string IAmLoggable::ChooseLogFolder(const std::string& programFolder) {
    // An installed program's folder is not the user's to write, and not
    // root's either: the log goes beside the program only where it can be
    // written there and the program is not installed.
    if (!programFolder.empty() && !plat::fs::IsInstalledProgramFolder(programFolder)) {
        const std::string beside = plat::path::Join(programFolder, "log");
        if (plat::fs::IsDirectory(beside) ? access(beside.c_str(), W_OK) == 0
                                          : access(programFolder.c_str(), W_OK) == 0 &&
                                                plat::fs::CreateDirectories(beside)) {
            return beside;
        }
    }
    const std::string state = plat::fs::StateFolder();
    if (state.empty() || !plat::fs::CreateDirectories(state)) return std::string();
    return state;
}

void IAmLoggable::WarningSink(void* context, const std::string& text) {
    static_cast<IAmLoggable*>(context)->Log(text, LogTypeError);
}
