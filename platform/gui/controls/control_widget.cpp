/*
 * Connects Qt's events to a CanvasControl. Resizing lays the control out, painting hands it a
 * canvas, and mouse events pass on widget coordinates; a mouse call that returns true schedules a
 * repaint. Presses, releases and double clicks count for the left button only.
 */
#include "platform/gui/controls/control_widget.h"

#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include "platform/gui/painter_canvas.h"

namespace plat::gui {

ControlWidget::ControlWidget(CanvasControl* control, QWidget* parent) : QWidget(parent), control_(control) {
    // Without tracking, Qt sends moves only while a button is held, and the control could not show
    // hover.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover, true);
}

// The call is queued even on the GUI thread, so update() runs later, from the event loop.
void ControlWidget::Repaint() {
    QPointer<ControlWidget> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self) self->update();
        },
        Qt::QueuedConnection);
}

void ControlWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    PainterCanvas canvas(&painter);
    // The widget's place in its parent, which a control needs to draw the parent's background
    // behind itself.
    const QPoint origin = parentWidget() ? mapTo(parentWidget(), QPoint(0, 0)) : QPoint(0, 0);
    control_->Draw(canvas, {0, 0, width(), height()}, {origin.x(), origin.y(), width(), height()});
}

void ControlWidget::resizeEvent(QResizeEvent*) { control_->Layout({0, 0, width(), height()}); }

void ControlWidget::mouseMoveEvent(QMouseEvent* e) {
    if (control_->MouseMove(e->position().toPoint().x(), e->position().toPoint().y())) update();
}
void ControlWidget::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && control_->MouseDown(e->position().toPoint().x(), e->position().toPoint().y()))
        update();
}
void ControlWidget::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && control_->MouseUp(e->position().toPoint().x(), e->position().toPoint().y()))
        update();
}
// Replaces QWidget's default, which would handle a double click as a press.
void ControlWidget::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton &&
        control_->MouseDoubleClick(e->position().toPoint().x(), e->position().toPoint().y()))
        update();
}
void ControlWidget::leaveEvent(QEvent*) {
    if (control_->MouseLeave()) update();
}

}  // namespace plat::gui
