/*
 * Runs a small speed popup whose slider changes reach its owner as posted messages. The
 * constructor wires the slider and the reset button, and Create then supplies the target, message
 * number, range and offsets, so Notify posts nothing before it. Drags, keys and SetPosition all
 * end in Notify. Show places the popup, raises it and gives the slider the keyboard; losing
 * activation hides it.
 */
#include "player/SpeedControl.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPainter>

#include "platform/messages/message_target.h"

SpeedControl::SpeedControl(QWidget* owner)
    : chxDockWnd(owner), slider_(new QSlider(Qt::Vertical, this)), reset_(new QPushButton("1x", this)) {
    setWindowTitle("Speed");
    setWindowFlag(Qt::FramelessWindowHint, true);
    setObjectName("Speed");
    slider_->setObjectName("7424");
    slider_->setGeometry(0, 0, kWidth, 100);
    slider_->setTickPosition(QSlider::TicksBothSides);
    slider_->setTickInterval(1);
    slider_->setInvertedAppearance(true);  // faster upward
    reset_->setObjectName("101");
    reset_->setFlat(true);
    reset_->setGeometry(0, 100, 28, 20);
    resize(kWidth, kHeight);
    QObject::connect(slider_, &QSlider::valueChanged, this, [this](int v) { Notify(v); });
    // Goes through SetPosition, so the owner gets a message even when the slider already stands at
    // 0.
    QObject::connect(reset_, &QPushButton::clicked, this, [this] { SetPosition(0); });
}

void SpeedControl::Create(plat::msg::TargetId ownerTarget, uint32_t changeMessage, int minimum, int maximum,
                          int position, int xOffset, int yOffset) {
    owner_ = ownerTarget;
    changeMessage_ = changeMessage;
    xOffset_ = xOffset;
    yOffset_ = yOffset;
    {
        // The target is already set here, so without the blocker setRange or setValue could post a
        // change nobody made.
        const QSignalBlocker quiet(slider_);
        slider_->setRange(minimum, maximum);
        slider_->setPageStep(4);
        slider_->setValue(position);
    }
    const QPoint origin = GetHookedWidget() ? GetHookedWidget()->frameGeometry().topLeft() : QPoint();
    bool changed = false;
    SetDockRect(QRect(origin + QPoint(xOffset, yOffset), QSize(kWidth, kHeight)), &changed);
    Dock();
    hide();
}

void SpeedControl::SetPosition(int value) {
    value = std::clamp(value, slider_->minimum(), slider_->maximum());
    // QSlider emits no valueChanged for an equal value, so this branch notifies by hand; either
    // way one call gives one message.
    if (value == slider_->value()) {
        Notify(value);
    } else {
        slider_->setValue(value);  // notifies
    }
}

void SpeedControl::Show() {
    MoveToDock();
    show();
    raise();
    activateWindow();
    slider_->setFocus();
}

void SpeedControl::Notify(int position) {
    if (owner_ != plat::msg::kNoTarget) {
        // Widened as a signed number first, so a position such as -8 keeps its sign.
        plat::msg::PostMessage(owner_, changeMessage_, static_cast<plat::msg::WParam>(static_cast<intptr_t>(position)),
                               0);
    }
}

void SpeedControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    painter.setPen(palette().mid().color());
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void SpeedControl::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        setVisible(!isVisible());
        return;
    }
    chxDockWnd::keyPressEvent(event);
}

bool SpeedControl::event(QEvent* event) {
    // Another window became active (the user clicked elsewhere): hide.
    if (event->type() == QEvent::WindowDeactivate && isVisible()) hide();
    return chxDockWnd::event(event);
}
