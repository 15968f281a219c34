#include "recorder/app/GUI_VirtualRecorder_CWnd.h"

#include "platform/fmt/c_format.h"
#include "recorder/app/CMainFrmVantor.h"

GUI_VirtualRecorder_CWnd::GUI_VirtualRecorder_CWnd(CMainFrmVantor* frame, QWidget* parent,
                                                   const std::string& graphicsFolder, const CRecorderConfig*)
    : ShapedPictureWindow(parent, graphicsFolder + "RecorderZone_4x2.png", QSize(640, 200)), frame_(frame) {
    setObjectName("100");
    setWindowTitle("2");
}

std::string GUI_VirtualRecorder_CWnd::TitleText(const std::string& job) {
    return job.empty() ? std::string("( unlabeled )") : plat::Format("Recording Session: %s ", job.c_str());
}

void GUI_VirtualRecorder_CWnd::DrawContent(plat::gui::Canvas& canvas, const plat::gui::Rect& client) {
    const plat::gui::Rect title{client.x + 8, client.y + 8, client.w - 12, 26};
    plat::gui::TextStyle style;
    style.family = "Verdana";
    style.pixelSize = 16;
    style.color = {245, 50, 50, 190};
    canvas.DrawText(TitleText(frame_ ? frame_->GetJobDescription() : std::string()), title, style);
    if (GetDrawBorders()) canvas.DrawRect(title, {255, 50, 250, 50});
    const std::string error = frame_ ? frame_->GetStartupErrorText() : std::string();
    if (!error.empty()) {
        plat::gui::TextStyle red;
        red.family = "Consolas";
        red.pixelSize = 18;
        red.color = {245, 230, 65, 39};
        red.horizontal = plat::gui::Align::Center;
        canvas.DrawText(error, {200, title.y + title.h + 30, client.w - 208, client.h - title.h - 48}, red);
    }
}
