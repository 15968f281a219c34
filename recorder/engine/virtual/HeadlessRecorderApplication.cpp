/*
 * Serves recorders where there is no window: their annotations go into a queue, their pictures are
 * only counted, and their log lines go to one root logger. The constructor starts logging first,
 * then uses the queue it was given or builds its own store and queue. The destructor takes these
 * down in reverse, so the logger outlasts what writes to it.
 */
#include "recorder/engine/virtual/HeadlessRecorderApplication.h"

#include <memory>

#include "CommonLibrary/CCoreRecorderConfig.h"

HeadlessRecorderApplication::HeadlessRecorderApplication(std::string databaseFolder, std::string location,
                                                         CCoreRecorderConfig* config, const std::string& logFolder,
                                                         AnnotationQueue* annotations)
    : config_(config), queue_(annotations) {
    logger_.StartLogging(kRecorderLogQueueDepth);
    if (!logFolder.empty()) logger_.EnableLoggingToDisk(&logWriter_, logFolder, kRecorderLogEntriesPerFile);
    if (queue_) return;
    // Worked out before both strings are moved into the store, which may leave them empty.
    const std::string journal = AnnotationQueue::JournalPathFor(databaseFolder, location);
    ownStore_ = std::make_unique<AnnotationStore>(std::move(databaseFolder), std::move(location), &logger_);
    ownQueue_ = std::make_unique<AnnotationQueue>(ownStore_.get(), journal, &logger_);
    if (!ownQueue_->Start()) logger_.LogError("ERROR: the annotation store's threads did not start");
    queue_ = ownQueue_.get();
}

HeadlessRecorderApplication::~HeadlessRecorderApplication() {
    // What cannot be stored now stays in the journal, logged.
    ownQueue_.reset();
    // Comes after the queue's end, because the queue logs through logger_.
    logger_.StopProcessingThread();
}

void HeadlessRecorderApplication::ForwardAnnotation(const ChxAnnotation& annotation) {
    // Queued: never waits on the database or its lock (encoder thread).
    queue_->Submit(annotation);
}

void HeadlessRecorderApplication::SetVideoDisplayAudioTime(double utcSeconds) { audioTime_.store(utcSeconds); }

int HeadlessRecorderApplication::DisplayCapturedImage(const uint8_t*, int32_t, double, const BITMAPINFOHEADER&) {
    ++framesSeen_;
    return 0;
}

void HeadlessRecorderApplication::DisplayQueuedImage(const uint8_t*, int32_t, double) { ++framesSeen_; }

// Without a configuration the answer is 0, which is not negative and so does not refuse
// recordings.
int32_t HeadlessRecorderApplication::GetDriverStatus() { return config_ ? config_->DriverStatus.load() : 0; }
