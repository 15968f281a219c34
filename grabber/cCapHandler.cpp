/*
 * Lists video devices and runs one capture from opening to closing. A capture looks the device up
 * by name, picks the listed format that matches the requested header, opens the device and hands
 * its frames to the frame step. Start then holds its thread until Stop signals the event or the
 * device fails. The device name and requested format have to be in the settings before Start,
 * which reads them once on its way to opening.
 */
#include "grabber/cCapHandler.h"

#include "CommonLibrary/DeviceInfo.h"
#include "CommonLibrary/frames/VideoDeviceNames.h"
#include "CommonLibrary/LogTypes.h"
#include "CommonLibrary/serialization/PackableObjectCollection.h"
#include "platform/fmt/c_format.h"

namespace {
constexpr int kOpenTimeoutMs = 8000;
constexpr int kDeviceCheckMs = 250;
const char kPrefix[] = "cCapHandler::Start_TranslateFormat ";
}  // namespace

cCapHandler::cCapHandler() : IAmLoggable("_dll_Tobrell") {
    SetInstanceDescription(settings_.deviceName);
    // The frame step keeps plain pointers to the settings and to this handler as its log, so it
    // must not outlive the handler.
    callback_ = std::make_unique<CSampleGrabberCallback>(&settings_, this);
}

cCapHandler::~cCapHandler() = default;

// A failed listing is logged and returns -1, yet devices found before the failure are still added.
int32_t cCapHandler::EnumerateDevices(PackableObjectCollection& devices) {
    std::vector<plat::video::Device> list;
    std::string why;
    const bool ok = plat::video::ListDevices(&list, &why);
    if (!ok) Log(std::string("cCapHandler::EnumerateDevices FAILED ") + why, LogTypeDiagnostic);
    for (const auto& d : list) {
        auto* record = new chxVideoDeviceInfo();
        record->SetDescription(d.name);
        devices.Add(record);
    }
    return ok ? 0 : -1;
}

// The match points into the local list, so it is copied out before the list goes away. A failed
// listing is not reported separately here: with no match in the list, the result is false.
bool cCapHandler::FindCaptureDevice(const std::string& text, plat::video::Device* out) {
    std::vector<plat::video::Device> list;
    std::string why;
    plat::video::ListDevices(&list, &why);
    const plat::video::Device* found = FindVideoDeviceByName(list, text);
    if (!found) return false;
    *out = *found;
    return true;
}

void cCapHandler::AddDeviceFormats(chxVideoDeviceInfo* device) {
    if (!device) return;
    plat::video::Device found;
    if (!FindCaptureDevice(device->GetDescription(), &found)) return;
    for (const auto& f : found.formats) device->AddBitmapHeader(HeaderOfFormat(f));
}

// Bit depth and compression must match before size is looked at, and out is written only when the
// result is true. A test pattern asked for 800x600 takes the first entry of the right depth and
// compression, with its size replaced by 800x600.
bool cCapHandler::SelectSourceFormat(const plat::video::Device& device, const BITMAPINFOHEADER& wanted,
                                     plat::video::Format* out) {
    // The test pattern is drawn at whatever size it is asked (its list
    // names a few common ones); a camera gives only the sizes it lists.
    constexpr int32_t kLargestPatternSide = 4096;
    const bool anySize = device.name == plat::video::kTestPatternName && wanted.biWidth > 0 && wanted.biHeight > 0 &&
                         wanted.biWidth <= kLargestPatternSide && wanted.biHeight <= kLargestPatternSide;
    for (const auto& f : device.formats) {
        const BITMAPINFOHEADER h = HeaderOfFormat(f);
        if (h.biBitCount != wanted.biBitCount || h.biCompression != wanted.biCompression) continue;
        if (anySize) {
            *out = f;
            out->width = wanted.biWidth;
            out->height = wanted.biHeight;
            return true;
        }
        if (h.biWidth == wanted.biWidth && h.biHeight == wanted.biHeight) {
            *out = f;
            return true;
        }
    }
    return false;
}

// Blocks the calling thread for the whole capture. reportOpen is called once on each path: false
// before an early return, true once the device is open.
void cCapHandler::Start(const std::function<void(bool)>& reportOpen) {
    settings_.lastTime.store(0.0);
    // A name in the settings wins over the handler's own.
    const std::string device = settings_.deviceName.empty() ? deviceName_ : settings_.deviceName;
    Log(plat::Format("%sGetting device '%s'", kPrefix, device.c_str()), LogTypeDiagnostic);
    plat::video::Device found;
    if (!FindCaptureDevice(device, &found)) {
        Log(std::string(kPrefix) + "FAILED getting device", LogTypeDiagnostic);
        reportOpen(false);
        return;
    }
    Log(std::string(kPrefix) + "SUCCESS getting device", LogTypeDiagnostic);

    plat::video::Format format;
    if (!SelectSourceFormat(found, settings_.sourceBitmapInfo.bmiHeader, &format)) {
        // Frames in another format than the one asked for would be converted
        // with the wrong geometry: the capture does not start.
        Log(std::string(kPrefix) + "FAILED, Could not locate the selected source subtype!", LogTypeDiagnostic);
        reportOpen(false);
        return;
    }

    plat::video::Capture capture;
    std::string why;
    Log(std::string(kPrefix) + "Calling pMediaControl->Run( );", LogTypeDiagnostic);
    CSampleGrabberCallback* step = callback_.get();
    const bool opened = capture.Open(
        found, format, [step](const uint8_t* data, size_t size) { step->ProcessFrame(data, static_cast<long>(size)); },
        kOpenTimeoutMs, &why);
    if (!opened) {
        Log(plat::Format("%sFAILED pMediaControl->Run( );   Error = %s", kPrefix, why.c_str()), LogTypeDiagnostic);
        reportOpen(false);
        return;
    }
    Log(std::string(kPrefix) + "SUCCESS pMediaControl->Run( );", LogTypeDiagnostic);
    // Stored before reportOpen(true), so the caller can read the actual format as soon as it hears
    // of the opening.
    settings_.grabberBitmapInfo.bmiHeader = HeaderOfFormat(format);
    reportOpen(true);

    Log(std::string(kPrefix) + "Calling pMediaEvent->WaitForCompletion( INFINITE, &EvCode );", LogTypeDiagnostic);
    bool failed = false;
    // Each wait that times out after 250 ms leads to a check of the device, so a failure ends the
    // capture without a call to Stop.
    while (!stopEvent_.Wait(kDeviceCheckMs)) {
        if (capture.HasFailed(&why)) {
            failed = true;
            break;
        }
    }
    capture.Stop();
    if (failed)
        Log(plat::Format("%sFAILED pMediaEvent->WaitForCompletion( INFINITE, &EvCode );   Error = %s", kPrefix,
                         why.c_str()),
            LogTypeDiagnostic);
    else
        Log(std::string(kPrefix) + "SUCCESS pMediaEvent->WaitForCompletion( INFINITE, &EvCode );", LogTypeDiagnostic);
}

// Only signals: the capture is closed by the thread inside Start, and may still be delivering
// frames when this returns.
void cCapHandler::Stop() {
    Log("cCapHandler::Stop", LogTypeDiagnostic);
    stopEvent_.Set();
}
