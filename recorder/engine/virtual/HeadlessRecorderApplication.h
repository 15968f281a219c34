#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "CommonLibrary/IAmLoggable.h"
#include "CommonLibrary/PlainTextLogWriter.h"
#include "CommonLibrary/AnnotationStore.h"
#include "recorder/engine/virtual/IRecorderApplication.h"

class CCoreRecorderConfig;

// The recorder application's services without any window: annotations go to
// the day's annotation database of the job (one database for the run, as the
// recorder keeps it: "<job folder>/Databases/<job>~YYYYMMDD.xml", dated when
// the object is made), audio times are kept for the caller, frames are
// counted and dropped, the driver status is the machine configuration's.
// It is the root loggable object "CoreRecorderSystem" of its process.
class HeadlessRecorderApplication : public IRecorderApplication {
public:
    // databaseFolder: the job's "Databases" folder; location: the job
    // description; config (not owned) must outlive this object; logFolder:
    // where the log files go ("" keeps the log in memory only).
    HeadlessRecorderApplication(std::string databaseFolder, std::string location, CCoreRecorderConfig* config,
                                const std::string& logFolder);
    ~HeadlessRecorderApplication() override;

    void ForwardAnnotation(const ChxAnnotation& annotation) override;
    void SetVideoDisplayAudioTime(double utcSeconds) override;
    int DisplayCapturedImage(const uint8_t* bits, int32_t byteCount, double frameTime,
                             const BITMAPINFOHEADER& format) override;
    void DisplayQueuedImage(const uint8_t* bits, int32_t byteCount, double frameTime) override;
    int32_t GetDriverStatus() override;
    IAmLoggable* GetLogger() override { return &logger_; }

    KelvorakSessionDatabase& GetDatabase() { return annotations_->GetDatabase(); }
    AnnotationStore& GetAnnotationStore() { return *annotations_; }
    double GetLatestAudioTime() const { return audioTime_.load(); }
    // Annotations that could not be stored (the database refused them).
    int GetFailedAnnotations() const { return annotations_->GetFailedCount(); }
    // Live pictures the recorders handed over for display.
    int64_t GetFramesDisplayed() const { return framesSeen_.load(); }

private:
    IAmLoggable logger_{"CoreRecorderSystem"};
    PlainTextLogWriter logWriter_;
    CCoreRecorderConfig* config_;
    std::unique_ptr<AnnotationStore> annotations_;
    std::atomic<double> audioTime_{0.0};
    std::atomic<int64_t> framesSeen_{0};
};
