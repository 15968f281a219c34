#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/proc/process.h"

namespace testsupport {

// An X display of the test's own (Xvfb, no TCP), made this process's
// DISPLAY with Qt's X platform, so the programs the test starts show their
// windows there; ended with the object, which gives both variables back
// their values. Ok() is false, with why, when Xvfb or xdotool is missing or
// the display did not come up.
class XvfbDisplay {
public:
    // screen: Xvfb's "WIDTHxHEIGHTxDEPTH".
    explicit XvfbDisplay(const std::string& folder, const std::string& screen = "1280x800x24");
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    static bool ToolsInstalled();
    bool Ok() const { return ok_; }
    const std::string& Why() const { return why_; }
    // Saves the whole screen as a PNG picture (ImageMagick's import); true
    // when the picture was written.
    bool SaveScreen(const std::string& path);

private:
    plat::proc::ChildProcess xvfb_;
    bool ok_ = false;
    std::string why_;
    std::vector<std::pair<std::string, std::optional<std::string>>> before_;
};

// Focuses the visible window whose title matches the regular expression,
// then types key into what has the focus (so a window the key closes is not
// sent the release). False when either step fails.
bool PressKeyIn(const std::string& title, const std::string& key);
// Types text into the focused window of that title.
bool TypeIn(const std::string& title, const std::string& text);
// Focuses the window, then presses key down (HoldKeyIn) or lets it up
// (ReleaseKeyIn) there alone: a modifier held while the focus moves.
bool HoldKeyIn(const std::string& title, const std::string& key);
bool ReleaseKeyIn(const std::string& title, const std::string& key);
// Whether a visible window of that title is there now.
bool WindowShown(const std::string& title);
// Where the visible window of that title stands on the screen, as the X
// server has it (no window manager: no frame around it).
struct WindowGeometry {
    int x = 0, y = 0, width = 0, height = 0;
};
bool FindWindowGeometry(const std::string& title, WindowGeometry* geometry);
// The size of the display's screen.
bool ScreenSize(int* width, int* height);

}  // namespace testsupport
