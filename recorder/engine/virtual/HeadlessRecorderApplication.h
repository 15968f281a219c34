#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "CommonLibrary/IAmLoggable.h"
#include "CommonLibrary/PlainTextLogWriter.h"
#include "CommonLibrary/AnnotationStore.h"
#include "recorder/engine/virtual/AnnotationQueue.h"
#include "recorder/engine/virtual/IRecorderApplication.h"

class CCoreRecorderConfig;

// The recorder application's services without any window: annotations go,
// through an AnnotationQueue and its journal, to the day annotation
// databases of the job ("<job folder>/Databases/<job>~YYYYMMDD.xml", each
// annotation into the one of its local date), so a recorder never waits on
// the database or its lock; audio times are kept for the caller, frames are
// counted and dropped, the driver status is the machine configuration's.
// It is the root loggable object "CoreRecorderSystem" of its process.
class HeadlessRecorderApplication : public IRecorderApplication {
public:
    // databaseFolder: the job's "Databases" folder; location: the job
    // description; config (not owned) must outlive this object; logFolder:
    // where the log files go ("" keeps the log in memory only). annotations:
    // the queue of a program that stores its other annotations through it
    // (not owned, started, outliving this object); without one the object
    // makes and starts its own, journaled beside the databases
    // (AnnotationQueue::JournalPathFor).
    HeadlessRecorderApplication(std::string databaseFolder, std::string location, CCoreRecorderConfig* config,
                                const std::string& logFolder, AnnotationQueue* annotations = nullptr);
    ~HeadlessRecorderApplication() override;

    void ForwardAnnotation(const ChxAnnotation& annotation) override;
    void SetVideoDisplayAudioTime(double utcSeconds) override;
    int DisplayCapturedImage(const uint8_t* bits, int32_t byteCount, double frameTime,
                             const BITMAPINFOHEADER& format) override;
    void DisplayQueuedImage(const uint8_t* bits, int32_t byteCount, double frameTime) override;
    int32_t GetDriverStatus() override;
    IAmLoggable* GetLogger() override { return &logger_; }

    KelvorakSessionDatabase& GetDatabase() { return GetAnnotationStore().GetDatabase(); }
    AnnotationStore& GetAnnotationStore() { return *queue_->GetStore(); }
    AnnotationQueue& GetAnnotationQueue() { return *queue_; }
    // Waits until every annotation handed over is stored; false at the timeout.
    bool WaitUntilAnnotationsStored(int timeoutMs) { return queue_->WaitUntilStored(timeoutMs); }
    double GetLatestAudioTime() const { return audioTime_.load(); }
    // Tries of storing an annotation that the database refused (each is
    // tried again; see AnnotationQueue).
    int GetFailedAnnotations() { return GetAnnotationStore().GetFailedCount(); }
    // Live pictures the recorders handed over for display.
    int64_t GetFramesDisplayed() const { return framesSeen_.load(); }

private:
    IAmLoggable logger_{"CoreRecorderSystem"};
    PlainTextLogWriter logWriter_;
    CCoreRecorderConfig* config_;
    // Its own store and queue, when it was given none; the queue goes first.
    std::unique_ptr<AnnotationStore> ownStore_;
    std::unique_ptr<AnnotationQueue> ownQueue_;
    AnnotationQueue* queue_ = nullptr;
    std::atomic<double> audioTime_{0.0};
    std::atomic<int64_t> framesSeen_{0};
};
