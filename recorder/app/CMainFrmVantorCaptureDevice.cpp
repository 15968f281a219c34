// The capture device command of the main window.
#include "recorder/app/CMainFrmVantor.h"

void CMainFrmVantor::OnCaptureDeviceDialog() {
    // The device choice dialog is not part of this build yet: the device is
    // chosen in the configuration program.
    LogError(" * OnCaptureDeviceDialog, the capture device dialog is not available in this build");
}
