#pragma once
#include <string>

#include "player/kit/Win32_BasicWindow.h"

class Win32AudioVideoPlayer;

// The separate, resizable window that shows the newest played video frame
// scaled to its client area. The audio player hands the frame over under
// its own lock; this window only draws it. Left clicks are swallowed.
class Win32_VideoDisplayWindow : public Win32_BasicWindow {
public:
    // player: not owned; may be null (the window then paints nothing).
    Win32_VideoDisplayWindow(Win32AudioVideoPlayer* player, std::string title, WindowRect rect,
                             std::string backgroundImageName = {});

    void Create() { Win32_BasicWindow::Create(true); }
    void Paint(plat::gui::Canvas& canvas) override;
    intptr_t ProcessWindowsMessage(uint32_t message, plat::msg::WParam wParam, plat::msg::LParam lParam) override;
    // Any thread (the audio player's output thread on every frame): queues a
    // repaint of the whole client area without erasing.
    void Invalidate();
    Win32AudioVideoPlayer* Player() const { return player_; }

protected:
    bool ErasesBackground() const override { return false; }

private:
    Win32AudioVideoPlayer* player_;
};
