#pragma once
#include <QWidget>
#include <functional>

#include "platform/gui/controls/canvas_control.h"

namespace plat::gui {

// The thin widget over a CanvasControl: paints it through QPainter
// (double-buffered by Qt, no background erase) and forwards the mouse. The
// control is not owned. Repaint() may be called from any thread: it is
// carried to the GUI thread.
class ControlWidget : public QWidget {
public:
    ControlWidget(CanvasControl* control, QWidget* parent);
    // Thread-safe repaint request.
    void Repaint();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    CanvasControl* control_;
};

}  // namespace plat::gui
