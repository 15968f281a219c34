#pragma once
#include <QSlider>
#include <QPushButton>

#include "platform/gui/controls/chxDockWnd.h"
#include "platform/messages/message.h"

// The speed popup: a small tool window titled "Speed" with a vertical
// slider (id 7424) from -8 to 7, page 4, and a flat "1x" button (id 101)
// that sets it back to 0. Every change is sent to the owner's target as
// (2626, position). Escape toggles it, it hides when another window becomes
// active, and it moves with its owner (the one move watcher of the dock
// windows). Closing it never ends the program.
class SpeedControl : public plat::gui::chxDockWnd {
public:
    static constexpr int kWidth = 30, kHeight = 120;

    explicit SpeedControl(QWidget* owner);
    // Places the popup at the owner's position plus the offsets, hidden.
    void Create(plat::msg::TargetId ownerTarget, uint32_t changeMessage, int minimum, int maximum, int position,
                int xOffset, int yOffset);
    int GetPosition() const { return slider_->value(); }
    // Clamped into the range; the owner hears of it.
    void SetPosition(int value);
    void Show();
    QSlider* Slider() const { return slider_; }
    QPushButton* ResetButton() const { return reset_; }

protected:
    // A plain panel: not the dock window's docked frame.
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    void Notify(int position);

    QSlider* slider_;
    QPushButton* reset_;
    plat::msg::TargetId owner_ = plat::msg::kNoTarget;
    uint32_t changeMessage_ = 0;
    int xOffset_ = 0, yOffset_ = 0;
};
