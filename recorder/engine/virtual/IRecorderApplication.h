#pragma once
#include <cstdint>

#include "CommonLibrary/DeviceStructs.h"

class ChxAnnotation;
class IAmLoggable;

// The recorder application as the engine sees it: the owner of every virtual
// recorder, whose services the recorders call back. The recorder program's
// main window implements it; HeadlessRecorderApplication is the
// implementation without windows that tests and tools use.
//
// Threads: ForwardAnnotation is called on the owner's thread (stop) and on a
// recorder's encoder thread ("Recording Started"); SetVideoDisplayAudioTime on
// the encoder thread; the two image calls on a recorder's video thread;
// GetDriverStatus on any thread. Implementations must be safe for that.
class IRecorderApplication {
public:
    virtual ~IRecorderApplication() = default;

    // Stores the annotation in the day's annotation database of the location.
    virtual void ForwardAnnotation(const ChxAnnotation& annotation) = 0;
    // The time (UTC epoch seconds) of the latest encoded audio block, shown
    // with the live video.
    virtual void SetVideoDisplayAudioTime(double utcSeconds) = 0;
    // A converted 32-bit frame for the live display; shown at most every
    // 0.05 s, later frames dropped. Returns 0.
    virtual int DisplayCapturedImage(const uint8_t* bits, int32_t byteCount, double frameTime,
                                     const BITMAPINFOHEADER& format) = 0;
    virtual void DisplayQueuedImage(const uint8_t* bits, int32_t byteCount, double frameTime) = 0;
    // The machine configuration's driver status: negative means the audio
    // driver is offline and recordings are refused.
    virtual int32_t GetDriverStatus() = 0;
    // The application's root loggable object; every recorder, channel and
    // encoder logs into its queue.
    virtual IAmLoggable* GetLogger() = 0;
};
