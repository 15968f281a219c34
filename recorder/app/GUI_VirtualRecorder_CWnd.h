#pragma once
#include <string>

#include "recorder/app/ShapedPictureWindow.h"

class CMainFrmVantor;
class CRecorderConfig;

// The recorder panel (control id 100): the panel picture with the session
// title. Its record button, clock and meters come with the recorder's
// recording controls; this window already gives the frame its size.
class GUI_VirtualRecorder_CWnd : public ShapedPictureWindow {
public:
    GUI_VirtualRecorder_CWnd(CMainFrmVantor* frame, QWidget* parent, const std::string& graphicsFolder,
                             const CRecorderConfig* config);

    // "Recording Session: <job> " or "( unlabeled )" for an empty job.
    static std::string TitleText(const std::string& job);

protected:
    void DrawContent(plat::gui::Canvas& canvas, const plat::gui::Rect& client) override;

private:
    CMainFrmVantor* frame_;
};
