#pragma once
#include <QWidget>

// The live video window beside the frame (320 by 240, a tool window of its
// own). Pictures and docking come with the video path; until then it shows
// an empty picture.
class VideoDisplayWindow : public QWidget {
public:
    explicit VideoDisplayWindow(QWidget* owner);

protected:
    void paintEvent(QPaintEvent* event) override;
};
