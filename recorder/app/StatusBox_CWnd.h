#pragma once
#include <string>

#include "recorder/app/ShapedPictureWindow.h"

class CMainFrmVantor;

// The capture status box: the status picture, shaped by it. Its rows of
// device status come with the capture device.
class StatusBox_CWnd : public ShapedPictureWindow {
public:
    StatusBox_CWnd(CMainFrmVantor* frame, QWidget* parent, const std::string& graphicsFolder);
};
