#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "player/kit/Win32_WindowlessBase.h"

// An image button: press inside and release inside posts the click
// message; a press that leaves before the release posts nothing, and the
// button always comes back up. The pressed or the normal picture is drawn
// stretched over the rectangle; a missing picture draws nothing.
class Win32_WindowlessButton : public Win32_WindowlessBase {
public:
    using Picture = std::shared_ptr<const plat::gui::CanvasImage>;

    Win32_WindowlessButton(WindowlessParent* parent, int x, int y, int width, int height, int controlId);

    void OnMouseMove(int, int) override {}
    void OnLeftButtonDown(int x, int y) override;
    void OnLeftButtonUp(int x, int y) override;
    void Draw(plat::gui::Canvas& canvas) override;
    using Win32_WindowlessBase::Draw;

    // Takes both pictures from the program's resource archive (a missing
    // one stays null) and the click message. Always true: the owner keeps
    // the button either way.
    virtual bool LoadImages(const std::string& normalImage, const std::string& pressedImage, uint32_t clickMessage);
    virtual bool IsPressed() const { return pressed_; }
    // Set or clear the pressed look, then invalidate. The playback threads
    // call these too: the flag is atomic and Invalidate only queues.
    virtual void Press();
    virtual void Release();
    virtual void NotifyClick();

    // The pictures without the archive (tests, other owners).
    void SetImages(Picture normal, Picture pressed);
    uint32_t GetClickMessage() const { return clickMessage_; }
    const plat::gui::CanvasImage* GetImage(bool pressed) const { return (pressed ? pressedImage_ : normalImage_).get(); }

private:
    uint32_t clickMessage_ = 0;
    std::atomic<bool> pressed_{false};
    Picture normalImage_, pressedImage_;
};

// A latching button: the first complete click shows the pressed picture and
// posts the latch message; the second shows the normal picture and posts the
// unlatch message. Events outside the rectangle do nothing, so a press inside
// released outside leaves the state as it is, and a release inside counts
// only after a press inside.
class Win32_WindowlessPushButton : public Win32_WindowlessButton {
public:
    Win32_WindowlessPushButton(WindowlessParent* parent, int x, int y, int width, int height, int controlId);

    void OnLeftButtonDown(int x, int y) override;
    void OnLeftButtonUp(int x, int y) override;
    virtual bool LoadImages(const std::string& normalImage, const std::string& pressedImage, uint32_t latchMessage,
                            uint32_t unlatchMessage);
    virtual void NotifyRelease();

    // Set the latched state without drawing, for a state that did not come
    // from a click (playback stopping by itself); Press and Release show it.
    void SetLatched() { latched_ = true; }
    void ClearLatched() { latched_ = false; }
    bool IsLatched() const { return latched_; }
    uint32_t GetUnlatchMessage() const { return unlatchMessage_; }

private:
    using Win32_WindowlessButton::LoadImages;
    uint32_t unlatchMessage_ = 0;
    std::atomic<bool> latched_{false};
    bool downInside_ = false;  // GUI thread only
};
