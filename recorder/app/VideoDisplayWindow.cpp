#include "recorder/app/VideoDisplayWindow.h"

#include <QPainter>

VideoDisplayWindow::VideoDisplayWindow(QWidget* owner) : QWidget(owner, Qt::Tool) {
    setObjectName("videoDisplay");
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(320, 240);
}

void VideoDisplayWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    painter.setPen(QColor(160, 160, 160));
    painter.drawText(rect(), Qt::AlignCenter, "No video");
}
