#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "CommonLibrary/CallbackByEventTrigger.h"
#include "CommonLibrary/LogTypes.h"
#include "CommonLibrary/SimpleLogMessage.h"

class GenericCircularQueue;
class LogFileWriter;

// An object that logs. Logging never waits for a file: a message is stamped
// and copied into a pooled queue of records, which one worker thread drains
// into a log file writer. The process's root object starts the queue and the
// thread (StartLogging) and attaches the writer (EnableLoggingToDisk); every
// other object shares the root's queue (ShareLogQueue). An object with no
// queue drops its messages.
//
// The queue lives as long as any object that logs into it. A class that
// overrides ProcessLogQueue must call StopProcessingThread in its destructor.
// The recorder process's logging: a queue of 1000 records, files of 10000
// entries each before the writer starts the next file.
inline constexpr int32_t kRecorderLogQueueDepth = 1000;
inline constexpr int32_t kRecorderLogEntriesPerFile = 10000;

class IAmLoggable {
public:
    explicit IAmLoggable(std::string objectName);
    virtual ~IAmLoggable();
    IAmLoggable(const IAmLoggable&) = delete;
    IAmLoggable& operator=(const IAmLoggable&) = delete;

    // Set before logging starts; records carry it.
    void SetInstanceDescription(std::string text);
    const std::string& GetObjectName() const { return objectName_; }
    const std::string& GetInstanceDescription() const { return instanceDescription_; }

    // Queues the message; when the queue is full the oldest waiting record is
    // overwritten. Safe from any thread; allocates nothing.
    void Log(std::string_view message, int32_t type = LogTypeBasicInfo);
    void LogAllTypes(std::string_view message, int32_t type = LogTypeAll) { Log(message, type); }
    void LogError(std::string_view message) { Log(message, LogTypeError); }
    void LogDiagnostic(std::string_view message) { Log(message, LogTypeDiagnostic); }

    // Makes a queue of queueDepth records and starts the processing thread.
    // False when this object already has a queue or anything fails.
    bool StartLogging(int32_t queueDepth);
    // Logs into other's queue from now on; false when this object has a
    // queue already or other has none.
    bool ShareLogQueue(IAmLoggable* other);
    // Attaches the writer (not owned; it must outlive the logging) and opens
    // its files "<object name>_<instance description>" in folder. An empty
    // folder means DefaultLogFolder().
    bool EnableLoggingToDisk(LogFileWriter* writer, std::string folder, int32_t maxEntriesPerFile);
    // The same, done by the processing thread on its next pass, so that the
    // caller (a program's window thread as it starts) never waits for the
    // disk; what is logged meanwhile waits in the queue. A stop before that
    // pass opens the files itself. False without a processing thread.
    bool EnableLoggingToDiskOnItsThread(LogFileWriter* writer, std::string folder, int32_t maxEntriesPerFile);
    // The attached writer's folder; empty without a writer.
    std::string GetLogFolder();
    bool StopProcessingThread();
    // Pops what the queue holds now and hands each record to the writer.
    virtual void ProcessLogQueue();

    // The one place every program of the suite logs into: the program's
    // folder + "/log" when that can be written (a build tree, a copy in the
    // user's own folder) and is not an installed program's folder (under
    // /usr or /opt, plat::fs::IsInstalledProgramFolder), else the user's state folder
    // ($XDG_STATE_HOME/tamberlo, by default ~/.local/state/tamberlo). The
    // folder exists on return; "" when neither can be made.
    static std::string DefaultLogFolder();
    // The choice DefaultLogFolder makes, for a given program folder.
    static std::string ChooseLogFolder(const std::string& programFolder);

protected:
    bool StartProcessingThread();

private:
    struct SharedQueue;
    static void ProcessCallback(CallbackByEventTrigger* worker, plat::Event* trigger, void* context);
    static void WarningSink(void* context, const std::string& text);
    // Opens the writer EnableLoggingToDiskOnItsThread left, if any.
    void AttachPendingWriter();

    const std::string objectName_;
    std::string instanceDescription_;
    std::shared_ptr<SharedQueue> shared_;
    std::atomic<GenericCircularQueue*> queue_{nullptr};
    std::atomic<LogFileWriter*> writer_{nullptr};
    struct PendingWriter {
        LogFileWriter* writer;
        std::string folder;
        int32_t maxEntriesPerFile;
    };
    std::atomic<PendingWriter*> pendingWriter_{nullptr};
    CallbackByEventTrigger worker_;
    // The worker's record, so draining allocates nothing either.
    SimpleLogMessage scratch_;
};
