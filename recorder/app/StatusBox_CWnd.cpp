#include "recorder/app/StatusBox_CWnd.h"

StatusBox_CWnd::StatusBox_CWnd(CMainFrmVantor*, QWidget* parent, const std::string& graphicsFolder)
    : ShapedPictureWindow(parent, graphicsFolder + "StatusBox_GradientGrey.png", QSize(640, 116)) {
    setObjectName("0");
    setWindowTitle("2");
}
