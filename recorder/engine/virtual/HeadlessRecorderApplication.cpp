#include "recorder/engine/virtual/HeadlessRecorderApplication.h"

#include <memory>

#include "CommonLibrary/CCoreRecorderConfig.h"

HeadlessRecorderApplication::HeadlessRecorderApplication(std::string databaseFolder, std::string location,
                                                         CCoreRecorderConfig* config, const std::string& logFolder)
    : config_(config) {
    logger_.StartLogging(kRecorderLogQueueDepth);
    if (!logFolder.empty()) logger_.EnableLoggingToDisk(&logWriter_, logFolder, kRecorderLogEntriesPerFile);
    // One database for the whole run, dated by the local day it starts on.
    annotations_ = std::make_unique<AnnotationStore>(std::move(databaseFolder), std::move(location), &logger_);
}

HeadlessRecorderApplication::~HeadlessRecorderApplication() { logger_.StopProcessingThread(); }

void HeadlessRecorderApplication::ForwardAnnotation(const ChxAnnotation& annotation) {
    annotations_->Store(annotation);
}

void HeadlessRecorderApplication::SetVideoDisplayAudioTime(double utcSeconds) { audioTime_.store(utcSeconds); }

int HeadlessRecorderApplication::DisplayCapturedImage(const uint8_t*, int32_t, double, const BITMAPINFOHEADER&) {
    ++framesSeen_;
    return 0;
}

void HeadlessRecorderApplication::DisplayQueuedImage(const uint8_t*, int32_t, double) { ++framesSeen_; }

int32_t HeadlessRecorderApplication::GetDriverStatus() { return config_ ? config_->DriverStatus.load() : 0; }
