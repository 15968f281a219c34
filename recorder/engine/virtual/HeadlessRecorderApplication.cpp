#include "recorder/engine/virtual/HeadlessRecorderApplication.h"

#include <memory>

#include "CommonLibrary/CCoreRecorderConfig.h"
#include "CommonLibrary/ChxAnnotation.h"
#include "CommonLibrary/KelvorakAnnotationsPacker.h"
#include "CommonLibrary/WallClockTime.h"
#include "CommonLibrary/serialization/RawMessage.h"
#include "platform/fmt/c_format.h"

HeadlessRecorderApplication::HeadlessRecorderApplication(std::string databaseFolder, std::string location,
                                                         CCoreRecorderConfig* config, const std::string& logFolder)
    : config_(config) {
    logger_.StartLogging(kRecorderLogQueueDepth);
    if (!logFolder.empty()) logger_.EnableLoggingToDisk(&logWriter_, logFolder, kRecorderLogEntriesPerFile);
    // One database for the whole run, dated by the local day it starts on.
    int day = 0, month = 0, year = 0;
    WallClockTime().GetDate(&day, &month, &year);
    database_ = std::make_unique<KelvorakSessionDatabase>(std::move(databaseFolder), std::move(location), year,
                                                          month, day);
    database_->SetLogger(&logger_);
    bool changed = false;
    database_->ReloadIfChanged(&changed);
}

HeadlessRecorderApplication::~HeadlessRecorderApplication() { logger_.StopProcessingThread(); }

void HeadlessRecorderApplication::ForwardAnnotation(const ChxAnnotation& annotation) {
    if (!annotation.GetTime()) {
        ++failed_;
        logger_.LogError("ERROR: ForwardAnnotation, an annotation without a time is not stored");
        return;
    }
    KelvorakAnnotationsPacker packer("annotation");
    // Packing reads the record only; the packable interface is not const.
    std::unique_ptr<RawMessage> text;
    if (const_cast<ChxAnnotation&>(annotation).Serialize(&packer)) text.reset(packer.SaveToBuffer());
    const WallClockTime* time = annotation.GetTime();
    const bool stored =
        text && database_->AddOrReplaceAnnotation(
                    std::string(reinterpret_cast<const char*>(text->GetData()), static_cast<size_t>(text->GetLength())),
                    static_cast<int32_t>(time->GetEpochSeconds()), annotation.index);
    if (!stored) {
        ++failed_;
        logger_.LogError(plat::Format("ERROR: ForwardAnnotation, '%s' could not be stored: %s", annotation.event.c_str(),
                                      database_->GetLastError().c_str()));
    }
}

void HeadlessRecorderApplication::SetVideoDisplayAudioTime(double utcSeconds) { audioTime_.store(utcSeconds); }

int HeadlessRecorderApplication::DisplayCapturedImage(const uint8_t*, int32_t, double, const BITMAPINFOHEADER&) {
    ++framesSeen_;
    return 0;
}

void HeadlessRecorderApplication::DisplayQueuedImage(const uint8_t*, int32_t, double) { ++framesSeen_; }

int32_t HeadlessRecorderApplication::GetDriverStatus() { return config_ ? config_->DriverStatus.load() : 0; }
