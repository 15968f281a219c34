#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CommonLibrary/IAmLoggable.h"
#include "grabber/CSampleGrabberCallback.h"
#include "grabber/CaptureSettings.h"
#include "platform/sync/event.h"
#include "platform/video/video.h"

class PackableObjectCollection;
class chxVideoDeviceInfo;

// The capture side of the grabber: lists the cameras with their formats,
// finds one by its friendly name (with an optional ":N" ordinal among equal
// names), and runs one capture: the camera started in the requested format
// with the frame step as its frame callback. Every step of a start is logged,
// so a camera that failed to start can be read from the log.
class cCapHandler : public IAmLoggable {
public:
    cCapHandler();
    ~cCapHandler() override;

    void SetDeviceName(std::string name) { deviceName_ = std::move(name); }
    const std::string& GetDeviceName() const { return deviceName_; }
    CaptureSettings* GetSettings() { return &settings_; }
    CSampleGrabberCallback* GetCallback() { return callback_.get(); }

    // Appends one record per camera (description = friendly name); 0, also
    // with no camera; a negative status when cameras cannot be listed.
    int32_t EnumerateDevices(PackableObjectCollection& devices);
    // Adds the formats of the first camera named like the record.
    void AddDeviceFormats(chxVideoDeviceInfo* device);
    // The camera for "name" or "name:N" (names compared ignoring case, N
    // counted from 0 among the matches); false when there is none.
    bool FindCaptureDevice(const std::string& name, plat::video::Device* out);
    // The advertised format equal to wanted in bit count, compression, width
    // and height; false when the camera offers none.
    static bool SelectSourceFormat(const plat::video::Device& device, const BITMAPINFOHEADER& wanted,
                                   plat::video::Format* out);

    // Runs on the capture thread: starts the camera, reports the outcome
    // through opened (the callback gets true once frames flow), then waits
    // until Stop or until the camera fails, and stops the camera before it
    // returns. No frame step runs after it returned.
    void Start(const std::function<void(bool opened)>& reportOpen);
    // Asks a running Start to stop the camera and return.
    void Stop();
    // Before a capture starts: a Stop that came before it no longer applies.
    void ClearStop() { stopEvent_.Reset(); }

private:
    CaptureSettings settings_;
    std::unique_ptr<CSampleGrabberCallback> callback_;
    std::string deviceName_;
    plat::Event stopEvent_{plat::EventReset::Manual};
};
